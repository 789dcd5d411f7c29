#!/bin/sh
# Runs one fuzz target for a number of seconds (0 = no time limit) on a copy of its seed
# corpus, so that the seeds in the repository stay as they are:
#   fuzz.sh TARGET SEEDS SECONDS [WORK_DIR [libFuzzer options...]]
# The corpus grows in WORK_DIR/corpus; a crash leaves its input in WORK_DIR and fails the run.
set -e
# The target as an absolute path: the run goes on in WORK_DIR.
target=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
seeds=$2
seconds=$3
work=${4:-$(mktemp -d)}
shift 3
[ $# -gt 0 ] && shift
mkdir -p "$work/corpus"
cp "$seeds"/* "$work/corpus/" 2>/dev/null || true
cd "$work"
# A crash's input goes to this folder even when it happens while the target is in a folder
# of its own.
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$PWD/" "$@" corpus
