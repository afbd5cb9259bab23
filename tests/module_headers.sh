#!/usr/bin/env bash
# What the module's headers promise whatever its build flags: a Windows GUI program with
# DEP and ASLR (and the relocations ASLR needs), importing from KERNEL32, USER32, GDI32,
# ADVAPI32 and msvcrt only, exporting the two procedures the system looks up by name; and,
# given a budget, a file of at most that many bytes.
#   module_headers.sh MODULE [MAX_BYTES]
set -uo pipefail
module=$1 budget=${2:-}
summary=$(python3 "$(dirname "$0")/lib/pe_summary.py" "$module") || { echo "FAILED: cannot read $module"; exit 1; }
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$summary"; }
status=0
expect() {  # DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; status=1; fi
}
expect "Windows GUI subsystem" [ "$(field subsystem)" = 2 ]
expect "ASLR (DYNAMIC_BASE)" [ "$(field aslr)" = 1 ]
expect "DEP (NX_COMPAT)" [ "$(field dep)" = 1 ]
expect "a relocation section" [ "$(field relocations)" = 1 ]
others=$(tr ',' '\n' <<<"$(field imports)" | grep -viE '^(kernel32|user32|gdi32|advapi32|msvcrt)\.dll$' | paste -sd ' ')
expect "imports within the five libraries${others:+ (also: $others)}" [ -z "$others" ]
for name in ScreenSaverProc ScreenSaverConfigureDialog; do
  expect "exports $name" grep -qE "(^|,)$name(,|$)" <<<"$(field exports)"
done
if [ -n "$budget" ]; then
  expect "$(field bytes) bytes, within $budget" [ "$(field bytes)" -le "$budget" ]
fi
exit $status
