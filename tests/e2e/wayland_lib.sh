# Shared by the Wayland end-to-end scenarios (tests/e2e/wayland.sh, mutter.sh, kwin.sh,
# recipes.sh, settings_window.sh) and the measurements (bench/): headless compositors of our
# own, and what drives and captures them. It defines functions only; it needs scripts/lib/setup.sh's `repo`.
#
# sway refuses to run as root: it runs as nobody, with a runtime folder of nobody's, mode
# 700, where the clients (as root) find its sockets. weston runs as root with --use-pixman.
# KWin runs as root, from a plain copy of its binary (the installed one carries a file
# capability that a sandbox may refuse to grant), with a session bus of its own for its
# screenshot interface. Each compositor gets a runtime folder of its own, so that nothing
# collides with another one on the machine.

compositor_pid=
compositor_dir=
compositor_helpers=()  # what runs beside it (a session bus, PipeWire), ended with it

compositor_log() { printf '%s' "${E2E_LOG:-/dev/null}"; }

# Waits for the file NAME in the runtime folder, 20 s at least, while the compositor (or the
# helper it waits for) runs; prints its path.
wait_for_runtime_file() {  # GLOB
    local i f
    for i in $(seq 1000); do
        for f in "$compositor_dir"/$1; do
            [ -e "$f" ] && { printf '%s\n' "$f"; return 0; }
        done
        kill -0 "$compositor_pid" 2>/dev/null || return 1
        sleep 0.02
    done
    return 1
}

# start_sway [WxH]: one headless output (HEADLESS-1) of that size, default 1024x768.
# Exports XDG_RUNTIME_DIR, WAYLAND_DISPLAY and SWAYSOCK for the clients. With sway_home
# set (a folder that the user nobody can read), sway starts as a user's does: HOME is
# that folder, the config its ~/.config/sway/config (not ours: no size), and the PATH of
# what it starts sway_path (default /usr/bin:/bin).
start_sway() {
    compositor_dir=$(mktemp -d "${TMPDIR:-/tmp}/brimblet-sway.XXXXXX") || return 1
    local size=${1:-1024x768} config=(-c "$compositor_dir/config")
    [ -z "${sway_home:-}" ] || config=()
    cat >"$compositor_dir/config" <<CONFIG
xwayland disable
output HEADLESS-1 mode $size position 0 0
default_border none
focus_follows_mouse no
CONFIG
    chown -R nobody:nogroup "$compositor_dir" && chmod 700 "$compositor_dir" || return 1
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH="${sway_path:-/usr/bin:/bin}" HOME="${sway_home:-$compositor_dir}" XDG_RUNTIME_DIR="$compositor_dir" \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway "${config[@]}" >>"$(compositor_log)" 2>&1 &
    compositor_pid=$!
    export XDG_RUNTIME_DIR=$compositor_dir WAYLAND_DISPLAY=wayland-1
    wait_for_runtime_file wayland-1 >/dev/null && SWAYSOCK=$(wait_for_runtime_file 'sway-ipc.*.sock') ||
        { echo "sway did not start (see $(compositor_log))" >&2; return 1; }
    export SWAYSOCK
}

# start_weston [WxH]: headless with the pixman renderer, its screenshooter enabled.
start_weston() {
    compositor_dir=$(mktemp -d "${TMPDIR:-/tmp}/brimblet-weston.XXXXXX") || return 1
    local size=${1:-1024x768}
    chmod 700 "$compositor_dir"
    env XDG_RUNTIME_DIR="$compositor_dir" weston --backend=headless-backend.so --use-pixman --socket=wayland-1 \
        --width="${size%x*}" --height="${size#*x}" --idle-time=0 --debug >>"$(compositor_log)" 2>&1 &
    compositor_pid=$!
    export XDG_RUNTIME_DIR=$compositor_dir WAYLAND_DISPLAY=wayland-1
    unset SWAYSOCK
    wait_for_runtime_file wayland-1 >/dev/null || { echo "weston did not start (see $(compositor_log))" >&2; return 1; }
    sleep 0.3  # its shell client comes up after the socket
}

# A session bus in the runtime folder, for the compositors that serve the tests over D-Bus:
# exports DBUS_SESSION_BUS_ADDRESS; it ends with the compositor.
start_session_bus() {
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$compositor_dir/bus
    dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --print-address >/dev/null \
        2>>"$(compositor_log)" &
    compositor_helpers+=($!)
    compositor_pid=${compositor_helpers[-1]}  # until the compositor's own: the waits watch it
    wait_for_runtime_file bus >/dev/null || { echo "the session bus did not start" >&2; return 1; }
}

