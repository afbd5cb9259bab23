#!/usr/bin/env bash
# The Windows installer, Brimblet-<version>-setup.exe, under Wine in a fresh prefix of the
# kind given (win64: 64-bit Windows, which runs 32-bit programs too; win32: 32-bit
# Windows) on a private Xvfb, used as the README says, with the modules of the zip to
# compare against:
#  - a module in the target folder that is in use (a running program) fails the silent
#    install with nothing changed, and so does a /D= folder that cannot be used (161);
#    then setup.exe /S puts each module where it belongs, replacing an older one, with
#    the uninstaller, LICENSE and an INSTALL.txt of its own in its folder, the Uninstall
#    entry's values (the 64-bit view on 64-bit Windows) and Brimblet made the current saver;
#  - each installed module runs /s from its system folder and ends on a key with 0;
#  - installing again (an upgrade) while the saver runs closes it and keeps the settings;
#  - the entry's QuietUninstallString (Uninstall.exe /S _?=FOLDER) fails with 2 while a
#    module is in use; then it removes the modules and the key by the time it returns,
#    keeps control.ini's sections (another program's and ours) and clears SCRNSAVE.EXE,
#    named in capitals, and the folder goes with the uninstaller; a second uninstall (a
#    copy kept of the uninstaller) ends cleanly;
#  - setup.exe /S /KEEPSAVER /D=FOLDER installs there and leaves another saver's
#    SCRNSAVE.EXE alone, and so does the uninstaller, which also copes with modules
#    deleted by hand;
#  - the installer's pages: win64, the options page captured into
#    build/installer-win64/options-page.png (for scripts/docs), and cancelling there
#    changes nothing; win32, an install through them with "Use Brimblet as my screen
#    saver" unticked leaves SCRNSAVE.EXE unset, its Finish page shows the bee, and the
#    uninstaller through its pages (the first captured) removes it.
# Builds them with `scripts/package windows` unless given --reuse: those that scripts/package
# last left in build/ (scripts/test's packages' check). Prints a line per check and exits
# non-zero when any fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$repo/scripts/lib/wine.sh"
arch=${1:-}
case $arch in win64 | win32) ;; *) echo "usage: $0 win64|win32 [--reuse]"; exit 2 ;; esac
if [ "${2:-}" != --reuse ]; then "$repo/scripts/package" windows >/dev/null || { echo "scripts/package failed"; exit 1; }; fi
named() { sed -n "s/^[0-9a-f]*  \(.*$1\)\$/\1/p" "$repo/build/SHA256SUMS" 2>/dev/null; }
setup="$repo/build/$(named -setup.exe)" zip="$repo/build/$(named -windows.zip)"
[ -f "$setup" ] && [ -f "$zip" ] || { echo "no installer or zip in build/ (scripts/package failed?)"; exit 1; }

