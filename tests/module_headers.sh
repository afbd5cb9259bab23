#!/usr/bin/env bash
# What the module's headers promise whatever its build flags: a Windows GUI program with
# DEP and ASLR (and the relocations ASLR needs), importing from KERNEL32, USER32, GDI32,
# ADVAPI32 and msvcrt only, exporting the two procedures the system looks up by name.
#   module_headers.sh OBJDUMP MODULE
set -uo pipefail
objdump=$1 module=$2
headers=$("$objdump" -p "$module") || { echo "cannot read $module"; exit 1; }
status=0
expect() {  # description condition-status
  if [ "$2" -eq 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; status=1; fi
}
grep -qE '^Subsystem[[:space:]]+0+2[[:space:]]' <<<"$headers"; expect "Windows GUI subsystem" $?
grep -qx $'\t*DYNAMIC_BASE' <<<"$headers"; expect "ASLR (DYNAMIC_BASE)" $?
grep -qx $'\t*NX_COMPAT' <<<"$headers"; expect "DEP (NX_COMPAT)" $?
! grep -q 'relocations stripped' <<<"$headers" && grep -q '^PE File Base Relocations' <<<"$headers"
expect "a relocation section" $?
others=$(grep -oP '^\tDLL Name: \K.*' <<<"$headers" | grep -viE '^(kernel32|user32|gdi32|advapi32|msvcrt)\.dll$')
[ -z "$others" ]; expect "imports within the five libraries${others:+ (also: $(echo $others))}" $?
for name in ScreenSaverProc ScreenSaverConfigureDialog; do
  grep -qE "^\s+\[ *[0-9]+\] $name\$" <<<"$headers"; expect "exports $name" $?
done
exit $status
