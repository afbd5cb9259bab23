#!/usr/bin/env bash
# A short soak (bench/soak.sh) leaves nothing behind in its temporary folder once it ends:
# it runs with a TMPDIR of its own, which must then hold nothing of it. Exits non-zero
# when it does, or when the soak fails. An argument names another soak script to check.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/lib/setup.sh"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/brimblet-soak.XXXXXX") || exit 1
on_exit 'rm -rf "$tmp"'
TMPDIR=$tmp SOAK_SECONDS=${SOAK_SECONDS:-4} SOAK_EVERY=2 SOAK_WARMUP=0 bash "${1:-$here/../bench/soak.sh}" ||
    { echo "WRONG: the soak failed"; exit 1; }
# (wine-*: the folder of the wineserver's socket, which Wine keeps for its own.)
left=$(find "$tmp" -mindepth 1 -maxdepth 1 ! -name 'wine-*' -printf '%f ')
[ -z "$left" ] || { echo "WRONG: the soak left in its TMPDIR: $left"; exit 1; }
echo "ok: the soak left nothing in its TMPDIR"
