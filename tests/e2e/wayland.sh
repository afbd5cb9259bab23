#!/usr/bin/env bash
# End-to-end scenarios of build/host/brimblet on Wayland: on a headless sway of our own
# (the layer shell, outputs made, scale 2, org_kde_kwin_idle), with keys from
# wtype, the pointer from our helper (brimblet-wayland-helper) and captures from grim; and
# on a headless weston for the full screen without a layer shell. Exit codes, messages and
# captures. Prints PASS or FAIL per scenario and a closing count; exits non-zero when any
# scenario fails.
#
# Needs the host build with its Wayland backend, sway, weston, grim, wtype and ImageMagick;
# scripts/test installs and builds all of them. Logs and captures: build/e2e-wayland/.
source "$(dirname "$0")/start.sh" e2e-wayland wayland.log
source "$here/../lib/scenario.sh"
source "$here/program_lib.sh"
source "$here/wayland_lib.sh"
source "$here/session_lib.sh"
bin="$repo/build/host"
unset DISPLAY  # nothing here may fall back to an X server

output_shows_the_flight() { flight_shown "$2" capture_output "$1"; }  # OUTPUT NAME
output_shows_no_flight() { shows_no_flight "$2" capture_output "$1"; }  # OUTPUT NAME

# Whether sway shows a window of app_id brimblet titled Brimblet. Quiet.
app_shown() {
    swaymsg -t get_tree -r | python3 -c '
import json, sys
def walk(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c)
sys.exit(0 if any(n.get("app_id") == "brimblet" and n.get("name") == "Brimblet" for n in walk(json.load(sys.stdin))) else 1)
'
}
wait_for_app() { wait_until 20 app_shown || fail "no window of app_id brimblet titled Brimblet came up"; }

# --- scenarios on sway ---------------------------------------------------------------------

# The window: Brimblet, app_id brimblet, the flight in it; clicks, pointer travel and other
# keys leave it running; q, Escape or the compositor's close request end it with 0.
window_mode() {  # q | Escape | close
    start_brimblet
    wait_for_app || return 1
    output_shows_the_flight HEADLESS-1 "window-$1" || return 1
    play_pointer abs 300 300 1024 768 click rel 200 100 click
    send_key space
    expect_saver_running "clicks, travel and a space" || return 1
    case $1 in
    close) swaymsg '[app_id="brimblet"] kill' >>"$E2E_LOG" 2>&1 ;;
    *) send_key "$1" ;;
    esac
    wait_saver_exit 10 "$1"
}

# WAYLAND_SOCKET alone (a connection already open, no WAYLAND_DISPLAY) selects Wayland, as
# libwayland connects through it: the window comes up on sway, and q ends it.
wayland_socket_alone() {
    python3 -c 'import os, socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
fd = s.detach()
os.set_inheritable(fd, True)
env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
env["WAYLAND_SOCKET"] = str(fd)
os.execve(sys.argv[2], sys.argv[2:], env)' "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" "${BRIMBLET:-$bin/brimblet}" 2>"$saver_err" &
    saver_pid=$!
    wait_for_app || return 1
    send_key q
    wait_saver_exit 10 "q"
}

# Whether a capture of the output has bees inside a 400x300 window at 0,0. Quiet.
bees_in_the_small_window() {
    local total black white wheel other
    capture_output HEADLESS-1 "$out_dir/configured.png" &&
        convert "$out_dir/configured.png" -crop 400x300+0+0 "$out_dir/configured-window.png" &&
        read -r total black white wheel other < <(picture_counts "$out_dir/configured-window.png") &&
        [ "${wheel:-0}" -gt 0 ]
}
# The window made smaller by the compositor: the flight is set up again for the new size.
window_follows_configure() {
    start_brimblet --bee-count 300 --speed 50
    wait_for_app || return 1
    swaymsg '[app_id="brimblet"] floating enable, resize set 400 300, move position 0 0' >>"$E2E_LOG" 2>&1
    wait_until 20 bees_in_the_small_window
    check_picture "$out_dir/configured-window.png" || return 1
    [ "$picture_coloured" -gt 0 ] || fail "no bees inside the 400x300 window" || return 1
    expect_saver_running "after the new size"
}

