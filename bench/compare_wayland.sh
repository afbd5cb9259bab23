#!/usr/bin/env bash
# brimblet on Wayland beside brimblet on X11, in one run, each full screen on a 1920x1080
# output of its own: a headless sway (pixman) for Wayland, Xvfb for X11. A measurement,
# not a test: it prints a table and fails only when it cannot measure. Not run by
# scripts/test.
#
#   rate at 10,000 bees, --unpaced, over FRAME_SECONDS: the median of the program's own
#       once-a-second --fps reports (on Wayland the flight's steps, drawn by the canvas
#       and committed as the compositor takes frames; on X11 the frames the X server took)
#   CPU share at the default settings over CPU_SECONDS, from /proc/<pid>/stat, as a share
#       of one core: the program and its display server (sway or Xvfb)
#   resident memory (VmRSS) at 10,000 bees, after RSS_SECONDS of drawing
#
# Needs the host build with its Wayland backend, sway and Xvfb (scripts/test installs them).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$repo/tests/e2e/wayland_lib.sh"

cpu_seconds=${CPU_SECONDS:-20}
rss_seconds=${RSS_SECONDS:-3}
bees=10000
size=1920x1080
brimblet="$repo/build/host/brimblet"
[ -x "$brimblet" ] || die "missing $brimblet: build the host preset first"

program_pid=
finish() {
    [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null
    stop_compositor
    stop_virtual_display
}
on_exit finish
: >"$E2E_LOG"

start_program() {  # STDERR-FILE ARGS...
    local messages=$1
    shift
    "$brimblet" --fullscreen "$@" 2>>"$messages" &
    program_pid=$!
    sleep 1
    kill -0 "$program_pid" 2>/dev/null || die "brimblet $* did not keep running (see $E2E_LOG)"
}
stop_program() {
    kill -TERM "$program_pid"
    wait "$program_pid"
    program_pid=
}
resident_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# The rate, the CPU shares of the program and of SERVER-PID, and the resident memory, for
# one backend; into rate, program_cpu, server_cpu and rss_mib.
measure() {  # BACKEND-OPTION SERVER-PID
    local fps_log="$bench_out/compare_wayland_fps$1.log"
    : >"$fps_log"
    start_program "$fps_log" "$1" --unpaced --bee-count "$bees" --fps
    sleep "$frame_seconds"
    stop_program
    # The first report covers the start.
    rate=$(sed -n 's/^brimblet: \([0-9.]*\) frames\/s$/\1/p' "$fps_log" | tail -n +2 | median)
    start_program "$E2E_LOG" "$1"
    cpu_shares "$cpu_seconds" "program=$program_pid" "server=$2"
    stop_program
    program_cpu=${cpu_share[program]} server_cpu=${cpu_share[server]}
    start_program "$E2E_LOG" "$1" --bee-count "$bees"
    sleep "$rss_seconds"
    rss_mib=$(awk -v k="$(resident_kib "$program_pid")" 'BEGIN { printf "%.1f", k / 1024 }')
    stop_program
}

unset WAYLAND_DISPLAY
start_virtual_display "$size" || die "no X server"
measure --x11 "$virtual_display_pid"
x11_rate=$rate x11_program=$program_cpu x11_server=$server_cpu x11_rss=$rss_mib
stop_virtual_display

start_sway "$size" || die "no sway"
measure --wayland "$(pgrep -P "$compositor_pid" -x sway || echo "$compositor_pid")"
wl_rate=$rate wl_program=$program_cpu wl_server=$server_cpu wl_rss=$rss_mib
stop_compositor

ratio=$(awk -v w="$wl_rate" -v x="$x11_rate" 'BEGIN { if (x > 0) printf "%.1fx", w / x; else print "n/a" }')
cat <<TABLE

brimblet $("$brimblet" --version | cut -d' ' -f2) full screen on a ${size} output: Wayland on headless $(sway --version | cut -d' ' -f3) (pixman), X11 on Xvfb

| What | Wayland (sway) | X11 (Xvfb) |
|---|---|---|
| $bees bees, --unpaced: steps/s (Wayland), frames/s (X11) | $wl_rate | $x11_rate ($ratio) |
| CPU at the defaults, ${cpu_seconds} s: program | $wl_program | $x11_program |
| display server | $wl_server | $x11_server |
| program and server | $(share_sum "$wl_program" "$wl_server") | $(share_sum "$x11_program" "$x11_server") |
| resident memory at $bees bees | $wl_rss MiB | $x11_rss MiB |
TABLE
