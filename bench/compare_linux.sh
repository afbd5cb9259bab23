#!/usr/bin/env bash
# The native Linux program (build/host/brimblet) beside Brimblet.scr under Wine, in one run,
# each full screen on a private 1024x768 Xvfb of its own (Wine inside its virtual desktop,
# as the end-to-end tests run it). A measurement, not a test: it prints a table and fails
# only when it cannot measure. Not run by scripts/test.
#
#   frame rate at 10,000 bees and speed 0, over FRAME_SECONDS
#       Wine:  the colour-step method of bench/lib.sh (screen captures from inside Wine)
#       Linux: with --unpaced (speed 0 alone runs at the 10 ms floor), the median of brimblet's own once-a-second --fps reports, each frame
#              counted once the X server has taken it; and, as a check from outside, the
#              wall-clock time of a run with --frames LINUX_FRAMES
#   CPU share at the default settings over CPU_SECONDS, from the threads' run times in /proc, as a share
#       of one core: the program, for Wine its wineserver, and the X server
#   SIGTERM to exit (Linux only), median of RUNS runs: waiting for a frame 65 s away, and
#       drawing 10,000 bees unpaced
#
# Needs the win32 and host builds and the e2e tools (scripts/test installs them). Uses the
# e2e prefix build/e2e-prefix: do not run it while the end-to-end tests run.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

linux_frames=${LINUX_FRAMES:-5000}
bees=10000
check_wine_build
[ -x "$brimblet" ] || die "missing $brimblet: build the host preset first"

finish() {
    [ -z "$brimblet_pid" ] || kill "$brimblet_pid" 2>/dev/null
    e2e_finish
}
on_exit finish
: >"$E2E_LOG"

# --- Brimblet.scr under Wine -------------------------------------------------------------
e2e_start_xvfb || die "no X server"
e2e_setup_prefix
e2e_clear_settings
e2e_driver_start || die "the driver does not start"
wine_rate=$(frame_rate "$frame_seconds" speed=0 "BeeCount=$bees")
e2e_clear_settings
wine_cpu_shares "$cpu_seconds"
wine_saver=${cpu_share[saver]} wine_server=${cpu_share[wineserver]} wine_xvfb=${cpu_share[xvfb]}
e2e_finish

# --- brimblet on X11 ---------------------------------------------------------------------
# With the pointer where it stays, away from the corners.
start_linux() {  # STDERR-FILE ARGS...
    xdotool mousemove 512 384
    start_brimblet "$@"
}

e2e_start_xvfb || die "no X server"
fps_log="$bench_out/compare_linux_fps.log"
: >"$fps_log"
start_linux "$fps_log" --unpaced --bee-count "$bees" --fps
sleep "$frame_seconds"
stop_brimblet
linux_rate=$(median_fps "$fps_log")
started=$(date +%s%N)
"$brimblet" --fullscreen --unpaced --bee-count "$bees" --frames "$linux_frames" 2>>"$E2E_LOG" ||
    die "brimblet --frames $linux_frames failed"
linux_wall_rate=$(awk -v n="$linux_frames" -v ns=$(($(date +%s%N) - started)) 'BEGIN { printf "%.1f", n / (ns / 1e9) }')

start_linux "$E2E_LOG"
cpu_shares "$cpu_seconds" "brimblet=$brimblet_pid" "xvfb=$virtual_display_pid"
stop_brimblet
linux_program=${cpu_share[brimblet]} linux_xvfb=${cpu_share[xvfb]}

# Microseconds from SIGTERM until the shell has reaped the process, median of the runs.
signal_to_exit() {  # ARGS...
    local run sent
    for run in $(seq "$runs"); do
        start_linux "$E2E_LOG" "$@"
        sent=${EPOCHREALTIME/./}
        kill -TERM "$brimblet_pid"
        wait "$brimblet_pid"
        echo $((${EPOCHREALTIME/./} - sent))
        brimblet_pid=
    done | median
}
term_waiting=$(ms "$(signal_to_exit --speed 65535)")
term_drawing=$(ms "$(signal_to_exit --unpaced --bee-count "$bees")")
e2e_stop_xvfb

ratio=$(awk -v l="$linux_rate" -v w="${wine_rate%% *}" 'BEGIN { if (w > 0) printf "%.1fx", l / w; else print "n/a" }')
cat <<EOF

Brimblet.scr under $(wine --version 2>/dev/null) (virtual desktop) and brimblet $("$brimblet" --version | cut -d' ' -f2) on X11, each full screen on Xvfb ${E2E_SCREEN}x24

| What | Brimblet.scr under Wine | brimblet (X11) |
|---|---|---|
| frames/s, $bees bees, speed 0 | ${wine_rate%% *} (colour steps) | $linux_rate (--unpaced, --fps median), $linux_wall_rate (--frames $linux_frames, wall clock): $ratio |
| CPU at the defaults, ${cpu_seconds} s: program | $wine_saver | $linux_program |
| wineserver | $wine_server | - |
| X server | $wine_xvfb | $linux_xvfb |
| program and servers | $(share_sum "$wine_saver" "$wine_server" "$wine_xvfb") | $(share_sum "$linux_program" "$linux_xvfb") |
| SIGTERM to exit, median of $runs | - | $term_waiting ms waiting for a frame, $term_drawing ms at $bees bees, unpaced |

Wine's frame rate in full: $wine_rate
EOF
