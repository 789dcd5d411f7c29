#!/bin/sh
# Builds and starts trolmer on the sample setup with the instrument simulator, in a
# working directory of its own (build/run/) so that the files it writes stay out of the
# source tree. Extra arguments go to the program.
set -e
cd "$(dirname "$0")/.."
./scripts/prepare.sh
mkdir -p build/run
cd build/run
[ -f trolmer.set ] || cp ../trolmer.set .
exec ../trolmer "$@"
