#!/usr/bin/env bash
# What a user of brimblet on Wayland waits for, beside its floors, in one run: a headless sway
# (pixman) and an Xvfb, each with one 1920x1080 output, up for the whole run. Each figure is
# timed from outside by brimblet-bench-latency, one process a round; ROUNDS rounds alternate
# between all of them, and with BEFORE=PATH another build of brimblet is measured too, in turn
# with this one. A measurement, not a test: it prints a table and fails only when it cannot
# measure. Not run by scripts/test.
#
#   key to exit, full screen at the defaults: from the space bar's press (a virtual keyboard
#       on sway, XTest on X11) until the process has ended; on sway beside the floor, a bare
#       client (brimblet-floor-wayland key) that ends as it reads the key, also with a second
#       full-screen buffer as the program holds (unmapped at its end too)
#   key to the show gone on sway, full screen and an --idle 1 show: from the press until the
#       output shows the desktop again (wlr-screencopy), the compositor's next frame included
#       (up to one refresh); beside the bare client's
#   first frame on sway: from the start of brimblet --fullscreen until the output shows the
#       flight (a colour other than black and the desktop's); beside the floor, the bare
#       client from its start until its one black full-screen buffer is on the output, also
#       with its pages made by MADV_POPULATE_WRITE before the fill
#
# Each figure is the median of its rounds, with the smallest and largest in brackets, in ms.
# Needs the host build (brimblet and the two bench programs), sway and Xvfb (scripts/test
# installs them).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$repo/tests/e2e/wayland_lib.sh"

rounds=${ROUNDS:-15}
probe="$repo/build/host/brimblet-bench-latency"
floor="$repo/build/host/brimblet-floor-wayland"
choose_builds "$probe" "$floor"

on_exit stop_brimblet_and_servers
: >"$E2E_LOG"

# One round of the probe (its arguments) appended to figures[KEY] in µs; a failed round is
# counted in failures[KEY] and its reason left in the log.
declare -A figures failures
measure() {  # KEY PROBE-ARGS...
    local key=$1 figure
    shift
    if figure=$("$probe" "$@" 2>>"$E2E_LOG"); then
        figures[$key]+=" $figure"
    else
        failures[$key]=$((${failures[$key]:-0} + 1))
    fi
}

start_virtual_display 1920x1080 || die "no X server"
start_sway 1920x1080 || die "no sway"
sleep 1  # past its start

for round in $(seq "$rounds"); do
    for build in "${builds[@]}"; do
        b=${program[$build]}
        measure "exit-sway-$build" key wayland 700 "$b" --wayland --fullscreen
        measure "exit-x11-$build" key x11 700 "$b" --x11 --fullscreen
        measure "gone-full-$build" key-change 700 "$b" --wayland --fullscreen
        measure "gone-idle-$build" key-change 2500 "$b" --wayland --idle 1
        measure "first-$build" first-frame --coloured "$b" --wayland --fullscreen
    done
    measure exit-sway-floor key wayland 700 "$floor" key
    measure exit-two-buffers key wayland 700 "$floor" key --two-buffers
    measure gone-full-floor key-change 700 "$floor" key
    measure first-floor first-frame "$floor" first-frame
    measure first-populate first-frame "$floor" first-frame --populate
done
stop_compositor
stop_virtual_display

# "median (smallest to largest)" in ms of the rounds of KEY, or "-" where there are none.
figure() {  # KEY
    [ -n "${figures[$1]:-}" ] || { echo -; return; }
    printf '%s\n' ${figures[$1]} | sort -n | awk '{ v[NR] = $1 / 1000 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.2f (%.2f to %.2f)", m, v[1], v[NR] }'
}
# The ratio of the medians of two keys' rounds.
ratio() {  # KEY KEY
    [ -n "${figures[$1]:-}" ] && [ -n "${figures[$2]:-}" ] || { echo -; return; }
    awk -v a="$(printf '%s\n' ${figures[$1]} | median)" -v b="$(printf '%s\n' ${figures[$2]} | median)" \
        'BEGIN { printf "%.2fx", a / b }'
}
row() {  # WHAT KEY-STEM FLOOR-KEY
    local line="| $1" build
    for build in "${builds[@]}"; do line+=" | $(figure "$2-$build")"; done
    echo "$line | $(figure "$3") |"
}
floor_row() {  # WHAT FLOOR-KEY
    echo "| $1 |$(printf ' - |%.0s' "${builds[@]}") $(figure "$2") |"
}

cat <<HEAD

brimblet $("${program[now]}" --version | cut -d' ' -f2) full screen on a 1920x1080 output: headless sway $(sway --version | cut -d' ' -f3) (pixman) and Xvfb; ms, medians (smallest to largest) of $rounds alternating rounds
${BEFORE:+"now": this build; "before": $BEFORE}

HEAD
header="| What" rule="|---"
for build in "${builds[@]}"; do header+=" | brimblet $build" rule+="|---"; done
echo "$header | floor (bare client) |"
echo "$rule|---|"
row "key to exit, full screen, sway" exit-sway exit-sway-floor
floor_row "the same, the floor with a second buffer" exit-two-buffers
row "key to exit, full screen, X11" exit-x11 -
row "key to the show gone, full screen, sway" gone-full gone-full-floor
row "key to the show gone, --idle 1 show, sway" gone-idle -
row "first frame from the start, sway" first first-floor
floor_row "the same, the floor's pages made by MADV_POPULATE_WRITE" first-populate
echo
for build in "${builds[@]}"; do
    echo "brimblet $build: key to exit on sway $(ratio "exit-sway-$build" "exit-x11-$build") of X11's" \
        "($(ratio "exit-sway-$build" exit-two-buffers) of the two-buffer floor's)," \
        "first frame $(ratio "first-$build" first-floor) of the floor's."
done
for key in "${!failures[@]}"; do echo "$key: ${failures[$key]} rounds failed (see $E2E_LOG)"; done
