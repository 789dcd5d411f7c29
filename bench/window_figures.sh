#!/bin/sh
# What the window costs, under a virtual X server (Xvfb), side by side with a scripted run:
#  - the first measured point after the start, with and without the window (needs root and
#    perf: a probe on the first level mapped to a row, timed from the exec);
#  - the CPU time of the window's own threads (all but the sweep's, which busy-waits on the
#    simulated port) over 10 s of sweeping at sim_access_ns 1000;
#  - the CPU time of the whole process over 10 s paused (Space typed into the window);
#  - the peak resident memory of the window run, and of a scripted run.
# Usage: bench/window_figures.sh [BUILD_DIR] [STARTS]
set -e
build=$(cd "${1:-build}" && pwd)
starts=${2:-10}
span_s=10
work=$(mktemp -d)
probe_added=no
cleanup() {
    [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null || true
    [ "$probe_added" = yes ] && perf probe -q -d 'probe_trolmer:l2y' 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is needed" >&2; exit 1; }
done
cp "$build/trolmer.set" "$work/"
sed -i -e 's/^sim_access_ns=.*/sim_access_ns=1000/' -e 's/^do_save_traces=.*/do_save_traces=0/' \
    "$work/trolmer.set"
printf '<passes:0>\n' > "$work/none.keys"
printf '<passes:100>\n' > "$work/many.keys"

Xvfb :96 -noreset -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:96
sleep 1

ticks=$(getconf CLK_TCK)
# CPU ticks (user + system) of every thread of the process but its first (the sweep's).
other_threads_ticks() { # pid
    for t in /proc/"$1"/task/*; do
        [ "${t##*/}" = "$1" ] && continue
        sed 's/^.*) //' "$t/stat" 2>/dev/null || true
    done | awk '{ total += $12 + $13 } END { print total + 0 }'
}
share() { # ticks_before ticks_after seconds
    awk -v a="$1" -v b="$2" -v s="$3" -v hz="$ticks" 'BEGIN { printf "%.1f %%", 100 * (b - a) / hz / s }'
}
process_ticks() { # pid
    sed 's/^.*) //' /proc/"$1"/stat | awk '{ print $12 + $13 }'
}

# First point: from the exec of the program to its first level mapped to a screen row.
first_point() { # video
    perf record -q -o "$work/fp.data" -e sched:sched_process_exec -e probe_trolmer:l2y -- \
        sh -c "cd '$work' && TROLMER_KEYS=none.keys TROLMER_VIDEO=$1 '$build/trolmer' /dtrolmer.set" \
        >/dev/null 2>&1
    perf script -i "$work/fp.data" -F comm,time,event 2>/dev/null | awk '
        $1 == "trolmer" && /exec/ && !t0 { t0 = $2 + 0 }
        $1 == "trolmer" && /l2y/ && !t1 { t1 = $2 + 0 }
        END { printf "%.1f\n", (t1 - t0) * 1000 }'
}
spread() { # label values...
    label=$1
    shift
    printf '%s\n' "$@" | sort -n | awk -v l="$label" '{ v[NR] = $1 }
        END { printf "%s: median %.1f ms, %.1f to %.1f ms over %d starts\n", l, v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}
if [ "$(id -u)" = 0 ] && command -v perf >/dev/null 2>&1 &&
    perf probe -q -x "$build/trolmer" --add l2y 2>/dev/null; then
    probe_added=yes
    s=""
    w=""
    i=0
    while [ "$i" -lt "$starts" ]; do
        s="$s $(first_point none)"
        w="$w $(first_point window)"
        i=$((i + 1))
    done
    spread "first point, scripted" $s
    spread "first point, window  " $w
else
    echo "first point: skipped (needs root and perf with uprobes)"
fi

# Peak resident memory of a scripted run of 100 passes.
(cd "$work" && TROLMER_KEYS=many.keys TROLMER_VIDEO=none "$build/trolmer" /dtrolmer.set >/dev/null) &
prog_pid=$!
peak=0
while kill -0 "$prog_pid" 2>/dev/null; do
    v=$(awk '/^VmHWM/ { print $2 }' /proc/"$prog_pid"/status 2>/dev/null || echo 0)
    [ -n "$v" ] && [ "$v" -gt "$peak" ] && peak=$v
    sleep 0.2
done
prog_pid=""
echo "resident memory, scripted: $((peak / 1024)) MB peak"

# The window run: sweeping, then paused, then ended with Escape.
(cd "$work" && exec "$build/trolmer" /dtrolmer.set >/dev/null 2>&1) &
prog_pid=$!
win=""
i=0
while [ -z "$win" ] && [ "$i" -lt 50 ]; do
    sleep 0.1
    win=$(xdotool search --name '^trolmer$' 2>/dev/null | head -n 1 || true)
    i=$((i + 1))
done
[ -n "$win" ] || { echo "the window did not come up" >&2; exit 1; }
sleep 1
a=$(other_threads_ticks "$prog_pid")
sleep "$span_s"
b=$(other_threads_ticks "$prog_pid")
echo "window threads while sweeping: $(share "$a" "$b" "$span_s") of a core over $span_s s ($(ls /proc/"$prog_pid"/task | wc -l) threads)"
xdotool windowfocus --sync "$win" key space
sleep 1
a=$(process_ticks "$prog_pid")
sleep "$span_s"
b=$(process_ticks "$prog_pid")
echo "whole process while paused: $(share "$a" "$b" "$span_s") of a core over $span_s s"
echo "resident memory, window: $(awk '/^VmHWM/ { printf "%d MB peak", $2 / 1024 }' /proc/"$prog_pid"/status)"
xdotool windowfocus --sync "$win" key Escape key Escape
i=0
while kill -0 "$prog_pid" 2>/dev/null && [ "$i" -lt 50 ]; do
    sleep 0.1
    i=$((i + 1))
done
prog_pid=""
