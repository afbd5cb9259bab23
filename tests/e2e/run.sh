#!/usr/bin/env bash
# End-to-end scenarios: the real Brimblet.scr under Wine, inside a virtual desktop on a
# private Xvfb, driven from outside: by brimblet-e2e-driver.exe from inside Wine (windows,
# styles, messages, exit codes) and by xdotool and ImageMagick from the X side (real key
# presses and pointer travel, screen captures). Prints PASS or FAIL per scenario and a
# closing count; exits non-zero when any scenario fails.
#
# Needs the win32 build (build/win32/Brimblet.scr and brimblet-e2e-driver.exe), wine,
# Xvfb, xdotool and ImageMagick; scripts/test installs and builds all of them.
# Artefacts (the driver dialogue, screen captures) go to build/e2e/ (build/e2e-smoke/).
# --smoke: the main paths only, for a module of another processor (E2E_MODULE) beside the
# full run of the 32-bit one.
smoke=0
[ "${1:-}" != --smoke ] || smoke=1
source "$(dirname "$0")/start.sh" "e2e$([ $smoke = 0 ] || echo -smoke)" driver.log
source "$here/lib.sh"

capture_screen() {  # FILE
    import -window root "$1" || fail "import could not capture the screen"
}

# --- scenarios ---------------------------------------------------------------------------

# Tails that the saver refuses: exit code -1 and no window. {parent} is a live window of
# the driver, {dead} a destroyed one, {desktop} the desktop window, which never goes, {tab}
# a tab byte.
refused_tails=(
    '/x' 'x' '170' '/{tab}s'
    '/p' '/p 0' '/p x' '/p:170' '/p -170'
    '/p:{parent}' '/p{tab}{parent}' '/p {dead}' '/l {dead}' '/l' '/p {desktop}' '/l {desktop}'
)
scenario_refused_tails() {
    step parent 200 150 && step dead && expect "a destroyed window" "iswindow=0" || return 1
    local tail n=0 bad=0
    for tail in "${refused_tails[@]}"; do step start "$(e2e_saver_cmd "$tail")" || return 1; done
    for tail in "${refused_tails[@]}"; do
        n=$((n + 1))
        step proc "$n" && step wait-exit 30000 &&
            expect "tail '$tail' ends with -1 and makes no window" "^exit n=$n code=0xFFFFFFFF windows=0$" || bad=1
    done
    return $bad
}

scenario_preview() {  # mode letter: p or l
    step parent 320 240 || return 1
    local parent
    parent=$(drv_field hwnd)
    start_saver "/$1 {parent}" &&
        step wait-child "$E2E_CLASS" Preview 30000 &&
        expect "a child window titled Preview" "^window hwnd=[0-9]+ class=$E2E_CLASS title=\"Preview\"" &&
        expect "child styles (WS_CHILD, WS_VISIBLE, WS_CLIPCHILDREN), no extended style" \
            "style=0x52000000 exstyle=0x00000000 " &&
        expect "it fills the parent's client area" "pos=0,0 client=320,240 parent=$parent " || return 1
    local rect
    rect=$(drv_field rect)
    # Input sent to it: every kind that ends the full-screen saver.
    local msg
    for msg in WM_KEYDOWN WM_SYSKEYDOWN WM_LBUTTONDOWN WM_RBUTTONDOWN WM_MBUTTONDOWN; do
        step post "$msg" 0x41 0 || return 1
    done
    step post WM_MOUSEMOVE 0 $(((100 << 16) | 200)) && step post WM_MOUSEMOVE 0 $(((7 << 16) | 3)) || return 1
    # Real input through the X server: the pointer across it, a click in it, a key.
    local l t r b
    IFS=, read -r l t r b <<<"$rect"
    xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) mousemove_relative -- 40 20 click 1 key space ||
        fail "xdotool could not reach the preview" || return 1
    # (What a preview draws does not show under Wine: a child window in another process than
    # its parent's paints nowhere visible there, so the picture is checked full screen only.)
    step pump 1500 && expect_running "input leaves the preview running" || return 1
    step post WM_CLOSE 0 0 && step wait-exit 30000 &&
        expect "WM_CLOSE ends it with 0" "^exit n=1 code=0x00000000 windows=[1-9]"
}

scenario_full_screen() {
    pointer_home
    step screen && expect "the screen is the virtual desktop" "^screen cx=${E2E_SCREEN%x*} cy=${E2E_SCREEN#*x} " ||
        return 1
    local cx cy
    cx=$(drv_field cx) cy=$(drv_field cy)
    start_saver /s && wait_fullscreen &&
        expect "a popup (WS_POPUP, WS_VISIBLE, WS_CLIPSIBLINGS, WS_CLIPCHILDREN), topmost" \
            "style=0x96000000 exstyle=0x00000008 " &&
        expect "at the screen's size" "rect=0,0,$cx,$cy " || return 1
    local saver
    saver=$(drv_field hwnd)
    step foreground && expect "it is the foreground window" "^foreground hwnd=$saver$" || return 1
    step pump 1000 && shows_the_flight full-screen capture_screen || return 1
    cp "$shown_picture" "$out_dir/full-screen.png" || fail "no copy of the capture" || return 1
    key_ends_it
}

scenario_mouse_travel() {
    pointer_home
    start_saver /s && wait_fullscreen && step pump 700 || return 1
    xdotool mousemove_relative -- 3 1 && step pump 1000 &&
        expect_running "a travel of 4 pixels (3 across, 1 down) leaves it running" || return 1
    xdotool mousemove_relative -- 0 1 && step wait-gone 30000 &&
        expect "the fifth pixel takes the window away" "^gone yes$" &&
        expect_exit 0 "and it ends with 0"
}

