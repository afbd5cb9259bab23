#!/usr/bin/env bash
# End-to-end scenarios of the configuration dialog: the real Brimblet.scr under Wine, in a
# virtual desktop on a private Xvfb, with a Wine prefix of its own (its control.ini is
# changed freely). Driven from outside: brimblet-e2e-driver.exe reads the dialog's
# controls and message boxes from inside Wine and waits for exit codes; xdotool clicks
# and types as a user would. Prints PASS or FAIL per scenario; exits non-zero on any FAIL.
#
# Needs the win32 build (Brimblet.scr and brimblet-e2e-driver.exe), wine, Xvfb,
# xdotool and ImageMagick. An argument runs only the scenarios whose function names hold
# it. Leaves the driver dialogue and captures of the dialog, config-dialog.png and one per
# DPI (config-dialog-<DPI>dpi.png), in build/e2e-dialog/.
source "$(dirname "$0")/start.sh" e2e-dialog driver.log
: "${E2E_PREFIX:=$repo/build/e2e-dialog-prefix}"
: >"$E2E_LOG"
source "$here/lib.sh"

# The dialog's control ids, IDC_<name> as res/resource_ids.h defines them for the module.
resource_id() {  # NAME
    sed -n "s/^#define $1 \([0-9]\{1,\}\)\$/\1/p" "$repo/res/resource_ids.h"
}
for name in WASP_VELOCITY WASP_ACCELERATION BEE_VELOCITY BEE_ACCELERATION BEE_COUNT DEFAULTS CLEAR_SCREEN; do
    printf -v "$name" '%s' "$(resource_id "IDC_$name")"
    [ -n "${!name}" ] || { echo "res/resource_ids.h defines no IDC_$name"; exit 1; }
done
OK=1 CANCEL=2  # IDOK and IDCANCEL, the system's own
WAIT_MS=30000

# --- Checks --------------------------------------------------------------------------

got() { drv_field "$@"; }
same() {  # WHAT WANTED GOT
    [ "$2" = "$3" ] && return 0
    fail "$1: wanted '$2', got '$3'"
}

# Starts the module with TAIL and waits for its dialog, which becomes the driver's window.
open_dialog() {  # TAIL
    start_saver "$1" && step dialog "$WAIT_MS" && expect "tail '$1' opens the dialog" "^dialog hwnd=[0-9]+ "
}
# A window of ours in the foreground, for the dialog to be owned by; leaves its handle in
# owner_window.
owner_window=
foreground_window() {
    step parent 300 200 && owner_window=$(got hwnd) && step foreground &&
        expect "a window of ours is in the foreground" "^foreground hwnd=$owner_window$"
}
# The fields as the dialog shows them, in tab order, then the check box and the thumb.
expect_shown() {  # WHAT WANTED
    step fields || return 1
    same "$1" "$2" "$(printf '%s %s %s %s %s cls=%s thumb=%s' "$(got $WASP_VELOCITY)" "$(got $WASP_ACCELERATION)" \
        "$(got $BEE_VELOCITY)" "$(got $BEE_ACCELERATION)" "$(got $BEE_COUNT)" "$(got cls)" "$(got thumb)")"
}
# Waits until the control ID has the keyboard focus, then clicks the dialog's caption as a
# user would before typing: in Wine's desktop the X server's keyboard focus can still rest
# with another program's window, and keys sent there get lost now and then.
expect_focus() {  # WHAT ID
    local i
    for i in $(seq 100); do
        step fields || return 1
        [ "$(got focus)" = "$2" ] && { click caption; return; }
        sleep 0.1
    done
    fail "$1: the focus is on $(got focus), not on $2"
}
# A real click of the left button at a point the driver names (a control id, right-arrow,
# close-box, caption).
click() {  # WHAT
    step point "$1" && expect "$1 is on screen" "^point x=" || return 1
    xdotool mousemove "$(got x)" "$(got y)" && sleep 0.2 && xdotool click 1
}
dialog_ends_with() {  # CODE
    expect_exit "$1" "the dialog ends with $1"
}
# The message box the dialog shows, answered with Enter.
expect_box() {  # TEXT
    step msgbox "$WAIT_MS" && expect "a message box says \"$1\"" "^msgbox .* text=\"$1\"$" || return 1
    local box_owner=$(got owner)
    same "the message box is owned by the dialog" "$dialog" "$box_owner" || return 1
    xdotool key Return && step msgbox-gone "$WAIT_MS" && expect "Enter closes the message box" "^msgbox-gone yes$"
}
ini_text() { tr -d '\r' <"$(e2e_ini)" 2>/dev/null; }
section() {  # SPEED BEE_ACCELERATION BEE_VELOCITY BEE_COUNT WASP_ACCELERATION WASP_VELOCITY CLS
    printf '[%s]\nspeed=%s\nBeeAcceleration=%s\nBeeVelocity=%s\nBeeCount=%s\n' "$E2E_SECTION" "$1" "$2" "$3" "$4"
    printf 'WaspAcceleration=%s\nWaspVelocity=%s\nCls=%s' "$5" "$6" "$7"
}
expect_saved() {  # the seven values, in the order of the section
    same "control.ini holds the seven keys in order" "$(section "$@")" "$(ini_text)"
}
expect_no_ini() { [ ! -e "$(e2e_ini)" ] || fail "control.ini was written: $(ini_text | tr '\n' ' ')"; }

