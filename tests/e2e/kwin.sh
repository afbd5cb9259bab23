#!/usr/bin/env bash
# End-to-end scenarios of build/host/brimblet on a headless KWin of our own (one virtual
# 1920x1080 output, a private session bus and runtime folder): the layer shell over the
# output, pointer travel and keys through KWin's fake input, --idle through
# ext-idle-notify-v1, and captures through KWin's screenshot interface at scales 1, 1.25,
# 1.5 and 2, each of which must show only the lines of one frame. One KWin per scale.
# BRIMBLET_KWIN_SCALES names fewer scales (the scenarios of scale 1 come with 1).
# Prints PASS or FAIL per scenario and a closing count; exits non-zero when any fails.
#
# Needs the host build with its Wayland backend and brimblet-kwin-helper, kwin-wayland,
# dbus-daemon, gdbus, python3-dbus and ImageMagick; scripts/test installs and builds all of them. Logs
# and captures: build/e2e-kwin/.
source "$(dirname "$0")/start.sh" e2e-kwin kwin.log
source "$here/../lib/scenario.sh"
source "$here/program_lib.sh"
source "$here/wayland_lib.sh"
source "$here/session_lib.sh"
bin="$repo/build/host"
unset DISPLAY WAYLAND_DEBUG

# evdev key codes
key_escape=1
key_space=57

kwin_shows_the_flight() { flight_shown "$1" capture_kwin; }  # NAME
kwin_shows_no_flight() { shows_no_flight "$1" capture_kwin; }  # NAME

# The protocol log of a run started with WAYLAND_DEBUG=client (in saver_err) has a request
# or event matching REGEX.
speaks() {  # WHAT REGEX
    grep -qE -- "$2" "$saver_err" || fail "$1: no /$2/ in the program's protocol log"
}

# --- at scale 1 ------------------------------------------------------------------------------

# --fullscreen: a layer-shell overlay configured to the whole output, the flight on it;
# SIGTERM ends it.
layer_shell_overlay() {
    WAYLAND_DEBUG=client start_brimblet --fullscreen
    kwin_shows_the_flight overlay || return 1
    speaks "an overlay" 'zwlr_layer_shell_v1@[0-9]+\.get_layer_surface\(.*, 3, "brimblet"\)' || return 1
    speaks "the output's size" 'zwlr_layer_surface_v1@[0-9]+\.configure\([0-9]+, 1920, 1080\)' || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 SIGTERM
}

# Four pixels of travel leave it running; a fifth ends it with 0.
pointer_travel() {
    play_kwin_input abs 960 540
    start_brimblet --fullscreen
    kwin_shows_the_flight travel || return 1
    play_kwin_input rel 3 1
    sleep 0.3
    expect_saver_running "4 pixels of travel" || return 1
    play_kwin_input rel 0 1
    wait_saver_exit 10 "a fifth pixel"
}

key_ends_it() {  # CODE
    start_brimblet --fullscreen
    kwin_shows_the_flight "key-$1" || return 1
    play_kwin_input key "$1"
    wait_saver_exit 10 "key $1"
}

# --idle through ext-idle-notify-v1: nothing until the session has been idle that long,
# then the overlay; input hides it, and it comes back after the next idle time. The idle
# time is long enough for the captures after the input to fall before the next show, on a
# loaded machine too.
idle_shown_ended_shown() {
    play_kwin_input abs 960 540
    WAYLAND_DEBUG=client start_brimblet --idle 3
    sleep 0.4
    kwin_shows_no_flight idle-before || return 1
    speaks "ext-idle-notify-v1" 'ext_idle_notifier_v1@[0-9]+\.get_idle_notification\(.*3000' || return 1
    local round
    for round in 1 2; do
        kwin_shows_the_flight "idle-shown-$round" || return 1
        play_kwin_input rel 8 0
        flight_hidden "idle-woken-$round" capture_kwin || return 1
        expect_saver_running "woken $round" || return 1
    done
    kill -TERM "$saver_pid"
    wait_saver_exit 10 SIGTERM
}

# --- at each scale -----------------------------------------------------------------------------

