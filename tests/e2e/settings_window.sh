#!/usr/bin/env bash
# End-to-end scenarios of build/host/brimblet-settings, the settings window, on a private
# Xvfb (GDK_BACKEND=x11) and on headless sway, mutter and KWin of our own, each with a
# session bus and an accessibility bus of its own (at-spi-bus-launcher). A driver of ours
# (settings_driver.py, through pyatspi) finds the controls by role and accessible name and
# works them as assistive technologies do; on Xvfb the keyboard alone (xdotool) works them
# too. systemd's user manager is a stub on the session bus (systemd_stub.py). Checked by the
# settings file's bytes, what `brimblet --settings` reads from it, the window's messages,
# the stub's calls, and captures of the preview and of the full screen.
# Prints PASS or FAIL per scenario and a closing count; exits non-zero when any fails.
#
#   usage: tests/e2e/settings_window.sh [x11] [sway] [mutter] [kwin]   (default: all four)
#
# Needs the host build with brimblet-settings (GTK 4) and the Wayland backend, Xvfb,
# xdotool, sway, grim, wtype, mutter with PipeWire, kwin-wayland, dbus-daemon, at-spi2-core,
# python3-pyatspi and ImageMagick; scripts/test installs and builds them. The scenarios of
# a full disk and a read-only folder mount a small tmpfs, as root (without root a folder
# without write permission stands in, and the full disk is left out). Logs, captures and
# the README's pictures of the window and of its full screen: build/e2e-settings/.
source "$(dirname "$0")/start.sh" e2e-settings settings.log
source "$here/../lib/scenario.sh"
source "$here/../lib/coproc.sh"
source "$here/program_lib.sh"
source "$here/wayland_lib.sh"
bin="$repo/build/host"
python=/usr/bin/python3  # the system's, which has pyatspi
conf_dir="$XDG_CONFIG_HOME/brimblet"
conf="$conf_dir/brimblet.conf"
unset DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP

# --- the display systems ---------------------------------------------------------------------

display=
# Each display system's session: its server, a session bus, the accessibility bus on it and
# the driver; every process of it ends with stop_compositor.
start_display() {  # x11 | sway | mutter | kwin
    display=$1
    case $1 in
    x11)
        compositor_dir=$(mktemp -d "${TMPDIR:-/tmp}/brimblet-settings.XXXXXX") || return 1
        start_xvfb -screen 0 1280x800x24 || return 1
        compositor_helpers+=("$virtual_display_pid")
        export GDK_BACKEND=x11 XDG_RUNTIME_DIR=$compositor_dir
        start_session_bus || return 1
        ;;
    sway)
        start_sway 1280x800 || return 1
        local sway=$compositor_pid
        start_session_bus || return 1
        compositor_pid=$sway
        export GDK_BACKEND=wayland
        ;;
    mutter)
        start_mutter 1280x800 && start_mutter_helper || return 1
        export GDK_BACKEND=wayland
        ;;
    kwin)
        start_kwin 1 || return 1
        export GDK_BACKEND=wayland
        ;;
    esac
    /usr/libexec/at-spi-bus-launcher --launch-immediately >>"$E2E_LOG" 2>&1 &
    compositor_helpers+=($!)
    wait_until 20 gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.a11y.Bus.GetAddress >/dev/null 2>&1 || { echo "no accessibility bus" >&2; return 1; }
    driver_start "$python" "$here/settings_driver.py"
}
stop_display() {
    driver_stop
    [ "$display" != mutter ] || stop_mutter_helper
    stop_compositor
    [ "$display" != x11 ] || stop_virtual_display
    display=
}

capture_screen() {  # FILE.png
    case $display in
    x11) xwd -silent -root | convert xwd:- "$1" 2>>"$E2E_LOG" ;;
    sway) capture_output HEADLESS-1 "$1" ;;
    mutter) capture_mutter "$1" ;;
    kwin) capture_kwin "$1" ;;
    esac
}

