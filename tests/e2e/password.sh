#!/usr/bin/env bash
# End-to-end scenarios of password-protected closing: the real Brimblet.scr under Wine with
# our verifier stand-in PASSWORD.CPL in the system directory of a prefix of its own
# (build/e2e-password-prefix) and "ScreenSaveUsePassword" set there. Real key presses and
# typing come through the X server (xdotool); windows, messages and exit codes are watched
# by brimblet-e2e-driver.exe, loaded libraries and the cursor by a small probe. A library
# planted as PASSWORD.CPL sits beside the module and in its current directory throughout
# and must never be loaded. Prints PASS or FAIL per scenario; exits non-zero on a failure.
#
# Needs the win32 build (Brimblet.scr, PASSWORD.CPL, brimblet-password.exe, the driver, the
# probe and the planted library), wine, Xvfb and xdotool; scripts/test provides them all.
source "$(dirname "$0")/start.sh" e2e-password driver.log
E2E_PREFIX="$repo/build/e2e-password-prefix"
source "$here/lib.sh"

# The test's password lives here only; the wrong one differs from it in case and order.
password='Bees & wasps 42'
wrong_password='bees & Wasps 24'
prompt_title="Screen Saver Password"

probe="$E2E_BUILD/e2e-password/brimblet-e2e-password-probe.exe"
planted="$E2E_BUILD/e2e-password/PASSWORD.CPL"
tool="$E2E_BUILD/brimblet-password.exe"
app_dir="$out_dir/app"        # a copy of the module, with a planted PASSWORD.CPL beside it
work_dir="$out_dir/current"   # the current directory of every run, with another one

# --- checks ----------------------------------------------------------------------------

# The saver runs from app_dir (start_saver and wait_fullscreen of lib.sh).
E2E_MODULE="$app_dir/Brimblet.scr"
full_screen() {
    pointer_home
    start_saver /s && wait_fullscreen && step pump 500
}
# The saver window becomes the driver's current window again and must still run.
expect_saver_running() {
    step find-top "$E2E_CLASS" "$E2E_TITLE" && step state &&
        expect "$1" "^state process=running window=present$"
}
# The prompt: a dialog owned by the saver window.
wait_prompt() {
    step wait-top "#32770" "$prompt_title" 30000 &&
        expect "$1" "^window hwnd=[0-9]+ class=#32770 title=\"$prompt_title\" .* owner=$saver_window visible=1"
}
no_prompt() {
    step find-top "#32770" "$prompt_title" && expect "$1" "^window none$"
}
# Types into the prompt and presses Enter; the prompt must go away.
answer_prompt() {  # text
    xdotool type --delay 30 -- "$1" && xdotool key Return &&
        step wait-gone 30000 && expect "the prompt goes away after Enter" "^gone yes$"
}
ends_with_zero() { expect_exit 0 "$1"; }