# Makes control.ini impossible to write, for root as well (which ignores permission bits).
lock_ini() {
    chmod a-w "$(e2e_ini)"
    if [ -w "$(e2e_ini)" ]; then chattr +i "$(e2e_ini)" 2>/dev/null; fi
    [ ! -w "$(e2e_ini)" ] || fail "control.ini could not be made read-only here"
}
unlock_ini() {
    [ -e "$(e2e_ini)" ] || return 0
    chattr -i "$(e2e_ini)" 2>/dev/null
    chmod u+w "$(e2e_ini)"
}

# --- Scenarios -------------------------------------------------------------------------

dialog=
# With no control.ini: the defaults, the first field focused; Cancel writes nothing.
scenario_defaults_and_cancel() {
    foreground_window || return 1
    local parent=$owner_window
    open_dialog /c || return 1
    dialog=$(got hwnd)
    same "/c: the foreground window owns the dialog" "$parent" "$(got owner)" || return 1
    expect_shown "the dialog shows the defaults" "12 5 12 3 30 cls=1 thumb=85" || return 1
    expect "the thumb runs from 1 to 100" " range=1,100 " &&
        expect_focus "the first tab stop, the wasp's Velocity, has the focus" $WASP_VELOCITY || return 1
    click $CANCEL && dialog_ends_with 0 && expect_no_ini
}

# A capture of the dialog as it stands on the screen.
capture() {  # [FILE], default config-dialog.png
    local x1 y1 x2 y2
    step dialog 0 || return 1
    IFS=, read -r x1 y1 x2 y2 <<<"$(got rect)"
    sleep 0.5  # let the last paint land
    import -window root -crop "$((x2 - x1))x$((y2 - y1))+$x1+$y1" +repage "$out_dir/${1:-config-dialog.png}" ||
        fail "no screen capture"
}

# No owner for an empty tail or separators only; Enter in a field is OK, and OK saves all
# seven. The capture is taken here, of the dialog as it first shows.
scenario_ok_saves_the_seven() {
    open_dialog "" && dialog=$(got hwnd) && same "an empty tail: no owner" 0 "$(got owner)" || return 1
    expect_focus "the first tab stop has the focus" $WASP_VELOCITY || return 1
    capture || return 1
    xdotool key Return && dialog_ends_with 1 && expect_saved 15 3 12 30 5 12 1 || return 1
    e2e_clear_settings
    open_dialog "- /" && dialog=$(got hwnd) && same "separators only: no owner" 0 "$(got owner)" || return 1
    click $OK && dialog_ends_with 1 && expect_saved 15 3 12 30 5 12 1
}