press_space() {
    case $display in
    x11) xdotool key space ;;
    sway) send_key space ;;
    mutter) send_mutter_key 0x20 ;;
    kwin) play_kwin_input key 57 ;;
    esac
}

# --- the window ------------------------------------------------------------------------------

window_pid=
open_window() {  # [VARIABLE=VALUE...] for its environment
    env "$@" "$bin/brimblet-settings" >>"$out_dir/window.log" 2>&1 &
    window_pid=$!
    e2e_log "started brimblet-settings $* (pid $window_pid)"
    step wait-window 20 && expect "the window came up" '^window$'
}
# Its close button, as a user closes it: what is left to write is written.
close_window() {
    [ -n "$window_pid" ] || return 0
    drv click Close
    wait_pid_gone "$window_pid" 10 || fail "the window did not close"
    kill -KILL "$window_pid" 2>/dev/null
    wait "$window_pid" 2>/dev/null
    window_pid=
}

# The driver's step, which must answer without an error.
do_step() {  # STEP ARGS...
    step "$@" && expect_not "$1 ${2:-}" '^error'
}

# Whether the step's answer has a line matching REGEX: quiet, for wait_until.
answers() {  # REGEX STEP ARGS...
    local regex=$1
    shift
    drv "$@" && grep -qE -- "$regex" <<<"$DRV_OUT"
}

wait_state() {  # NAME REGEX WHAT
    wait_until 30 answers "$2" state "$1" || fail "$3: $1 is $(printf '%s' "$DRV_OUT" | tr '\n' ' '), wanted /$2/"
}

wait_label() {  # REGEX WHAT
    do_step wait-label 30 "$1" && expect "$2" '^label='
}

# What `brimblet --settings` reads from the file: "name = value" a line, without the origins
# (and without its first line, a comment naming the file).
settings_read() {
    "$bin/brimblet" --settings --config "$conf" 2>/dev/null | sed -n 's/ *#.*//; /./p'
}
settings_are() {  # LINES (name = value, joined by |)
    [ "$(settings_read | paste -sd'|')" = "$1" ]
}
wait_settings() {  # LINES WHAT
    wait_until 10 settings_are "$1" || fail "$2: the file gives $(settings_read | paste -sd'|'), not $1"
}
defaults="speed = 15|bee-acceleration = 3|bee-velocity = 12|bee-count = 30|wasp-acceleration = 5|wasp-velocity = 12|clear = yes|idle = 300|lock = no"

file_is() {  # WHAT TEXT
    [ "$(cat "$conf")" = "$2" ] || fail "$1: the file is now: $(tr '\n' '|' <"$conf")"
}

# --- scenarios -------------------------------------------------------------------------------