# Full screen: an overlay over the output, ended by a key, a click or a fifth pixel of travel.
full_screen() {  # key | click | travel
    play_pointer abs 512 384 1024 768
    start_brimblet --fullscreen
    output_shows_the_flight HEADLESS-1 "full-screen-$1" || return 1
    case $1 in
    key) send_key space ;;
    click) play_pointer click ;;
    travel)
        play_pointer rel 3 1  # 4 pixels
        expect_saver_running "4 pixels of travel" || return 1
        play_pointer rel 0 1
        ;;
    esac
    wait_saver_exit 10 "$1"
}

# An output made while it runs gets its own surface and flight, the first one's running on. (sway 1.7 cannot take a headless output away: `output NAME unplug` does
# not exist and a disabled one keeps its wl_output. Outputs that go are tested against the
# test compositor, tests/wayland/, which removes them as compositors do.)
full_screen_follows_a_new_output() {
    start_brimblet --fullscreen
    output_shows_the_flight HEADLESS-1 outputs-first || return 1
    swaymsg create_output >>"$E2E_LOG" 2>&1 || fail "sway made no output" || return 1
    local added
    added=$(output_names | grep -vx HEADLESS-1 | head -n 1)
    [ -n "$added" ] || fail "no second output" || return 1
    output_shows_the_flight "$added" outputs-added || return 1
    output_shows_the_flight HEADLESS-1 outputs-after || return 1
    send_key space
    wait_saver_exit 10 "a key"
}

# At scale 2 the buffers are of device pixels: one bee's lines are one device pixel wide,
# never a 2x2 block of their colour.
full_screen_at_scale_2() {
    swaymsg output HEADLESS-1 scale 2 >>"$E2E_LOG" 2>&1 || fail "sway could not scale the output" || return 1
    start_brimblet --fullscreen --bee-count 1 --speed 30
    output_shows_the_flight HEADLESS-1 scale-2 || return 1
    local shot=$shown_picture blocks
    convert "$shot" "$out_dir/scale-2.ppm"
    blocks=$(python3 - "$out_dir/scale-2.ppm" <<'PYTHON'
import sys
data = open(sys.argv[1], "rb").read()
fields = data.split(maxsplit=4)
w, h, pixels = int(fields[1]), int(fields[2]), fields[4]
def at(x, y):
    i = (y * w + x) * 3
    return pixels[i:i + 3]
blocks = 0
for y in range(h - 1):
    for x in range(w - 1):
        p = at(x, y)
        if p != b"\0\0\0" and p == at(x + 1, y) == at(x, y + 1) == at(x + 1, y + 1):
            blocks += 1
print(blocks)
PYTHON
)
    [ "$(identify -format %wx%h "$shot")" = 1024x768 ] || fail "the capture is not 1024x768 device pixels" || return 1
    [ "$blocks" = 0 ] || fail "$blocks 2x2 blocks of one colour: the lines are magnified"
    send_key space
    wait_saver_exit 10 "a key"
    swaymsg output HEADLESS-1 scale 1 >>"$E2E_LOG" 2>&1
}

# --idle: nothing until the session has been idle that long, then the full screen; the
# input that ends it hides it, and it comes back after the next idle time; twice over. The
# idle time is long enough for the captures after the input to fall before the next show,
# on a loaded machine too.
idle_and_wake_twice() {
    play_pointer abs 512 384 1024 768
    start_brimblet --idle 3
    sleep 0.4
    output_shows_no_flight HEADLESS-1 idle-before || return 1
    local round
    for round in 1 2; do
        output_shows_the_flight HEADLESS-1 "idle-shown-$round" || return 1
        play_pointer rel 8 0
        flight_hidden "idle-woken-$round" capture_output HEADLESS-1 || return 1
        expect_saver_running "woken $round" || return 1
    done
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM"
}

