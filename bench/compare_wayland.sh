#!/usr/bin/env bash
# brimblet on Wayland beside brimblet on X11, in one run, each full screen on a 1920x1080
# output of its own: a headless sway (pixman) for Wayland, Xvfb for X11, both up for the
# whole run; then a headless weston beside the same Xvfb. With BEFORE=PATH another build of
# brimblet is measured too, in turn with this one. A measurement, not a test: it prints a
# table and fails only when it cannot measure. Not run by scripts/test.
#
#   rate at 10,000 bees, --unpaced, over FRAME_SECONDS: the median of the program's own
#       once-a-second --fps reports (on Wayland the flight's steps, drawn by the canvas
#       and committed as the compositor takes frames; on X11 the frames the X server took),
#       beside each backend's floor: brimblet-floor-canvas (the flight stepped and drawn
#       into one shared mapping, nothing else) and brimblet-floor-xreplay (Xvfb drawing a
#       run's segments replayed without the flight, one frame in flight as the program).
#       ROUNDS rounds alternate between all of them; the median round of each counts.
#   CPU share at the default settings over CPU_SECONDS, from the threads' run times in /proc, as a share
#       of one core: the program and its display server; and how often each woke, from its
#       voluntary context switches. CPU_ROUNDS rounds alternating between the programs.
#       The compositor's share with no client is given too.
#   resident memory (VmRSS) at 10,000 bees, after RSS_SECONDS of drawing
#
# Each figure is the median of its rounds, with the smallest and largest in brackets.
# Needs the host build (its Wayland backend and the floors), sway, weston and Xvfb
# (scripts/test installs them).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$repo/tests/e2e/wayland_lib.sh"

rounds=${ROUNDS:-3}
cpu_rounds=${CPU_ROUNDS:-3}
rss_seconds=${RSS_SECONDS:-3}
bees=10000
width=1920 height=1080
size=${width}x${height}
canvas_floor="$repo/build/host/brimblet-floor-canvas"
xreplay_floor="$repo/build/host/brimblet-floor-xreplay"
for f in "$brimblet" "$canvas_floor" "$xreplay_floor" ${BEFORE:+"$BEFORE"}; do
    [ -x "$f" ] || die "missing $f: build the host preset first"
done
builds=(now)
declare -A program=([now]=$brimblet)
if [ -n "${BEFORE:-}" ]; then
    builds+=(before)
    program[before]=$BEFORE
fi

on_exit stop_brimblet_and_servers
: >"$E2E_LOG"

resident_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# "median (smallest to largest)" of the words given.
spread() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 + 0 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.4g (%.4g to %.4g)", m, v[1], v[NR] }'; }

# Appends to the named arrays: the rate of one round of BUILD on BACKEND-OPTION.
rate_round() {  # BUILD BACKEND-OPTION
    local fps_log="$bench_out/compare_wayland_fps.log"
    : >"$fps_log"
    brimblet=${program[$1]}
    start_brimblet "$fps_log" "$2" --unpaced --bee-count "$bees" --fps
    sleep "$frame_seconds"
    stop_brimblet
    rate=$(median_fps "$fps_log")
}

# The CPU shares (without the "%") and wake-ups per second of BUILD on BACKEND-OPTION and of
# SERVER-PID at the defaults, appended to cpu_program[KEY], cpu_server[KEY], wakes_program[KEY]
# and wakes_server[KEY] as words.
declare -A cpu_program cpu_server wakes_program wakes_server rss
cpu_round() {  # KEY BUILD BACKEND-OPTION SERVER-PID
    brimblet=${program[$2]}
    start_brimblet "$E2E_LOG" "$3"
    local program_before server_before
    program_before=$(wakeups "$brimblet_pid") server_before=$(wakeups "$4")
    cpu_shares "$cpu_seconds" "program=$brimblet_pid" "server=$4"
    wakes_program[$1]+=" $((($(wakeups "$brimblet_pid") - program_before) / cpu_seconds))"
    wakes_server[$1]+=" $((($(wakeups "$4") - server_before) / cpu_seconds))"
    stop_brimblet
    cpu_program[$1]+=" ${cpu_share[program]%\%}" cpu_server[$1]+=" ${cpu_share[server]%\%}"
}
resident_round() {  # KEY BUILD BACKEND-OPTION
    brimblet=${program[$2]}
    start_brimblet "$E2E_LOG" "$3" --bee-count "$bees"
    sleep "$rss_seconds"
    rss[$1]=$(awk -v k="$(resident_kib "$brimblet_pid")" 'BEGIN { printf "%.1f", k / 1024 }')
    stop_brimblet
}