# Every control changed: the file gives the new values, its hand-written lines stay as they
# were, a value written by hand changes in its own line, and the others come at its end. Under
# the lock switch, whether locking will work, as `brimblet --settings` says it.
every_setting_saved() {
    mkdir -p "$conf_dir"
    printf '# Brimblet, as I like it\nspeed = 20      # a little slower\n\nbee-count=100\ncolour = blue\nclear = yes\n' >"$conf"
    open_window || return 1
    do_step value Speed 40 && do_step set "Wasp velocity" 13 && do_step set "Wasp acceleration" 6 &&
        do_step set "Bee velocity" 14 && do_step set "Bee acceleration" 4 && do_step set "Number of bees" 250 &&
        do_step toggle "Clear screen" && do_step set "Idle time in minutes" 10 &&
        do_step toggle "Lock the session when the show ends" || return 1
    wait_settings "speed = 60|bee-acceleration = 4|bee-velocity = 14|bee-count = 250|wasp-acceleration = 6|wasp-velocity = 13|clear = no|idle = 600|lock = yes" \
        "every setting changed" || return 1
    [ "$(head -n 6 "$conf")" = "$(printf '# Brimblet, as I like it\nspeed = 60      # a little slower\n\nbee-count=250\ncolour = blue\nclear = no')" ] ||
        fail "the hand-written lines: $(head -n 6 "$conf" | tr '\n' '|')" || return 1
    [ "$(tail -n +7 "$conf" | LC_ALL=C sort | paste -sd'|')" = "bee-acceleration = 4|bee-velocity = 14|idle = 600|lock = yes|wasp-acceleration = 6|wasp-velocity = 13" ] ||
        fail "the lines added: $(tail -n +7 "$conf" | tr '\n' '|')" || return 1
    do_step wait-label 10 "unknown setting 'colour'" && expect "the file's warning shown" "brimblet.conf:5: unknown setting 'colour'" ||
        return 1
    local lock_line
    lock_line=$("$bin/brimblet" --no-config --settings 2>/dev/null | sed -n 's/^# lock: //p')
    [ -n "$lock_line" ] || fail "brimblet --settings says nothing of the lock" || return 1
    do_step wait-label 10 "^Locking: " || return 1
    grep -qxF -- "label=\"Locking: $lock_line.\"" <<<"$DRV_OUT" ||
        fail "the lock check under its switch: $DRV_OUT, wanted Locking: $lock_line." || return 1
}

# Each value out of range gets the dialog's message beside its field, also as the field's
# description, and is not written; a usable change in another field still is.
out_of_range_refused() {
    mkdir -p "$conf_dir"
    printf 'bee-count = 40\n' >"$conf"
    open_window || return 1
    local row field value message
    for row in "Number of bees|0|Number of bees must be from 1 to 10000." \
        "Number of bees|10001|Number of bees must be from 1 to 10000." \
        "Number of bees||Number of bees must be from 1 to 10000." \
        "Wasp acceleration|0|Wasp acceleration must be 1 or more." \
        "Idle time in minutes|0|Idle time in minutes must be from 1 to 71582."; do
        IFS='|' read -r field value message <<<"$row"
        do_step set "$field" "$value" && wait_label "^${message//./\\.}$" "$field $value" || return 1
        do_step description "$field" && expect "$field $value: its description" "^description=\"$message\"$" || return 1
    done
    sleep 1.5  # past the moment a usable value would be written
    file_is "nothing refused is written" "bee-count = 40" || return 1
    do_step set "Bee velocity" 5 || return 1
    wait_until 10 grep -qsx 'bee-velocity = 5' "$conf" || fail "the usable change was not written" || return 1
    file_is "only the usable change is written" "$(printf 'bee-count = 40\nbee-velocity = 5')"
}

# Restore defaults puts every default back in the controls (the lock switch off) and, in their
# own lines, in the file; its other lines stay.
defaults_restored() {
    mkdir -p "$conf_dir"
    printf '# keep me\nspeed = 5\nbee-count = 500\nunknown = 1\nclear = no\nidle = 60\nlock = yes\n' >"$conf"
    open_window || return 1
    wait_state "Lock the session when the show ends" "checked=1" "as the file has it" || return 1
    do_step click "Restore defaults" || return 1
    wait_settings "$defaults" "after Restore defaults" || return 1
    file_is "in their own lines" "$(printf '# keep me\nspeed = 15\nbee-count = 30\nunknown = 1\nclear = yes\nidle = 300\nlock = no')" || return 1
    do_step text "Number of bees" && expect "the field shows the default" '^text="30"$' || return 1
    wait_state "Lock the session when the show ends" "checked=0" "after Restore defaults"
}

