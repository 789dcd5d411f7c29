#!/bin/sh
# The include check on a tree of its own, one include planted in sweep/ at a time: every
# way of reaching a folder above (or out of the folder) is caught, and the includes a file
# may use pass.
#   test_check_layers.sh CHECK_SCRIPT
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
for dir in setup sim hw measure display sweep app; do
    mkdir "$tree/$dir"
done
failures=0
expect() {
    printf '%s\n' "$2" >"$tree/sweep/planted.cpp"
    if "$check" "$tree" >"$tree/out" 2>&1; then got=passes; else got=fails; fi
    if [ "$got" = "$1" ]; then
        echo "ok: $1: $2"
    else
        echo "WRONG: $2 $got, it should be that it $1:"
        cat "$tree/out"
        failures=$((failures + 1))
    fi
}
expect fails '#include "app/commands.h"'
expect fails '#include "../app/commands.h"'
expect fails '#include <app/commands.h>'
expect fails '#  include   <app/commands.h>'
expect fails '#include "../sweep/trace.h"'
expect fails '#include "setup/../app/commands.h"'
expect fails '#include "tests/test_files.h"'
expect passes '#include "sweep/trace.h"'
expect passes '#include "setup/settings.h"'
expect passes '#include <display/graphics.h>'
expect passes '#include "trace.h"'
expect passes '#include <sys/socket.h>'
expect passes '#include <cstdio>'
[ $failures -eq 0 ]
