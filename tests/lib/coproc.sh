# The driver of a scenario as a co-process that takes one step per line (tab-separated
# words) and answers with result lines and then "ok": started, spoken to and stopped.
# Used by the Windows module's scenarios (tests/e2e/lib.sh) for brimblet-e2e-driver.exe.
# It defines functions only; E2E_LOG (the caller's) gets the dialogue and the driver's
# standard error.

E2E_DRIVER_PID=

# driver_start COMMAND...: the co-process; fails when it does not answer "print hello".
driver_start() {
    coproc E2E_DRV { exec "$@" 2>>"$E2E_LOG"; }
    E2E_DRIVER_PID=$E2E_DRV_PID
    drv print hello || { echo "the driver does not answer (see $E2E_LOG)" >&2; return 1; }
}

driver_stop() {
    [ -n "$E2E_DRIVER_PID" ] || return 0
    # End of input: the driver leaves its loop and exits.
    [ -z "${E2E_DRV[1]:-}" ] || exec {E2E_DRV[1]}>&-
    wait_pid_gone "$E2E_DRIVER_PID" 10 || kill "$E2E_DRIVER_PID" 2>/dev/null
    wait "$E2E_DRIVER_PID" 2>/dev/null
    E2E_DRIVER_PID=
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

# step STEP ARGS...: a driver step that must be answered.
step() { drv "$@" || fail "the driver gave no answer to: $*"; }
