#!/usr/bin/env bash
# How soon the saver entry that xsecurelock runs (libexec/brimblet/saver_brimblet, as
# `cmake --install` writes it) ends after SIGTERM, on a private Xvfb: the entry drawing into a
# window of another client named in XSCREENSAVER_WINDOW, as xsecurelock hands it one, and
# SIGTERM a second after its start; the time from the signal to its exit, at the defaults (30
# bees, 15 ms frames) and at the heaviest (10,000 bees at speed 0), in RUNS alternating rounds
# (default 7). A measurement, not a test: it prints a table and fails only when it cannot
# measure. Not run by scripts/test.
#
# Needs the host build and Xvfb (scripts/test installs them).
set -uo pipefail
source "$(dirname "$0")/lib.sh"

prefix="$bench_out/locker-prefix"
entry="$prefix/libexec/brimblet/saver_brimblet"
helper="$repo/build/host/brimblet-x11-helper"
[ -x "$helper" ] || die "missing $helper: build the host preset first"
rm -rf "$prefix"
cmake --install "$repo/build/host" --prefix "$prefix" >>"$E2E_LOG" 2>&1 || die "cmake --install failed (see $E2E_LOG)"

on_exit stop_virtual_display
: >"$E2E_LOG"
start_virtual_display 1024x768 || die "no X server"
window=$("$helper" create 1024x768) || die "the helper made no window"

spread() { sort -n | awk '{ v[NR] = $1 } END { printf "%s to %s", v[1], v[NR] }'; }

# One run of the entry with these settings: milliseconds from SIGTERM to its exit.
settings_file="$XDG_CONFIG_HOME/brimblet/brimblet.conf"
mkdir -p "${settings_file%/*}"
exit_milliseconds() {  # SETTINGS-FILE-TEXT
    printf '%s' "$1" >"$settings_file"
    XSCREENSAVER_WINDOW=$window "$entry" 2>>"$E2E_LOG" &
    local pid=$! sent
    sleep 1
    kill -0 "$pid" 2>/dev/null || die "the entry did not keep running (see $E2E_LOG)"
    sent=$EPOCHREALTIME
    kill -TERM "$pid"
    wait "$pid" || die "the entry ended with $? after SIGTERM (see $E2E_LOG)"
    awk -v a="$sent" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}

defaults=() heaviest=()
for _ in $(seq "$runs"); do
    defaults+=("$(exit_milliseconds '')")
    heaviest+=("$(exit_milliseconds $'bee-count = 10000\nspeed = 0\n')")
done

cat <<TABLE

brimblet $("$prefix/bin/brimblet" --version | cut -d' ' -f2): the saver entry's exit after SIGTERM, in ms, median of $runs rounds (lowest to highest)

| Settings | SIGTERM to exit |
|---|---|
| the defaults (30 bees, 15 ms) | $(printf '%s\n' "${defaults[@]}" | median) ($(printf '%s\n' "${defaults[@]}" | spread)) |
| 10,000 bees at speed 0 | $(printf '%s\n' "${heaviest[@]}" | median) ($(printf '%s\n' "${heaviest[@]}" | spread)) |
TABLE