# 200 bees for some 6 s: every capture, in device pixels (1920x1080 times the scale), shows
# black, the white wasp and the bees in the one hue of their frame, and nothing else.
only_the_current_frame() {  # SCALE
    local size k shot
    size=$(awk -v s="$1" 'BEGIN { printf "%dx%d", 1920 * s + 0.5, 1080 * s + 0.5 }')
    start_brimblet --fullscreen --bee-count 200
    kwin_shows_the_flight "scale-$1-up" || return 1
    for k in $(seq 10); do
        shot="$out_dir/scale-$1-$k.png"
        capture_kwin "$shot" || fail "no capture from KWin" || return 1
        [ "$(identify -format %wx%h "$shot")" = "$size" ] || fail "$shot is not $size" || return 1
        check_current_frame "$shot" || return 1
        expect_saver_running "capture $k" || return 1
    done
    kill -TERM "$saver_pid"
    wait_saver_exit 10 SIGTERM
}

# --- KDE's own screen saver and locker ------------------------------------------------------

# KWin with its screen locker owns org.freedesktop.ScreenSaver: brimblet leaves it to KWin
# (which keeps its inhibits to itself: in a Plasma session its power manager's
# org.freedesktop.PowerManagement.Inhibit is asked); with lock = yes a key ends the show,
# logind's Lock reaches KWin's locker (it found the session at its start), and KWin's
# ActiveChanged(true) is taken as the session locked: no line about a lock that failed.
kde_screen_saver_and_lock() {
    start_stub player client || return 1
    ask_stub player owner && [ "$stub_line" = "owner $compositor_pid" ] ||
        fail "org.freedesktop.ScreenSaver is not KWin's: $stub_line" || return 1
    start_brimblet --idle 2 --lock
    kwin_shows_the_flight kde-shown || return 1
    ask_stub player owner && [ "$stub_line" = "owner $compositor_pid" ] ||
        fail "brimblet took org.freedesktop.ScreenSaver: $stub_line" || return 1
    play_kwin_input key "$key_space"
    stub_said logind '^lock c7$' || fail "logind's Lock was not asked" || return 1
    stub_said player '^changed true$' || fail "KWin did not lock" || return 1
    sleep 6
    [ ! -s "$saver_err" ] || fail "it said: $(head -c 300 "$saver_err")" || return 1
    expect_saver_running "after the lock" || return 1
    end_with_sigterm
}

# --- the run -------------------------------------------------------------------------------

: >"$E2E_LOG"
require_host_programs brimblet-kwin-helper
on_exit 'stop_saver; stop_session_buses; stop_compositor'
e2e_scenario_end() { stop_saver; }

for scale in ${BRIMBLET_KWIN_SCALES:-1 1.25 1.5 2}; do
    start_kwin "$scale" || exit 1
    echo "on KWin at scale $scale (runtime $XDG_RUNTIME_DIR, log $E2E_LOG)"
    if [ "$scale" = 1 ]; then
        e2e_scenario "--fullscreen: a layer-shell overlay over the output" layer_shell_overlay
        e2e_scenario "--fullscreen: 4 pixels of travel stay, a fifth ends it with 0" pointer_travel
        e2e_scenario "--fullscreen: space ends it with 0" key_ends_it "$key_space"
        e2e_scenario "--fullscreen: Escape ends it with 0" key_ends_it "$key_escape"
        e2e_scenario "--idle 3 (ext-idle-notify-v1): shown, ended by input, shown again" idle_shown_ended_shown
    fi
    e2e_scenario "scale $scale: every capture shows only the current frame" only_the_current_frame "$scale"
    stop_compositor
done

# The logind stand-in first: KWin's locker looks for its session as it starts.
start_session_buses && start_stub logind logind && start_kwin 1 --lock-screen || exit 1
echo "on KWin with its screen locker (runtime $XDG_RUNTIME_DIR)"
e2e_scenario "KWin's screen locker: org.freedesktop.ScreenSaver left to it, lock = yes locks through it" \
    kde_screen_saver_and_lock
stop_compositor
stop_session_buses

e2e_summary "kwin e2e"
