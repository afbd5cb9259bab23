#!/usr/bin/env bash
# The release packages as a user gets them: builds them with scripts/package and checks
#  - the zip: everything in the folder Brimblet-<version>/, exactly the two modules,
#    LICENSE and INSTALL.txt, the two texts with CRLF line ends, INSTALL.txt saying where
#    each module goes, how to open the settings, that the system folder needs an
#    administrator, and how to uninstall; each module a GUI program for its processor with
#    the project's version (version.txt) and the product name, with ASLR, DEP and
#    relocations, static (importing only
#    from the system's KERNEL32, USER32, GDI32, ADVAPI32 and msvcrt), exporting the two
#    procedures by plain name, stamped with the time of the last commit;
#  - the installer: its name, a 32-bit GUI program with the project's version whose
#    manifest asks for an administrator (its behaviour is tests/package/installer.sh's,
#    under Wine);
#  - the .debs, brimblet and brimblet-settings: what each installs where, their dependencies
#    on the libraries' packages (brimblet's on no toolkit, the window's on GTK 4 and on
#    brimblet of the same version), no maintainer scripts (dpkg's triggers of the icon cache
#    and the menus take the new files), their descriptions, the desktop's files and their
#    validators (desktop-file-validate, appstreamcli validate --no-net, systemd-analyze
#    verify), the metainfo's screenshots, the icons' sizes, and lintian with --pedantic -I
#    (nothing to report);
#  - the web zip: everything in the folder Brimblet-<version>-web/, exactly the page, its
#    script (with the module inside) and LICENSE; the page and its script at most 100 KB;
#  - SHA256SUMS: it verifies all five.
# Prints a line per check and exits non-zero when any fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$repo/scripts/lib/setup.sh"
stamp=$(git -C "$repo" log -1 --format=%ct)
packages=$(unset SOURCE_DATE_EPOCH; "$repo/scripts/package") || { echo "scripts/package failed"; exit 1; }
version=$(cat "$repo/build/release/win32/version.txt")
zip=$(sed -n 1p <<<"$packages") setup=$(sed -n 2p <<<"$packages") deb=$(sed -n 3p <<<"$packages")
settings_deb=$(sed -n 4p <<<"$packages") web=$(sed -n 5p <<<"$packages")
sums=$(sed -n 6p <<<"$packages")

status=0
files_in() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'); }

# --- The Windows zip ---
check "the zip is named after the project version" "$repo/build/Brimblet-$version-windows.zip" "$zip"
unpacked=$(mktemp -d)
on_exit 'rm -rf "$unpacked"'
unzip -q "$zip" -d "$unpacked/zip" || { echo "WRONG: the zip does not unpack"; exit 1; }
top="Brimblet-$version"
check "the zip holds one folder, $top, with the two modules, LICENSE and INSTALL.txt" \
    "$top/INSTALL.txt $top/LICENSE $top/x64/Brimblet.scr $top/x86/Brimblet.scr" "$(files_in "$unpacked/zip")"
top="$unpacked/zip/$top"
check "LICENSE is the project's" "$(cat "$repo/LICENSE")" "$(tr -d '\r' <"$top/LICENSE")"
for text in LICENSE INSTALL.txt; do
    check "every line of $text ends in CRLF" "$(wc -l <"$top/$text")" "$(grep -c $'\r$' "$top/$text")"
done
says() {  # WHAT PATTERN
    grep -qF -- "$2" "$top/INSTALL.txt"
    check "INSTALL.txt says $1" 0 $?
}
says "where the 64-bit module goes" 'x64\Brimblet.scr into C:\Windows\System32'
says "where the 32-bit module goes on 64-bit Windows" 'x86\Brimblet.scr into C:\Windows\SysWOW64'
says "how to install it for oneself" 'Right-click Brimblet.scr and choose Install'
says "that the system folder needs an administrator" 'Copying there needs an administrator'
says "how to open the settings" 'Lock screen > Screen saver'
says "how to uninstall" 'Uninstalling'

