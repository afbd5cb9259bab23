#!/usr/bin/env bash
# The C++ code of src/, tests/ and tools/ keeps the one style that .clang-format states.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
format=$(command -v clang-format) || { echo "clang-format is missing"; exit 1; }
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' 'packaging/*.cpp')
if ! "$format" --dry-run -Werror "${files[@]}"; then
  echo "not in the style of .clang-format: run clang-format -i on the files above"
  exit 1
fi
echo "ok: ${#files[@]} files in the style of .clang-format"
