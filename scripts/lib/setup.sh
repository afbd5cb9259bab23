# Shared by scripts/test, scripts/run and the scripts they call: installs what the build
# and the tests need (only what is missing), sets up Wine with a prefix of the build tree's
# own, starts an X server, and cleans up on exit or interruption.
# Source it; it defines functions and sets `repo`.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Debian packages by target, by the name dpkg knows them under: each script installs only
# what its target needs, so a Linux build brings no Wine, no cross compiler, no i386
# architecture and no test framework.
#   linux     build brimblet, run it, record it on a private X server
#   windows   build the 32-bit module and its driver, run it under Wine, record it
#   package   build both modules and the Linux program, pack the zip and the .deb
#   test      everything scripts/test builds and runs
linux_packages=(cmake g++ make libx11-dev xvfb x11-utils imagemagick)
windows_packages=(
  cmake make googletest g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386 fonts-wine xvfb xdotool x11-utils imagemagick
)
package_packages=(
  cmake g++ make libx11-dev dpkg-dev zip git
  g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
)
test_packages=(
  "${linux_packages[@]}" "${windows_packages[@]}" "${package_packages[@]}"
  libbenchmark-dev clang-14 libclang-rt-14-dev wine64 unzip python3 x11-apps x11-xserver-utils
  lintian groff-base debootstrap
)

say() { printf '\n== %s\n' "$*"; }

# Runs the clean-up COMMAND when the script ends, also when it is interrupted or terminated:
# INT, TERM and HUP end the script (with 128 + the signal's number), and so run the EXIT
# trap. Further signals cannot cut the clean-up short.
on_exit() {  # COMMAND
  trap "trap '' INT TERM HUP; $1" EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {  # TARGET: linux, windows, package or test
  local -n wanted="${1}_packages"
  local missing=() p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "all packages for $1 are present"
    return 0
  fi
  say "installing: ${missing[*]}"
  if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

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

# Starts Xvfb on a free display for the tests that make windows, and points DISPLAY at it.
# -noreset keeps the server (and the pointer where it is) when its last client leaves.
start_virtual_display() {  # [WIDTHxHEIGHT [DEPTH]]
  local fifo display
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/brimblet-display.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${1:-1024x768}x${2:-24}" 3>"$fifo" >/dev/null 2>&1 &
  virtual_display_pid=$!
  if ! read -r -t 30 display <"$fifo"; then
    rm -f "$fifo"
    echo "Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$display"
}

stop_virtual_display() {
  [ -n "${virtual_display_pid:-}" ] || return 0
  kill "$virtual_display_pid" 2>/dev/null
  wait "$virtual_display_pid" 2>/dev/null
  virtual_display_pid=
}

configure_and_build() {  # preset
  cmake --preset "$1" >"$repo/build/$1-configure.log" 2>&1 || { cat "$repo/build/$1-configure.log"; return 1; }
  cmake --build --preset "$1" -j "$(nproc)"
}
