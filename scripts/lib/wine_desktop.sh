# Brimblet.scr under Wine on a private X server, for scripts/run, the end-to-end scenarios
# (tests/e2e/lib.sh) and the whole-process measurement (bench/measure_saver.sh): the X
# server, a Wine prefix that runs every program inside Wine's virtual desktop, and the
# saver's command line as a Windows program gives it. It defines functions only (and
# sources wine.sh for its own).
#
# Variables it reads (all optional):
#   E2E_BUILD   the win32 build tree with Brimblet.scr and brimblet-e2e-driver.exe
#   E2E_MODULE  the saver module to run, default Brimblet.scr of E2E_BUILD (the drivers
#               stay those of E2E_BUILD, whatever the module's processor)
#   E2E_PREFIX  the Wine prefix, default build/e2e-prefix
#   E2E_SCREEN  the X screen and desktop size, default 1024x768
#   E2E_LOG     where the driver dialogue and the X server's messages go

source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
: "${E2E_BUILD:=$repo/build/win32}"
: "${E2E_MODULE:=$E2E_BUILD/Brimblet.scr}"
: "${E2E_PREFIX:=$repo/build/e2e-prefix}"
: "${E2E_SCREEN:=1024x768}"
: "${E2E_LOG:=$repo/build/e2e.log}"


# The Windows path of a file on the Unix side (drive Z: is the Unix root).
e2e_winpath() {
    local p
    p=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    printf 'Z:%s' "${p//\//\\}"
}

# The saver's command line for CreateProcess: the module path, quoted, then the tail.
e2e_saver_cmd() { printf '"%s" %s' "$(e2e_winpath "$E2E_MODULE")" "$1"; }

# A private X server of the desktop's size (start_virtual_display of setup.sh).
e2e_start_xvfb() {
    start_virtual_display "$E2E_SCREEN" || return 1
    e2e_log "Xvfb pid $virtual_display_pid on $DISPLAY"
}

e2e_stop_xvfb() { stop_virtual_display; }

# Our own prefix: quiet, no Gecko or Mono, no crash dialog or debugger, and every program
# inside a virtual desktop of the screen's size. There a destroyed top-level window is gone
# at once; on a bare X server Wine waits for a window manager that is not there.
e2e_setup_prefix() {
    # A wineserver of this prefix left from an earlier run would still talk to its old display.
    WINEPREFIX="$E2E_PREFIX" wineserver -k >/dev/null 2>&1
    setup_wine "$E2E_PREFIX"
    if [ ! -f "$WINEPREFIX/.brimblet-e2e-desktop" ]; then
        {
            wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f
            wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d "$E2E_SCREEN" /f
        } >>"$E2E_LOG" 2>&1 </dev/null
        wineserver -w
        touch "$WINEPREFIX/.brimblet-e2e-desktop"
    fi
    # One wineserver for the whole run, so that every program does not start it anew.
    wineserver -p >/dev/null 2>&1
}

# By name, as the prefix may not be set up yet when a script is interrupted.
e2e_stop_wine() { WINEPREFIX="$E2E_PREFIX" wineserver -k >/dev/null 2>&1; }
