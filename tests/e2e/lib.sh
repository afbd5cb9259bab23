# Shared by the end-to-end scenarios (tests/e2e/*.sh) and the whole-process measurement
# (bench/measure_saver.sh): on top of the X server, the desktop prefix and the saver's
# command line of scripts/lib/wine_desktop.sh (whose variables it takes), the driver
# program that acts from inside Wine, the checks and the scenario runner. It defines
# functions only.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/wine_desktop.sh"

E2E_CLASS=WindowsScreenSaverClass
E2E_DRIVER_PID=

# control.ini in the prefix's Windows folder, where the saver's settings live.
e2e_ini() { printf '%s' "$E2E_PREFIX/drive_c/windows/control.ini"; }

e2e_write_settings() {  # KEY=VALUE...
    { printf '[Screen Saver.Brimblet]\r\n'; printf '%s\r\n' "$@"; } >"$(e2e_ini)"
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

# --- The driver, as a co-process that takes one step per line --------------------------

e2e_driver_start() {
    local exe="$E2E_BUILD/brimblet-e2e-driver.exe"
    [ -f "$exe" ] || { echo "missing $exe (build the win32 preset)" >&2; return 1; }
    coproc E2E_DRV { exec wine "$exe" serve 2>>"$E2E_LOG"; }
    E2E_DRIVER_PID=$E2E_DRV_PID
    drv print hello || { echo "the driver does not answer (see $E2E_LOG)" >&2; return 1; }
}

e2e_driver_stop() {
    if [ -n "$E2E_DRIVER_PID" ]; then
        # End of input: the driver leaves its loop and exits.
        [ -z "${E2E_DRV[1]:-}" ] || exec {E2E_DRV[1]}>&-
        local i
        for i in $(seq 100); do
            kill -0 "$E2E_DRIVER_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill "$E2E_DRIVER_PID" 2>/dev/null
        wait "$E2E_DRIVER_PID" 2>/dev/null
        E2E_DRIVER_PID=
    fi
}

# drv STEP ARGS...: runs one step; its result lines are left in DRV_OUT. Fails when the
# driver does not answer within E2E_STEP_TIMEOUT seconds or has gone away.
DRV_OUT=
drv() { drv_begin "$@" && drv_collect; }

# drv_begin STEP ARGS...: sends a step without waiting for its answer.
drv_begin() {
    local IFS=$'\t'
    DRV_OUT=
    e2e_log "> $*"
    # Bash drops the E2E_DRV pipes as soon as the driver has exited.
    local to=${E2E_DRV[1]:-}
    if [ -z "$E2E_DRIVER_PID" ] || [ -z "$to" ] || ! printf '%s\n' "$*" >&"$to" 2>/dev/null; then
        e2e_log "< (no driver)"
        return 1
    fi
}

# drv_collect [LINE]: adds the step's result lines to DRV_OUT up to its "ok", or only up to
# the line LINE when one is given (the rest stays for a later drv_collect).
drv_collect() {
    local line until=${1:-ok} from=${E2E_DRV[0]:-}
    [ -n "$from" ] || { e2e_log "< (no driver)"; return 1; }
    while IFS= read -r -t "${E2E_STEP_TIMEOUT:-90}" line <&"$from"; do
        e2e_log "< $line"
        [ "$line" = ok ] && return 0
        DRV_OUT+="$line"$'\n'
        [ "$line" = "$until" ] && return 0
    done
    e2e_log "< (no answer)"
    return 1
}

# The value of KEY=VALUE in the last line of DRV_OUT that has it (quotes dropped).
drv_field() {
    printf '%s' "$DRV_OUT" | sed -n "s/.* $1=\(\"[^\"]*\"\|[^ ]*\).*/\1/p" | tail -n 1 | tr -d '"'
}

# --- Checks: what a scenario finds wrong, collected for its report -----------------------

problems=
fail() {
    problems+="      $*"$'\n'
    return 1
}
# step STEP ARGS...: a driver step that must be answered.
step() { drv "$@" || fail "the driver gave no answer to: $*"; }
# expect WHAT REGEX: the last step's output (DRV_OUT) has a line matching REGEX.
expect() {
    grep -qE -- "$2" <<<"$DRV_OUT" && return 0
    fail "$1: wanted /$2/, got: $(printf '%s' "$DRV_OUT" | tr '\n' '|')"
}
# expect_not WHAT REGEX: it has none.
expect_not() {
    grep -qE -- "$2" <<<"$DRV_OUT" || return 0
    fail "$1: did not want /$2/, got: $(printf '%s' "$DRV_OUT" | tr '\n' '|')"
}

# The hue wheel's colours as R,G,B words, for check_picture; each script reads them from
# its own program that lists the core's wheel.
wheel_colours=

# A capture holds black, pure white (the wasp), the hue wheel's colours (the bees) and
# nothing else, and is mostly black. Leaves the counts of white and of wheel pixels in
# picture_white and picture_coloured: either may be 0 in one capture, when the bees cover
# the wasp or have overshot the screen's edge together.
picture_white=0
picture_coloured=0
check_picture() {  # file
    local counts
    counts=$(convert "$1" -format %c histogram:info:- | awk -v wheel="$wheel_colours" '
        BEGIN { split(wheel, colours, " "); for (i in colours) entry[colours[i]] = 1 }
        {
            n = $1 + 0; split($2, c, /[(),]/)
            r = c[2] + 0; g = c[3] + 0; b = c[4] + 0
            total += n
            if (r == 0 && g == 0 && b == 0) black += n
            else if (r == 255 && g == 255 && b == 255) white += n
            else if ((r "," g "," b) in entry) coloured += n
            else other += n
        }
        END { printf "%d %d %d %d %d\n", total, black, white, coloured, other }')
    local total black other
    read -r total black picture_white picture_coloured other <<<"$counts"
    [ "${total:-0}" -gt 0 ] || { fail "$1: no picture"; return 1; }
    [ $((black * 10)) -ge $((total * 9)) ] || fail "$1: not mostly black ($black of $total)" || return 1
    [ "$other" -eq 0 ] || fail "$1: $other pixels neither black, white nor of the wheel" || return 1
}

# The clean-up of a script that uses the driver (for on_exit).
e2e_finish() {
    e2e_clear_settings 2>/dev/null
    e2e_driver_stop
    e2e_stop_wine
    e2e_stop_xvfb
}

# --- Scenarios ----------------------------------------------------------------------------

# e2e_scenario NAME FUNCTION [ARGS...]: runs one scenario and prints PASS or FAIL with the
# problems it reported (lines it appended to $problems). A script may define
# e2e_scenario_begin and e2e_scenario_end (given the scenario's status; a failure of its
# own fails the scenario) to set up and clean up around each one. Counts into
# e2e_passed and e2e_failed.
e2e_passed=0
e2e_failed=0
e2e_scenario() {
    local name=$1 rc
    shift
    problems=
    e2e_log "=== $name"
    ! declare -F e2e_scenario_begin >/dev/null || e2e_scenario_begin
    "$@"
    rc=$?
    [ $rc -eq 0 ] || [ -n "$problems" ] || problems="      (failed without a message)"$'\n'
    if declare -F e2e_scenario_end >/dev/null; then e2e_scenario_end $rc || rc=1; fi
    if [ $rc -eq 0 ]; then
        printf '  PASS  %s\n' "$name"
        e2e_passed=$((e2e_passed + 1))
    else
        printf '  FAIL  %s\n%s' "$name" "$problems"
        e2e_failed=$((e2e_failed + 1))
    fi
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
        e2e_driver_stop
        e2e_stop_wine
        e2e_setup_prefix >/dev/null
        e2e_driver_start >/dev/null
    fi
    return 0
}

# Prints the tally and succeeds when nothing failed.
e2e_summary() {  # WHAT
    echo "$1: $e2e_passed passed, $e2e_failed failed"
    [ "$e2e_failed" -eq 0 ]
}
