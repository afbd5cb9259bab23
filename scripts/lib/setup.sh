# Shared by scripts/test, scripts/run and the scripts they call: installs what the build
# and the tests need (only what is missing), builds a preset, starts an X server, and
# cleans up on exit or interruption. Wine's part is scripts/lib/wine.sh.
# Source it; it defines functions and sets `repo`.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Debian packages by target, by the name dpkg knows them under: each script installs only
# what its target needs, so a Linux build brings no Wine, no cross compiler, no i386
# architecture and no test framework.
#   linux     build brimblet (X11 and Wayland) and brimblet-settings (GTK 4), run it, record
#             it on a private X server
#   windows   build the 32-bit module and its driver (with GoogleTest's sources, which the
#             preset's tests take), run it under Wine, record it
#   package   build both modules, the Linux program and the page, pack the zips, the installer
#             and the .deb (package_windows: the Windows zip and the installer alone,
#             package_deb: the .deb alone, package_web: the web zip alone)
#   web       build the page (emscripten, and Node.js that it runs on) and serve it
#   test      everything scripts/test builds and runs
linux_packages=(
  cmake g++ make libx11-dev libxss-dev xvfb x11-utils imagemagick gifsicle
  pkg-config libwayland-dev libwayland-bin wayland-protocols plasma-wayland-protocols libxkbcommon-dev libsystemd-dev
  libdecor-0-dev libdecor-0-plugin-1-cairo
  libgtk-4-dev
)
windows_packages=(
  cmake make googletest g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386 fonts-wine xvfb xdotool x11-utils imagemagick gifsicle
)
web_packages=(cmake make emscripten nodejs python3)
# emscripten's CMake toolchain, for the page's builds without the presets (scripts/run
# --web, scripts/package); they set NODE_PATH=/usr/share/nodejs, where emscripten's own
# Node.js modules are, for a Node.js that is not Debian's.
emscripten_toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
package_windows_packages=(
  cmake make zip git nsis
  g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
)
package_deb_packages=(
  cmake g++ make libx11-dev libxss-dev dpkg-dev git
  pkg-config libwayland-dev libwayland-bin wayland-protocols plasma-wayland-protocols libxkbcommon-dev libsystemd-dev
  libdecor-0-dev libgtk-4-dev
)
package_web_packages=(cmake make zip git emscripten nodejs)
package_packages=("${package_windows_packages[@]}" "${package_deb_packages[@]}" "${package_web_packages[@]}")
test_packages=(
  "${linux_packages[@]}" "${windows_packages[@]}" "${package_packages[@]}" "${web_packages[@]}" chromium
  libgtest-dev libbenchmark-dev libxtst-dev clang libclang-rt-dev wine64 unzip python3 x11-apps x11-xserver-utils xsecurelock
  sway swayidle weston grim wtype lintian groff-base debootstrap clang-format dbus-daemon
  desktop-file-utils appstream systemd
  mutter pipewire wireplumber libpipewire-0.3-dev libglib2.0-bin
  kwin-wayland python3-dbus python3-gi
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
)

say() { printf '\n== %s\n' "$*"; }

# A line for the log that E2E_LOG names.
e2e_log() { printf '%s\n' "$*" >>"$E2E_LOG"; }

