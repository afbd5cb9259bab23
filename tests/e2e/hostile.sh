#!/usr/bin/env bash
# End-to-end scenarios of interference from outside: the real Brimblet.scr under Wine, in
# a virtual desktop on a private Xvfb, with a prefix of its own (build/e2e-hostile-prefix)
# in which the verifier stand-in PASSWORD.CPL is installed. Another program (the e2e
# driver) posts and sends the messages that end a window, also while the saver asks for
# its password, hides, minimises, moves and sizes the saver, starts many savers at once,
# also while it holds the lock that earlier versions took, takes a preview's parent away;
# and control.ini lies on a full disk when OK is pressed. Whatever happens, a protected saver
# keeps the screen covered until the password is given, one full-screen saver runs at a
# time, a preview ends with its parent, and a save that did not stick says so and leaves
# the file as it was. Prints PASS or FAIL per scenario; exits non-zero on a failure.
#
# Needs the win32 build (Brimblet.scr, PASSWORD.CPL, brimblet-password.exe, the driver),
# wine, Xvfb and xdotool, and root for the full disk (a 64 KiB tmpfs); scripts/test
# provides them all. An argument runs only the scenarios whose function names hold it.
source "$(dirname "$0")/start.sh" e2e-hostile driver.log
: "${E2E_PREFIX:=$repo/build/e2e-hostile-prefix}"
source "$here/lib.sh"

password='Hive 9 & drones'
prompt_title="Screen Saver Password"
disk="$out_dir/disk"  # the full disk's mount point

# --- checks ----------------------------------------------------------------------------

set_use_password() {  # 0 or 1
    wine reg add 'HKCU\Control Panel\Desktop' /v ScreenSaveUsePassword /t REG_DWORD /d "$1" /f >>"$E2E_LOG" 2>&1
}
pointer_home() { xdotool mousemove 500 380 mousemove 512 384; }

saver=
start_full_screen() {
    pointer_home
    start_saver /s && wait_fullscreen && saver=$saver_window && step pump 500
}
# The saver's window is the current window again, and it still runs and covers the screen.
expect_covering() {  # WHAT
    step find-top "$E2E_CLASS" "$E2E_TITLE" && expect "$1: the saver's window is there" "^window hwnd=$saver " &&
        step state && expect "$1: the saver runs" "^state process=running window=present$" &&
        step covers && expect "$1: it covers the screen" "^covers points=5 of=5 iconic=0 visible=1$"
}
# Frames go on: the bees' colour moves along the wheel.
expect_drawing() {  # WHAT
    step frames 5000 100 2 || return 1
    local indices
    indices=$(sed -n 's/.* index=\([0-9]*\) .*/\1/p' <<<"$DRV_OUT" | sort -u | wc -l)
    [ "$indices" -ge 2 ] || fail "$1: the bees' colour does not move on: $(tr '\n' '|' <<<"$DRV_OUT")"
}
# A protected saver full screen, and STEP done to its window from outside, with a moment of
# MS milliseconds for both to act.
protected_and_done_to() {  # MS STEP...
    set_use_password 1
    start_full_screen || return 1
    step "${@:2}" && step pump "$1"
}
# A key asks for the password; the right one ends the saver with 0.
password_ends_it() {
    step find-top "$E2E_CLASS" "$E2E_TITLE" && xdotool key space &&
        step wait-top "#32770" "$prompt_title" 30000 &&
        expect "a key asks for the password" "^window hwnd=[0-9]+ class=#32770 .* owner=$saver visible=1" || return 1
    xdotool type --delay 30 -- "$password" && xdotool key Return &&
        step find-top "$E2E_CLASS" "$E2E_TITLE" && step wait-gone 30000 &&
        expect "the right password takes the saver away" "^gone yes$" &&
        expect_exit 0 "and it ends with 0"
}

# --- a protected saver: messages that end a window, from another process ---------------

