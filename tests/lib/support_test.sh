#!/usr/bin/env bash
# The scripts' own support (scripts/lib/setup.sh): on_exit runs every command it was given,
# last first, on a normal end and on TERM; wait_until and wait_pid_gone wait for what they
# watch and fail when it never comes; the X servers keep to BRIMBLET_DISPLAYS. Prints a line per check; exits non-zero on a failure.
set -uo pipefail
setup="$(cd "$(dirname "$0")/../../scripts/lib" && pwd)/setup.sh"
source "$setup"
status=0

check "on_exit keeps every command, and runs the last first" "second first" \
    "$(bash -c "source '$setup'; on_exit 'echo first'; on_exit 'echo -n \"second \"'; exit 0")"
check "and keeps them when setup.sh is sourced again" "second first" \
    "$(bash -c "source '$setup'; on_exit 'echo first'; source '$setup'; on_exit 'echo -n \"second \"'; exit 0")"
check "a script's exit status stays its own" 3 "$(bash -c "source '$setup'; on_exit 'true'; exit 3"; echo $?)"
check "TERM runs them too, and ends with 143" "cleaned 143" \
    "$(bash -c "source '$setup'; on_exit 'echo -n \"cleaned \"'; kill -TERM \$\$; sleep 5"; echo $?)"

flag=$(mktemp -u)
(sleep 0.3; touch "$flag") &
wait_until 5 test -e "$flag"
check "wait_until sees the state come" 0 $?
rm -f "$flag"
wait_until 0 false
check "wait_until fails when it never comes" 1 $?
# A slow try (a capture on a loaded machine) gets three tries however short the time; the
# time is the clock's, not a number of tries.
tries_file=$(mktemp)
slow_try() { echo x >>"$tries_file"; sleep 0.4; [ "$(wc -l <"$tries_file")" -ge "$1" ]; }
wait_until 0 slow_try 3
check "wait_until gives a slow command three tries" 0 $?
: >"$tries_file"
wait_until 1 slow_try 100
check "and stops trying once its time is up" "1 yes" "$? $([ "$(wc -l <"$tries_file")" -lt 6 ] && echo yes)"
rm -f "$tries_file"
sleep 0.3 &
wait_pid_gone $! 5
check "wait_pid_gone sees a process end" 0 $?
sleep 5 &
pid=$!
wait_pid_gone "$pid" 0
check "wait_pid_gone fails while it runs" 1 $?
kill "$pid"

# BRIMBLET_DISPLAYS: the X servers keep to its numbers, one that is taken is passed over, and
# none is started when all are taken. (Numbers far from those of other runs.)
first=$(absent_display_number)
servers=()
for k in 1 2; do
    BRIMBLET_DISPLAYS="$first-$((first + 1))" start_virtual_display 64x64 && servers+=("$virtual_display_pid:$DISPLAY")
done
check "start_xvfb takes the displays of BRIMBLET_DISPLAYS in turn" ":$first :$((first + 1))" \
    "$(printf '%s\n' "${servers[@]}" | cut -d: -f2- | tr '\n' ' ' | sed 's/ $//')"
BRIMBLET_DISPLAYS="$first-$((first + 1))" start_virtual_display 64x64 2>/dev/null
check "and fails when they are all taken" 1 $?
for server in "${servers[@]}"; do kill "${server%%:*}"; wait "${server%%:*}" 2>/dev/null; done
check "an absent display number is free" 1 "$(display_in_use "$(absent_display_number)"; echo $?)"
exit $status