start_virtual_display "$size" || die "no X server"
x11_display=$DISPLAY xvfb_pid=$virtual_display_pid
start_sway "$size" || die "no sway"
sway_pid=$(pgrep -P "$compositor_pid" -x sway || echo "$compositor_pid")
sway_display=$WAYLAND_DISPLAY
use_x11() {
    unset WAYLAND_DISPLAY
    export DISPLAY=$x11_display
}
use_wayland() {  # WAYLAND-DISPLAY
    unset DISPLAY
    export WAYLAND_DISPLAY=$1
}
# The compositor's own CPU share, with no client, once it is past its start.
share_alone() {  # PID
    sleep 1
    cpu_shares "$cpu_seconds" "server=$1"
    echo "${cpu_share[server]}"
}

sway_alone=$(share_alone "$sway_pid")

declare -A rates
for round in $(seq "$rounds"); do
    for build in "${builds[@]}"; do
        use_x11 && rate_round "$build" --x11 && rates[x11-$build]+=" $rate"
        use_wayland "$sway_display" && rate_round "$build" --wayland && rates[sway-$build]+=" $rate"
    done
    use_x11 && rates[xreplay]+=" $("$xreplay_floor" "$bees" 200 "$frame_seconds")"
    rates[canvas]+=" $("$canvas_floor" "$width" "$height" "$bees" "$frame_seconds")"
done
for round in $(seq "$cpu_rounds"); do
    for build in "${builds[@]}"; do
        use_x11 && cpu_round "x11-$build" "$build" --x11 "$xvfb_pid"
        use_wayland "$sway_display" && cpu_round "sway-$build" "$build" --wayland "$sway_pid"
    done
done
for build in "${builds[@]}"; do
    use_x11 && resident_round "x11-$build" "$build" --x11
    use_wayland "$sway_display" && resident_round "sway-$build" "$build" --wayland
done
stop_compositor

# weston's headless output has no frame clock of its own while nothing changes: the
# defaults there (its full-screen window, weston having no layer shell), beside X11 again.
start_weston "$size" || die "no weston"
weston_pid=$compositor_pid
weston_display=$WAYLAND_DISPLAY
weston_alone=$(share_alone "$weston_pid")
for round in $(seq "$cpu_rounds"); do
    for build in "${builds[@]}"; do
        use_x11 && cpu_round "x11w-$build" "$build" --x11 "$xvfb_pid"
        use_wayland "$weston_display" && cpu_round "weston-$build" "$build" --wayland "$weston_pid"
    done
done
stop_compositor
stop_virtual_display

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
median_of() { printf '%s\n' $1 | median; }
canvas_median=$(median_of "${rates[canvas]}") xreplay_median=$(median_of "${rates[xreplay]}")
cat <<HEAD

brimblet $("${program[now]}" --version | cut -d' ' -f2) full screen on a ${size} output: Wayland on headless sway $(sway --version | cut -d' ' -f3) and weston $(weston --version | cut -d' ' -f2) (pixman), X11 on Xvfb; medians (smallest to largest) of $rounds rate rounds of ${frame_seconds} s and $cpu_rounds CPU rounds of ${cpu_seconds} s
${BEFORE:+"now": this build; "before": $BEFORE}

Floors at $bees bees: the canvas into one shared mapping $(spread ${rates[canvas]}) steps/s; Xvfb replaying the segments $(spread ${rates[xreplay]}) frames/s

| Build | Backend | $bees bees --unpaced, per s | of its floor | CPU at the defaults: program | its server | woke/s: program, server | resident at $bees bees |
|---|---|---|---|---|---|---|---|
HEAD
for build in "${builds[@]}"; do
    for backend in sway x11 weston x11w; do
        floor= rate_text= ratio_text= rss_text=
        case $backend in
        sway) floor=$canvas_median ;;
        x11) floor=$xreplay_median ;;
        esac
        if [ -n "${rates[$backend-$build]:-}" ]; then
            rate_text=$(spread ${rates[$backend-$build]})
            ratio_text=$(ratio "$(median_of "${rates[$backend-$build]}")" "$floor")
        fi
        [ -z "${rss[$backend-$build]:-}" ] || rss_text="${rss[$backend-$build]} MiB"
        label=$backend
        [ "$backend" != x11w ] || label="x11 (beside weston)"
        echo "| $build | $label | $rate_text | $ratio_text | $(spread ${cpu_program[$backend-$build]})% | $(spread ${cpu_server[$backend-$build]})% | $(median_of "${wakes_program[$backend-$build]}"), $(median_of "${wakes_server[$backend-$build]}") | $rss_text |"
    done
done
echo
echo "With no client: sway $sway_alone, weston $weston_alone."
