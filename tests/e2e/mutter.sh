#!/usr/bin/env bash
# End-to-end scenarios of build/host/brimblet on a headless mutter of our own (GNOME's
# compositor: no layer shell, no Wayland idle protocol, no xdg-decoration): the window in
# libdecor's frame, closed by its close button; --fullscreen as a full-screen window ended by
# a key; --idle through mutter's idle monitor on the session bus, shown as full-screen
# windows, ended by a key, shown again; and held off while a stub session manager of the
# tests (brimblet-gnome-stub) says idle is inhibited. Keys and clicks come through mutter's
# remote desktop and pictures from its screen cast into PipeWire, all three held by
# brimblet-mutter-helper for the whole run. mutter runs without its window animations.
# Prints PASS or FAIL per scenario and a closing count; exits non-zero when any fails.
#
# Needs the host build with libsystemd, libpipewire, libdecor and its cairo plugin, mutter,
# dbus-daemon, pipewire, wireplumber and ImageMagick; scripts/test installs and builds them.
# Logs and captures: build/e2e-mutter/.
source "$(dirname "$0")/start.sh" e2e-mutter mutter.log
source "$here/../lib/scenario.sh"
source "$here/program_lib.sh"
source "$here/wayland_lib.sh"
source "$here/session_lib.sh"
bin="$repo/build/host"
unset DISPLAY

shows_the_flight_on_mutter() { flight_shown "$1" capture_mutter; }  # NAME
shows_no_flight_on_mutter() { shows_no_flight "$1" capture_mutter; }  # NAME

# Captures for a second and more, none with a pixel of the flight's colours.
no_flight_for_a_while() {  # NAME
    local k
    for k in 1 2 3 4; do shows_no_flight_on_mutter "$1" || return 1; done
}

# --fullscreen without a layer shell: a full-screen window over the monitor, the flight on
# it, and a key ends it with 0.
full_screen_ended_by_a_key() {
    start_brimblet --fullscreen
    shows_the_flight_on_mutter fullscreen || return 1
    send_mutter_key 0x20 || fail "the key was not sent" || return 1
    wait_saver_exit 10 "--fullscreen after a key"
}

# The window's content, as the box of the capture's black pixels: "WIDTH HEIGHT X Y", once
# it is larger than the bees' lines could make it.
window_content_box() {  # FILE.png
    local box
    capture_mutter "$1" &&
        box=$(convert "$1" -fill white +opaque black -trim -format '%w %h %[fx:page.x] %[fx:page.y]' info: 2>/dev/null) &&
        [ "${box%% *}" -ge 400 ] && echo "$box"
}

# libdecor's title bar above a window's content W wide at X, Y in the capture: nowhere black,
# with the title's light letters; its intensities, "LOWEST HIGHEST", into title_bar.
title_bar=
title_bar_drawn() {  # FILE.png W X Y
    read -r title_bar < <(convert "$1" -crop "$(($2 - 40))x16+$(($3 + 20))+$(($4 - 20))" +repage \
        -format '%[fx:minima.intensity] %[fx:maxima.intensity]' info:)
    awk -v low="${title_bar% *}" -v high="${title_bar#* }" 'BEGIN { exit !(low > 0 && high > 0.5) }'
}

# Whether the window has come up in its frame and stays: its content box (window_content_box)
# the same in this capture as in the last one, with room above it and the title bar drawn
# there. The box, "W H X Y", into window_box; what was seen into window_seen. Quiet.
window_box=
window_seen=
framed_window_steady() {  # FILE.png
    local box w h x y
    box=$(window_content_box "$1") || { window_seen="no content box"; window_box=; return 1; }
    read -r w h x y <<<"$box"
    window_seen="content $box (W H X Y)"
    [ "$y" -ge 20 ] || { window_seen+=", nothing above it"; window_box=; return 1; }
    title_bar_drawn "$1" "$w" "$x" "$y" ||
        { window_seen+=", no title bar above it (its intensities from ${title_bar% *} to ${title_bar#* })"; window_box=; return 1; }
    [ "$box" = "$window_box" ] && return 0
    window_box=$box
    return 1
}
# Waits for the framed window (framed_window_steady); leaves its box in w, h, x and y.
wait_for_framed_window() {  # FILE.png
    window_box=
    window_seen="no capture"
    wait_until 20 framed_window_steady "$1" || fail "no framed window came up: $window_seen" || return 1
    read -r w h x y <<<"$window_box"
}

# mutter draws no frame (no xdg-decoration), so the window has libdecor's: a title bar above
# the black content; a click on the close button at its right end ends it with 0.
window_frame_and_its_close_button() {
    start_brimblet --window
    local shot="$out_dir/window.png" w h x y
    wait_for_framed_window "$shot" || return 1
    e2e_log "the window's content: ${w}x$h at $x,$y"
    [ ! -s "$saver_err" ] || fail "it said: $(head -c 300 "$saver_err")" || return 1
    expect_saver_running "the framed window" || return 1
    send_mutter click "$((x + w - 16))" "$((y - 12))" || fail "the click was not sent" || return 1
    wait_saver_exit 10 "the window after a click on its close button"
}