expected() {  # MACHINE
    printf 'machine=%s subsystem=2 aslr=1 dep=1 relocations=1 version=%s.0 product=Brimblet ' "$1" "$version"
    printf 'imports=ADVAPI32.dll,GDI32.dll,KERNEL32.dll,msvcrt.dll,USER32.dll '
    printf 'exports=ScreenSaverConfigureDialog,ScreenSaverProc'
}
# (Its size is the header check's.)
summary() { python3 "$here/../lib/pe_summary.py" "$1" | sed 's/ bytes=[0-9]*//'; }
# The TimeDateStamp of a module's file header, four bytes after the PE signature.
pe_stamp() {
    local pe
    pe=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
    od -An -tu4 -j $((pe + 8)) -N 4 "$1" | tr -d ' '
}
for dir in x86:i386 x64:x86-64; do
    module="$top/${dir%%:*}/Brimblet.scr"
    check "${dir%%:*}/Brimblet.scr" "$(expected "${dir#*:}")" "$(summary "$module")"
    check "${dir%%:*}/Brimblet.scr is stamped with the last commit's time" "$stamp" "$(pe_stamp "$module")"
done
# Zip times are local times in steps of two seconds, rounded up: the packages store UTC.
check "the zip's entries carry the last commit's time" "$(TZ=UTC date -d "@$(((stamp + 1) / 2 * 2))" +%Y%m%d.%H%M%S)" \
    "$(TZ=UTC unzip -Z -T "$zip" | awk '/^-/ { print $7 }' | sort -u | tr '\n' ' ' | sed 's/ $//')"

# --- The installer ---
check "the installer is named after the project version" "$repo/build/Brimblet-$version-setup.exe" "$setup"
check "it is a 32-bit GUI program of version $version" "machine=i386 subsystem=2 version=$version.0 product=Brimblet" \
    "$(python3 "$here/../lib/pe_summary.py" "$setup" | tr ' ' '\n' | grep -E '^(machine|subsystem|version|product)=' | paste -sd ' ')"
check "its manifest asks the system for an administrator" '<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>' \
    "$(grep -a -o '<requestedExecutionLevel[^>]*>' "$setup")"

# --- The Debian package ---
arch=$(dpkg --print-architecture)
check "the .deb is named after the project version" "$repo/build/brimblet_${version}_$arch.deb" "$deb"
dpkg-deb -x "$deb" "$unpacked/deb" || { echo "WRONG: the .deb does not unpack"; exit 1; }
appstream_id=io.github.brimblet.brimblet
icon_sizes="16 24 32 48 64 128 256"
icons=$(for size in $icon_sizes; do printf 'usr/share/icons/hicolor/%sx%s/apps/brimblet.png\n' "$size" "$size"; done |
    LC_ALL=C sort | tr '\n' ' ')
check "the .deb installs the program, the daemon's link and description, xsecurelock's saver entry, the manual page, copyright and changelog, icons and user unit" \
    "usr/bin/brimblet usr/lib/systemd/user/brimblet-idle.service usr/libexec/brimblet/saver_brimblet usr/libexec/xscreensaver/brimblet usr/share/doc/brimblet/changelog.gz usr/share/doc/brimblet/copyright ${icons}usr/share/man/man6/brimblet.6.gz usr/share/xscreensaver/config/brimblet.xml" \
    "$(files_in "$unpacked/deb")"
check "the settings window's .deb is named after the project version" \
    "$repo/build/brimblet-settings_${version}_$arch.deb" "$settings_deb"
dpkg-deb -x "$settings_deb" "$unpacked/deb" || { echo "WRONG: the settings window's .deb does not unpack"; exit 1; }
check "it installs the window, its manual page, copyright and changelog, the menu entry and the metainfo" \
    "usr/bin/brimblet-settings usr/share/applications/$appstream_id.desktop usr/share/doc/brimblet-settings/changelog.gz usr/share/doc/brimblet-settings/copyright usr/share/man/man6/brimblet-settings.6.gz usr/share/metainfo/$appstream_id.metainfo.xml" \
    "$(cd "$unpacked/deb" && find usr -type f | grep -E 'brimblet-settings|applications|metainfo' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
for package in "$deb" "$settings_deb"; do
    rm -rf "$unpacked/control"
    dpkg-deb -e "$package" "$unpacked/control"
    check "no maintainer scripts in $(basename "$package")" "control md5sums" "$(ls "$unpacked/control" | tr '\n' ' ' | sed 's/ $//')"
done
description=$(dpkg-deb -f "$deb" Description)
for said in "On X11" "On Wayland" "--idle" "brimblet-idle.service" "brimblet.conf"; do
    [[ $description == *"$said"* ]]
    check "its description says $said" 0 $?
done
check "the daemon's copy is a link to the program" ../../bin/brimblet "$(readlink "$unpacked/deb/usr/libexec/xscreensaver/brimblet")"
saver_entry="$unpacked/deb/usr/libexec/brimblet/saver_brimblet"
check "xsecurelock's saver entry is a script that runs /usr/bin/brimblet --root" \
    "-rwxr-xr-x #!/bin/sh exec \"/usr/bin/brimblet\" --root" \
    "$(stat -c %A "$saver_entry") $(head -n 1 "$saver_entry") $(tail -n 1 "$saver_entry")"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libx11-6 libwayland-client0; do
    [[ ", $depends" == *", $library"* ]]
    check "it depends on $library" 0 $?
done
# The C++ runtime is linked in, libsystemd is loaded only for GNOME's idle monitor, and no
# toolkit comes with it.
for library in libstdc++6 libsystemd0 libgtk-4-1 libglib2.0-0; do
    [[ ", $depends" != *", $library"* ]]
    check "it does not depend on $library" 0 $?
done
[[ ", $(dpkg-deb -f "$deb" Recommends)" == *", libsystemd0"* ]]
check "it recommends libsystemd0" 0 $?
check "its version is the project's" "$version" "$(dpkg-deb -f "$deb" Version)"
settings_depends=$(dpkg-deb -f "$settings_deb" Depends)
for needed in "brimblet (= $version)" "libgtk-4-1" "libc6"; do
    [[ ", $settings_depends" == *", $needed"* ]]
    check "the settings window depends on $needed" 0 $?
done
check "the settings window's version is the project's" "$version" "$(dpkg-deb -f "$settings_deb" Version)"
for said in "Brimblet" "brimblet-idle.service" "brimblet.conf" "GTK 4"; do
    [[ $(dpkg-deb -f "$settings_deb" Description) == *"$said"* ]]
    check "its description says $said" 0 $?
done
for package in "$deb" "$settings_deb"; do
    check "the maintainer of $(basename "$package") is the project, not the last commit's author" \
        "The Brimblet authors <brimblet@brimblet.invalid>" "$(dpkg-deb -f "$package" Maintainer)"
done
for page in brimblet brimblet-settings; do
    zcat "$unpacked/deb/usr/share/man/man6/$page.6.gz" | LC_ALL=C.UTF-8 groff -man -ww -Tutf8 >/dev/null 2>"$unpacked/groff.log"
    check "the manual page $page(6) renders without warnings" "" "$(cat "$unpacked/groff.log")"
done

# The desktop's files, as their validators and a desktop read them.
share="$unpacked/deb/usr/share"
desktop="$share/applications/$appstream_id.desktop"
check "desktop-file-validate reports nothing" "" "$(desktop-file-validate "$desktop" 2>&1)"
# The settings window, and the saver in a window as its action "Show in a window".
for entry in Name=Brimblet Exec=brimblet-settings Icon=brimblet StartupWMClass=brimblet "Actions=window;"; do
    check "the menu entry has $entry" 1 "$(grep -cxF "$entry" "$desktop")"
done
check "its action Show in a window runs brimblet --window" "Name=Show in a window|Exec=brimblet --window" \
    "$(sed -n '/^\[Desktop Action window\]$/,/^\[/{/^\(Name\|Exec\)=/p}' "$desktop" | paste -sd'|')"
metainfo="$share/metainfo/$appstream_id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$unpacked/appstream.log" 2>&1
check "appstreamcli validate --no-net passes" 0 $?
check "appstreamcli reports no errors or warnings" "" "$(grep -E '^[EW]:' "$unpacked/appstream.log")"
for said in "<id>$appstream_id</id>" "<launchable type=\"desktop-id\">$appstream_id.desktop</launchable>" \
    '<binary>brimblet</binary>' '<binary>brimblet-settings</binary>' \
    "<release version=\"$version\" date=\"$(date -u -d "@$stamp" +%F)\"/>"; do
    check "the metainfo has $said" 1 "$(grep -cF -- "$said" "$metainfo")"
done
# Its screenshots are the README's pictures of the window and of the full screen.
check "its screenshots are docs/settings-window.png and docs/full-screen.png" "settings-window.png full-screen.png" \
    "$(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo" | tr '\n' ' ' | sed 's/ $//')"
