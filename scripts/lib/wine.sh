# Wine for scripts/test, scripts/run and the scripts they call: a prefix of the build
# tree's own, and its wineserver, stopped only when this script started it. Source it
# (it sources setup.sh); it defines functions only.

source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# Wine with a prefix under build/, quiet, with no Gecko or Mono installers at first start,
# no crash dialog and no debugger: a faulting test ends, it never waits for a click.
# Windows are unmanaged: with no window manager on a bare X server, Wine would otherwise
# wait for one each time a top-level window goes away.
setup_wine() {  # [PREFIX], default build/wineprefix
  export WINEPREFIX="${1:-$repo/build/wineprefix}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export LC_ALL=C.UTF-8
  note_wineserver
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "creating the Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1 </dev/null
    wineserver -w
  fi
  # Wine 8 as Debian packs it looks for its own fonts (fonts-wine) beside its data folder
  # rather than in it, and without them draws the close box and the scroll arrows as the
  # letters "r", "<" and ">": the prefix's font folder gets them.
  if [ -d /usr/share/wine/fonts ] && [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf" ]; then
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
  fi
  if [ ! -f "$WINEPREFIX/.brimblet-configured-2" ]; then
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 0 /f >/dev/null 2>&1
    wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.brimblet-configured-2"
  fi
}

# Whether a wineserver runs for WINEPREFIX: it works in a folder named after the prefix's
# device and inode, and no other process stays there.
wineserver_running() {
  local dev inode
  read -r dev inode < <(stat -c '%D %i' "${WINEPREFIX:-}" 2>/dev/null) && [ -n "$inode" ] || return 1
  [ -n "$(find /proc -mindepth 2 -maxdepth 2 -name cwd -lname "*/$(printf 'server-%s-%x' "$dev" "$inode")" \
    -print -quit 2>/dev/null)" ]
}

# Notes whether a wineserver of WINEPREFIX runs already, for stop_own_wineserver (setup_wine
# calls it).
note_wineserver() {
  wineserver_ran_before=0
  ! wineserver_running || wineserver_ran_before=1
}

# Stops the wineserver of WINEPREFIX, and with it every Wine process of the prefix, when
# none ran at note_wineserver: one that this script started, never one of its caller's.
stop_own_wineserver() {
  [ -n "${WINEPREFIX:-}" ] && [ "${wineserver_ran_before:-1}" = 0 ] || return 0
  wineserver -k >/dev/null 2>&1
  return 0
}
