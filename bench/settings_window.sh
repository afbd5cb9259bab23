#!/usr/bin/env bash
# The settings window, build/host/brimblet-settings, on a private 1280x800 Xvfb with a
# session bus and the accessibility bus of its own: how long it takes from its start until
# its window is mapped (polled every 5 ms), and its CPU share while it shows its preview at
# the defaults, over CPU_SECONDS (default 10), with GTK's own choice of renderer (OpenGL,
# here Mesa's software rasteriser) and with GSK_RENDERER=cairo, in ROUNDS alternating rounds
# (default 7) of a fresh window each; medians with the lowest and highest. What it costs
# hidden is the end-to-end scenario's (tests/e2e/settings_window.sh, on sway). A
# measurement, not a test: it prints a table and fails only when it cannot measure. Not
# run by scripts/test.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$repo/tests/e2e/wayland_lib.sh"

rounds=${ROUNDS:-7}
cpu_seconds=${CPU_SECONDS:-10}
window_program="$repo/build/host/brimblet-settings"
[ -x "$window_program" ] || die "missing $window_program: build the host preset with GTK 4 first"

window_pid=
stop_window() {
    [ -n "$window_pid" ] || return 0
    kill "$window_pid" 2>/dev/null
    wait "$window_pid" 2>/dev/null
    window_pid=
}
on_exit 'stop_window; stop_compositor; stop_virtual_display'
: >"$E2E_LOG"

unset WAYLAND_DISPLAY
compositor_dir=$(mktemp -d "${TMPDIR:-/tmp}/brimblet-bench.XXXXXX") || die "no runtime folder"
export XDG_RUNTIME_DIR=$compositor_dir GDK_BACKEND=x11
start_virtual_display 1280x800 || die "no X server"
start_session_bus || die "no session bus"
/usr/libexec/at-spi-bus-launcher --launch-immediately >>"$E2E_LOG" 2>&1 &
compositor_helpers+=($!)

spread() { sort -n | awk '{ v[NR] = $1 } END { printf "%s-%s", v[1], v[NR] }'; }
declare -A opened shares
for round in $(seq "$rounds"); do
    for renderer in default cairo; do
        start=$(date +%s%N)
        if [ "$renderer" = cairo ]; then
            GSK_RENDERER=cairo "$window_program" >>"$E2E_LOG" 2>&1 &
        else
            "$window_program" >>"$E2E_LOG" 2>&1 &
        fi
        window_pid=$!
        until xdotool search --onlyvisible --classname brimblet-settings >/dev/null 2>&1; do
            kill -0 "$window_pid" 2>/dev/null || die "the window did not come up (see $E2E_LOG)"
            sleep 0.005
        done
        opened[$renderer]+="$((($(date +%s%N) - start) / 1000000)) "
        sleep 1  # past its start
        cpu_shares "$cpu_seconds" "window=$window_pid"
        shares[$renderer]+="${cpu_share[window]%\%} "
        stop_window
    done
done

echo "brimblet-settings on Xvfb 1280x800 at the defaults, median of $rounds rounds (lowest-highest)"
echo
echo "| Renderer | started to mapped | CPU share shown |"
echo "|---|---|---|"
for renderer in default cairo; do
    printf '| %s | %s ms (%s) | %s %% (%s) |\n' "$renderer" \
        "$(tr ' ' '\n' <<<"${opened[$renderer]}" | grep . | median)" "$(tr ' ' '\n' <<<"${opened[$renderer]}" | grep . | spread)" \
        "$(tr ' ' '\n' <<<"${shares[$renderer]}" | grep . | median)" "$(tr ' ' '\n' <<<"${shares[$renderer]}" | grep . | spread)"
done