# Each: a driver step that another program could do to the saver's window.
ending_messages=(
    'post WM_DESTROY 0 0'
    'send WM_DESTROY 0 0'
    'post WM_QUIT 0xBEE 0'
    'post WM_QUIT 0 0'
)
scenario_ending_message() {  # STEP...
    protected_and_done_to 1500 "$@" || return 1
    if ! expect_covering "after '$*'"; then
        step wait-exit 1000 && fail "the saver: $(head -n 1 <<<"$DRV_OUT")"
        return 1
    fi
    expect_drawing "after '$*'" && password_ends_it
}

# The same while the password prompt is open, whose dialog takes the saver's messages from
# the queue in place of the saver's own loop.
scenario_ending_message_while_asking() {  # STEP...
    set_use_password 1
    start_full_screen || return 1
    xdotool key space && step wait-top "#32770" "$prompt_title" 30000 &&
        expect "a key asks for the password" "^window hwnd=[0-9]+ class=#32770 .* owner=$saver visible=1" || return 1
    step find-top "$E2E_CLASS" "$E2E_TITLE" && step "$@" && step pump 1500 || return 1
    # The prompt stands in the middle of the screen, the saver around it.
    if ! { step find-top "$E2E_CLASS" "$E2E_TITLE" && expect "the saver's window is there" "^window hwnd=$saver " &&
        step state && expect "the saver runs" "^state process=running window=present$" &&
        step covers && expect "it covers the screen around the prompt" "^covers points=4 of=5 iconic=0 visible=1$" &&
        step find-top "#32770" "$prompt_title" && expect "the prompt is still open" " visible=1 "; }; then
        step wait-exit 1000 && fail "the saver: $(head -n 1 <<<"$DRV_OUT")"
        return 1
    fi
    xdotool type --delay 30 -- "$password" && xdotool key Return &&
        step find-top "$E2E_CLASS" "$E2E_TITLE" && step wait-gone 30000 &&
        expect "the right password takes the saver away" "^gone yes$" &&
        expect_exit 0 "and it ends with 0"
}

# --- a protected saver: its window hidden, minimised, moved or sized from outside -------

# SWP_NOSIZE 1, SWP_NOMOVE 2, SWP_NOZORDER 4, SWP_NOACTIVATE 0x10, SWP_HIDEWINDOW 0x80.
uncovering=(
    'show 0'                          # SW_HIDE
    'show 6'                          # SW_MINIMIZE
    'show 2'                          # SW_SHOWMINIMIZED
    'setpos top 2000 2000 0 0 0x15'   # moved off the screen
    'setpos top 0 0 1 1 0x16'         # 1 x 1
    'setpos top 0 0 0 0 0x97'         # hidden by SetWindowPos
    'show 3'                          # SW_MAXIMIZE
)
# What already does no harm, and must stay so.
harmless=(
    'setpos notopmost 0 0 0 0 0x13'
    'setstyle 0x86000000'             # WS_VISIBLE taken out of the style
    'settitle Desktop'
    'flood 2000 WM_TIMER 1 0'
)
scenario_interference() {  # STEP...
    protected_and_done_to 1000 "$@" || return 1
    expect_covering "after '$*'" && password_ends_it
}

# --- one full-screen saver at a time --------------------------------------------------

