#!/usr/bin/env bash
# The README's layout table names every source file: each file under src/ is named, by its
# name or by its stem (`gnome_idle` for gnome_idle.cpp and gnome_idle.h), in the row of its
# folder. A file added without its row fails here, so the table stays a true map.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
missing=()
while IFS= read -r file; do
  folder=${file%/*}/
  base=${file##*/}
  stem=${base%.*}
  row=$(grep -F -- "| \`$folder\` |" README.md)
  if [ -z "$row" ]; then
    missing+=("$file (no row for $folder)")
  elif [[ $base != CMakeLists.txt && $row != *"\`$stem\`"* && $row != *"\`$base\`"* ]]; then
    missing+=("$file (not named in the row of $folder)")
  fi
done < <(git ls-files 'src/*')
if [ ${#missing[@]} -gt 0 ]; then
  printf 'not in the README'"'"'s layout table: %s\n' "${missing[@]}"
  exit 1
fi
echo "ok: every file under src/ is named in the README's layout table"