PROBE_OUT=
run_probe() { PROBE_OUT=$(wine "$probe" "$@" 2>>"$E2E_LOG" | tr -d '\r'); e2e_log "probe $*: $PROBE_OUT"; }
# The PASSWORD.CPL files the saver process has loaded, as Windows paths, lower case.
loaded_verifiers() {
    run_probe modules "$saver_pid"
    grep -q '^module ' <<<"$PROBE_OUT" || { fail "the probe read no module list of process $saver_pid"; return 1; }
    sed -n 's/^module //p' <<<"$PROBE_OUT" | tr 'A-Z' 'a-z' | grep 'password\.cpl$'
    return 0
}
expect_cursor_hidden() {
    run_probe cursor
    grep -q '^cursor showing=0 ' <<<"$PROBE_OUT" || fail "$1: $PROBE_OUT"
}
planted_traces() { ls "$app_dir"/*.loaded "$work_dir"/*.loaded 2>/dev/null; }

set_use_password() {  # 0 or 1
    wine reg add 'HKCU\Control Panel\Desktop' /v ScreenSaveUsePassword /t REG_DWORD /d "$1" /f >>"$E2E_LOG" 2>&1
}

# --- scenarios ---------------------------------------------------------------------------

scenario_prompt() {
    full_screen || return 1
    local verifiers
    verifiers=$(loaded_verifiers) || return 1
    [ "$verifiers" = 'c:\windows\system32\password.cpl' ] ||
        fail "the saver has loaded exactly the system's PASSWORD.CPL, got: $(tr '\n' ' ' <<<"$verifiers")" || return 1
    xdotool key space && wait_prompt "a key press shows the password prompt" || return 1
    answer_prompt "$wrong_password" && step pump 1000 &&
        expect_saver_running "a wrong password leaves the saver running" &&
        no_prompt "and asks no more" || return 1
    expect_cursor_hidden "with its cursor hidden" || return 1
    xdotool key space && wait_prompt "the next key press asks again" &&
        answer_prompt "$password" &&
        step find-top "$E2E_CLASS" "$E2E_TITLE" && step wait-gone 30000 &&
        expect "the right password takes the saver window away" "^gone yes$" &&
        ends_with_zero "and the saver ends with 0"
}

scenario_cancel() {
    full_screen || return 1
    xdotool mousemove_relative -- 20 20 && wait_prompt "pointer travel shows the prompt" || return 1
    xdotool key Escape && step wait-gone 30000 && expect "Escape cancels the prompt" "^gone yes$" &&
        step pump 500 && expect_saver_running "cancel leaves the saver running" &&
        expect_cursor_hidden "with its cursor hidden" || return 1
    xdotool key space && wait_prompt "a key press asks again" && answer_prompt "$password" &&
        ends_with_zero "the right password ends it with 0"
}

scenario_retry_rule() {
    full_screen || return 1
    xdotool key space && wait_prompt "a key press shows the prompt" || return 1
    # At once after the refusal, without a round trip through this script: a close request.
    xdotool type --delay 30 -- "$wrong_password" && xdotool key Return &&
        step wait-gone 30000 find-top "$E2E_CLASS" "$E2E_TITLE" post WM_CLOSE 0 0 &&
        expect "the prompt goes away" "^gone yes$" && expect "the close request is posted" "^posted msg=0x0010 ok=1$" ||
        return 1
    step pump 1500 && no_prompt "a close request within 200 ms of a refusal does not ask again" &&
        expect_saver_running "and the saver keeps running" || return 1
    step post WM_CLOSE 0 0 && wait_prompt "a close request later asks again" && answer_prompt "$password" &&
        ends_with_zero "the right password ends it with 0"
}

scenario_not_protected() {
    set_use_password 0
    full_screen || return 1
    local verifiers
    verifiers=$(loaded_verifiers) || return 1
    [ -z "$verifiers" ] || fail "with the value 0 no PASSWORD.CPL is loaded, got: $verifiers" || return 1
    xdotool key space && step wait-gone 30000 && expect "a key press ends it without a prompt" "^gone yes$" &&
        ends_with_zero "with 0"
}

# As on a system that has no PASSWORD.CPL of its own: only the planted ones could be found.
scenario_no_system_verifier() {
    # Where 32-bit programs find their system directory on disk (see install.sh).
    local system_copy="$WINEPREFIX/drive_c/windows/system32/PASSWORD.CPL"
    [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ] || system_copy="$WINEPREFIX/drive_c/windows/syswow64/PASSWORD.CPL"
    mv "$system_copy" "$out_dir/PASSWORD.CPL.away" || { fail "could not move $system_copy aside"; return 1; }
    full_screen
    local verifiers rc=0
    verifiers=$(loaded_verifiers) || rc=1
    [ -z "$verifiers" ] || fail "no PASSWORD.CPL is loaded at all, got: $verifiers" || rc=1
    [ $rc -ne 0 ] || { xdotool key space && step wait-gone 30000 &&
        expect "without a verifier a key press ends it without a prompt" "^gone yes$" &&
        ends_with_zero "with 0"; } || rc=1
    mv "$out_dir/PASSWORD.CPL.away" "$system_copy"
    return $rc
}

scenario_change_mode() {
    step parent 200 150 || return 1
    local tail n=0 bad=0
    for tail in /a '/a {parent}' -A '/a 4000000001'; do
        n=$((n + 1))
        start_saver "$tail" && step wait-exit 30000 &&
            expect "'$tail' ends with 0" "^exit n=$n code=0x00000000 " || bad=1
    done
    return $bad
}

scenario_applet() {
    step start "control.exe PASSWORD.CPL" &&
        step wait-top "#32770" "Change Screen Saver Password" 30000 &&
        expect "wine control PASSWORD.CPL opens the applet's dialog" "^window hwnd=[0-9]+ .* visible=1" || return 1
    # Old password, new one twice; Tab moves from field to field.
    local new_password='Drones 7 & queens'
    xdotool type --delay 20 -- "$password" && xdotool key Tab && xdotool type --delay 20 -- "$new_password" &&
        xdotool key Tab && xdotool type --delay 20 -- "$new_password" && xdotool key Return || return 1
    step wait-top "#32770" "$prompt_title" 30000 && expect "a message confirms the change" "visible=1" &&
        xdotool key Return && step wait-exit 30000 && expect "the applet ends" "^exit n=1 " || return 1
    local answer
    answer=$(printf '%s\n' "$new_password" | wine "$tool" check 2>>"$E2E_LOG" | tr -d '\r')
    [ "$answer" = proved ] || fail "the new password proves the store, got: $answer" || return 1
    answer=$(printf '%s\n' "$password" | wine "$tool" check 2>>"$E2E_LOG" | tr -d '\r')
    [ "$answer" = refused ] || fail "the old one no longer does, got: $answer" || return 1
    printf '%s\n' "$password" | wine "$tool" set 2>>"$E2E_LOG"
}

scenario_no_plant_loaded() {
    local traces
    traces=$(planted_traces)
    [ -z "$traces" ] || fail "planted libraries were loaded: $traces"
}

# At 96, 144 and 192 DPI the prompt grows with the DPI; captures of it are left as
# password-prompt-<DPI>dpi.png.
scenario_prompt_dpi() {
    local dpi l t r b size size96
    for dpi in 96 144 192; do
        e2e_set_dpi "$dpi"
        full_screen && xdotool key space && wait_prompt "at $dpi DPI a key shows the prompt" ||
            return 1
        IFS=, read -r l t r b <<<"$(drv_field rect)"
        size="$((r - l))x$((b - t))"
        [ "$dpi" != 96 ] || size96=$size
        sleep 0.5  # let the last paint land
        import -window root -crop "$size+$l+$t" +repage "$out_dir/password-prompt-${dpi}dpi.png" ||
            fail "no screen capture" || return 1
        e2e_scaled "$dpi" "$size" "$size96" || fail "at $dpi DPI the prompt is $size, at 96 $size96" || return 1
        answer_prompt "$password" && ends_with_zero "the right password ends it with 0" || return 1
    done
}

# --- the run -----------------------------------------------------------------------------

: >"$E2E_LOG"
for f in "$E2E_BUILD/Brimblet.scr" "$E2E_BUILD/PASSWORD.CPL" "$tool" "$E2E_BUILD/brimblet-e2e-driver.exe" \
    "$probe" "$planted"; do
    [ -f "$f" ] || { echo "missing $f: build the win32 preset first"; exit 1; }
done

on_exit e2e_finish

e2e_start_xvfb || exit 1
e2e_setup_prefix
rm -rf "$app_dir" "$work_dir"
mkdir -p "$app_dir" "$work_dir"
cp "$E2E_BUILD/Brimblet.scr" "$app_dir/" && cp "$planted" "$app_dir/PASSWORD.CPL" &&
    cp "$planted" "$work_dir/PASSWORD.CPL" || { echo "could not copy the module and the planted library"; exit 1; }
printf '%s\n' "$password" |
    "$repo/platform/password/install.sh" --build "$E2E_BUILD" --password-stdin "$WINEPREFIX" >>"$E2E_LOG" 2>&1 ||
    { echo "install.sh failed (see $E2E_LOG)"; exit 1; }
# The driver's current directory becomes that of every saver it starts.
cd "$work_dir" || exit 1
e2e_driver_start || exit 1

e2e_scenario_begin() { set_use_password 1; }
e2e_scenario_end() {
    e2e_set_dpi 96
    e2e_end_processes "$1"
}

echo "password scenarios (Wine $(wine --version 2>/dev/null), display $DISPLAY, log $E2E_LOG)"
e2e_scenario "a key asks; a wrong password leaves it running, cursor hidden; the right one ends it with 0" scenario_prompt
e2e_scenario "Escape cancels the prompt; the saver runs on, cursor hidden" scenario_cancel
e2e_scenario "a close request within 200 ms of a refusal does not ask again" scenario_retry_rule
e2e_scenario "ScreenSaveUsePassword 0: PASSWORD.CPL is never loaded" scenario_not_protected
e2e_scenario "no system PASSWORD.CPL: the planted ones are not loaded either" scenario_no_system_verifier
e2e_scenario "/a, /a <handle>: end with 0" scenario_change_mode
e2e_scenario "wine control PASSWORD.CPL changes the password" scenario_applet
e2e_scenario "at 96, 144 and 192 DPI the prompt grows with the DPI" scenario_prompt_dpi
e2e_scenario "no planted PASSWORD.CPL was loaded in any run" scenario_no_plant_loaded

e2e_summary "end to end, password"
