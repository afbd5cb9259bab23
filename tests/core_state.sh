#!/usr/bin/env bash
# The core keeps no mutable state at namespace or static scope: none of its objects has a
# symbol in .data or .bss (constant tables live in read-only data).
# Usage: core_state.sh NM LIBRARY
set -uo pipefail
nm=$1 library=$2
symbols=$("$nm" -C "$library") || { echo "cannot read $library"; exit 1; }
# Neither the sections' own names nor what a sanitizer adds (its ODR indicators) are state.
mutable=$(grep -E '^[0-9a-fA-F]* [bBdD] ' <<<"$symbols" | grep -Ev ' [bBdD] (\.|__odr_asan|__asan)')
if [ -n "$mutable" ]; then
  echo "mutable state in the core:"
  echo "$mutable"
  exit 1
fi
echo "ok: no symbol of $(basename "$library") in .data or .bss"