# A read-only folder, then a full disk: the window says why, and the file is as it was; with
# room again, the next change is written.
save_failures() {
    mkdir -p "$conf_dir"
    local mounted=
    if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k,mode=700 tmpfs "$conf_dir" 2>>"$E2E_LOG"; then
        mounted=1
        mounted_dir=$conf_dir
    fi
    printf 'bee-count = 40\n# mine\n' >"$conf"
    local before
    before=$(cat "$conf")
    if [ -n "$mounted" ]; then mount -o remount,ro "$conf_dir"; else chmod 555 "$conf_dir"; fi
    open_window || return 1
    local why="Read-only file system"
    [ -n "$mounted" ] || why="Permission denied"
    do_step set "Number of bees" 50 &&
        wait_label "could not be saved to $conf: cannot make a file in $conf_dir: $why" "a read-only folder" || return 1
    file_is "after the read-only folder" "$before" || return 1
    if [ -n "$mounted" ]; then
        mount -o remount,rw "$conf_dir"
        dd if=/dev/zero of="$conf_dir/filler" bs=4k 2>/dev/null
        do_step set "Number of bees" 60 &&
            wait_label "could not be saved to $conf: cannot write in $conf_dir: No space left on device" "a full disk" ||
            return 1
        file_is "after the full disk" "$before" || return 1
        [ "$(ls "$conf_dir")" = "$(printf 'brimblet.conf\nfiller')" ] || fail "left behind: $(ls "$conf_dir" | tr '\n' ' ')" || return 1
        rm -f "$conf_dir/filler"
    else
        e2e_log "not root: no full disk"
        chmod 755 "$conf_dir"
    fi
    do_step set "Number of bees" 61 || return 1
    wait_until 10 grep -qsx 'bee-count = 61' "$conf" || fail "with room again: $(tr '\n' '|' <"$conf")" || return 1
    close_window
}

# A file an editor began with a byte order mark, in a folder whose name holds a tab and a
# byte that is not UTF-8: the first setting after the mark is read, the path shows escaped
# in the file's warning as brimblet prints it, and the mark stays when a value is written.
marked_file_odd_path() {
    local config="$out_dir/odd"$'\t\xff'"config"
    local file="$config/brimblet/brimblet.conf"
    rm -rf "$config" && mkdir -p "$config/brimblet" || return 1
    printf '\xEF\xBB\xBFbee-count = 40\r\ncolour = blue\r\n' >"$file"
    open_window XDG_CONFIG_HOME="$config" || return 1
    do_step text "Number of bees" && expect "the first line after the mark counts" '^text="40"$' || return 1
    do_step wait-label 10 "unknown setting" &&
        expect "the path escaped" "odd\\\\t\\\\xffconfig/brimblet/brimblet.conf:2: unknown setting 'colour'\"$" || return 1
    do_step set "Number of bees" 50 || return 1
    wait_until 10 grep -qs 'bee-count = 50' "$file" || fail "not written: $(od -c "$file" | tr -s ' ')" || return 1
    cmp -s "$file" <(printf '\xEF\xBB\xBFbee-count = 50\r\ncolour = blue\r\n') ||
        fail "the file is now: $(od -c "$file" | tr -s ' ')" || return 1
    close_window
    rm -rf "$config"
}

# systemd's user manager, the stub, with ARGS (systemd_stub.py's); its calls in stub.out.
stub_pid=
start_stub() {  # [ARGS...]
    "$python" "$here/systemd_stub.py" "$out_dir/unit.json" "$@" >"$out_dir/stub.out" 2>>"$E2E_LOG" &
    stub_pid=$!
    wait_until 10 grep -qx ready "$out_dir/stub.out" || fail "the stub did not start"
}
stop_stub() {
    [ -n "$stub_pid" ] || return 0
    kill "$stub_pid" 2>/dev/null
    wait "$stub_pid" 2>/dev/null
    stub_pid=
}

