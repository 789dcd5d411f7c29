#!/bin/sh
# Builds everything and runs the whole test suite, then the benchmarks briefly.
set -e
cd "$(dirname "$0")/.."
./scripts/prepare.sh
cd build
ctest --output-on-failure -j"$(nproc)"
for b in bench_*; do
    [ -x "$b" ] || continue
    echo "== $b"
    ./"$b" --benchmark_min_time=0.05
done