# Adds a clean-up COMMAND to run when the script ends, also when it is interrupted or
# terminated: INT, TERM and HUP end the script (with 128 + the signal's number), and so run
# the EXIT trap. The commands run last added first, each once; further signals cannot cut
# the clean-up short.
# (Sourced again, it keeps the commands already added.)
declare -p exit_commands >/dev/null 2>&1 || exit_commands=()
on_exit() {  # COMMAND
  exit_commands+=("$1")
  trap run_exit_commands EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
run_exit_commands() {
  local status=$? i
  trap '' INT TERM HUP
  for ((i = ${#exit_commands[@]} - 1; i >= 0; i--)); do eval "${exit_commands[i]}"; done
  exit_commands=()
  return $status
}

# Tries COMMAND every 50 ms until it succeeds, for SECONDS of the clock and at least three
# times (a try that is slow on a loaded machine, such as a capture, still gets its
# repeats); fails when it never did. A deadline stands for a hang: give it 10 s or more.
wait_until() {  # SECONDS COMMAND...
  local now=${EPOCHREALTIME//[.,]/} tries=0
  local deadline=$((now + $1 * 1000000))
  shift
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -lt 3 ] || [ "${EPOCHREALTIME//[.,]/}" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# Waits up to SECONDS for the process PID to end; fails when it still runs.
wait_pid_gone() {  # PID SECONDS
  wait_until "$2" eval "! kill -0 $1 2>/dev/null"
}

# Ends each child process with SIGTERM and waits for it (one already gone is passed over).
stop_processes() {  # PID...
  local pid
  for pid in "$@"; do
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {  # TARGET: linux, windows, package, package_windows, package_deb, package_web, web or test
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
  # (Another apt run on the machine holds the lock for a while: wait for it, not fail.)
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}" </dev/null
}

# The wlr protocols (layer-shell for the full-screen saver, virtual-pointer for the tests'
# helper) ship in Debian only inside a Rust crate's package: its files are unpacked into
# build/protocols, without installing it or what it depends on. CMake finds them there.
wlr_protocols_dir() { printf '%s' "$repo/build/protocols"; }
unpack_wlr_protocols() {
  local into download
  into=$(wlr_protocols_dir)
  [ -z "$(find "$into" -name wlr-layer-shell-unstable-v1.xml -print -quit 2>/dev/null)" ] || return 0
  download=$(mktemp -d "${TMPDIR:-/tmp}/brimblet-protocols.XXXXXX")
  chmod 755 "$download"  # apt's download user writes there
  say "unpacking the wlr protocol definitions into $into"
  if ! (cd "$download" && apt-get download -qq librust-wayland-protocols-dev) >/dev/null 2>&1; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    (cd "$download" && apt-get download -qq librust-wayland-protocols-dev) >/dev/null 2>&1
  fi
  mkdir -p "$into"
  local status=1
  for deb in "$download"/*.deb; do
    [ -f "$deb" ] && dpkg-deb -x "$deb" "$into" && status=0
  done
  rm -rf "$download"
  [ $status -eq 0 ] || echo "could not unpack librust-wayland-protocols-dev: the Wayland backend is left out" >&2
  return $status
}

# Starts Xvfb on a free display for the tests that make windows, and points DISPLAY at it.
# -noreset keeps the server (and the pointer where it is) when its last client leaves.
start_virtual_display() {  # [WIDTHxHEIGHT [DEPTH]]
  start_xvfb -screen 0 "${1:-1024x768}x${2:-24}"
}

# The same with the screens given as Xvfb's own -screen arguments. BRIMBLET_DISPLAYS=FIRST-LAST
# keeps it to those display numbers (on a machine that others share); otherwise Xvfb takes
# the first free one.
start_xvfb() {  # SCREEN-ARGS...
  [ -n "${BRIMBLET_DISPLAYS:-}" ] || { xvfb_on "" "$@"; return; }
  local first last n
  IFS=- read -r first last <<<"$BRIMBLET_DISPLAYS"
  [[ "$first" =~ ^[0-9]+$ && "$last" =~ ^[0-9]+$ ]] && [ "$first" -le "$last" ] ||
    { echo "BRIMBLET_DISPLAYS takes a range of display numbers, FIRST-LAST, not '$BRIMBLET_DISPLAYS'" >&2; return 1; }
  for ((n = first; n <= last; n++)); do
    # (Two runs may reach for one number: one Xvfb gets its socket, the other ends at once.)
    ! display_in_use "$n" && xvfb_on ":$n" "$@" 2>/dev/null && return 0
  done
  echo "Xvfb did not start: no free display in $BRIMBLET_DISPLAYS" >&2
  return 1
}
# Xvfb on display :N (or, given "", on the first free one), once it is ready.
xvfb_on() {  # :N|"" SCREEN-ARGS...
  local fifo display
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/brimblet-display.XXXXXX")
  mkfifo "$fifo"
  Xvfb ${1:+"$1"} -displayfd 3 -noreset -nolisten tcp "${@:2}" 3>"$fifo" >/dev/null 2>&1 &
  virtual_display_pid=$!
  # (Read until Xvfb names its display, or ends: a display in use ends it at once.)
  if ! read -r -t 30 display <"$fifo"; then
    rm -f "$fifo"
    kill "$virtual_display_pid" 2>/dev/null
    wait "$virtual_display_pid" 2>/dev/null
    virtual_display_pid=
    echo "Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$display"
}

# Whether an X server has display N on this machine: its lock file or its socket, in the
# file system or (on Linux) the abstract one.
display_in_use() {  # N
  [ -e "/tmp/.X$1-lock" ] || [ -e "/tmp/.X11-unix/X$1" ] || grep -q "@/tmp/.X11-unix/X$1\$" /proc/net/unix 2>/dev/null
}
# A display number that no X server has, for a display that is not there: far above the
# numbers that Xvfb takes by itself, and above BRIMBLET_DISPLAYS.
absent_display_number() {
  local n=59000
  [ -z "${BRIMBLET_DISPLAYS:-}" ] || [ "${BRIMBLET_DISPLAYS#*-}" -lt "$n" ] || n=$((${BRIMBLET_DISPLAYS#*-} + 1))
  while display_in_use "$n"; do n=$((n + 1)); done
  echo "$n"
}

# A check that prints "ok: WHAT", or "WRONG: ..." and sets status to 1; the caller starts
# status at 0 and ends with it.
check() {  # WHAT WANTED GOT
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "WRONG: $1: wanted '$2', got '$3'"
    status=1
  fi
}

stop_virtual_display() {
  [ -n "${virtual_display_pid:-}" ] || return 0
  kill "$virtual_display_pid" 2>/dev/null
  wait "$virtual_display_pid" 2>/dev/null
  virtual_display_pid=
}

configure_and_build() {  # PRESET [CMAKE-OPTIONS...]
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >"$repo/build/$preset-configure.log" 2>&1 ||
    { cat "$repo/build/$preset-configure.log"; return 1; }
  cmake --build --preset "$preset" -j "$(nproc)"
}