# The idle switch turns brimblet-idle.service on (enabled, reloaded, started) and off
# (stopped, disabled, reloaded) through the manager, and shows the unit's real state when
# the window opens again.
idle_switch() {
    rm -f "$out_dir/unit.json"
    start_stub || return 1
    local switch="Show when the session is idle" round on checked called seen
    for round in "on|1|EnableUnitFiles brimblet-idle.service .*Reload .*StartUnit brimblet-idle.service replace" \
        "off|0|StopUnit brimblet-idle.service replace .*DisableUnitFiles brimblet-idle.service .*Reload"; do
        IFS='|' read -r on checked called <<<"$round"
        open_window || return 1
        wait_state "$switch" "checked=$((1 - checked)) sensitive=1" "before turning it $on" || return 1
        seen=$(wc -l <"$out_dir/stub.out")
        do_step toggle "$switch" || return 1
        wait_state "$switch" "checked=$checked sensitive=1" "turned $on" || return 1
        tail -n +"$((seen + 1))" "$out_dir/stub.out" | grep -E '^call (Enable|Disable|Start|Stop|Reload)' |
            paste -sd' ' | grep -qE "$called" ||
            fail "turned $on: the calls were $(tail -n +"$((seen + 1))" "$out_dir/stub.out" | paste -sd' ')" || return 1
        close_window
        open_window || return 1
        wait_state "$switch" "checked=$checked sensitive=1" "opened again after turning it $on" || return 1
        close_window
    done
}

# Where the switch cannot work, the window says why and what to do instead, and the switch
# cannot be turned on.
idle_switch_notes() {
    local row stub desktop note
    for row in "none||This session has no systemd user manager to start the idle saver: start brimblet --idle with the session" \
        "--no-graphical-session|sway|starts no graphical-session.target, so brimblet-idle.service would not run with it: add the line exec brimblet --idle to ~/.config/sway/config" \
        "--not-installed|GNOME|The user unit brimblet-idle.service is not installed"; do
        IFS='|' read -r stub desktop note <<<"$row"
        [ "$stub" = none ] || start_stub "$stub" || return 1
        open_window "XDG_CURRENT_DESKTOP=$desktop" || return 1
        wait_label "$note" "$stub" || return 1
        wait_state "Show when the session is idle" "checked=0 sensitive=0" "$stub" || return 1
        close_window
        stop_stub
    done
}

# The keyboard alone: Tab reaches every control, a mnemonic goes to a field and typing
# changes it, a switch's mnemonic flips it, and Restore defaults works from its mnemonic.
keyboard_alone() {
    open_window || return 1
    xdotool mousemove 200 200  # X11 without a window manager: the keyboard goes where the pointer is
    do_step controls || return 1
    local wanted reached="" k
    wanted=$(grep -v -E '\|(Minimize|Maximize|Close)"$' <<<"$DRV_OUT" | sed 's/^control=//' | LC_ALL=C sort -u)
    for k in $(seq 25); do
        xdotool key Tab
        drv focused && reached+=$(sed -n 's/^focused=//p' <<<"$DRV_OUT")$'\n'
    done
    local missed
    missed=$(LC_ALL=C comm -23 <(printf '%s\n' "$wanted") <(printf '%s' "$reached" | LC_ALL=C sort -u))
    [ -z "$missed" ] || fail "Tab never reached: $(tr '\n' ' ' <<<"$missed")" || return 1
    [ "$(wc -l <<<"$wanted")" -ge 10 ] || fail "only these controls: $(tr '\n' ' ' <<<"$wanted")" || return 1
    grep -q '""' <<<"$wanted" && { fail "a control without a name: $(tr '\n' ' ' <<<"$wanted")"; return 1; }
    xdotool key alt+n && wait_state "Number of bees" "focused=1" "Alt+N" || return 1
    xdotool key ctrl+a type 77
    wait_until 10 grep -qsx 'bee-count = 77' "$conf" || fail "typed 77: $(tr '\n' '|' <"$conf" 2>/dev/null)" || return 1
    xdotool key alt+r  # a switch's mnemonic flips it
    wait_settings "speed = 15|bee-acceleration = 3|bee-velocity = 12|bee-count = 77|wasp-acceleration = 5|wasp-velocity = 12|clear = no|idle = 300|lock = no" \
        "Alt+R on Clear screen" || return 1
    xdotool key alt+l
    wait_settings "speed = 15|bee-acceleration = 3|bee-velocity = 12|bee-count = 77|wasp-acceleration = 5|wasp-velocity = 12|clear = no|idle = 300|lock = yes" \
        "Alt+L on Lock the session when the show ends" || return 1
    xdotool key alt+d
    wait_settings "$defaults" "Alt+D, Restore defaults"
}

