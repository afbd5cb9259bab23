#!/usr/bin/env bash
# What each of the two commands costs on a fresh machine (not a test): makes a minimal
# Debian root, clones this repository's HEAD into it, and runs one command there as root
# without a display, as a new user would. Reports the command's wall time, the packages it
# installed and the disk space they took, and whether any Wine, mingw-w64 or i386 package
# came with them.
#
#   bench/fresh_debian.sh linux      scripts/run --linux
#   bench/fresh_debian.sh windows    scripts/run
#   bench/fresh_debian.sh test       scripts/test
#   bench/fresh_debian.sh web        scripts/run --web, until it serves the page (then it
#                                    is ended with SIGTERM)
#   bench/fresh_debian.sh by-hand    the Linux program's build by hand: the README's five
#                                    packages, then cmake -B build && cmake --build build
#
# Options after the target:
#   --load      as on a CI machine: the command held to two cores (BRIMBLET_LOAD_CORES,
#               default 0,1) beside two busy loops on the same cores
#   --runs N    the command N times in the same root, one after the other (the first one
#               installs and builds), each with its time and exit code
#
# Needs root and debootstrap; the root (build/fresh-TARGET) is removed at the end, and its
# command's output is kept in build/fresh-TARGET.log (each run's after the first in
# build/fresh-TARGET-K.log).
set -uo pipefail
source "$(dirname "$0")/../scripts/lib/setup.sh"
source "$repo/scripts/lib/debian_root.sh"
case "${1:-}" in
linux) command="scripts/run --linux" ;;
windows) command="scripts/run" ;;
test) command="scripts/test" ;;
web)
    # It serves until it is ended: the run ends once it says it serves the page, and its
    # exit code is whether it came that far.
    command='{ scripts/run --web & server=$!; } > /tmp/run-web.log 2>&1
        until grep -q "serving the page" /tmp/run-web.log; do kill -0 $server 2>/dev/null || break; sleep 0.2; done
        kill -TERM $server; wait $server; cat /tmp/run-web.log; grep -q "serving the page" /tmp/run-web.log'
    shown="scripts/run --web (until it serves the page)"
    ;;
by-hand)
    command="apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends"
    command+=" cmake g++ make libx11-dev libxss-dev && cmake -B build -DBRIMBLET_TESTS=OFF && cmake --build build -j \$(nproc)"
    ;;
*) echo "usage: $0 linux|windows|web|test|by-hand [--load] [--runs N]" >&2; exit 2 ;;
esac
target=$1
shift
runs=1 hold=
while [ $# -gt 0 ]; do
    case $1 in
    --load) hold="taskset -c ${BRIMBLET_LOAD_CORES:-0,1}" ;;
    --runs) runs=${2:-}; shift ;;
    *) echo "$0: unknown option '$1'" >&2; exit 2 ;;
    esac
    shift
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --runs takes a number of runs" >&2; exit 2; }
root="$repo/build/fresh-$target"
log="$repo/build/fresh-$target.log"
on_exit 'remove_debian_root "$root"'
# The load: two loops that only compute, on the cores the command is held to, for as long
# as it runs.
busy=()
stop_busy() { [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null; busy=(); }
on_exit stop_busy
remove_debian_root "$root" || exit 1

say "a minimal Debian root in $root"
make_debian_root "$root" || exit 1
git clone --quiet "$repo" "$root/root/brimblet" || exit 1

packages() { in_debian_root "$root" dpkg-query -W -f='${binary:Package}\n' | LC_ALL=C sort; }
used_kb() { du -skx "$root" | cut -f1; }
packages >"$root.before"
before_kb=$(used_kb)

if [ -n "$hold" ]; then
    for k in 1 2; do
        $hold sh -c 'while :; do :; done' &
        busy+=($!)
    done
fi
# Each run's wall time in ms and exit code, "MS STATUS", into results.
results=()
for ((k = 1; k <= runs; k++)); do
    run_log=$log
    [ "$k" -eq 1 ] || run_log="$repo/build/fresh-$target-$k.log"
    say "${hold:+$hold: }${shown:-$command}$([ "$runs" -eq 1 ] || echo " (run $k of $runs)")"
    started=$(date +%s%N)
    in_debian_root "$root" bash -c "cd /root/brimblet && $hold $command" >"$run_log" 2>&1 </dev/null
    status=$?
    results+=("$((($(date +%s%N) - started) / 1000000)) $status")
    printf 'run %d: exit %s after %d s\n' "$k" "$status" $((${results[-1]% *} / 1000))
    # (scripts/test's summary: its failed steps and its verdict)
    sed -n '/^== summary/,$p' "$run_log" | grep -E 'FAIL|^all passed$'
done
stop_busy
read -r seconds status <<<"${results[0]}"
for result in "${results[@]}"; do [ "${result#* }" -eq 0 ] || status=${result#* }; done
packages >"$root.after"
# What the command left behind besides the packages: its build tree, for the packages' share.
build_kb=$(du -skx "$root/root/brimblet/build" 2>/dev/null | cut -f1)
build_kb=${build_kb:-0}
# The package cache is not part of what a user keeps.
cache_kb=$(du -skx "$root/var/cache/apt/archives" | cut -f1)
after_kb=$(used_kb)
added=$(LC_ALL=C comm -13 "$root.before" "$root.after")
rm -f "$root.before" "$root.after"

say "result"
printf 'command:            %s%s (exit %s)\n' "${hold:+$hold }" "${shown:-$command}" "$status"
for ((k = 0; k < runs; k++)); do
    read -r seconds code <<<"${results[k]}"
    printf 'wall time:          %d.%d s%s\n' $((seconds / 1000)) $((seconds % 1000 / 100)) \
        "$([ "$runs" -eq 1 ] || echo " (run $((k + 1)), exit $code)")"
done
printf 'packages installed: %s\n' "$(printf '%s\n' "$added" | grep -c .)"
printf 'disk: packages      %s MB (without the package cache of %s MB)\n' \
    $(((after_kb - before_kb - build_kb - cache_kb) / 1024)) $((cache_kb / 1024))
printf 'disk: build tree    %s MB\n' $((build_kb / 1024))
foreign=$(printf '%s\n' "$added" | grep -E 'wine|mingw|:i386' | tr '\n' ' ')
printf 'wine, mingw, i386:  %s\n' "${foreign:-none}"
ls "$root/root/brimblet/build/run/"*.gif 2>/dev/null | sed "s|^$root/root/brimblet/|recording:          |"
echo "output:             $log"
exit $status
