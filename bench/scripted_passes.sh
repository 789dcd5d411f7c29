#!/bin/sh
# Whole-program pass rate: runs the program on the sample setup with the simulator at the
# pace of a real printer port (sim_access_ns 1000) for a fixed number of passes, scripted
# without a window and, when Xvfb is there, with the window shown. A run of no passes is
# timed too and taken off, so start-up and window opening do not count.
#
# Each pass is set against the port-bound limit: the port accesses of one pass (counted
# from the port log of a short run) times the access time, the least a pass can take on
# a real port. The ratio limit / measured pass time is how close the run comes to it.
# Usage: bench/scripted_passes.sh [BUILD_DIR] [PASSES] [RUNS]
set -e
build=$(cd "${1:-build}" && pwd)
passes=${2:-100}
runs=${3:-1}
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

# The accesses of the timed passes, from logged runs of none, one and three passes, so
# start-up's port search and settings writes are not counted; the first pass makes fewer
# accesses than the later ones, which all make the same.
a0=$(logged_accesses none.keys)
a1=$(logged_accesses one.keys)
a3=$(logged_accesses three.keys)
first=$((a1 - a0))
later=$(((a3 - a1) / 2))
limit_ms=$(awk -v f="$first" -v l="$later" -v n="$passes" -v t="$access_ns" \
    'BEGIN { printf "%.3f", (f + (n - 1) * l) * t / n / 1e6 }')
echo "port accesses a pass: $later (the first pass $first)"
echo "port-bound limit over $passes passes at $access_ns ns an access: $limit_ms ms a pass"

measure() { # video label: prints the line and leaves the passes per second in $rate
    t0=$(run none.keys "$1")
    tn=$(run many.keys "$1")
    line=$(awk -v n="$passes" -v a="$t0" -v b="$tn" -v lim="$limit_ms" -v label="$2" 'BEGIN {
        ms = (b - a) * 1000 / n
        printf "%.2f %s %.2f passes/s, %.3f ms a pass, %.4f of the limit", 1000 / ms, label, 1000 / ms, ms, lim / ms
    }')
    rate=${line%% *}
    echo "${line#* }"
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
i=0
while [ "$i" -lt "$runs" ]; do
    measure none "scripted, no window:"
    scripted=$rate
    if [ "$window" = yes ]; then
        measure window "window:             "
        awk -v w="$rate" -v s="$scripted" 'BEGIN { printf "window loses: %.1f %%\n", 100 * (1 - w / s) }'
    fi
    i=$((i + 1))
done
