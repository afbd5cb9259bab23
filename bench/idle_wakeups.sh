#!/usr/bin/env bash
# brimblet --idle while it waits, on each backend: how often the program wakes (its
# voluntary context switches, from /proc/<pid>/status) and its CPU share, over IDLE_SECONDS
# (default 60) in ROUNDS rounds (default 3) of a fresh program each, with an idle time far
# beyond the round, so that no show comes. X11 on Xvfb (its screen-saver timer), Wayland on a
# headless sway (org_kde_kwin_idle) and on a headless mutter (its idle monitor on a session
# bus of its own). The display server's wake-ups beside, for what it sends. A measurement,
# not a test: it prints a table and fails only when it cannot measure. Not run by scripts/test.
#
# Needs the host build with its Wayland backend and libsystemd, Xvfb, sway and mutter with
# dbus-daemon, pipewire and wireplumber (scripts/test installs them).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$repo/tests/e2e/wayland_lib.sh"

rounds=${ROUNDS:-3}
idle_seconds=${IDLE_SECONDS:-60}
[ -x "$brimblet" ] || die "missing $brimblet: build the host preset first"

on_exit stop_brimblet_and_servers
: >"$E2E_LOG"

spread() { sort -n | awk '{ v[NR] = $1 } END { printf "%s to %s", v[1], v[NR] }'; }

# ROUNDS rounds of `brimblet --idle 30000 BACKEND-OPTION` beside SERVER-PID, into
# program_wakes, server_wakes and program_cpu (each "median (lowest to highest)").
measure_waiting() {  # BACKEND-OPTION SERVER-PID
    local round pw=() sw=() cpu=() p0 s0
    for round in $(seq "$rounds"); do
        "$brimblet" --idle 30000 "$1" 2>>"$E2E_LOG" &
        brimblet_pid=$!
        sleep 1  # past its start
        kill -0 "$brimblet_pid" 2>/dev/null || die "brimblet --idle $1 did not keep running (see $E2E_LOG)"
        p0=$(wakeups "$brimblet_pid") s0=$(wakeups "$2")
        cpu_shares "$idle_seconds" "program=$brimblet_pid"
        pw+=($(($(wakeups "$brimblet_pid") - p0)))
        sw+=($(($(wakeups "$2") - s0)))
        cpu+=("${cpu_share[program]%\%}")
        kill -TERM "$brimblet_pid"
        wait "$brimblet_pid"
        brimblet_pid=
    done
    program_wakes="$(printf '%s\n' "${pw[@]}" | median) ($(printf '%s\n' "${pw[@]}" | spread))"
    server_wakes="$(printf '%s\n' "${sw[@]}" | median) ($(printf '%s\n' "${sw[@]}" | spread))"
    program_cpu="$(printf '%s\n' "${cpu[@]}" | median) % ($(printf '%s\n' "${cpu[@]}" | spread))"
}

unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
start_virtual_display 1024x768 || die "no X server"
measure_waiting --x11 "$virtual_display_pid"
x11=("$program_wakes" "$server_wakes" "$program_cpu")
stop_virtual_display
unset DISPLAY

start_sway 1024x768 || die "no sway"
measure_waiting --wayland "$(pgrep -P "$compositor_pid" -x sway || echo "$compositor_pid")"
sway=("$program_wakes" "$server_wakes" "$program_cpu")
stop_compositor

start_mutter 1024x768 || die "no mutter"
measure_waiting --wayland "$compositor_pid"
mutter=("$program_wakes" "$server_wakes" "$program_cpu")
stop_compositor

cat <<TABLE

brimblet $("$brimblet" --version | cut -d' ' -f2) --idle waiting: wake-ups in ${idle_seconds} s, median of $rounds rounds (lowest to highest)

| What | X11 (Xvfb, its screen-saver timer) | Wayland (sway, org_kde_kwin_idle) | Wayland (mutter, idle monitor on the bus) |
|---|---|---|---|
| the program's wake-ups | ${x11[0]} | ${sway[0]} | ${mutter[0]} |
| its CPU share | ${x11[2]} | ${sway[2]} | ${mutter[2]} |
| the display server's wake-ups meanwhile | ${x11[1]} | ${sway[1]} | ${mutter[1]} |
TABLE
