#!/bin/sh
# Builds the program alone (the tests and benchmarks wait for scripts/test.sh) and starts
# it on the sample setup with the instrument simulator, in a working directory of its own
# (build/run/) so that the files it writes stay out of the source tree. Extra arguments go
# to the program.
set -e
cd "$(dirname "$0")/.."
./scripts/prepare.sh trolmer
mkdir -p build/run
cd build/run
[ -f trolmer.set ] || cp ../trolmer.set .
exec ../trolmer "$@"
