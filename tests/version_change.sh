#!/usr/bin/env bash
# The version lives in project() of CMakeLists.txt alone: in a copy of the tree with only
# that line changed, a plain `cmake -B build && cmake --build build` (no presets, no tests)
# makes a brimblet whose --version and metainfo say the new one, and scripts/package makes
# both modules with it in their version resources, in a zip named after it. Prints a line per
# check; exits non-zero when any fails. The copy is removed afterwards.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/lib/setup.sh"
new=7.8.9

copy=$(mktemp -d "${TMPDIR:-/tmp}/brimblet-version.XXXXXX") || exit 1
on_exit 'rm -rf "$copy"'
# The files git knows of, as they are in the working tree.
(cd "$repo" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy") ||
    { echo "could not copy the tree"; exit 1; }
sed -i "s/^project(Brimblet VERSION [0-9.]* /project(Brimblet VERSION $new /" "$copy/CMakeLists.txt"
grep -q "^project(Brimblet VERSION $new " "$copy/CMakeLists.txt" || { echo "no project() line to change"; exit 1; }

status=0

log="$repo/build/version-change.log"
: >"$log"
{ cmake -B "$copy/build" -S "$copy" && cmake --build "$copy/build" -j "$(nproc)"; } >>"$log" 2>&1 ||
    { tail -30 "$log"; echo "WRONG: the plain build failed"; exit 1; }
check "brimblet --version" "brimblet $new" "$("$copy/build/brimblet" --version | sed 's/ (.*)$//')"
check "the metainfo's release" 1 "$(grep -c "<release version=\"$new\"" "$copy"/build/packaging/linux/*.metainfo.xml)"

zip=$("$copy/scripts/package" windows 2>>"$log" | head -n 1)
check "the release package's name" "$copy/build/Brimblet-$new-windows.zip" "$zip"
unzip -q "$zip" -d "$copy/unpacked" || { echo "WRONG: the package does not unpack"; exit 1; }
for module in x86 x64; do
    check "$module/Brimblet.scr's version resource" "version=$new.0" \
        "$(python3 "$here/lib/pe_summary.py" "$copy/unpacked/Brimblet-$new/$module/Brimblet.scr" | grep -o 'version=[^ ]*')"
done
exit $status
