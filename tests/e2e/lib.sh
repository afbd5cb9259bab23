# Shared by the end-to-end scenarios (tests/e2e/run.sh), scripts/run and the whole-process
# measurement (bench/measure_saver.sh): a private X server, a Wine prefix of our own that
# runs every program inside Wine's virtual desktop, and the driver program that acts from
# inside Wine. Source it after scripts/lib/setup.sh; it defines functions only.
#
# Variables it reads (all optional):
#   E2E_BUILD   the win32 build tree with Brimblet.scr and brimblet-e2e-driver.exe
#   E2E_PREFIX  the Wine prefix, default build/e2e-prefix
#   E2E_SCREEN  the X screen and desktop size, default 1024x768
#   E2E_LOG     where the driver dialogue and the X server's messages go

e2e_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
e2e_repo=$(cd "$e2e_here/../.." && pwd)
: "${E2E_BUILD:=$e2e_repo/build/win32}"
: "${E2E_PREFIX:=$e2e_repo/build/e2e-prefix}"
: "${E2E_SCREEN:=1024x768}"
: "${E2E_LOG:=$e2e_repo/build/e2e.log}"

E2E_CLASS=WindowsScreenSaverClass
E2E_XVFB_PID=
E2E_DRIVER_PID=

e2e_log() { printf '%s\n' "$*" >>"$E2E_LOG"; }

# The Windows path of a file on the Unix side (drive Z: is the Unix root).
e2e_winpath() {
    local p
    p=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    printf 'Z:%s' "${p//\//\\}"
}

# The saver's command line for CreateProcess: the module path, quoted, then the tail.
e2e_saver_cmd() { printf '"%s" %s' "$(e2e_winpath "$E2E_BUILD/Brimblet.scr")" "$1"; }

# Starts Xvfb on a free display and points DISPLAY at it. -noreset keeps the server (and
# the pointer where it is) when its last client leaves, for example between two xdotool calls.
e2e_start_xvfb() {
    local fifo display
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/brimblet-xvfb.XXXXXX")
    mkfifo "$fifo"
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${E2E_SCREEN}x24" 3>"$fifo" >>"$E2E_LOG" 2>&1 &
    E2E_XVFB_PID=$!
    if ! read -r -t 30 display <"$fifo"; then
        rm -f "$fifo"
        echo "Xvfb did not start (see $E2E_LOG)" >&2
        return 1
    fi
    rm -f "$fifo"
    export DISPLAY=":$display"
    e2e_log "Xvfb pid $E2E_XVFB_PID on $DISPLAY"
}

e2e_stop_xvfb() {
    if [ -n "$E2E_XVFB_PID" ]; then
        kill "$E2E_XVFB_PID" 2>/dev/null
        wait "$E2E_XVFB_PID" 2>/dev/null
        E2E_XVFB_PID=
    fi
}

# Our own prefix: quiet, no Gecko or Mono, no crash dialog or debugger, and every program
# inside a virtual desktop of the screen's size. There a destroyed top-level window is gone
# at once; on a bare X server Wine waits for a window manager that is not there.
e2e_setup_prefix() {
    export WINEPREFIX="$E2E_PREFIX"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export LC_ALL=C.UTF-8
    # A wineserver of this prefix left from an earlier run would still talk to its old display.
    wineserver -k >/dev/null 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "creating the Wine prefix $WINEPREFIX"
        wineboot -i >>"$E2E_LOG" 2>&1 </dev/null
        wineserver -w
    fi
    if [ ! -f "$WINEPREFIX/.brimblet-e2e-configured" ]; then
        {
            wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
            wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 0 /f
            wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f
            wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f
            wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d "$E2E_SCREEN" /f
        } >>"$E2E_LOG" 2>&1 </dev/null
        wineserver -w
        touch "$WINEPREFIX/.brimblet-e2e-configured"
    fi
    # One wineserver for the whole run, so that every program does not start it anew.
    wineserver -p >/dev/null 2>&1
}

e2e_stop_wine() { wineserver -k >/dev/null 2>&1; }

# control.ini in the prefix's Windows folder, where the saver's settings live.
e2e_ini() { printf '%s' "$WINEPREFIX/drive_c/windows/control.ini"; }

e2e_write_settings() {  # KEY=VALUE...
    { printf '[Screen Saver.Brimblet]\r\n'; printf '%s\r\n' "$@"; } >"$(e2e_ini)"
}

e2e_clear_settings() { [ -z "${WINEPREFIX:-}" ] || rm -f "$(e2e_ini)"; }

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