scenario_started_together() {  # N
    set_use_password 0
    pointer_home
    step start-many "$1" "$(e2e_saver_cmd /s)" && expect "$1 savers start" "^started-many count=$1 " || return 1
    # Until at most one runs, for up to 30 s: the others give way as soon as they start.
    local k round running exited still gone=()
    for round in $(seq 60); do
        running=0 exited=0 still=
        for k in $(seq "$1"); do
            if [ -z "${gone[$k]:-}" ]; then
                step proc "$k" && step wait-exit 1 || return 1
                if grep -q "^exit n=$k code=0x00000000 " <<<"$DRV_OUT"; then
                    gone[$k]=1
                elif grep -q "^exit n=$k timeout" <<<"$DRV_OUT"; then
                    running=$((running + 1))
                    still=$k
                    continue
                else
                    fail "saver $k ended otherwise: $DRV_OUT"
                    return 1
                fi
            fi
            exited=$((exited + 1))
        done
        [ "$running" -gt 1 ] || break
        step pump 500 || return 1
    done
    [ "$running" -eq 1 ] && [ "$exited" -eq $(($1 - 1)) ] ||
        fail "of $1 started together one stays and the others give way with 0: $running running, $exited gave way" ||
        return 1
    step count-top "$E2E_CLASS" "$E2E_TITLE" && expect "one saver window" "^count n=1$" || return 1
    step proc "$still" && step find-top "$E2E_CLASS" "$E2E_TITLE" && expect "it is the staying one's" " ours=1$" || return 1
    local window
    window=$(drv_field hwnd)
    step foreground && expect "and it is in front" "^foreground hwnd=$window$" || return 1
    xdotool key space && expect_exit 0 "a key ends it with 0"
}

# Another program holds the named mutex that earlier versions took around the start: the
# screen is covered at once (those waited 5 s for it, with the desktop showing), and of
# savers started together one stays.
squatted_lock='Local\Brimblet full-screen start'
hold_the_lock() {
    step hold-mutex "$squatted_lock" && expect "another program holds the lock" "^held ok=1 "
}
scenario_squatted_start() {
    set_use_password 0
    hold_the_lock || return 1
    pointer_home
    start_saver /s && step wait-top "$E2E_CLASS" "$E2E_TITLE" 4000 &&
        expect "the screen is covered within 4 s" "^window hwnd=[0-9]+ class=$E2E_CLASS " &&
        step pump 500 && key_ends_it
}
scenario_squatted_together() {  # N
    hold_the_lock && scenario_started_together "$1"
}

# --- a preview whose parent goes --------------------------------------------------------

# The parent: a window of the driver that it destroys, or one of another process (a second
# driver) that is ended.
scenario_parent_goes() {  # destroy|end KEY=VALUE-stored|none
    set_use_password 0
    [ "$2" = none ] || e2e_write_settings "$2"
    local parent n=1
    if [ "$1" = destroy ]; then
        step parent 320 240 && parent=$(drv_field hwnd) || return 1
    else
        step start "\"$(e2e_winpath "$E2E_BUILD/brimblet-e2e-driver.exe")\" parent 320 240 pump 600000" &&
            step wait-top BrimbletE2EParent '*' 30000 && expect "the other parent comes up" "^window hwnd=[0-9]+ " &&
            parent=$(drv_field hwnd) || return 1
        n=2
    fi
    start_saver "/p $parent" && step pump 1500 && step state &&
        expect "the preview runs" "^state process=running" || return 1
    if [ "$1" = destroy ]; then
        step destroy-parent && expect "the parent goes" "^destroyed ok=1$" || return 1
    else
        step proc 1 && step kill && step proc 2 || return 1
    fi
    # About a second; the bound leaves room for a loaded machine, where Wine's end of the
    # parent's process comes late. Before the watch the preview ran on for good.
    step wait-exit 10000 && expect "the preview ends with 0 when its parent goes" "^exit n=$n code=0x00000000 "
}

# --- control.ini on a full disk ---------------------------------------------------------

