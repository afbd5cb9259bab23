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
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/../build/bench"
E2E_LOG="$(cd "$here/../build/bench" && pwd)/measure_saver.log"
source "$here/../tests/e2e/lib.sh"

runs=${RUNS:-7}
cpu_seconds=${CPU_SECONDS:-20}
frame_seconds=${FRAME_SECONDS:-10}

die() { echo "measure_saver: $*" >&2; exit 1; }
for f in "$E2E_MODULE" "$E2E_BUILD/brimblet-e2e-driver.exe"; do
    [ -f "$f" ] || die "missing $f: build the win32 preset first"
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { awk -v us="$1" 'BEGIN { if (us == "n/a") print us; else printf "%.1f\n", us / 1000 }'; }

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

# The Linux process of the Windows program NAME in our prefix.
unix_pid() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(cat "$p/comm" 2>/dev/null)" = "$1" ] || continue
        grep -qxzF "WINEPREFIX=$WINEPREFIX" "$p/environ" 2>/dev/null || continue
        echo "${p#/proc/}"
        return 0
    done
    return 1
}

start_full_screen() {
    xdotool mousemove 500 380 mousemove 512 384
    drv start "$(e2e_saver_cmd /s)" &&
        drv wait-top "$E2E_CLASS" "Screen Saver" 30000 &&
        grep -q '^window hwnd=' <<<"$DRV_OUT" || die "the saver window did not come up (see $E2E_LOG)"
    drv pump 1000
}

end_full_screen() {
    xdotool key space
    drv wait-exit 30000
    drv cleanup
}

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
start_full_screen
saver_pid=$(unix_pid Brimblet.scr) || die "cannot find the saver's Linux process"
server_pid=$(unix_pid wineserver32 || unix_pid wineserver || echo)
hz=$(getconf CLK_TCK)
declare -A before
for who in saver server xvfb; do
    case $who in saver) p=$saver_pid ;; server) p=$server_pid ;; xvfb) p=$virtual_display_pid ;; esac
    [ -n "$p" ] && before[$who]=$(cpu_ticks "$p")
done
t0=$(date +%s%N)
sleep "$cpu_seconds"
t1=$(date +%s%N)
share() {  # who pid
    [ -n "$2" ] && [ -n "${before[$1]:-}" ] || { echo "n/a"; return; }
    awk -v a="${before[$1]}" -v b="$(cpu_ticks "$2")" -v hz="$hz" -v ns=$((t1 - t0)) \
        'BEGIN { printf "%.1f%%", 100 * (b - a) / hz / (ns / 1e9) }'
}
cpu_saver=$(share saver "$saver_pid")
cpu_server=$(share server "$server_pid")
cpu_xvfb=$(share xvfb "$virtual_display_pid")
end_full_screen

# --- frame rate at speed 15 and at speed 0 -----------------------------------------------
# Consecutive captures are a few tens of milliseconds apart, far fewer than 236 frames, so
# the colour's step between two of them is the number of frames between them, modulo 236.
frame_rate() {  # speed
    e2e_write_settings "speed=$1"
    start_full_screen
    drv frames $((frame_seconds * 1000)) 40 0 || die "no captures"
    local captures=$DRV_OUT
    end_full_screen
    printf '%s' "$captures" | awk '
        /^frame / {
            t = idx = ""
            for (i = 2; i <= NF; i++) {
                split($i, kv, "=")
                if (kv[1] == "t_us") t = kv[2]
                if (kv[1] == "index") idx = kv[2] + 0
            }
            if (idx < 0 || idx >= 236) { bad++; next }
            if (n == 0) first = t
            else frames += (idx - last + 236) % 236
            last = idx; lastt = t; n++
        }
        END {
            if (n < 2) { print "n/a"; exit }
            s = (lastt - first) / 1e6
            printf "%.1f frames/s (%.2f ms a frame; %d frames in %.1f s, %d captures%s)",
                frames / s, 1000 * s / frames, frames, s, n, bad ? ", " bad " without bees" : ""
        }'
}
rate15=$(frame_rate 15)
rate0=$(frame_rate 0)
e2e_clear_settings

cat <<EOF

Brimblet.scr under $(wine --version 2>/dev/null), Xvfb ${E2E_SCREEN}x24, Wine virtual desktop
  key press to window gone     median $(ms "$gone_median") ms   (runs: ${gone_list% })
  key press to process exit    median $(ms "$exit_median") ms   (runs: ${exit_list% })
    (its Linux process gone)   median $(ms "$unix_median") ms   (runs: ${unix_list% })
  CPU, default settings, ${cpu_seconds} s  saver $cpu_saver of one core   (wineserver $cpu_server, Xvfb $cpu_xvfb)
  frame rate at speed 15       $rate15
  frame rate at speed 0        $rate0
EOF
