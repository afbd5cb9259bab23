#!/usr/bin/env bash
# Whole-process measurements of Brimblet.scr under Wine, on a private Xvfb inside Wine's
# virtual desktop (the set-up of the end-to-end tests). A measurement, not a test: it
# prints a report and fails only when it cannot measure. Not run by scripts/test.
#
#   key to gone, key to exit   a real key press (xdotool) until the saver's window no longer
#                              exists, and until its process has ended (as Windows sees it,
#                              and as Linux does); medians of RUNS runs
#   CPU share                  the saver process's user + system time over CPU_SECONDS at the
#                              default settings, from /proc/<pid>/stat, as a share of one core
#                              (Wine's server and the X server, which work for it, beside it)
#   frame rate                 at speed 15 and at speed 0: every frame moves the bees' colour
#                              one entry along the hue wheel, through a cycle of 236 distinct
#                              colours, so a run of screen captures tells how many frames
#                              passed between them (the module needs no switch for this)
#
# Needs the win32 build (cmake --build --preset win32) and the e2e tools (scripts/test or
# scripts/run install them). Uses the e2e prefix build/e2e-prefix: do not run it while the
# end-to-end tests run.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

runs=${RUNS:-7}
cpu_seconds=${CPU_SECONDS:-20}
frame_seconds=${FRAME_SECONDS:-10}

check_wine_build

on_exit e2e_finish
: >"$E2E_LOG"
e2e_start_xvfb || die "no X server"
e2e_setup_prefix
e2e_clear_settings
e2e_driver_start || die "the driver does not start"

# --- key press to window gone and to process exit ---------------------------------------
gone=()
exited=()
unix_gone=()
for run in $(seq "$runs"); do
    start_full_screen
    pid=$(unix_pid Brimblet.scr) || die "cannot find the saver's Linux process"
    drv_begin watch 30000 && drv_collect ready || die "the driver does not watch"
    # xdotool runs date right after it has sent the press, so the stamp follows the press
    # by the start of one small process (about a millisecond).
    pressed=$(xdotool keydown --delay 0 space exec --sync date +%s%6N)
    # The Linux process is gone once /proc has no entry for it or only a zombie's.
    deadline=$((SECONDS + 30))
    while [ $SECONDS -lt $deadline ] && read -r stat 2>/dev/null <"/proc/$pid/stat"; do
        stat=${stat##*) }
        [ "${stat%% *}" = Z ] && break
    done
    reaped=${EPOCHREALTIME/./}
    xdotool keyup space
    drv_collect || die "no answer from the watch"
    g=$(drv_field gone_us) x=$(drv_field exit_us)
    if [ "${x:-0}" -gt 0 ] && [ "${g:-0}" -gt 0 ]; then
        gone+=($((g - pressed)))
        exited+=($((x - pressed)))
        unix_gone+=($((reaped - pressed)))
        e2e_log "run $run: gone $((g - pressed)) us, exit $((x - pressed)) us, unix $((reaped - pressed)) us"
    else
        echo "run $run: the saver did not end within 30 s" >&2
    fi
    drv cleanup
done
gone_median=$(printf '%s\n' "${gone[@]}" | median)
exit_median=$(printf '%s\n' "${exited[@]}" | median)
gone_list=$(for v in "${gone[@]}"; do ms "$v"; done | tr '\n' ' ')
exit_list=$(for v in "${exited[@]}"; do ms "$v"; done | tr '\n' ' ')
unix_median=$(printf '%s\n' "${unix_gone[@]}" | median)
unix_list=$(for v in "${unix_gone[@]}"; do ms "$v"; done | tr '\n' ' ')

# --- CPU share at the default settings ---------------------------------------------------
wine_cpu_shares "$cpu_seconds"

# --- frame rate at speed 15 and at speed 0 -----------------------------------------------
rate15=$(frame_rate "$frame_seconds" speed=15)
rate0=$(frame_rate "$frame_seconds" speed=0)
e2e_clear_settings

cat <<EOF

Brimblet.scr under $(wine --version 2>/dev/null), Xvfb ${E2E_SCREEN}x24, Wine virtual desktop
  key press to window gone     median $(ms "$gone_median") ms   (runs: ${gone_list% })
  key press to process exit    median $(ms "$exit_median") ms   (runs: ${exit_list% })
    (its Linux process gone)   median $(ms "$unix_median") ms   (runs: ${unix_list% })
  CPU, default settings, ${cpu_seconds} s  saver ${cpu_share[saver]} of one core   (wineserver ${cpu_share[wineserver]}, Xvfb ${cpu_share[xvfb]})
  frame rate at speed 15       $rate15
  frame rate at speed 0        $rate0
EOF