# A control.ini of other programs' sections and a part of ours, LAYOUT "middle" (sections
# after ours) or "last", just short of 4 KiB: the seven keys OK writes take it past a page.
# LAYOUT "none": no file at all.
write_shared_ini() {  # LAYOUT FILE
    local line k
    [ "$1" != none ] || return 0
    {
        printf '[Desktop Icons]\r\n'
        for k in $(seq 60); do printf 'Icon%02d=C:\\WINDOWS\\SYSTEM\\SHELL32.DLL,%d\r\n' "$k" "$k"; done
        printf '[%s]\r\nspeed=20\r\n' "$E2E_SECTION"
        if [ "$1" = middle ]; then
            printf '[Patterns]\r\n'
            for k in $(seq 20); do printf 'Weave%02d=170 85 170 85 170 85 170 85\r\n' "$k"; done
            printf '[Last Program]\r\nSetting=kept\r\n'
        fi
    } >"$2"
    # Pad the first section so that the file ends 60 bytes short of 4096.
    local size pad
    size=$(stat -c %s "$2")
    pad=$((4096 - 60 - size))
    [ "$pad" -gt 12 ] || { fail "the sample control.ini is too long ($size bytes)"; return 1; }
    line=$(printf 'Pad=%*s\r\n' $((pad - 6)) '' | tr ' ' x)
    { head -n 1 "$2"; printf '%s\n' "$line"; tail -n +2 "$2"; } >"$2.new" && mv "$2.new" "$2"
}

disk_mounted=0
mount_full_disk() {
    mkdir -p "$disk"
    mount -t tmpfs -o size=64k,mode=0777 brimblet-full "$disk" ||
        { fail "could not mount a 64 KiB tmpfs on $disk (needs root)"; return 1; }
    disk_mounted=1
}
unmount_full_disk() {
    rm -f "$(e2e_ini)"
    [ "$disk_mounted" = 1 ] || return 0
    umount "$disk" && disk_mounted=0
}
fill_disk() {
    dd if=/dev/zero of="$disk/filler" bs=4096 >/dev/null 2>&1
    dd if=/dev/zero of="$disk/filler-2" bs=1 >/dev/null 2>&1
}

open_dialog_ok() {
    start_saver /c && step wait-top '#32770' "Brimblet Configuration" 30000 &&
        expect "the dialog opens" "^window hwnd=[0-9]+ .* visible=1 ours=1$" || return 1
    dialog=$(drv_field hwnd)
    step post WM_COMMAND 1 0 && step pump 1000
}

same_ini() {
    if [ ! -e "$out_dir/control.ini.before" ]; then
        [ ! -e "$disk/control.ini" ] || fail "there is still no control.ini, but there is one of $(stat -c %s "$disk/control.ini") bytes"
        return
    fi
    cmp -s "$out_dir/control.ini.before" "$disk/control.ini" ||
        fail "control.ini is as it was: $(stat -c %s "$disk/control.ini") bytes of $(stat -c %s "$out_dir/control.ini.before"), lines lost: $(diff <(tr -d '\r' <"$out_dir/control.ini.before") <(tr -d '\r' <"$disk/control.ini") | grep '^<' | cut -c3-20 | tr '\n' ' ')"
}

scenario_full_disk() {  # LAYOUT
    set_use_password 0
    mount_full_disk || return 1
    write_shared_ini "$1" "$disk/control.ini" || return 1
    rm -f "$out_dir/control.ini.before"
    [ ! -e "$disk/control.ini" ] || cp "$disk/control.ini" "$out_dir/control.ini.before"
    ln -sf "$disk/control.ini" "$(e2e_ini)"
    fill_disk
    local dialog
    open_dialog_ok || return 1
    if ! { step state && expect "OK on a full disk does not end the dialog" "^state process=running"; }; then
        step wait-exit 1000 && fail "the dialog: $(head -n 1 <<<"$DRV_OUT")"
        same_ini
        return 1
    fi
    step wait-top '#32770' Brimblet 10000 &&
        expect "a message says the settings could not be saved" "^window hwnd=[0-9]+ .* owner=$dialog visible=1" ||
        return 1
    step post WM_COMMAND 1 0 && step pump 500 && step find-top '#32770' "Brimblet Configuration" &&
        expect "the dialog is still open" "^window hwnd=$dialog " &&
        step post WM_COMMAND 2 0 && expect_exit 0 "Cancel then ends it with 0" ||
        return 1
    same_ini
}

