#!/usr/bin/env bash
# The Debian package installs as a user installs it: into a throwaway minimal Debian root
# (scripts/lib/debian_root.sh) with `apt-get install ./brimblet_<version>_<arch>.deb`,
# which fetches the libraries it depends on from the mirror. There `brimblet --version`
# runs and prints the project's version, `brimblet --settings` reads a settings file in
# the user's ~/.config, the manual page, the menu entry, the icons, the metainfo and the
# user unit are in place, and the daemon's link leads to the program. Builds the package with scripts/package unless given one, or
# --reuse: the one that scripts/package last left in build/ (scripts/test's packages' check).
# Needs root and debootstrap. Prints a line per check and exits non-zero when any fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$repo/scripts/lib/setup.sh"
source "$repo/scripts/lib/debian_root.sh"
case "${1:-}" in
"") deb=$("$repo/scripts/package" deb | head -n 1) ;;
--reuse) deb="$repo/build/$(awk '/\.deb$/ { print $2 }' "$repo/build/SHA256SUMS" 2>/dev/null)" ;;
*) deb=$1 ;;
esac
[ -f "$deb" ] || { echo "no package to install (scripts/package failed?)"; exit 1; }
# The version in the package's name, brimblet_<version>_<arch>.deb.
version=$(basename "$deb" | cut -d_ -f2)

root="$repo/build/install-root"
log="$repo/build/install-root.log"
on_exit 'remove_debian_root "$root"'
remove_debian_root "$root" || exit 1
make_debian_root "$root" || exit 1

status=0

cp "$deb" "$root/tmp/"
in_debian_root "$root" sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends ./tmp/$(basename "$deb")" >"$log" 2>&1 </dev/null
install_status=$?
[ $install_status -eq 0 ] || tail -20 "$log"
check "apt-get installs the package and what it depends on" 0 $install_status
check "brimblet --version runs there" "brimblet $version (X11, Wayland)" "$(in_debian_root "$root" brimblet --version 2>&1)"
mkdir -p "$root/root/.config/brimblet"
printf 'bee-count = 77\n# a comment\nclear = no\n' >"$root/root/.config/brimblet/brimblet.conf"
settings=$(in_debian_root "$root" brimblet --settings --speed 4 2>&1)
check "brimblet --settings there reads ~/.config/brimblet/brimblet.conf under the command line" \
    "speed = 4 # command line|bee-count = 77 # /root/.config/brimblet/brimblet.conf:1|clear = no # /root/.config/brimblet/brimblet.conf:3" \
    "$(tr -s ' ' <<<"$settings" | grep -E '^(speed|bee-count|clear) ' | paste -sd'|')"
for file in share/applications/brimblet.desktop share/icons/hicolor/48x48/apps/brimblet.png \
    share/metainfo/io.github.brimblet.brimblet.metainfo.xml lib/systemd/user/brimblet-idle.service; do
    [ -s "$root/usr/$file" ]
    check "/usr/$file is installed" 0 $?
done
check "the program is on PATH" /usr/bin/brimblet "$(in_debian_root "$root" sh -c 'command -v brimblet')"
[ -s "$root/usr/share/man/man6/brimblet.6.gz" ]
check "the manual page is installed" 0 $?
check "the daemon's link leads to the program" "$root/usr/bin/brimblet" \
    "$(cd "$root/usr/libexec/xscreensaver" && realpath brimblet)"
[ -s "$root/usr/share/xscreensaver/config/brimblet.xml" ]
check "the daemon's description is installed" 0 $?
exit $status
