#!/usr/bin/env bash
# The release package as a user gets it: builds it with scripts/package, unpacks it, and
# checks that it holds exactly the two modules, LICENSE and INSTALL.txt; that each module
# is a GUI program for its processor carrying the project's version (version.txt) and
# the product name, static (importing only from the system's KERNEL32, USER32, GDI32,
# ADVAPI32 and msvcrt) and exporting the two procedures by plain name. Prints a line per
# check and exits non-zero when any fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
zip=$("$repo/scripts/package" | tail -n 1) || { echo "scripts/package failed"; exit 1; }
version=$(cat "$repo/build/win32/version.txt")

status=0
check() {  # WHAT WANTED GOT
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        echo "WRONG: $1: wanted '$2', got '$3'"
        status=1
    fi
}

check "the package is named after the project version" "$repo/build/Brimblet-$version-windows.zip" "$zip"
unpacked=$(mktemp -d)
source "$repo/scripts/lib/setup.sh"
on_exit 'rm -rf "$unpacked"'
unzip -q "$zip" -d "$unpacked" || { echo "WRONG: the package does not unpack"; exit 1; }
check "it holds the two modules, LICENSE and INSTALL.txt" \
    "INSTALL.txt LICENSE x64/Brimblet.scr x86/Brimblet.scr" \
    "$(cd "$unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
check "LICENSE is the project's" "$(cat "$repo/LICENSE")" "$(cat "$unpacked/LICENSE")"
grep -q 'x64\\Brimblet.scr into C:\\Windows\\System32' "$unpacked/INSTALL.txt" &&
    grep -q 'x86\\Brimblet.scr into C:\\Windows\\SysWOW64' "$unpacked/INSTALL.txt" &&
    grep -q 'Install' "$unpacked/INSTALL.txt"
check "INSTALL.txt says where each module goes" 0 $?

expected() {  # MACHINE
    printf 'machine=%s subsystem=2 aslr=1 dep=1 relocations=1 version=%s.0 product=Brimblet ' "$1" "$version"
    printf 'imports=ADVAPI32.dll,GDI32.dll,KERNEL32.dll,msvcrt.dll,USER32.dll '
    printf 'exports=ScreenSaverConfigureDialog,ScreenSaverProc'
}
# (Its size is the header check's.)
summary() { python3 "$here/../lib/pe_summary.py" "$1" | sed 's/ bytes=[0-9]*//'; }
check "x86/Brimblet.scr" "$(expected i386)" "$(summary "$unpacked/x86/Brimblet.scr")"
check "x64/Brimblet.scr" "$(expected x86-64)" "$(summary "$unpacked/x64/Brimblet.scr")"
exit $status
