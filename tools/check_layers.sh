#!/usr/bin/env bash
# Checks that the core libraries form a one-way stack: a file of one library includes headers of
# its own library and of the libraries below it, never of one above it. Reads the #include lines
# of sources/ and openssh/ and prints "file:line: ..." for every include that runs upwards;
# exits 1 when there is one (or a folder that the stack does not name), 0 otherwise.
#
#     tools/check_layers.sh [TREE]      (TREE: the top of a source tree; default: this one)
#
# The stack, lowest first. A library is a folder of sources/, or the top-level openssh/.
LAYERS="openssh settings engine comm display transfer emulations ibm msl wiring"

set -u
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}
if [[ ! -d $tree ]]; then
    echo "check_layers: no such folder: $tree" >&2
    exit 2
fi
cd "$tree" || exit 2

dirs=()
for d in sources openssh; do
    [[ -d $d ]] && dirs+=("$d")
done
if ((${#dirs[@]} == 0)); then
    echo "check_layers: neither sources/ nor openssh/ in $tree" >&2
    exit 2
fi

# Every source file once (a file without includes still counts as checked), then its include
# lines as "FILE:LINE:TEXT".
{
    find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) \
        -printf 'FILE %p\n' | LC_ALL=C sort
    grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' \
        '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "${dirs[@]}" | LC_ALL=C sort
} | awk -v layers="$LAYERS" '
    BEGIN {
        n = split(layers, order, " ")
        for (i = 1; i <= n; i++) rank[order[i]] = i
    }
    function library_of(path,    parts) {
        split(path, parts, "/")
        return parts[1] == "openssh" ? "openssh" : parts[2]
    }
    /^FILE / {
        path = substr($0, 6)
        files++
        lib = library_of(path)
        if (!(lib in rank) && !(lib in unknown)) {
            unknown[lib] = 1
            printf "%s: folder \"%s\" is not in the stack of tools/check_layers.sh\n", path, lib
            bad_folder = 1
        }
        next
    }
    {
        # FILE:LINE:#include "lib/header.h"
        first = index($0, ":")
        path = substr($0, 1, first - 1)
        rest = substr($0, first + 1)
        second = index(rest, ":")
        line = substr(rest, 1, second - 1)
        text = substr(rest, second + 1)
        header = text
        sub(/^[^"]*"/, "", header)
        sub(/".*$/, "", header)
        target = header
        sub(/\/.*$/, "", target)
        from = library_of(path)
        if (!(target in rank) || !(from in rank)) next
        if (rank[target] > rank[from]) {
            printf "%s:%s: %s includes %s, which lies above it\n", path, line, from, header
            upward++
        }
    }
    END {
        printf "check_layers: %s (lowest first): %d files, %d upward includes\n", layers, files, upward
        exit (upward > 0 || bad_folder) ? 1 : 0
    }'