scenario_mouse_steps() {
    pointer_home
    start_saver /s && wait_fullscreen && step pump 700 || return 1
    local k
    for k in 1 2 3 4; do
        xdotool mousemove_relative -- 1 0 && step pump 600 &&
            expect_running "after $k moves of 1 pixel it still runs" || return 1
    done
    xdotool mousemove_relative -- 1 0 && step wait-gone 30000 &&
        expect "the fifth 1-pixel move takes the window away" "^gone yes$" &&
        expect_exit 0 "and it ends with 0"
}

scenario_second_saver() {
    pointer_home
    start_saver /s && wait_fullscreen || return 1
    local first
    first=$(drv_field hwnd)
    start_saver /s && step wait-exit 30000 &&
        expect "a second /s gives way: 0, and no window of its own" "^exit n=2 code=0x00000000 windows=0$" &&
        step proc 1 && expect_running "the first one still runs" &&
        step find-top "$E2E_CLASS" "$E2E_TITLE" && expect "with its own window" "^window hwnd=$first " &&
        step foreground && expect "in front" "^foreground hwnd=$first$" &&
        key_ends_it
}

# The configuration dialog: owned by the foreground window for C, by nothing for an empty
# tail; Cancel ends it with 0 and writes nothing, OK with 1 after writing all seven keys.
dialog_tails=('' '- /' '/c' '/c:170')
scenario_dialog() {
    step parent 200 100 && step foreground || return 1
    local parent tail owner
    parent=$(drv_field hwnd)
    e2e_clear_settings
    for tail in "${dialog_tails[@]}"; do
        case $tail in *c*) owner=$parent ;; *) owner=0 ;; esac
        start_saver "$tail" && step wait-top '#32770' '*' 30000 &&
            expect "tail '$tail' opens the dialog, owned by $owner" "^window .* owner=$owner visible=1 ours=1$" &&
            step post WM_COMMAND 2 0 && expect_exit 0 "Cancel ends it with 0" || return 1
        [ ! -e "$(e2e_ini)" ] || fail "Cancel wrote $(e2e_ini)" || return 1
    done
    scenario_dialog_ok
}

scenario_dialog_ok() {
    e2e_clear_settings
    start_saver /c && step wait-top '#32770' '*' 30000 && step post WM_COMMAND 1 0 &&
        expect_exit 1 "OK ends it with 1" || return 1
    local want got
    want=$(printf '%s\n' '[Screen Saver.Brimblet]' speed=15 BeeAcceleration=3 BeeVelocity=12 BeeCount=30 \
        WaspAcceleration=5 WaspVelocity=12 Cls=1)
    got=$(tr -d '\r' <"$(e2e_ini)" 2>/dev/null)
    [ "$got" = "$want" ] || fail "OK wrote, in place of the seven defaults: $(tr '\n' '|' <<<"$got")"
}

scenario_change_password() {
    start_saver /a && expect_exit 0 "/a ends with 0"
}

# Stored settings that the flight model cannot take as they are.
stored_values=('BeeCount=0' 'BeeCount=4294967295' 'WaspAcceleration=0')
scenario_stored_value() {  # KEY=VALUE
    pointer_home
    e2e_write_settings "$1"
    start_saver /s && wait_fullscreen && step pump 1000 && expect_running "it runs" || return 1
    # Frames go on: the bees' colour moves along the wheel.
    step frames 5000 100 2 || return 1
    local indices
    indices=$(printf '%s' "$DRV_OUT" | sed -n 's/.* index=\([0-9]*\) .*/\1/p' | sort -u | wc -l)
    [ "$indices" -ge 2 ] || fail "the bees' colour does not move on: $(tr '\n' '|' <<<"$DRV_OUT")" || return 1
    key_ends_it
}

# --- the run -----------------------------------------------------------------------------

: >"$E2E_LOG"
for f in "$E2E_MODULE" "$E2E_BUILD/brimblet-e2e-driver.exe"; do
    [ -f "$f" ] || { echo "missing $f: build the win32 preset first"; exit 1; }
done

on_exit e2e_finish

e2e_start_xvfb || exit 1
e2e_setup_prefix
e2e_clear_settings
e2e_driver_start || exit 1
e2e_read_wheel || { echo "the driver does not list the hue wheel (see $E2E_LOG)"; exit 1; }

e2e_scenario_end() {
    e2e_clear_settings
    e2e_end_processes "$1"
}

echo "end-to-end scenarios of $E2E_MODULE (Wine $(wine --version 2>/dev/null), display $DISPLAY, log $E2E_LOG)"
e2e_scenario "refused tails end with -1, no window" scenario_refused_tails
e2e_scenario "/p <handle>: preview child, ignores input, WM_CLOSE ends it" scenario_preview p
if [ $smoke = 1 ]; then
    e2e_scenario "/s: topmost, screen-sized, draws, a key ends it" scenario_full_screen
    e2e_scenario "/c: OK ends it with 1 and saves the settings" scenario_dialog_ok
    e2e_summary "e2e smoke"
    exit
fi
e2e_scenario "/l <handle>: the same as /p" scenario_preview l
e2e_scenario "/s: topmost, screen-sized, draws, a key ends it" scenario_full_screen
e2e_scenario "/s: 4 pixels of pointer travel do not end it, 5 do" scenario_mouse_travel
e2e_scenario "/s: five 1-pixel moves end it on the fifth" scenario_mouse_steps
e2e_scenario "/s twice: the second gives way" scenario_second_saver
e2e_scenario "/c, empty tail: the dialog; Cancel 0, OK 1 and the settings" scenario_dialog
e2e_scenario "/a ends with 0" scenario_change_password
for value in "${stored_values[@]}"; do
    e2e_scenario "/s with $value stored: runs, a key ends it" scenario_stored_value "$value"
done

e2e_summary "e2e"