# A running brimblet --idle, as the user unit runs it, takes what the window writes without a
# restart: the idle time set in the window becomes the X server's saver timeout.
server_timeout() { xset q | awk '/timeout:/ { print $2 }'; }
server_timeout_is() { [ "$(server_timeout)" = "$1" ]; }
idle_run_follows_the_window() {
    mkdir -p "$conf_dir"
    printf 'idle = 600\n' >"$conf"
    start_brimblet --idle
    wait_until 10 server_timeout_is 600 || fail "brimblet --idle set the timeout $(server_timeout), not 600" || return 1
    open_window || return 1
    do_step set "Idle time in minutes" 1 || return 1
    wait_until 10 server_timeout_is 60 ||
        fail "the running brimblet --idle did not take the window's idle time: the timeout is $(server_timeout)" ||
        return 1
    expect_saver_running "after the window wrote the file" || return 1
    close_window
    kill -TERM "$saver_pid"
    wait_saver_exit 10 SIGTERM
}

# The preview's place on the screen, a margin inside it (its frame's rounding, and the few
# pixels by which GTK 4.8 reports places within a window of its own decorations). On Xvfb
# and sway the window is at the screen's corner, where its own places are the screen's;
# mutter and KWin place it in the middle: there it is the black box of the preview's size
# in a capture, after the background joined to the screen's corner is painted over.
preview_crop=
# Whether a capture has a black box within 8 pixels of W by H, not joined to the screen's
# corner (nor a letter's black); it leaves "W H X Y" in `box`. Quiet, for wait_until.
box=
black_box_near() {  # W H
    local bw bh
    capture_screen "$out_dir/placed.png" 2>/dev/null || return 1
    # Widened by 3 pixels all round, the other colours leave out the black in letters.
    box=$(convert "$out_dir/placed.png" -fill magenta -draw 'color 0,0 floodfill' -fill white +opaque black \
        -morphology Dilate Square:3 -trim -format '%[fx:w + 6] %[fx:h + 6] %[fx:page.x - 3] %[fx:page.y - 3]' info: \
        2>/dev/null)
    read -r bw bh _ <<<"$box"
    [ $((bw - $1)) -le 8 ] && [ $(($1 - bw)) -le 8 ] && [ $((bh - $2)) -le 8 ] && [ $(($2 - bh)) -le 8 ]
}
extents_field() { sed -n 's/^extents=//p' <<<"$DRV_OUT" | cut -d, -f"$1"; }  # FIELDS
place_preview() {
    do_step extents Preview || return 1
    local x y w h box bw bh
    IFS=, read -r x y w h <<<"$(extents_field 1-4)"
    if [ "$display" = mutter ] || [ "$display" = kwin ]; then
        # (Until the window is drawn: a compositor may show it black at first.)
        wait_until 20 black_box_near "$w" "$h" || fail "no black box of ${w}x$h on the screen (found $box)" || return 1
        read -r w h x y <<<"$box"
    fi
    preview_crop="$((w - 24))x$((h - 24))+$((x + 12))+$((y + 12))"
    e2e_log "the preview: ${w}x$h at $x,$y"
}
capture_preview() {  # FILE.png
    capture_screen "$1.screen.png" && convert "$1.screen.png" -crop "$preview_crop" +repage "$1"
}
# Whether a capture of the preview shows N of the bees' pixels or more. Quiet.
preview_bee_pixels_reach() {  # N
    local total black white wheel other
    capture_preview "$out_dir/preview-reach.png" &&
        read -r total black white wheel other < <(picture_counts "$out_dir/preview-reach.png") && [ "${wheel:-0}" -ge "$1" ]
}