# start_mutter [WxH]: headless, one virtual monitor (Meta-0) of that size, on a session bus of
# its own with PipeWire and WirePlumber for its screen casts, all in its runtime folder;
# MUTTER_DEBUG_RESET_IDLETIME=1 lets the tests reset its idle time. Exports XDG_RUNTIME_DIR,
# WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS for the clients.
start_mutter() {
    compositor_dir=$(mktemp -d "${TMPDIR:-/tmp}/brimblet-mutter.XXXXXX") || return 1
    chmod 700 "$compositor_dir"
    export XDG_RUNTIME_DIR=$compositor_dir WAYLAND_DISPLAY=wayland-1
    unset SWAYSOCK
    start_session_bus || return 1
    pipewire >>"$(compositor_log)" 2>&1 &
    compositor_helpers+=($!)
    # WirePlumber, which links the screen cast's consumers, gives up at once when PipeWire is
    # not there yet (as on a loaded machine).
    wait_for_runtime_file pipewire-0 >/dev/null || { echo "PipeWire did not start" >&2; return 1; }
    wireplumber >>"$(compositor_log)" 2>&1 &
    compositor_helpers+=($!)
    # Its settings from a file of its own: no animation when a window comes or goes, so that
    # a capture shows a window as it is, not scaled and faded on its way.
    mkdir -p "$compositor_dir/config/glib-2.0/settings"
    printf '[org/gnome/desktop/interface]\nenable-animations=false\n' \
        >"$compositor_dir/config/glib-2.0/settings/keyfile"
    GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$compositor_dir/config" MUTTER_DEBUG_RESET_IDLETIME=1 \
        mutter --headless --wayland --no-x11 --wayland-display=wayland-1 \
        --virtual-monitor "${1:-1024x768}" >>"$(compositor_log)" 2>&1 &
    compositor_pid=$!
    wait_for_runtime_file wayland-1 >/dev/null || { echo "mutter did not start (see $(compositor_log))" >&2; return 1; }
    wait_until 30 gdbus introspect --session --dest org.gnome.Mutter.ScreenCast \
        --object-path /org/gnome/Mutter/ScreenCast >/dev/null 2>&1
}

# start_kwin [SCALE [--lock-screen]]: one virtual output of 1920x1080 logical pixels at that
# scale (default 1), the fake input and the screenshot interface allowed to any client, on a
# session bus of its own; with --lock-screen, its screen locker (org.freedesktop.ScreenSaver,
# and logind's Lock) on. Exports XDG_RUNTIME_DIR, WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS.
start_kwin() {
    local lock_screen=--no-lockscreen
    [ "${2:-}" != --lock-screen ] || lock_screen=
    compositor_dir=$(mktemp -d "${TMPDIR:-/tmp}/brimblet-kwin.XXXXXX") || return 1
    chmod 700 "$compositor_dir"
    cp /usr/bin/kwin_wayland "$compositor_dir/kwin_wayland" || return 1
    export XDG_RUNTIME_DIR=$compositor_dir WAYLAND_DISPLAY=wayland-kwin
    unset SWAYSOCK
    start_session_bus || return 1
    # Its settings go to a home of its own. Mesa's software renderer on one thread (unless
    # LP_NUM_THREADS says otherwise) costs the tests a third of the CPU that a thread per
    # core does, in the same time.
    env HOME="$compositor_dir" XDG_CONFIG_HOME="$compositor_dir/config" LP_NUM_THREADS="${LP_NUM_THREADS:-1}" \
        KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
        "$compositor_dir/kwin_wayland" --virtual --width 1920 --height 1080 --scale "${1:-1}" \
        --socket wayland-kwin $lock_screen --no-global-shortcuts --no-kactivities >>"$(compositor_log)" 2>&1 &
    compositor_pid=$!
    wait_for_runtime_file wayland-kwin >/dev/null && wait_until 30 kwin_has_screenshots ||
        { echo "KWin did not start (see $(compositor_log))" >&2; return 1; }
}
# Whether KWin's screenshot interface is on the bus yet (it comes after the socket).
kwin_has_screenshots() {
    gdbus introspect --session --dest org.kde.KWin --object-path /org/kde/KWin/ScreenShot2 2>/dev/null |
        grep -q CaptureWorkspace
}

# Ends the compositor, its clients with it, and what runs beside it, and removes its runtime
# folder.
stop_compositor() {
    [ -z "$compositor_pid" ] || stop_processes "$compositor_pid"
    compositor_pid=
    stop_processes "${compositor_helpers[@]}"
    compositor_helpers=()
    [ -z "$compositor_dir" ] || rm -rf "$compositor_dir"
    compositor_dir=
}

# A sway output's capture: capture_output NAME FILE.png
capture_output() {
    grim -o "$1" "$2" 2>>"$(compositor_log)"
}

# weston's whole screen: capture_weston FILE.png
capture_weston() {
    local dir
    dir=$(mktemp -d) || return 1
    (cd "$dir" && weston-screenshooter >>"$(compositor_log)" 2>&1) && mv "$dir"/wayland-screenshot-*.png "$1"
    local status=$?
    rm -rf "$dir"
    return $status
}

# KWin's whole workspace in device pixels: capture_kwin FILE.png
capture_kwin() {
    local raw="${1%.*}.ppm"
    "$repo/build/host/brimblet-kwin-helper" capture "$raw" 2>>"$(compositor_log)" && save_png "$raw" "$1" && rm -f "$raw"
}

