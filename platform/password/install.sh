#!/usr/bin/env bash
# Installs the password stand-in PASSWORD.CPL into a Wine prefix's system directory, where
# 32-bit programs find it (drive_c/windows/system32 in a 32-bit prefix; in a 64-bit one
# drive_c/windows/syswow64, which they see as system32), and switches password protection
# of the screen saver on or off (REG_DWORD "ScreenSaveUsePassword" under
# HKCU\Control Panel\Desktop).
#
# usage: install.sh [--off] [--password-stdin | --clear-password] [--build DIR] PREFIX
#   --off              ScreenSaveUsePassword = 0 (the stand-in is still installed)
#   --password-stdin   sets the password from one line of standard input (UTF-8); from a
#                      terminal it is asked for twice without echo
#   --clear-password   removes the password (the verifier then answers yes at once)
#   --build DIR        the win32 build tree with PASSWORD.CPL and brimblet-password.exe
#                      (default: build/win32 of this repository)
# The prefix must exist (wineboot -i). Without a password option the stored password, if
# any, is kept. The password is never put on a command line, printed or logged.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/wine.sh"
build="$here/../../build/win32"
use_password=1
password_action=
prefix=

while [ $# -gt 0 ]; do
    case $1 in
        --off) use_password=0 ;;
        --password-stdin) password_action=set ;;
        --clear-password) password_action=clear ;;
        --build) build=${2:?--build needs a directory}; shift ;;
        -h|--help) sed -n '2,/^set -eu/p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "install.sh: unknown option $1" >&2; exit 2 ;;
        *) [ -z "$prefix" ] || { echo "install.sh: one prefix only" >&2; exit 2; }; prefix=$1 ;;
    esac
    shift
done
[ -n "$prefix" ] || { echo "usage: install.sh [--off] [--password-stdin | --clear-password] [--build DIR] PREFIX" >&2; exit 2; }
[ -f "$prefix/system.reg" ] || { echo "install.sh: $prefix is no Wine prefix (make it with: WINEPREFIX=$prefix wineboot -i)" >&2; exit 1; }
for file in PASSWORD.CPL brimblet-password.exe; do
    [ -f "$build/$file" ] || { echo "install.sh: missing $build/$file (build the win32 preset)" >&2; exit 1; }
done

export WINEPREFIX=$(cd "$prefix" && pwd)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
note_wineserver
on_exit stop_own_wineserver

windows="$WINEPREFIX/drive_c/windows"
if [ -d "$windows/syswow64" ]; then system_dir="$windows/syswow64"; else system_dir="$windows/system32"; fi
cp "$build/PASSWORD.CPL" "$system_dir/PASSWORD.CPL"
echo "installed $system_dir/PASSWORD.CPL"

wine reg add 'HKCU\Control Panel\Desktop' /v ScreenSaveUsePassword /t REG_DWORD /d "$use_password" /f >/dev/null
echo "ScreenSaveUsePassword = $use_password"

case $password_action in
    set)
        if [ -t 0 ]; then
            IFS= read -r -s -p "New screen saver password: " first; echo
            IFS= read -r -s -p "Again: " second; echo
            if [ "$first" != "$second" ]; then
                unset first second
                echo "install.sh: the two passwords differ; nothing set" >&2
                exit 1
            fi
            printf '%s' "$first" | wine "$build/brimblet-password.exe" set
            unset first second
        else
            wine "$build/brimblet-password.exe" set
        fi
        echo "password set"
        ;;
    clear)
        wine "$build/brimblet-password.exe" clear
        echo "password removed"
        ;;
esac