for picture in settings-window full-screen; do
    identify "$repo/docs/$picture.png" >/dev/null 2>&1
    check "docs/$picture.png is a picture" 0 $?
done
# (ImageMagick reads each one whole: a fault of the compression shows as its error.)
for size in $icon_sizes; do
    check "the ${size}x$size icon is a ${size}x$size PNG" "PNG ${size}x$size" \
        "$(identify -format '%m %wx%h' "$share/icons/hicolor/${size}x$size/apps/brimblet.png" 2>&1)"
done
icon_bytes=$(stat -c %s "$share/icons/hicolor/256x256/apps/brimblet.png")
check "the icons are compressed: the 256x256 one takes $icon_bytes bytes, at most 16 KiB" yes \
    "$([ "$icon_bytes" -le 16384 ] && echo yes)"
unit="$unpacked/deb/usr/lib/systemd/user/brimblet-idle.service"
check "the user unit starts brimblet --idle" "ExecStart=/usr/bin/brimblet --idle" "$(grep '^ExecStart=' "$unit")"
check "the user unit reloads it with SIGHUP" 'ExecReload=/bin/kill -HUP $MAINPID' "$(grep '^ExecReload=' "$unit")"
for line in PartOf=graphical-session.target After=graphical-session.target WantedBy=graphical-session.target; do
    check "the user unit has $line" 1 "$(grep -cxF "$line" "$unit")"
