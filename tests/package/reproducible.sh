#!/usr/bin/env bash
# The release is reproducible: scripts/package run twice for the same commit gives the
# same bytes for both modules, the Linux program, the zip, the installer and the .deb. The
# second run is in a fresh clone of the commit in another folder, so that neither the path
# nor anything the first build left behind can reach the bytes; with uncommitted changes
# it is the same working tree again, built from nothing. Prints a line per file and exits
# non-zero when any differs. With --reuse the first build is the one that scripts/package
# last left in build/ (scripts/test runs the packages' check just before).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work="$repo/build/reproducible"
rm -rf "$work"
mkdir -p "$work/first"

# The files of one scripts/package run in TREE (or of the last one, with --reuse), copied
# into DEST under fixed names.
package_into() {  # TREE DEST [--reuse]
    local listed
    if [ "${3:-}" = --reuse ]; then
        listed=$(sed "s|^[0-9a-f]*  |$1/build/|" "$1/build/SHA256SUMS" 2>/dev/null) ||
            { echo "no earlier scripts/package run in $1"; return 1; }
        listed="$listed $1/build/SHA256SUMS"
    else
        listed=$(unset SOURCE_DATE_EPOCH; "$1/scripts/package") || { echo "scripts/package failed in $1"; return 1; }
    fi
    mkdir -p "$2"
    cp "$1/build/release/win32/Brimblet.scr" "$2/Brimblet-x86.scr"
    cp "$1/build/release/win64/Brimblet.scr" "$2/Brimblet-x64.scr"
    cp "$1/build/release/deb/usr/bin/brimblet" "$2/brimblet"
    cp $listed "$2/"
}

commit=$(git -C "$repo" rev-parse HEAD) || exit 1
package_into "$repo" "$work/first" "${1:-}" || exit 1
if [ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
    git clone -q "$repo" "$work/clone" && git -C "$work/clone" checkout -q "$commit" || exit 1
    second="$work/clone"
    echo "second build: a fresh clone in $second"
else
    second="$repo"
    echo "second build: this working tree again (it has uncommitted changes)"
fi
package_into "$second" "$work/second" || exit 1

status=0
for file in "$work/first"/*; do
    name=$(basename "$file")
    if cmp -s "$file" "$work/second/$name"; then
        echo "ok: $name is the same in both builds"
    else
        echo "WRONG: $name differs between the builds ($work/first, $work/second)"
        status=1
    fi
done
[ $status -ne 0 ] || rm -rf "$work"
exit $status
