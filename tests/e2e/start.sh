# The first lines of every end-to-end script: strict mode, the script's folder (`here`),
# the repository (`repo`), its output folder build/NAME, made (`out_dir`), and its log
# there (`E2E_LOG`).   usage: source "$(dirname "$0")/start.sh" NAME LOG-FILE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out_dir="$repo/build/$1"
mkdir -p "$out_dir"
E2E_LOG="$out_dir/$2"