# The window moves with its title bar dragged, and is resized by its corner dragged (in
# libdecor's border, outside the content); q ends it with 0.
window_moved_and_resized_by_its_frame() {
    start_brimblet --window
    local shot="$out_dir/window-moved.png" w h x y
    # The drag starts on the title bar once it is there.
    wait_for_framed_window "$shot" || return 1
    local moved="$w $h $((x + 60)) $((y + 40))" resized="$((w - 100)) $((h - 80)) $((x + 60)) $((y + 40))"
    send_mutter drag "$((x + 300))" "$((y - 12))" "$((x + 360))" "$((y + 28))" || fail "no drag sent" || return 1
    wait_until 20 eval '[ "$(window_content_box "$shot")" = "$moved" ]' ||
        fail "dragged by its title bar: $(window_content_box "$shot"), not $moved (W H X Y)" || return 1
    read -r w h x y < <(window_content_box "$shot")
    send_mutter drag "$((x + w + 2))" "$((y + h + 2))" "$((x + w - 98))" "$((y + h - 78))" ||
        fail "no drag sent" || return 1
    wait_until 20 eval '[ "$(window_content_box "$shot")" = "$resized" ]' ||
        fail "dragged by its corner: $(window_content_box "$shot"), not $resized (W H X Y)" || return 1
    expect_saver_running "after the drags" || return 1
    send_mutter_key 0x71 || fail "the key was not sent" || return 1
    wait_saver_exit 10 "the window after q"
}

# --idle 1: nothing at first (while the session is kept busy); after a second idle the full
# screen; a key ends it, and the next idle second brings it back; twice over.
idle_and_wake_twice() {
    reset_mutter_idle_time
    start_brimblet --idle 1
    with_idle_resets reset_mutter_idle_time no_flight_for_a_while idle-before || return 1
    local round
    for round in 1 2; do
        shows_the_flight_on_mutter "idle-shown-$round" || return 1
        send_mutter_key 0x20 || fail "round $round: the key was not sent" || return 1
        with_idle_resets reset_mutter_idle_time wait_until 20 no_flight_in "idle-woken-$round" capture_mutter ||
            fail "round $round: the key did not end the show: $no_flight_why" || return 1
        expect_saver_running "round $round: after the key" || return 1
    done
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM"
}

# The stub session manager says idle is inhibited: no show however long the session is
# idle; once the inhibitor goes, the show comes.
held_off_by_an_inhibitor() {
    rm -f "$out_dir/stub.in"
    mkfifo "$out_dir/stub.in"
    local stub_in stub_pid
    exec {stub_in}<>"$out_dir/stub.in"
    "$bin/brimblet-gnome-stub" --session-manager-only <"$out_dir/stub.in" >"$out_dir/stub.out" 2>>"$E2E_LOG" &
    stub_pid=$!
    wait_until 20 grep -q '^ready' "$out_dir/stub.out" || fail "the stub session manager did not start" || return 1
    echo inhibit >&"$stub_in"
    reset_mutter_idle_time
    start_brimblet --idle 1
    sleep 2.5
    local result=0
    grep -q '^asked inhibited 8' "$out_dir/stub.out" || fail "the session manager was not asked" || result=1
    [ $result = 0 ] && { shows_no_flight_on_mutter inhibited || result=1; }
    if [ $result = 0 ]; then
        echo uninhibit >&"$stub_in"
        shows_the_flight_on_mutter uninhibited || result=1
        send_mutter_key 0x20
    fi
    echo quit >&"$stub_in"
    wait "$stub_pid" 2>/dev/null
    exec {stub_in}>&-
    [ $result = 0 ] || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM"
}

# The session's services (session_lib.sh) on mutter, on its own session bus.
session_flight_shown() { shows_the_flight_on_mutter "$1"; }
session_no_flight() { shows_no_flight_on_mutter "$1"; }
session_flight_up() { flight_up capture_mutter; }
session_key() { send_mutter_key 0x20; }
session_idle_from_now() { reset_mutter_idle_time; }

: >"$E2E_LOG"
require_host_programs brimblet-mutter-helper brimblet-gnome-stub
on_exit 'stop_saver; stop_session_buses; stop_mutter_helper; stop_compositor'
# The next scenario starts on the bare desktop.
e2e_scenario_end() {
    stop_saver
    stop_stubs
    wait_for_bare_mutter_desktop
}

start_mutter 1280x1024 || exit 1  # room for the window's frame on every side
start_mutter_helper || exit 1
echo "mutter end-to-end scenarios (log $E2E_LOG)"
e2e_scenario "mutter --window: libdecor's frame with its title bar, its close button ends it with 0" \
    window_frame_and_its_close_button
e2e_scenario "mutter --window: moved by its title bar, resized by its corner" window_moved_and_resized_by_its_frame
e2e_scenario "mutter --fullscreen: a full-screen window with the flight, a key ends it" full_screen_ended_by_a_key
e2e_scenario "mutter --idle 1: shown through the idle monitor, ended by a key, shown again" idle_and_wake_twice
e2e_scenario "mutter --idle 1: held off while the session manager says idle is inhibited" held_off_by_an_inhibitor
start_session_buses || exit 1
run_session_scenarios mutter
stop_session_buses
stop_mutter_helper
stop_compositor
e2e_summary "mutter e2e"