work="$repo/build/installer-$arch"
rm -rf "$work"
mkdir -p "$work"
# (Copied at once: the packages' other steps may build them anew meanwhile.)
cp "$setup" "$work/setup.exe" && unzip -q "$zip" -d "$work/zip" || exit 1
modules=$(echo "$work"/zip/*/)

export WINEARCH=$arch
setup_wine "$work/prefix" >/dev/null || exit 1
on_exit stop_own_wineserver
start_virtual_display 800x600 || exit 1
on_exit stop_virtual_display
status=0
xdotool mousemove 400 300  # where it stays: a saver ends when it moves

drive="$WINEPREFIX/drive_c"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brimblet'
desktop_key='HKCU\Control Panel\Desktop'
system_module='C:\windows\system32\Brimblet.scr'
# Each installed module as "Unix path|Windows path|the zip's module".
if [ "$arch" = win64 ]; then
    installed=("$drive/windows/system32/Brimblet.scr|$system_module|x64"
        "$drive/windows/syswow64/Brimblet.scr|C:\\windows\\syswow64\\Brimblet.scr|x86")
    folder='C:\Program Files (x86)\Brimblet' view=/reg:64  # (wine reg is the 32-bit reg.exe)
else
    installed=("$drive/windows/system32/Brimblet.scr|$system_module|x86")
    folder='C:\Program Files\Brimblet' view=
fi
unix_folder="$drive/${folder#C:\\}" && unix_folder=${unix_folder//\\//}
ini="$drive/windows/control.ini"

# The data of value NAME of KEY (nothing when it is not there).
reg_value() {  # KEY NAME
    wine reg query "$1" /v "$2" $view 2>/dev/null </dev/null | tr -d '\r' |
        sed -n "s/^    $2    REG_[A-Z_]*    //p"
}
has_key() { wine reg query "$1" $view >/dev/null 2>&1 </dev/null; }
set_saver() { wine reg add "$desktop_key" /v SCRNSAVE.EXE /t REG_SZ /d "$1" /f >/dev/null 2>&1 </dev/null; }
run_setup() { wine "$work/setup.exe" "$@" </dev/null >/dev/null 2>&1; }
# Runs a Windows command line as it is, as a Command Prompt or a deployment tool gives it
# (wine would put quotes around an argument with blanks in it, which /D= and _?= do not
# take), through a batch file; its exit code.
run_command_line() {  # COMMAND-LINE
    printf '@%s\r\n@exit /b %%errorlevel%%\r\n' "$1" >"$drive/command.bat"
    wine cmd /c 'C:\command.bat' </dev/null >/dev/null 2>&1
}
setup_path=Z:${work//\//\\}\\setup.exe
# The Uninstall entry's QuietUninstallString, run as it is; no waiting for anything else.
run_quiet_uninstall() { run_command_line "$(reg_value "$uninstall_key" QuietUninstallString)"; }

# A program started in the background, as `background_pid`, and its window up.
start_program() {  # WINDOWS-PATH TITLE-PATTERN [ARGS...]
    wine "$1" "${@:3}" </dev/null >/dev/null 2>&1 &
    background_pid=$!
    timeout 30 xdotool search --sync --name "$2" >/dev/null 2>&1
}
stop_program() {
    kill "$background_pid" 2>/dev/null
    wait "$background_pid" 2>/dev/null
}
# The background program's exit code once it ends by itself within SECONDS (else it is
# ended, and fails).
program_ends() {  # SECONDS
    wait_pid_gone "$background_pid" "$1" || kill "$background_pid" 2>/dev/null
    wait "$background_pid"
}

# The module at WINDOWS-PATH runs /s, full screen, and ends on a key with 0.
check_runs() {  # WINDOWS-PATH
    start_program "$1" '^Screen Saver$' /s
    check "$1 /s shows its full-screen window" 0 $?
    xdotool key space
    program_ends 30
    check "a key ends it with 0" 0 $?
}

# Every module is in place and the zip's own, or (with "gone") none is left.
check_modules() {  # [gone]
    local entry unix windows zipped
    for entry in "${installed[@]}"; do
        IFS='|' read -r unix windows zipped <<<"$entry"
        if [ "${1:-}" = gone ]; then
            [ ! -e "$unix" ]
            check "$windows is removed" 0 $?
        else
            cmp -s "$unix" "$modules/$zipped/Brimblet.scr"
            check "$windows is the zip's $zipped module" 0 $?
        fi
    done
}
# Nothing of the installer's is there: no modules, no folder, no Uninstall entry.
check_nothing_installed() {  # WHEN
    local unix windows zipped left=
    for entry in "${installed[@]}"; do
        IFS='|' read -r unix windows zipped <<<"$entry"
        ! cmp -s "$unix" "$modules/$zipped/Brimblet.scr" || left+=" $windows"
    done
    [ ! -e "$unix_folder" ] || left+=" $folder"
    ! has_key "$uninstall_key" || left+=" the Uninstall key"
    check "$1: nothing is installed" "" "$left"
}

# The install folder holds what it should.
check_folder() {
    check "$folder holds the uninstaller, LICENSE and INSTALL.txt" "INSTALL.txt LICENSE Uninstall.exe" \
        "$(ls "$unix_folder" 2>/dev/null | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
}
# The one spelling of who makes it, as the metainfo gives it.
publisher=$(sed -n 's:.*<developer_name>\(.*\)</developer_name>.*:\1:p' "$repo/packaging/linux/brimblet.metainfo.xml.in")

# --- The pages, cancelled (win64) ----------------------------------------------------

# The window's capture into FILE, once two captures 300 ms apart are the same and (given
# OTHER) not OTHER's picture: the page has changed and is drawn.
capture_settled() {  # WINDOW FILE [OTHER]
    local i
    for ((i = 0; i < 40; i++)); do
        import -window "$1" "$2.previous.png" 2>/dev/null && sleep 0.3 && import -window "$1" "$2" 2>/dev/null &&
            [ "$(compare -metric AE "$2" "$2.previous.png" null: 2>&1)" = 0 ] &&
            { [ -z "${3:-}" ] || [ "$(compare -metric AE "$2" "$3" null: 2>&1)" != 0 ]; } &&
            { rm -f "$2.previous.png"; return 0; }
        sleep 0.2
    done
    return 1
}

if [ "$arch" = win64 ]; then
    start_program "$work/setup.exe" '^Brimblet .* Setup'
    check "setup.exe opens its window" 0 $?
    window=$(xdotool search --name '^Brimblet .* Setup' | head -n 1)
    capture_settled "$window" "$work/licence-page.png"
    check "the licence page is drawn" 0 $?
    xdotool key Return  # I Agree
    capture_settled "$window" "$work/options-page.png" "$work/licence-page.png"
    check "I Agree leads to the options page (build/installer-win64/options-page.png)" 0 $?
    xdotool key Escape  # Cancel: the question whether to quit comes up, a second window
    timeout 30 bash -c "until [ \$(xdotool search --name '^Brimblet .* Setup' | wc -l) -ge 2 ]; do sleep 0.2; done"
    check "Cancel asks whether to quit" 0 $?
    xdotool key Return  # Yes
    program_ends 30
    check "Yes ends the installer, cancelled (1)" 1 $?
    check_nothing_installed "after the cancel"
fi

# --- An install through the pages, "Use Brimblet as my screen saver" unticked (win32) ---

if [ "$arch" = win32 ]; then
    start_program "$work/setup.exe" '^Brimblet .* Setup'
    window=$(xdotool search --name '^Brimblet .* Setup' | head -n 1)
    capture_settled "$window" "$work/licence-page.png" && xdotool key Return &&
        capture_settled "$window" "$work/options-page.png" "$work/licence-page.png" &&
        xdotool key space && capture_settled "$window" "$work/options-unticked.png" "$work/options-page.png"
    check "the first option has the keyboard: Space unticks it" 0 $?
    xdotool key Return  # Install
    wait_until 60 has_key "$uninstall_key" && capture_settled "$window" "$work/done-page.png" "$work/options-unticked.png"
    check "Install installs, and its page says so" 0 $?
    xdotool key Return && capture_settled "$window" "$work/finish-page.png" "$work/done-page.png"
    check "Next leads to the Finish page" 0 $?
    # The bee, four times the icon's size: its yellow, beside the few pixels of the icon in
    # the title bar.
    yellow=$(convert "$work/finish-page.png" -format %c histogram:info:- | sed -n 's/^ *\([0-9]*\):.*#FFFF00.*/\1/p')
    [ "${yellow:-0}" -gt 800 ]
    check "the Finish page shows the bee (${yellow:-0} yellow pixels)" 0 $?
    xdotool key Return
    program_ends 30
    check "Finish: the installer ends with 0" 0 $?
    check_modules
    check "unticked, the option leaves SCRNSAVE.EXE unset" "" "$(reg_value "$desktop_key" SCRNSAVE.EXE)"

    # The uninstaller through its pages, as Settings > Apps starts it: it runs on from a
    # copy of itself, whose window comes up.
    wine "$folder\\Uninstall.exe" </dev/null >/dev/null 2>&1
    window=$(timeout 30 xdotool search --sync --name '^Brimblet Uninstall' | head -n 1)
    capture_settled "$window" "$work/uninstall-page.png"
    check "the uninstaller's first page is drawn (build/installer-win32/uninstall-page.png)" 0 $?
    xdotool key Return  # Uninstall
    # The Uninstall entry goes last; then Close ends it.
    wait_until 60 eval '! has_key "$uninstall_key"' &&
        capture_settled "$window" "$work/uninstalled-page.png" "$work/uninstall-page.png" && xdotool key Return &&
        timeout 30 bash -c "while xdotool search --name '^Brimblet Uninstall'; do sleep 0.2; done" >/dev/null
    check "Uninstall uninstalls, and Close ends it" 0 $?
    check_nothing_installed "after uninstalling that"
fi

# --- A module in use ---------------------------------------------------------------------

# An older Brimblet.scr in each place, the last one running (a program stands in for it:
# its window is no screen saver's, so the installer cannot ask it to close).
for entry in "${installed[@]}"; do echo "an older module" >"${entry%%|*}"; done
IFS='|' read -r in_use_unix in_use zipped <<<"${installed[-1]}"
cp "$drive/windows/system32/notepad.exe" "$in_use_unix"
start_program "$in_use" Notepad
check "a program runs from $in_use" 0 $?
run_setup /S
check "with $in_use in use, setup.exe /S fails (Cancel of Retry and Cancel)" 2 $?
check_nothing_installed "after the failed install"
[ "$arch" = win32 ] || check "the other older module is left as it was" "an older module" "$(cat "${installed[0]%%|*}")"
check "SCRNSAVE.EXE is not set" "" "$(reg_value "$desktop_key" SCRNSAVE.EXE)"
stop_program

# --- Folders that cannot be used ---------------------------------------------------------

# Each given with /D= as a Command Prompt passes it: Setup ends with 161 before it writes
# anything (NSIS itself would install into the default folder instead, with 0).
drive_listing() { ls -A "$drive" | grep -vx command.bat; }
drive_before=$(drive_listing)
for given in 'Q:\Brimblet' 'C:\windows\system32\notepad.exe\Brimblet' 'C:\con\Brimblet' 'Brimblet' 'Programs\Brimblet'; do
    run_command_line "\"$setup_path\" /S /D=$given"
    check "setup.exe /S /D=$given, a folder that cannot be used, fails with 161" 161 $?
done
check_nothing_installed "after those"
check "and nothing new on C:" "$drive_before" "$(drive_listing)"

# --- Install ---------------------------------------------------------------------------

printf '[Another Program]\r\nkeep=1\r\n[Screen Saver.Brimblet]\r\nBeeCount=17\r\n' >"$ini"
cp "$ini" "$work/control.ini.before"
run_setup /S
check "setup.exe /S installs" 0 $?
check_modules
check_folder
cmp -s "$unix_folder/LICENSE" "$modules/LICENSE"
check "LICENSE is the zip's" 0 $?
tr -d '\r' <"$unix_folder/INSTALL.txt" | grep -q 'Settings > Apps' &&
    tr -d '\r' <"$unix_folder/INSTALL.txt" | grep -qF 'Uninstall.exe" /S _?=' &&
    ! grep -qF 'x64\Brimblet.scr' "$unix_folder/INSTALL.txt"
check "INSTALL.txt is the installed copy's own: uninstalling under Settings > Apps or with /S _?=, no modules to copy" 0 $?
version=$(basename "$setup" | sed 's/^Brimblet-\(.*\)-setup\.exe$/\1/')
while IFS='|' read -r name wanted; do
    check "Uninstall entry $name" "$wanted" "$(reg_value "$uninstall_key" "$name")"
done <<TABLE
DisplayName|Brimblet
DisplayVersion|$version
Publisher|$publisher
DisplayIcon|$system_module,0
InstallLocation|$folder
UninstallString|"$folder\\Uninstall.exe"
QuietUninstallString|"$folder\\Uninstall.exe" /S _?=$folder
NoModify|0x1
NoRepair|0x1
TABLE
bytes=$(stat -c %s "$unix_folder"/* "${installed[@]%%|*}" | awk '{ total += $1 } END { print total }')
check "Uninstall entry EstimatedSize, in KB, is what was installed here" $(((bytes + 1023) / 1024)) \
    $(($(reg_value "$uninstall_key" EstimatedSize)))
check "SCRNSAVE.EXE names the installed module" "$system_module" "$(reg_value "$desktop_key" SCRNSAVE.EXE)"
check "ScreenSaveActive is 1" 1 "$(reg_value "$desktop_key" ScreenSaveActive)"

for entry in "${installed[@]}"; do
    IFS='|' read -r unix windows zipped <<<"$entry"
    check_runs "$windows"
done

# --- Upgrade, with the saver running -----------------------------------------------------

start_program "$system_module" '^Screen Saver$' /s
check "the saver runs for the upgrade" 0 $?
run_setup /S
check "setup.exe /S installs again while it runs" 0 $?
program_ends 10
check "the running saver was asked to close, and ended with 0" 0 $?
check_modules
cmp -s "$ini" "$work/control.ini.before"
check "control.ini is as it was (the settings are kept)" 0 $?

# --- Uninstall -----------------------------------------------------------------------------

# A module in use (its configuration dialog open, which no uninstaller asks to close): the
# entry's silent uninstall ends with 2 once it has given up, and has changed nothing.
IFS='|' read -r _ in_use _ <<<"${installed[-1]}"
start_program "$in_use" '^Brimblet Configuration$' /c
check "$in_use shows its configuration dialog" 0 $?
run_quiet_uninstall
check "with $in_use in use, the entry's QuietUninstallString fails with 2" 2 $?
check_modules
[ -e "$unix_folder/Uninstall.exe" ] && has_key "$uninstall_key"
check "and the folder and the entry are left" 0 $?
stop_program

cp "$unix_folder/Uninstall.exe" "$drive/kept-uninstall.exe"
set_saver "${system_module^^}"  # as the system may write it
run_quiet_uninstall
check "the entry's QuietUninstallString uninstalls, with 0" 0 $?
# All done by the time it returns.
check_modules gone
has_key "$uninstall_key"
check "the Uninstall key is removed" 1 $?
check "SCRNSAVE.EXE is cleared (it named the module, in capitals)" "" "$(reg_value "$desktop_key" SCRNSAVE.EXE)"
cmp -s "$ini" "$work/control.ini.before"
check "control.ini keeps both sections, another program's and Brimblet's" 0 $?
# Its own file and the folder as soon as it has ended.
wait_until 30 test ! -e "$unix_folder"
check "$folder is removed, with the uninstaller" 0 $?
run_command_line "C:\\kept-uninstall.exe /S _?=$folder"
check "uninstalling again ends cleanly" 0 $?
[ ! -e "$unix_folder" ] && cmp -s "$ini" "$work/control.ini.before"
check "and changes nothing" 0 $?

# --- Another saver kept ------------------------------------------------------------------

# This time into a folder of the user's, given with /D= as a Command Prompt passes it.
other='C:\windows\system32\other.scr'
set_saver "$other"
folder='C:\Other Place\Brimblet' unix_folder="$drive/Other Place/Brimblet"
run_command_line "\"$setup_path\" /S /KEEPSAVER /D=$folder"
check "setup.exe /S /KEEPSAVER /D=$folder installs" 0 $?
check_modules
check_folder
check "Uninstall entry InstallLocation" "$folder" "$(reg_value "$uninstall_key" InstallLocation)"
check "it leaves SCRNSAVE.EXE alone" "$other" "$(reg_value "$desktop_key" SCRNSAVE.EXE)"
rm -f "${installed[@]%%|*}"  # deleted by hand
run_quiet_uninstall
check "with the modules deleted by hand, the entry's QuietUninstallString still uninstalls" 0 $?
check "it leaves SCRNSAVE.EXE alone too, since it names another saver" "$other" "$(reg_value "$desktop_key" SCRNSAVE.EXE)"
wait_until 30 test ! -e "$unix_folder"
check_nothing_installed "after the uninstall"
exit $status