ends_on_signal() {  # SIGNAL ARGS...
    local signal=$1
    shift
    start_brimblet "$@"
    sleep 0.7
    expect_saver_running "before $signal" || return 1
    kill "-$signal" "$saver_pid"
    wait_saver_exit 10 "$signal"
}

# A compositor that does not answer the connection's first round trips: a socket that
# accepts and never answers, or sway stopped (SIGSTOP) before the start. A signal still ends
# the program with 0 (the compositor stays silent the while).
ends_on_signal_unanswered() {  # silent-socket | stopped-sway
    local listener= status=0
    if [ "$1" = silent-socket ]; then
        python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
time.sleep(60)' "$XDG_RUNTIME_DIR/silent-0" &
        listener=$!
        wait_for_runtime_file silent-0 >/dev/null || fail "no silent socket" || return 1
        WAYLAND_DISPLAY=silent-0 start_brimblet --fullscreen
    else
        kill -STOP "$compositor_pid"
        start_brimblet --fullscreen
    fi
    sleep 0.5
    sigterm_ends_it_meanwhile "before the compositor answered" || status=1
    if [ -n "$listener" ]; then
        kill "$listener"
        wait "$listener" 2>/dev/null
        rm -f "$XDG_RUNTIME_DIR/silent-0"
    else
        kill -CONT "$compositor_pid"
    fi
    return "$status"
}