done
# systemd-analyze looks for the program and the manual page on this machine: a copy of the
# unit names the unpacked program, MANPATH the unpacked pages.
mkdir -p "$unpacked/units" "$unpacked/runtime"
chmod 700 "$unpacked/runtime"
sed "s|^ExecStart=/usr/bin/|ExecStart=$unpacked/deb/usr/bin/|" "$unit" >"$unpacked/units/brimblet-idle.service"
check "systemd-analyze verify reports nothing" "" \
    "$(XDG_RUNTIME_DIR="$unpacked/runtime" MANPATH="$share/man" \
        systemd-analyze verify --user "$unpacked/units/brimblet-idle.service" 2>&1)"

# lintian leaves temporary folders behind: in ours, which goes at the end.
mkdir -p "$unpacked/lintian-tmp"
TMPDIR="$unpacked/lintian-tmp" lintian --pedantic -I --fail-on error,warning,info,pedantic --tag-display-limit 0 "$deb" "$settings_deb" \
    >"$unpacked/lintian.log" 2>&1
lintian_status=$?
check "lintian --pedantic -I reports nothing" "" "$(grep -E '^[EWIPX]: ' "$unpacked/lintian.log")"
check "lintian passes" 0 "$lintian_status"

# --- The web zip ---
check "the web zip is named after the project version" "$repo/build/Brimblet-$version-web.zip" "$web"
top="Brimblet-$version-web"
unzip -q "$web" -d "$unpacked/web" || { echo "WRONG: the web zip does not unpack"; exit 1; }
check "the web zip holds one folder, $top, with the page, its script and LICENSE" \
    "$top/LICENSE $top/brimblet.html $top/brimblet.js" "$(files_in "$unpacked/web")"
size=$(cat "$unpacked/web/$top/brimblet.html" "$unpacked/web/$top/brimblet.js" | wc -c)
check "the page and its script, the module inside it, come to at most 100 KB ($size bytes)" yes \
    "$([ "$size" -le 102400 ] && echo yes)"
check "the page names no other site" "" "$(cat "$unpacked/web/$top"/brimblet.* | grep -aoE 'https?://[^"]*' | head -3)"
check "the page loads only what is beside it" "brimblet.js" \
    "$(grep -o 'src *= *"[^"]*"' "$unpacked/web/$top/brimblet.html" | sed 's/.*"\(.*\)"/\1/' | tr '\n' ' ' | sed 's/ $//')"

# --- The checksums ---
(cd "$(dirname "$sums")" && sha256sum --quiet -c "$(basename "$sums")")
check "SHA256SUMS verifies the zips, the installer and the .debs" 0 $?
check "SHA256SUMS names all five" \
    "$(basename "$zip") $(basename "$setup") $(basename "$deb") $(basename "$settings_deb") $(basename "$web")" \
    "$(awk '{ print $2 }' "$sums" | tr '\n' ' ' | sed 's/ $//')"
exit $status
