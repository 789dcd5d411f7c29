#!/bin/sh
# Whole-program pass rate: runs the program on the sample setup with the simulator at the
# pace of a real printer port (sim_access_ns 1000), scripted without a window and, when
# Xvfb is there, with the window shown, each the same way:
#  - a pass's time is the difference of two runs, of PASSES passes and of a tenth as many,
#    over the passes between: both runs hold the start, the window's opening (which goes on
#    while the first passes run) and its closing alike, so only passes with the window up
#    are left, in both modes;
#  - the whole run of PASSES passes, start and end included, one mode against the other.
# RUNS repeat all of it, the modes in turn; the last lines give the median and the spread.
#
# Each pass is set against the port-bound limit: the port accesses of one pass (counted
# from the port log of short runs) times the access time, the least a pass can take on a
# real port. The ratio limit / measured pass time is how close the run comes to it.
# Usage: bench/scripted_passes.sh [BUILD_DIR] [PASSES] [RUNS]
set -e
build=$(cd "${1:-build}" && pwd)
passes=${2:-100}
runs=${3:-1}
few=$((passes / 10))
[ "$few" -ge 1 ] || few=1
if [ "$passes" -le "$few" ]; then
    echo "PASSES must be 2 or more" >&2
    exit 1
fi
access_ns=1000
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
cp "$build/trolmer.set" "$work/"
sed -i -e "s/^sim_access_ns=.*/sim_access_ns=$access_ns/" -e 's/^do_save_traces=.*/do_save_traces=0/' "$work/trolmer.set"
sed -e "s#^port_log=.*#port_log=$work/port.log#" "$work/trolmer.set" > "$work/logged.set"
if ! grep -q "^port_log=$work/port.log" "$work/logged.set"; then
    echo "the sample setup has no port_log line" >&2
    exit 1
fi
printf '<passes:%s>\n' "$passes" > "$work/many.keys"
printf '<passes:%s>\n' "$few" > "$work/few.keys"
printf '<passes:1>\n' > "$work/one.keys"
printf '<passes:3>\n' > "$work/three.keys"
printf '<passes:0>\n' > "$work/none.keys"

now() { date +%s.%N; }
run() { # keys video [setup]
    start=$(now)
    (cd "$work" && TROLMER_KEYS="$work/$1" TROLMER_VIDEO="$2" "$build/trolmer" "/d${3:-trolmer.set}" >/dev/null)
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
logged_accesses() { # keys
    run "$1" none logged.set >/dev/null
    wc -l < "$work/port.log"
}

# The accesses of a pass, from logged runs of none, one and three passes, so start-up's
# port search and settings writes are not counted; the first pass makes fewer accesses
# than the later ones, which all make the same, and only later passes are timed.
a0=$(logged_accesses none.keys)
a1=$(logged_accesses one.keys)
a3=$(logged_accesses three.keys)
first=$((a1 - a0))
later=$(((a3 - a1) / 2))
limit_ms=$(awk -v l="$later" -v t="$access_ns" 'BEGIN { printf "%.3f", l * t / 1e6 }')
echo "port accesses a pass: $later (the first pass $first)"
echo "port-bound limit at $access_ns ns an access: $limit_ms ms a pass"
echo "passes timed: $((passes - few)) a run (runs of $passes and of $few passes)"

# Prints the mode's line; leaves the passes per second in $rate, the ms a pass in $ms and
# the whole run's seconds in $whole.
measure() { # video label
    tf=$(run few.keys "$1")
    tn=$(run many.keys "$1")
    line=$(awk -v n="$passes" -v m="$few" -v a="$tf" -v b="$tn" -v lim="$limit_ms" -v label="$2" 'BEGIN {
        ms = (b - a) * 1000 / (n - m)
        printf "%.2f %.4f %.4f %s %.2f passes/s, %.3f ms a pass, %.4f of the limit; the whole run %.3f s",
            1000 / ms, ms, b, label, 1000 / ms, ms, lim / ms, b
    }')
    rate=${line%% *}
    line=${line#* }
    ms=${line%% *}
    line=${line#* }
    whole=${line%% *}
    echo "${line#* }"
}

# The median, least and most of the numbers on standard input.
spread() { # label unit
    sort -n | awk -v l="$1" -v u="$2" '{ v[NR] = $1 }
        END { m = (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2
              printf "%s: median %.3f%s, %.3f to %.3f%s over %d runs\n", l, m, u, v[1], v[NR], u, NR }'
}

window=no
if command -v Xvfb >/dev/null 2>&1; then
    window=yes
    if [ -z "$DISPLAY" ]; then
        Xvfb :97 -noreset -screen 0 1280x1024x24 >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY=:97
        sleep 1
    fi
fi
: > "$work/scripted_ms"
: > "$work/of_limit"
: > "$work/pass_loss"
: > "$work/run_loss"
i=0
while [ "$i" -lt "$runs" ]; do
    measure none "scripted, no window:"
    scripted=$rate
    scripted_whole=$whole
    echo "$ms" >> "$work/scripted_ms"
    awk -v l="$limit_ms" -v m="$ms" 'BEGIN { print l / m }' >> "$work/of_limit"
    if [ "$window" = yes ]; then
        measure window "window:             "
        awk -v w="$rate" -v s="$scripted" -v tw="$whole" -v ts="$scripted_whole" -v f="$work" 'BEGIN {
            pass = 100 * (1 - w / s)
            whole = 100 * (tw / ts - 1)
            printf "window loses: %.2f %% of the pass rate; the whole run takes %.2f %% longer (%+.0f ms)\n", pass, whole, 1000 * (tw - ts)
            print pass >> (f "/pass_loss")
            print whole >> (f "/run_loss")
        }'
    fi
    i=$((i + 1))
done
spread "scripted pass" " ms" < "$work/scripted_ms"
spread "scripted pass, of the limit" "" < "$work/of_limit"
if [ "$window" = yes ]; then
    spread "window's loss of pass rate" " %" < "$work/pass_loss"
    spread "window's cost to the whole run" " %" < "$work/run_loss"
fi
