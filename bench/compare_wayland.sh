# brimblet on Wayland beside brimblet on X11, in one run, each full screen on a 1920x1080
# output of its own: a headless sway (pixman) for Wayland, Xvfb for X11, both up for the
# whole run. A measurement, not a test: it prints a table and fails only when it cannot
# measure. Not run by scripts/test.
#
#   rate at 10,000 bees, --unpaced, over FRAME_SECONDS: the median of the program's own
#       once-a-second --fps reports (on Wayland the flight's steps, drawn by the canvas
#       and committed as the compositor takes frames; on X11 the frames the X server took),
#       in ROUNDS rounds that alternate between the two; the median round of each counts
#   CPU share at the default settings over CPU_SECONDS, from /proc/<pid>/stat, as a share
#       of one core: the program and its display server (sway or Xvfb); and how often each
#       woke, from its voluntary context switches. The compositor's share with no client
#       is given too: the headless output's own frame clock runs on regardless. The same
#       at the defaults on a headless weston, which has no such clock.
#   resident memory (VmRSS) at 10,000 bees, after RSS_SECONDS of drawing
#
# Needs the host build with its Wayland backend, sway and Xvfb (scripts/test installs them).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$repo/tests/e2e/wayland_lib.sh"

rounds=${ROUNDS:-3}
rss_seconds=${RSS_SECONDS:-3}
bees=10000
size=1920x1080
[ -x "$brimblet" ] || die "missing $brimblet: build the host preset first"

on_exit stop_brimblet_and_servers
: >"$E2E_LOG"

resident_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# The rate of one round for one backend (--x11 or --wayland), into rate.
rate_round() {  # BACKEND-OPTION
    local fps_log="$bench_out/compare_wayland_fps$1.log"
    : >"$fps_log"
    start_brimblet "$fps_log" "$1" --unpaced --bee-count "$bees" --fps
    sleep "$frame_seconds"
    stop_brimblet
    rate=$(median_fps "$fps_log")
}

# The CPU shares and wake-ups per second of the program and SERVER-PID at the defaults,
# into program_cpu, server_cpu, program_wakes and server_wakes; then the resident memory
# at 10,000 bees into rss_mib.
measure_defaults() {  # BACKEND-OPTION SERVER-PID
    start_brimblet "$E2E_LOG" "$1"
    local program_before server_before
    program_before=$(wakeups "$brimblet_pid") server_before=$(wakeups "$2")
    cpu_shares "$cpu_seconds" "program=$brimblet_pid" "server=$2"
    program_wakes=$((($(wakeups "$brimblet_pid") - program_before) / cpu_seconds))
    server_wakes=$((($(wakeups "$2") - server_before) / cpu_seconds))
    stop_brimblet
    program_cpu=${cpu_share[program]} server_cpu=${cpu_share[server]}
    start_brimblet "$E2E_LOG" "$1" --bee-count "$bees"
    sleep "$rss_seconds"
    rss_mib=$(awk -v k="$(resident_kib "$brimblet_pid")" 'BEGIN { printf "%.1f", k / 1024 }')
    stop_brimblet
}

start_virtual_display "$size" || die "no X server"
x11_display=$DISPLAY xvfb_pid=$virtual_display_pid
start_sway "$size" || die "no sway"
sway_pid=$(pgrep -P "$compositor_pid" -x sway || echo "$compositor_pid")
wayland_display=$WAYLAND_DISPLAY
use_x11() {
    unset WAYLAND_DISPLAY
    export DISPLAY=$x11_display
}
use_wayland() {
    unset DISPLAY
    export WAYLAND_DISPLAY=$wayland_display
}

sleep 1  # past its start
cpu_shares "$cpu_seconds" "server=$sway_pid"
sway_alone=${cpu_share[server]}

x11_rates=() wl_rates=()
for round in $(seq "$rounds"); do
    use_x11 && rate_round --x11 && x11_rates+=("$rate")
    use_wayland && rate_round --wayland && wl_rates+=("$rate")
done
x11_rate=$(printf '%s\n' "${x11_rates[@]}" | median)
wl_rate=$(printf '%s\n' "${wl_rates[@]}" | median)

use_x11
measure_defaults --x11 "$xvfb_pid"
x11_program=$program_cpu x11_server=$server_cpu x11_rss=$rss_mib x11_pw=$program_wakes x11_sw=$server_wakes
use_wayland
measure_defaults --wayland "$sway_pid"
wl_program=$program_cpu wl_server=$server_cpu wl_rss=$rss_mib wl_pw=$program_wakes wl_sw=$server_wakes
stop_compositor
stop_virtual_display

# weston's headless output has no frame clock of its own while nothing changes: the same at
# the defaults there (its full-screen window, weston having no layer shell).
start_weston "$size" || die "no weston"
weston_pid=$compositor_pid
sleep 1  # past its start
cpu_shares "$cpu_seconds" "server=$weston_pid"
weston_alone=${cpu_share[server]}
measure_defaults --wayland "$weston_pid"
we_program=$program_cpu we_server=$server_cpu we_pw=$program_wakes we_sw=$server_wakes
stop_compositor

ratio=$(awk -v w="$wl_rate" -v x="$x11_rate" 'BEGIN { if (x > 0) printf "%.1fx", w / x; else print "n/a" }')
cat <<TABLE

brimblet $("$brimblet" --version | cut -d' ' -f2) full screen on a ${size} output: Wayland on headless $(sway --version | cut -d' ' -f3) (pixman), X11 on Xvfb

| What | Wayland (sway) | X11 (Xvfb) |
|---|---|---|
| $bees bees, --unpaced: steps/s (Wayland), frames/s (X11), median of $rounds rounds | $wl_rate (rounds: ${wl_rates[*]}) | $x11_rate (rounds: ${x11_rates[*]}); Wayland $ratio |
| CPU at the defaults, ${cpu_seconds} s: program | $wl_program, woke $wl_pw/s | $x11_program, woke $x11_pw/s |
| display server | $wl_server, woke $wl_sw/s | $x11_server, woke $x11_sw/s |
| program and server | $(share_sum "$wl_program" "$wl_server") | $(share_sum "$x11_program" "$x11_server") |
| the compositor with no client | $sway_alone | |
| resident memory at $bees bees | $wl_rss MiB | $x11_rss MiB |

At the defaults on headless weston $(weston --version | cut -d' ' -f2) (pixman): the program $we_program, woke $we_pw/s; weston $we_server, woke $we_sw/s ($weston_alone with no client); in all $(share_sum "$we_program" "$we_server").
TABLE