# KWin's fake input: play_kwin_input STEP... (see tests/wayland/kwin_helper.cpp); keys by
# their evdev codes.
play_kwin_input() {
    "$repo/build/host/brimblet-kwin-helper" input "$@" 2>>"$(compositor_log)"
}

# Keys through wtype's virtual keyboard, which lives only while wtype runs: a pause first,
# so that the client has its keymap before the key comes. send_key NAME (an XKB keysym name).
send_key() {
    wtype -s 300 -k "$1" -s 200 2>>"$(compositor_log)"
}

# The pointer helper's steps (see tests/wayland/wayland_helper.cpp).
play_pointer() {
    "$repo/build/host/brimblet-wayland-helper" pointer "$@" 2>>"$(compositor_log)"
}

# mutter's input and pictures through brimblet-mutter-helper (needs `bin`, `out_dir` and
# tests/lib/scenario.sh), one for the whole run: its remote desktop for keys, clicks and drags, and its own consumer
# of the monitor's screen cast, holding the newest frame (a new consumer per capture could
# get frames seconds old). Its stdin and stdout through files of our own; it is ready once
# it names the cast's node, its frames coming.
helper_pid=
helper_in=
start_mutter_helper() {
    rm -f "$out_dir/helper.in" "$out_dir/helper.out"
    mkfifo "$out_dir/helper.in"
    exec {helper_in}<>"$out_dir/helper.in"
    "$bin/brimblet-mutter-helper" Meta-0 <"$out_dir/helper.in" >"$out_dir/helper.out" 2>>"$E2E_LOG" &
    helper_pid=$!
    wait_until 40 grep -q '^node ' "$out_dir/helper.out" || { echo "the mutter helper did not start" >&2; return 1; }
    # Its virtual keyboard is made at the first key, which is lost; its virtual pointer at
    # the first pointer event, whose click is lost (on the bare desktop in the corner).
    send_mutter_key 0xffe1 && send_mutter click 1 1 && sleep 0.3
}
stop_mutter_helper() {
    [ -n "$helper_pid" ] || return 0
    echo quit >&"$helper_in"
    wait "$helper_pid" 2>/dev/null
    exec {helper_in}>&-
    helper_pid=
}
# send_mutter LINE: key KEYSYM, click X Y, drag X1 Y1 X2 Y2 or capture FILE (see
# brimblet-mutter-helper); whether the helper answered that it was done.
send_mutter() {
    local answers
    answers=$(grep -cE '^(sent|failed)' "$out_dir/helper.out")
    echo "$*" >&"$helper_in"
    wait_until 20 eval '[ "$(grep -cE "^(sent|failed)" "$out_dir/helper.out")" -gt '"$answers"' ]' ||
        { e2e_log "no answer from the mutter helper to: $*"; return 1; }
    answers=$(grep -E '^(sent|failed)' "$out_dir/helper.out" | tail -n 1)
    [ "$answers" = sent ] || { e2e_log "the mutter helper, to $*: $answers"; return 1; }
}
send_mutter_key() { send_mutter key "$1"; }  # KEYSYM

# What the monitor shows, from the helper's consumer of the screen cast.
capture_mutter() {  # FILE.png
    local raw="${1%.*}.ppm"
    send_mutter capture "$raw" && save_png "$raw" "$1" && rm -f "$raw"
}

# Whether the monitor shows the bare desktop, without a pixel of black: a window of a program
# that has ended may stay on it for a while, as mutter paints late on a busy machine. Quiet.
mutter_desktop_bare() {
    local total black rest
    capture_mutter "$out_dir/desktop.png" && read -r total black rest < <(picture_counts "$out_dir/desktop.png") &&
        [ "${total:-0}" -gt 0 ] && [ "$black" -eq 0 ]
}
# Waits for the bare desktop (mutter_desktop_bare), so that the next scenario starts on it.
wait_for_bare_mutter_desktop() {
    wait_until 20 mutter_desktop_bare || fail "a window stayed on the screen (see $out_dir/desktop.png)"
}

# mutter's idle time back to 0 (its idle monitor's ResetIdletime, which start_mutter allows).
reset_mutter_idle_time() {
    gdbus call --session --dest org.gnome.Mutter.IdleMonitor --object-path /org/gnome/Mutter/IdleMonitor/Core \
        --method org.gnome.Mutter.IdleMonitor.ResetIdletime >/dev/null
}

# The outputs' names, one a line.
output_names() {
    swaymsg -t get_outputs -r | python3 -c 'import json, sys; print("\n".join(o["name"] for o in json.load(sys.stdin)))'
}

# Ends the script when one of the host build's PROGRAMS (in $bin) is missing, and reads the
# hue wheel's colours that the picture checks look for.
require_host_programs() {  # PROGRAM...
    local name
    for name in brimblet brimblet-x11-helper "$@"; do
        [ -x "$bin/$name" ] || { echo "missing $bin/$name: build the host preset with its Wayland backend first"; exit 1; }
    done
    wheel_colours=$("$bin/brimblet-x11-helper" wheel | tr '\n' ' ')
}
