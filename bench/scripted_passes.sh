#!/bin/sh
# Whole-program pass rate: runs the program on the sample setup with the simulator at the
# pace of a real printer port (sim_access_ns 1000) for a fixed number of passes, scripted
# without a window and, when Xvfb is there, with the window shown. A run of no passes is
# timed too and taken off, so start-up and window opening do not count.
# Usage: bench/scripted_passes.sh [BUILD_DIR] [PASSES]
set -e
build=$(cd "${1:-build}" && pwd)
passes=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
cp "$build/trolmer.set" "$work/"
sed -i -e 's/^sim_access_ns=.*/sim_access_ns=1000/' -e 's/^do_save_traces=.*/do_save_traces=0/' "$work/trolmer.set"
printf '<passes:%s>\n' "$passes" > "$work/many.keys"
printf '<passes:0>\n' > "$work/none.keys"

now() { date +%s.%N; }
run() { # keys video
    start=$(now)
    (cd "$work" && TROLMER_KEYS="$work/$1" TROLMER_VIDEO="$2" "$build/trolmer" /dtrolmer.set >/dev/null)
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
rate() { # video
    t0=$(run none.keys "$1")
    tn=$(run many.keys "$1")
    awk -v n="$passes" -v a="$t0" -v b="$tn" 'BEGIN { printf "%.2f", n / (b - a) }'
}

scripted=$(rate none)
echo "scripted, no window: $scripted passes/s"
if command -v Xvfb >/dev/null 2>&1; then
    if [ -z "$DISPLAY" ]; then
        Xvfb :97 -noreset -screen 0 1280x1024x24 >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY=:97
        sleep 1
    fi
    window=$(rate window)
    echo "window:              $window passes/s"
    awk -v w="$window" -v s="$scripted" 'BEGIN { printf "window loses: %.1f %%\n", 100 * (1 - w / s) }'
fi