# At 96, 144 and 192 DPI the dialog grows with the DPI, and its controls stay inside it
# without covering one another (a group box holds others; neighbours may share an edge
# pixel after rounding). The icon is left out of that: its control takes the system's icon
# size, 64 pixels at 192 DPI, which is 4 more than its 20 dialog units there (under Wine
# the picture in it stays 32 pixels). Captures are left as config-dialog-<DPI>dpi.png.
scenario_dpi_layout() {
    local dpi size size96 problem
    for dpi in 96 144 192; do
        e2e_set_dpi "$dpi"
        open_dialog /c && capture "config-dialog-${dpi}dpi.png" && step layout || return 1
        size=$(sed -n 's/^client w=\([0-9]*\) h=\([0-9]*\)$/\1x\2/p' <<<"$DRV_OUT")
        [ "$dpi" != 96 ] || size96=$size
        e2e_scaled "$dpi" "$size" "$size96" || fail "at $dpi DPI the client area is $size, at 96 $size96" || return 1
        problem=$(awk '
            function field(name,   i) { for (i = 2; i <= NF; i++) if (index($i, name "=") == 1) return substr($i, length(name) + 2); }
            $1 == "client" { w = field("w") + 0; h = field("h") + 0 }
            $1 == "control" {
                n++; id[n] = field("id"); kind[n] = field("kind"); split(field("rect"), r, ",")
                l[n] = r[1] + 0; t[n] = r[2] + 0; rr[n] = r[3] + 0; b[n] = r[4] + 0
            }
            function min(a, b) { return a < b ? a : b }
            function max(a, b) { return a > b ? a : b }
            END {
                for (i = 1; i <= n; i++) {
                    if (l[i] < 0 || t[i] < 0 || rr[i] > w || b[i] > h) printf "control %d outside the dialog; ", id[i]
                    for (j = i + 1; j <= n; j++)
                        if (kind[i] == "single" && kind[j] == "single" &&
                            min(rr[i], rr[j]) - max(l[i], l[j]) > 1 && min(b[i], b[j]) - max(t[i], t[j]) > 1)
                            printf "controls %d and %d overlap; ", id[i], id[j]
                }
                if (n != 22) printf "%d controls in place of 22; ", n
            }' <<<"$DRV_OUT")
        [ -z "$problem" ] || fail "at $dpi DPI: $problem" || return 1
        click $CANCEL && dialog_ends_with 0 || return 1
    done
}

# The close box and Escape cancel; /c:170 is owned by the foreground window, the number unread.
scenario_close_box_and_escape() {
    foreground_window || return 1
    local parent=$owner_window
    open_dialog /c:170 && dialog=$(got hwnd) && same "/c:170: the foreground window owns the dialog" "$parent" "$(got owner)" ||
        return 1
    click close-box && dialog_ends_with 0 || return 1
    open_dialog /c && dialog=$(got hwnd) && expect_focus "the first tab stop has the focus" $WASP_VELOCITY || return 1
    xdotool key Escape && dialog_ends_with 0 && expect_no_ini
}

# One click on the bar's right arrow: thumb 86, and OK saves speed 14.
scenario_arrow_click() {
    open_dialog /c && dialog=$(got hwnd) || return 1
    click right-arrow || return 1
    expect_shown "one arrow click moves the thumb to 86" "12 5 12 3 30 cls=1 thumb=86" &&
        click $OK && dialog_ends_with 1 && expect_saved 14 3 12 30 5 12 1
}

# An emptied velocity field saves 0, and so does the unchecked box.
scenario_empty_velocity_and_unchecked() {
    open_dialog /c && dialog=$(got hwnd) || return 1
    click $BEE_VELOCITY && xdotool key End shift+Home BackSpace && click $CLEAR_SCREEN || return 1
    expect_shown "the field is empty and the box unchecked" "12 5  3 30 cls=0 thumb=85" &&
        click $OK && dialog_ends_with 1 && expect_saved 15 3 0 30 5 12 0
}

# Defaults after edits, then OK: the defaults are saved over what was stored.
scenario_defaults_button() {
    e2e_write_settings speed=40 BeeAcceleration=7 BeeVelocity=20 BeeCount=300 WaspAcceleration=9 WaspVelocity=25 Cls=0
    open_dialog /c && dialog=$(got hwnd) || return 1
    expect_shown "the stored values are shown" "25 9 20 7 300 cls=0 thumb=60" || return 1
    step settext $BEE_COUNT 77 && step settext $WASP_VELOCITY 1 && click right-arrow || return 1
    click $DEFAULTS && expect_shown "Defaults puts the defaults in" "12 5 12 3 30 cls=1 thumb=85" &&
        expect_running "Defaults keeps the dialog open" || return 1
    click $OK && dialog_ends_with 1 && expect_saved 15 3 12 30 5 12 1
}

# A stored speed beyond 16 bits keeps its low 16 bits: 65551 is 15, the thumb at 85.
scenario_speed_beyond_16_bits() {
    e2e_write_settings speed=65551
    open_dialog /c && dialog=$(got hwnd) || return 1
    expect_shown "speed 65551 shows as 15" "12 5 12 3 30 cls=1 thumb=85" &&
        click $CANCEL && dialog_ends_with 0
}

# A 0 typed into Number is refused: a message, the focus back on the field, nothing saved;
# a saver started afterwards runs with what is stored.
scenario_zero_bees_refused() {
    e2e_write_settings BeeCount=40
    local before=$(ini_text)
    open_dialog /c && dialog=$(got hwnd) || return 1
    click $BEE_COUNT && xdotool key End shift+Home && xdotool type 0 && xdotool key Return || return 1
    expect_box "Number of bees must be from 1 to 10000." || return 1
    expect_running "the dialog stays open" && step fields &&
        expect "the focus is back on Number, which still shows 0" " $BEE_COUNT=\"0\" .* focus=$BEE_COUNT$" || return 1
    click $OK && expect_box "Number of bees must be from 1 to 10000." || return 1
    click $CANCEL && dialog_ends_with 0 || return 1
    same "control.ini is unchanged" "$before" "$(ini_text)" || return 1
    # The saver itself: it starts, draws its window and keeps running until a key ends it.
    start_saver /s && wait_fullscreen && step pump 1000 && expect_running "the saver runs" || return 1
    xdotool key space && dialog_ends_with 0
}

# A control.ini that cannot be written: OK says so and keeps the dialog open; Cancel closes.
scenario_unwritable_ini() {
    e2e_write_settings speed=15 BeeCount=40
    local before=$(ini_text)
    lock_ini || return 1
    open_dialog /c && dialog=$(got hwnd) || return 1
    step settext $BEE_COUNT 41 && click $OK || return 1
    expect_box "The settings could not be saved to control.ini." || return 1
    expect_running "the dialog stays open" && step fields && expect "what was typed is still there" " $BEE_COUNT=\"41\" " ||
        return 1
    click $CANCEL && dialog_ends_with 0 || return 1
    same "control.ini is unchanged" "$before" "$(ini_text)"
}

# --- Running them -----------------------------------------------------------------------

on_exit e2e_finish
on_exit unlock_ini

e2e_start_xvfb || exit 1
e2e_setup_prefix
unlock_ini
e2e_clear_settings
e2e_driver_start || exit 1

only=${1:-}  # a part of a scenario function's name: runs only the scenarios that match
scenario() {  # NAME FUNCTION
    [[ -z "$only" || "$2" == *"$only"* ]] || return 0
    e2e_scenario "$@"
}
e2e_scenario_begin() { xdotool mousemove 900 700; }
e2e_scenario_end() {
    local status=0
    e2e_end_processes "$1" || status=1
    e2e_set_dpi 96
    unlock_ini
    e2e_clear_settings
    return $status
}

echo "configuration dialog scenarios (Wine $(wine --version 2>/dev/null), display $DISPLAY, log $E2E_LOG)"
scenario "no control.ini: the defaults, focus on the first field; Cancel writes nothing" scenario_defaults_and_cancel
scenario "empty tail, separators: no owner; Enter and OK save the seven keys in order" scenario_ok_saves_the_seven
scenario "/c:170 owned by the foreground window; close box and Escape cancel" scenario_close_box_and_escape
scenario "a click on the right arrow, then OK: speed 14" scenario_arrow_click
scenario "an emptied velocity and an unchecked box save 0 and 0" scenario_empty_velocity_and_unchecked
scenario "Defaults after edits, then OK: the defaults are saved" scenario_defaults_button
scenario "stored speed 65551: the thumb at 85" scenario_speed_beyond_16_bits
scenario "0 bees is refused and never saved; the saver runs" scenario_zero_bees_refused
scenario "control.ini cannot be written: the message, the dialog stays open" scenario_unwritable_ini
scenario "at 96, 144 and 192 DPI: laid out at scale, the controls inside and apart" scenario_dpi_layout
e2e_summary "configuration dialog (capture: $out_dir/config-dialog.png)"