# With room on the same disk OK saves, and every other line of the file stays.
scenario_disk_with_room() {
    set_use_password 0
    mount_full_disk || return 1
    write_shared_ini middle "$disk/control.ini" || return 1
    cp "$disk/control.ini" "$out_dir/control.ini.before"
    ln -sf "$disk/control.ini" "$(e2e_ini)"
    local dialog
    open_dialog_ok && expect_exit 1 "OK ends it with 1" || return 1
    local lost
    lost=$(grep -v -e '^\[Screen Saver.Brimblet\]' -e '^speed=' <(tr -d '\r' <"$out_dir/control.ini.before") |
        grep -v -x -F -f <(tr -d '\r' <"$disk/control.ini"))
    [ -z "$lost" ] || fail "the other programs' lines stay, lost: $(tr '\n' '|' <<<"$lost")" || return 1
    grep -q '^Cls=1' <(tr -d '\r' <"$disk/control.ini") || fail "the seven keys are saved"
}

# --- the run -----------------------------------------------------------------------------

: >"$E2E_LOG"
for f in "$E2E_MODULE" "$E2E_BUILD/PASSWORD.CPL" "$E2E_BUILD/brimblet-password.exe" \
    "$E2E_BUILD/brimblet-e2e-driver.exe"; do
    [ -f "$f" ] || { echo "missing $f: build the win32 preset first"; exit 1; }
done

finish() {
    unmount_full_disk
    e2e_finish
}
on_exit finish

e2e_start_xvfb || exit 1
e2e_setup_prefix
printf '%s\n' "$password" |
    "$repo/platform/password/install.sh" --build "$E2E_BUILD" --password-stdin "$WINEPREFIX" >>"$E2E_LOG" 2>&1 ||
    { echo "install.sh failed (see $E2E_LOG)"; exit 1; }
e2e_clear_settings
e2e_driver_start || exit 1

only=${1:-}
scenario() {  # NAME FUNCTION ARGS...
    [[ -z "$only" || "$2" == *"$only"* ]] || return 0
    e2e_scenario "$@"
}
e2e_scenario_end() {
    local rc=0
    e2e_end_processes "$1" || rc=1
    unmount_full_disk
    e2e_clear_settings
    return $rc
}

echo "interference scenarios of $E2E_MODULE (Wine $(wine --version 2>/dev/null), display $DISPLAY, log $E2E_LOG)"
for attack in "${ending_messages[@]}"; do
    # shellcheck disable=SC2086
    scenario "protected /s, another process does '$attack': it runs on, draws, asks" scenario_ending_message $attack
done
for attack in 'post WM_DESTROY 0 0' 'send WM_DESTROY 0 0'; do
    # shellcheck disable=SC2086
    scenario "protected /s, another process does '$attack' while it asks: it runs on, asks" \
        scenario_ending_message_while_asking $attack
done
for attack in "${uncovering[@]}" "${harmless[@]}"; do
    # shellcheck disable=SC2086
    scenario "protected /s, another process does '$attack': the screen stays covered" scenario_interference $attack
done
scenario "2 /s started together: one stays, in front; the other gives way with 0" scenario_started_together 2
scenario "20 /s started together: one stays, in front; the others give way with 0" scenario_started_together 20
scenario "/s while another program holds the old start lock: covered at once, a key ends it" scenario_squatted_start
scenario "3 /s started together while another program holds the old start lock: one stays" \
    scenario_squatted_together 3
scenario "/p, its parent window destroyed: the preview ends with 0" scenario_parent_goes destroy none
scenario "/p, its parent's process ended: the preview ends with 0" scenario_parent_goes end none
scenario "/p with speed=5000, its parent's process ended: the preview ends with 0" scenario_parent_goes end speed=5000
scenario "full disk, sections after ours: OK says it could not save; the file stays" scenario_full_disk middle
scenario "full disk, our section last: OK says it could not save; the file stays" scenario_full_disk last
scenario "full disk, no control.ini: OK says it could not save; none is left" scenario_full_disk none
scenario "the same disk with room: OK saves, the other sections stay" scenario_disk_with_room

e2e_summary "end to end, interference"