# The compositor going away: one line, exit 1; then a new sway for the rest.
compositor_goes_away() {  # ARGS...
    start_brimblet "$@"
    # Up on sway: its window (on whichever output sway puts it), or its overlay.
    if [ $# -eq 0 ]; then
        wait_for_app || return 1
    else
        wait_until 20 flight_up capture_output HEADLESS-1 || fail "no flight came up" || return 1
    fi
    expect_saver_running "before the compositor went" || return 1
    stop_compositor
    wait_saver_exit 10 "the compositor gone" 1 || return 1
    [ "$(wc -l <"$saver_err")" -eq 1 ] && grep -q '^brimblet: lost the Wayland compositor' "$saver_err" ||
        fail "wanted one line about the compositor, got: $(cat "$saver_err")"
    start_sway || fail "sway did not start again"
}

# Refused input (program_lib.sh's refuses): one line on stderr and the code. Rows: exit
# code|message|env's arguments before the program|the program's arguments.
bad_input=(
    "1|^brimblet: cannot connect to the Wayland compositor 'wayland-9'$|WAYLAND_DISPLAY=wayland-9|"
    "1|^brimblet: cannot connect to the Wayland compositor 'wayland-9'$|WAYLAND_DISPLAY=wayland-9|--fullscreen"
    "1|^brimblet: cannot connect to the Wayland compositor 'wayland-0'$|-u WAYLAND_DISPLAY|--wayland"
    "1|^brimblet: cannot open display: DISPLAY is not set$||--x11"
    "2|^brimblet: --root and --window-id draw on X11 windows, not with --wayland$||--wayland --root"
    "1|^brimblet: cannot open display: DISPLAY is not set$||--x11 --idle 5"
    "2|^brimblet: --idle takes a number from 1 to 4294967, not '0'$||--idle 0"
)
run_controls() {
    start_brimblet --frames 250 --speed 10 --fps
    wait_saver_exit 10 "--frames 250" || return 1
    grep -qE '^brimblet: [0-9]+\.[0-9] frames/s( \([0-9]+\.[0-9] steps/s\))?$' "$saver_err" ||
        fail "no frame rate: $(cat "$saver_err")"
}

# The session's services (session_lib.sh) on sway.
session_flight_shown() { output_shows_the_flight HEADLESS-1 "$1"; }
session_no_flight() { output_shows_no_flight HEADLESS-1 "$1"; }
session_flight_up() { flight_up capture_output HEADLESS-1; }
session_key() { send_key space; }

# --- scenarios on weston -------------------------------------------------------------------

# No layer shell: a full-screen xdg_toplevel covers the output (weston's panel and
# background are gone from the picture, once its fade-in is over); SIGTERM ends it.
weston_full_screen() {
    start_brimblet --fullscreen
    flight_shown weston-full-screen capture_weston || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM"
}

# Nor a session bus with GNOME's idle monitor (none is reachable at that address).
weston_has_no_idle() {
    refuses "1|^brimblet: the Wayland compositor tells no idle time \(no ext-idle-notify-v1, org_kde_kwin_idle or org.gnome.Mutter.IdleMonitor on the session bus\)$|DBUS_SESSION_BUS_ADDRESS=unix:path=$out_dir/no-bus|--idle 5"
}

# --- the run -------------------------------------------------------------------------------

: >"$E2E_LOG"
require_host_programs brimblet-wayland-helper
on_exit 'stop_saver; stop_session_buses; [ -z "$compositor_pid" ] || kill -CONT "$compositor_pid"; stop_compositor'
e2e_scenario_end() { stop_saver; stop_stubs; }

start_sway || exit 1
echo "Wayland end-to-end scenarios on sway (runtime $XDG_RUNTIME_DIR, log $E2E_LOG)"
for how in q Escape close; do
    e2e_scenario "window: Brimblet, input ignored, $how ends it with 0" window_mode "$how"
done
e2e_scenario "window: a new size from the compositor, the flight set up for it" window_follows_configure
e2e_scenario "WAYLAND_SOCKET alone: the window on Wayland" wayland_socket_alone
for how in key click travel; do
    e2e_scenario "--fullscreen: an overlay; a $how ends it with 0" full_screen "$how"
done
e2e_scenario "--fullscreen: an output made gets its own flight" full_screen_follows_a_new_output
e2e_scenario "--fullscreen at scale 2: lines one device pixel wide" full_screen_at_scale_2
e2e_scenario "--idle 3: shown when idle, hidden by input, twice" idle_and_wake_twice
for signal in TERM INT HUP; do
    e2e_scenario "SIG$signal ends it with 0 (window)" ends_on_signal "$signal"
done
e2e_scenario "SIGTERM ends it with 0 (--fullscreen, speed 0, 10000 bees)" ends_on_signal TERM --fullscreen --speed 0 --bee-count 10000
e2e_scenario "--frames ends it with 0, --fps reports" run_controls
e2e_scenario "a socket that never answers: SIGTERM ends it with 0" ends_on_signal_unanswered silent-socket
e2e_scenario "sway stopped before the start: SIGTERM ends it with 0" ends_on_signal_unanswered stopped-sway
e2e_scenario "the compositor goes away (window): one line, exit 1" compositor_goes_away
e2e_scenario "the compositor goes away (--fullscreen): one line, exit 1" compositor_goes_away --fullscreen
e2e_scenario "WAYLAND_DISPLAY and a value with control characters, a long one: echoed escaped and cut" \
    names_echoed_escaped WAYLAND_DISPLAY "cannot connect to the Wayland compositor" 1
for case in "${bad_input[@]}"; do
    e2e_scenario "refused: $(cut -d'|' -f3 <<<"$case") brimblet $(cut -d'|' -f4 <<<"$case")" refuses "$case"
done
start_session_buses --session || exit 1
run_session_scenarios sway
stop_session_buses
stop_compositor

start_weston || exit 1
echo "on weston (runtime $XDG_RUNTIME_DIR)"
e2e_scenario "weston --fullscreen: a full-screen window covers the output" weston_full_screen
e2e_scenario "weston --idle: refused, no idle protocol" weston_has_no_idle
stop_compositor

e2e_summary "wayland e2e"
