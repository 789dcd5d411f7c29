#!/bin/sh
# Fails when a source file includes a header of a folder above its own. The folders, lowest
# first; a file may include its own folder and those below it. An include that climbs out
# of a folder ("../") is refused wherever it leads, and one in <> that names a folder of the
# tree is judged as a quoted one is.
# The build takes its layer libraries from the LAYERS line.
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
tree_folders=" $(for d in */; do printf '%s ' "${d%/}"; done)"
in_tree() {
    case "$tree_folders" in *" $1 "*) return 0 ;; esac
    return 1
}
for dir in $LAYERS; do
    own=$(rank "$dir")
    for file in "$dir"/*.h "$dir"/*.cpp; do
        [ -f "$file" ] || continue
        # Each include as its line number, its opening bracket and its path.
        includes=$(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file" |
            sed 's/^\([0-9]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*\(["<]\)\([^">]*\).*/\1 \2 \3/')
        while read -r line bracket path; do
            [ -n "$line" ] || continue
            reason=""
            top=""
            case "$path" in */*) top=${path%%/*} ;; esac
            case "/$path/" in */../*) reason="climbs out of its folder" ;; esac
            # A quoted path with a folder names one of ours; one in <> may be the system's.
            if [ -z "$reason" ] && [ -n "$top" ] && { [ "$bracket" = '"' ] || in_tree "$top"; }; then
                other=$(rank "$top")
                if [ "$other" -lt 0 ] || [ "$other" -gt "$own" ]; then
                    reason="$dir may not include $top"
                fi
            fi
            if [ -n "$reason" ]; then
                echo "$file:$line: $path  ($reason)"
                status=1
            fi
        done <<EOF
$includes
EOF
    done
done
[ $status -eq 0 ] && echo "Includes run one way: $LAYERS"
exit $status