# The preview shows the flight (black, the bees in one hue, the wasp white), drawn anew in
# every frame, with as many bees as the window says.
preview_flies() {
    mkdir -p "$conf_dir"
    printf 'bee-count = 1\n' >"$conf"
    open_window || return 1
    place_preview || return 1
    local k most=0 one_bee
    shows_the_flight "preview-1" capture_preview || return 1
    for k in 1 2 3 4; do
        capture_preview "$out_dir/preview-one-$k.png" && check_current_frame "$out_dir/preview-one-$k.png" || return 1
        [ "$picture_coloured" -le "$most" ] || most=$picture_coloured
    done
    one_bee=$most
    do_step set "Number of bees" 300 || return 1
    # Once the preview has taken the new number.
    wait_until 20 preview_bee_pixels_reach 300 || fail "with 300 bees no capture of the preview shows 300 of their pixels" ||
        return 1
    shows_the_flight "preview-300" capture_preview || return 1
    most=0
    for k in 1 2 3 4 5 6; do
        capture_preview "$out_dir/preview-many-$k.png" && check_current_frame "$out_dir/preview-many-$k.png" || return 1
        [ "$picture_coloured" -le "$most" ] || most=$picture_coloured
    done
    e2e_log "bee pixels: at most $one_bee with one bee, $most with 300"
    [ "$one_bee" -le 60 ] && [ "$most" -ge 300 ] ||
        fail "the bees' pixels do not follow their number: at most $one_bee with one, $most with 300" || return 1
    close_window
}

# "Preview full screen": brimblet --fullscreen with the window's settings, not yet written,
# covers the output with the flight; a key ends it, and the window stays.
full_screen_preview() {
    if [ "$display" = x11 ]; then  # the README's picture of the window, with the idle saver on
        printf '{"enabled": true, "active": true}' >"$out_dir/unit.json"
        start_stub || return 1
    fi
    open_window || return 1
    do_step value Speed 60 && do_step set "Bee velocity" 14 || return 1
    if [ "$display" = x11 ]; then
        wait_state "Show when the session is idle" "checked=1 sensitive=1" "the unit as the stub has it" || return 1
        sleep 1.5
        local id
        id=$(xwininfo -root -tree | awk '/"brimblet-settings"/ && $NF !~ /^\+-/ { print $1; exit }')
        xwd -silent -id "$id" | convert xwd:- "$out_dir/settings-window.png" 2>>"$E2E_LOG"
    fi
    do_step click "Preview full screen" || return 1
    local saver
    wait_until 10 eval 'saver=$(pgrep -P "$window_pid" -x brimblet)' || fail "no brimblet started" || return 1
    local arguments
    arguments=$(tr '\0' ' ' <"/proc/$saver/cmdline")
    [[ $arguments == *"--fullscreen --no-config --speed 40 "*"--bee-velocity 14 "*"--clear "* ]] ||
        fail "brimblet was given $arguments" || return 1
    flight_shown full-screen capture_screen || return 1
    if [ "$display" = x11 ]; then  # the README's picture of the full screen, once the flight is under way
        sleep 2
        capture_screen "$out_dir/full-screen.png" && check_current_frame "$out_dir/full-screen.png" || return 1
    fi
    press_space || fail "no key sent" || return 1
    wait_pid_gone "$saver" 10 || fail "a key did not end it" || return 1
    kill -0 "$window_pid" 2>/dev/null || fail "the window went with it" || return 1
    wait_state "Preview full screen" "sensitive=1" "once it ended" || return 1
    close_window
}

