# Shared by the Windows module's end-to-end scenarios (run.sh, password.sh,
# config_dialog.sh) and the whole-process measurements (bench/lib.sh): on top of the X
# server, the desktop prefix and the saver's command line of scripts/lib/wine_desktop.sh
# (whose variables it takes), the scenario runner and checks (tests/lib/scenario.sh) and
# the co-process (tests/lib/coproc.sh): the driver program that acts from inside Wine, the
# saver's settings, and starting and ending the saver. It defines functions only.

here_lib=$(dirname "${BASH_SOURCE[0]}")
e2e_repo=$(cd "$here_lib/../.." && pwd)
source "$here_lib/../../scripts/lib/wine_desktop.sh"
source "$here_lib/../lib/scenario.sh"
source "$here_lib/../lib/coproc.sh"

# The names the saver is found by, as the module's own header gives them.
e2e_name() {  # MACRO: its quoted text in res/resource_ids.h
    sed -n "s/^#define $1 \"\(.*\)\"\$/\1/p" "$e2e_repo/res/resource_ids.h"
}
E2E_CLASS=$(e2e_name BRIMBLET_WINDOW_CLASS)
E2E_TITLE=$(e2e_name BRIMBLET_FULL_SCREEN_TITLE)
E2E_SECTION=$(e2e_name BRIMBLET_INI_SECTION)
[ -n "$E2E_CLASS" ] && [ -n "$E2E_TITLE" ] && [ -n "$E2E_SECTION" ] || { echo "e2e: no names in res/resource_ids.h" >&2; exit 1; }

# control.ini in the prefix's Windows folder, where the saver's settings live.
e2e_ini() { printf '%s' "$E2E_PREFIX/drive_c/windows/control.ini"; }

e2e_write_settings() {  # KEY=VALUE...
    { printf '[%s]\r\n' "$E2E_SECTION"; printf '%s\r\n' "$@"; } >"$(e2e_ini)"
}

e2e_clear_settings() { rm -f "$(e2e_ini)"; }

# The system's DPI for the programs started from now on.
e2e_set_dpi() {  # DPI
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >>"$E2E_LOG" 2>&1 </dev/null
}

# Whether SIZE is DPI/96 of SIZE96, within a tenth, for both sizes given as WxH.
e2e_scaled() {  # DPI SIZE SIZE96
    awk -v dpi="$1" -v size="$2" -v size96="$3" 'BEGIN {
        split(size, s, "x"); split(size96, s96, "x"); want = dpi / 96
        exit !(s[1] >= 0.9 * want * s96[1] && s[1] <= 1.1 * want * s96[1] &&
               s[2] >= 0.9 * want * s96[2] && s[2] <= 1.1 * want * s96[2])
    }'
}

# --- The driver ---------------------------------------------------------------------------

e2e_driver_start() {
    local exe="$E2E_BUILD/brimblet-e2e-driver.exe"
    [ -f "$exe" ] || { echo "missing $exe (build the win32 preset)" >&2; return 1; }
    driver_start wine "$exe" serve
}

# The colours of the hue wheel, as the driver lists them from the core (for check_picture).
e2e_read_wheel() {
    drv wheel || return 1
    wheel_colours=$(sed -n 's/^entry index=[0-9]* rgb=\([0-9]*,[0-9]*,[0-9]*\)$/\1/p' <<<"$DRV_OUT" | tr '\n' ' ')
    [ -n "$wheel_colours" ]
}

# --- The saver ------------------------------------------------------------------------------

# Starts the saver (E2E_MODULE, or MODULE) with the command-line TAIL; leaves its Windows
# process id in saver_pid.
saver_pid=
start_saver() {  # TAIL [MODULE]
    local E2E_MODULE=${2:-$E2E_MODULE}
    step start "$(e2e_saver_cmd "$1")" && expect "the saver starts" "^started n=[0-9]+ pid=" &&
        saver_pid=$(drv_field pid)
}
# Waits for the full-screen window, which becomes the driver's current window; leaves its
# handle in saver_window.
saver_window=
wait_fullscreen() {
    step wait-top "$E2E_CLASS" "$E2E_TITLE" 30000 &&
        expect "the full-screen window comes up" "^window hwnd=[0-9]+ class=$E2E_CLASS title=\"Screen Saver\"" &&
        saver_window=$(drv_field hwnd)
}
# The current process and window are still there.
expect_running() {  # WHAT
    step state && expect "$1" "^state process=running window=present$"
}
# The current process ends with CODE (a number), within 30 s.
expect_exit() {  # CODE WHAT
    step wait-exit 30000 && expect "$2" "^exit n=[0-9]+ code=$(printf '0x%08X' "$1") "
}
# Ends the current full-screen saver with a real key press; its exit code is 0.
key_ends_it() {
    xdotool key space &&
        step wait-gone 30000 && expect "a key press takes the window away" "^gone yes$" &&
        expect_exit 0 "then the process ends with 0"
}

# --- Clean-up -------------------------------------------------------------------------------

# The clean-up of a script that uses the driver (for on_exit).
e2e_finish() {
    e2e_clear_settings 2>/dev/null
    driver_stop
    e2e_stop_wine
    e2e_stop_xvfb
}

# After a scenario (given its status): ends the processes it left running, which fails a
# scenario that passed; when the driver itself is gone or stuck, starts everything in
# Wine anew as the last resort.
e2e_end_processes() {
    if drv cleanup; then
        local killed
        killed=$(drv_field killed)
        if [ "${killed:-0}" -ne 0 ] && [ "$1" -eq 0 ]; then
            problems+="      $killed process(es) still running at the end"$'\n'
            return 1
        fi
    else
        driver_stop
        e2e_stop_wine
        e2e_setup_prefix >/dev/null
        e2e_driver_start >/dev/null
    fi
    return 0
}
