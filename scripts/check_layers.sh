#!/bin/sh
# Fails when a source file includes a header of a folder above its own. The folders, lowest
# first; a file may include its own folder and those below it. The build takes its layer
# libraries from the LAYERS line.
LAYERS="setup sim hw measure display sweep app"
cd "${1:-$(dirname "$0")/..}" || exit 2
status=0
rank() {
    i=0
    for layer in $LAYERS; do
        [ "$layer" = "$1" ] && { echo $i; return; }
        i=$((i + 1))
    done
    echo -1
}
for dir in $LAYERS; do
    own=$(rank "$dir")
    for file in "$dir"/*.h "$dir"/*.cpp; do
        [ -f "$file" ] || continue
        for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*"/\1/p' "$file" | sort -u); do
            other=$(rank "$inc")
            if [ "$other" -lt 0 ] || [ "$other" -gt "$own" ]; then
                grep -n "#include \"$inc/" "$file" | sed "s|^|$file:|; s|\$|  ($dir may not include $inc)|"
                status=1
            fi
        done
    done
done
[ $status -eq 0 ] && echo "Includes run one way: $LAYERS"
exit $status