# Hidden (sway's scratchpad, where a window gets no frames), the window draws nothing and
# costs next to nothing: its processor time against the same time shown.
hidden_costs_nothing() {
    open_window || return 1
    sleep 1
    local hidden shown
    cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$window_pid/stat"; }
    ticks_over() {  # SECONDS: the window's processor time in that many seconds, in ticks
        local before
        before=$(cpu_ticks)
        sleep "$1"
        echo $(($(cpu_ticks) - before))
    }
    shown=$(ticks_over 3)
    swaymsg -q '[app_id="io.github.brimblet.brimblet"] move scratchpad' || fail "not moved to the scratchpad" || return 1
    sleep 1
    hidden=$(ticks_over 3)
    e2e_log "processor ticks in 3 s: $shown shown, $hidden hidden"
    [ "$hidden" -le 3 ] && [ "$shown" -gt $((hidden * 3)) ] ||
        fail "hidden it took $hidden ticks in 3 s, shown $shown" || return 1
    swaymsg -q '[app_id="io.github.brimblet.brimblet"] scratchpad show' || return 1
    sleep 1
    [ "$(ticks_over 2)" -gt "$hidden" ] || fail "shown again it does not draw" || return 1
    close_window
}

# --- the run -------------------------------------------------------------------------------

: >"$E2E_LOG"
: >"$out_dir/window.log"
require_host_programs brimblet-settings
displays=("$@")
[ ${#displays[@]} -gt 0 ] || displays=(x11 sway mutter kwin)
[ " ${displays[*]} " != *" kwin "* ] || require_host_programs brimblet-kwin-helper
[ " ${displays[*]} " != *" mutter "* ] || require_host_programs brimblet-mutter-helper
on_exit 'close_window; stop_stub; stop_display; unmount_config'
e2e_scenario_begin() {
    rm -rf "$conf_dir"
    mkdir -p "$XDG_CONFIG_HOME"
}
mounted_dir=
unmount_config() {
    [ -z "$mounted_dir" ] || umount "$mounted_dir" 2>>"$E2E_LOG"
    mounted_dir=
}
e2e_scenario_end() {
    unmount_config
    stop_saver
    stop_stub
    if [ -n "$window_pid" ]; then
        kill -KILL "$window_pid" 2>/dev/null
        wait "$window_pid" 2>/dev/null
        window_pid=
    fi
    # mutter on a busy machine may paint a window that has gone for a while.
    [ "$display" != mutter ] || wait_for_bare_mutter_desktop
}

for name in "${displays[@]}"; do
    start_display "$name" || exit 1
    echo "on $name (log $E2E_LOG)"
    e2e_scenario "$name: every setting changed is written, the file's own lines kept" every_setting_saved
    e2e_scenario "$name: the preview flies, with as many bees as the window says" preview_flies
    e2e_scenario "$name: Preview full screen covers the output with the window's settings, a key ends it" \
        full_screen_preview
    case $name in
    x11)
        e2e_scenario "x11: values out of range get their messages and are not written" out_of_range_refused
        e2e_scenario "x11: Restore defaults gives the defaults" defaults_restored
        e2e_scenario "x11: a read-only folder and a full disk: the window says why, the file stays" save_failures
        e2e_scenario "x11: a byte order mark stays, and a path that needs it shows escaped" marked_file_odd_path
        e2e_scenario "x11: the keyboard alone reaches and works every control" keyboard_alone
        e2e_scenario "x11: the idle switch turns the unit on and off, and shows its state" idle_switch
        e2e_scenario "x11: where the switch cannot work, the window says what to do instead" idle_switch_notes
        e2e_scenario "x11: a running brimblet --idle takes the idle time the window writes" idle_run_follows_the_window
        ;;
    sway) e2e_scenario "sway: hidden, the window draws nothing" hidden_costs_nothing ;;
    mutter) e2e_scenario "mutter: the idle switch turns the unit on and off, and shows its state" idle_switch ;;
    esac
    stop_display
done
e2e_summary "settings window e2e"
