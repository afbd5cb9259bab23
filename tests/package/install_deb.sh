#!/usr/bin/env bash
# The Debian packages install as a user installs them: into a throwaway minimal Debian root
# (scripts/lib/debian_root.sh) with `apt-get install ./brimblet_<version>_<arch>.deb`,
# which fetches the libraries it depends on from the mirror, and brings no toolkit. There
# `brimblet --version` runs and prints the project's version, `brimblet --settings` reads a
# settings file in the user's ~/.config, the manual page, the icons and the user unit are in
# place, and the daemon's link leads to the program. Then the settings window's package,
# brimblet-settings_<version>_<arch>.deb, installs beside it with GTK 4: its program runs,
# and its menu entry and metainfo are in place; removed, it takes them away and leaves
# brimblet as it was. Builds the packages with scripts/package unless given them (the two
# .debs), or --reuse: those that scripts/package last left in build/ (scripts/test's
# packages' check).
# Needs root and debootstrap. Prints a line per check and exits non-zero when any fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$repo/scripts/lib/setup.sh"
source "$repo/scripts/lib/debian_root.sh"
case "${1:-}" in
"") debs=$("$repo/scripts/package" deb | head -n 2) ;;
--reuse) debs=$(awk '/\.deb$/ { print "'"$repo"'/build/" $2 }' "$repo/build/SHA256SUMS" 2>/dev/null) ;;
*) debs=$(printf '%s\n' "$@") ;;
esac
deb=$(grep '/brimblet_[^/]*\.deb$' <<<"$debs")
settings_deb=$(grep '/brimblet-settings_[^/]*\.deb$' <<<"$debs")
[ -f "$deb" ] && [ -f "$settings_deb" ] || { echo "no packages to install (scripts/package failed?)"; exit 1; }
# The version in the package's name, brimblet_<version>_<arch>.deb.
version=$(basename "$deb" | cut -d_ -f2)

root="$repo/build/install-root"
log="$repo/build/install-root.log"
on_exit 'remove_debian_root "$root"'
remove_debian_root "$root" || exit 1
make_debian_root "$root" || exit 1

status=0

cp "$deb" "$settings_deb" "$root/tmp/"
# apt-get install (or remove) in the root, its output in the log.
apt_in_root() {  # VERB PACKAGE
    in_debian_root "$root" sh -c "DEBIAN_FRONTEND=noninteractive apt-get $1 -y -qq --no-install-recommends $2" \
        >>"$log" 2>&1 </dev/null
    local status=$?
    [ $status -eq 0 ] || tail -20 "$log"
    return $status
}
in_debian_root "$root" apt-get update -qq >"$log" 2>&1 </dev/null
apt_in_root install "./tmp/$(basename "$deb")"
check "apt-get installs the package and what it depends on" 0 $?
in_debian_root "$root" dpkg-query -W -f='${Status}' libgtk-4-1 >/dev/null 2>&1
check "it brings no toolkit (libgtk-4-1 is not installed)" 1 $?
check "brimblet --version runs there" "brimblet $version (X11, Wayland)" "$(in_debian_root "$root" brimblet --version 2>&1)"
mkdir -p "$root/root/.config/brimblet"
printf 'bee-count = 77\n# a comment\nclear = no\n' >"$root/root/.config/brimblet/brimblet.conf"
settings=$(in_debian_root "$root" brimblet --settings --speed 4 2>&1)
check "brimblet --settings there reads ~/.config/brimblet/brimblet.conf under the command line" \
    "speed = 4 # command line|bee-count = 77 # /root/.config/brimblet/brimblet.conf:1|clear = no # /root/.config/brimblet/brimblet.conf:3" \
    "$(tr -s ' ' <<<"$settings" | grep -E '^(speed|bee-count|clear) ' | paste -sd'|')"
for file in share/icons/hicolor/48x48/apps/brimblet.png lib/systemd/user/brimblet-idle.service; do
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

# The settings window beside it, and gone again.
window_files="usr/bin/brimblet-settings usr/share/man/man6/brimblet-settings.6.gz
usr/share/applications/io.github.brimblet.brimblet.desktop usr/share/metainfo/io.github.brimblet.brimblet.metainfo.xml"
apt_in_root install "./tmp/$(basename "$settings_deb")"
check "apt-get installs the settings window and GTK 4" 0 $?
check "brimblet-settings --version runs there" "brimblet-settings $version" \
    "$(in_debian_root "$root" brimblet-settings --version 2>&1)"
for file in $window_files; do
    [ -s "$root/$file" ]
    check "/$file is installed" 0 $?
done
apt_in_root remove brimblet-settings
check "apt-get removes the settings window" 0 $?
for file in $window_files; do
    [ ! -e "$root/$file" ]
    check "/$file is gone with it" 0 $?
done
check "brimblet stays" "brimblet $version (X11, Wayland)" "$(in_debian_root "$root" brimblet --version 2>&1)"
exit $status
