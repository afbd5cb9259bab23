#!/usr/bin/env bash
# A check's check: COMMAND must fail, and print a line that matches REGEX (grep -E). Shows
# that a check catches the bad input it is given.
#   expect_failure.sh REGEX COMMAND...
set -uo pipefail
regex=$1
shift
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
[ "$status" -ne 0 ] || { echo "WRONG: it passed"; exit 1; }
grep -qE -- "$regex" <<<"$output" || { echo "WRONG: no line matches /$regex/"; exit 1; }
echo "ok: it failed (status $status) with /$regex/"
