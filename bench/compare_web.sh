#!/usr/bin/env bash
# The page in headless Chromium beside brimblet on Wayland, in one run, both on 1920x1080:
# the native program full screen on a headless sway (pixman), the page in a 1920x1080
# viewport at a device pixel ratio of 1 (bench/web_page.py). A measurement, not a test: it
# prints a table and fails only when it cannot measure. Not run by scripts/test.
#
#   steps/s at 10,000 bees, unpaced, over FRAME_SECONDS: for the program the median of its
#       once-a-second --fps reports (steps drawn by the canvas, committed as sway takes
#       frames), for the page its own frame count over the page's clock (steps drawn by
#       the canvas, the last of each animation frame copied to the page); ROUNDS rounds
#       that alternate between the two, the median round of each counts
#   CPU share at the default settings over CPU_SECONDS, as a share of one core: the
#       program and sway; Chromium's renderer and GPU processes
#
# Needs the host build with its Wayland backend, the web build (build/web/site), sway and
# chromium (scripts/test installs them).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$repo/tests/e2e/wayland_lib.sh"

rounds=${ROUNDS:-3}
bees=10000
size=1920x1080
site="$repo/build/web/site"
page="$repo/bench/web_page.py"
[ -x "$brimblet" ] || die "missing $brimblet: build the host preset first"
[ -f "$site/brimblet.js" ] || die "missing $site: build the web preset first"

on_exit stop_brimblet_and_servers
: >"$E2E_LOG"

start_sway "$size" || die "no sway"
sway_pid=$(pgrep -P "$compositor_pid" -x sway || echo "$compositor_pid")
sleep 1  # past its start

native_rates=() web_rates=()
for round in $(seq "$rounds"); do
    fps_log="$bench_out/compare_web_fps.log"
    : >"$fps_log"
    start_brimblet "$fps_log" --wayland --unpaced --bee-count "$bees" --fps
    sleep "$frame_seconds"
    stop_brimblet
    native_rates+=("$(median_fps "$fps_log")")
    web_rates+=("$("$page" rate "$site" "$frame_seconds" "$size" "?unpaced&bee-count=$bees" 2>>"$E2E_LOG")") ||
        die "the page could not be measured (see $E2E_LOG)"
done
native_rate=$(printf '%s\n' "${native_rates[@]}" | median)
web_rate=$(printf '%s\n' "${web_rates[@]}" | median)

start_brimblet "$E2E_LOG" --wayland
cpu_shares "$cpu_seconds" "program=$brimblet_pid" "server=$sway_pid"
stop_brimblet
native_program=${cpu_share[program]} native_server=${cpu_share[server]}
stop_compositor
read -r web_renderer web_gpu < <("$page" cpu "$site" "$cpu_seconds" "$size" "" 2>>"$E2E_LOG")

ratio=$(awk -v w="$web_rate" -v n="$native_rate" 'BEGIN { if (n > 0) printf "%.2f", w / n; else print "n/a" }')
cat <<TABLE

brimblet $("$brimblet" --version | cut -d' ' -f2) on ${size}: the program on headless $(sway --version | cut -d' ' -f3) (pixman), the page in headless $(chromium --version 2>/dev/null | cut -d' ' -f1-2)

| What | the page (Chromium) | the program (Wayland, sway) |
|---|---|---|
| $bees bees, unpaced: steps/s, median of $rounds rounds | $web_rate (rounds: ${web_rates[*]}); $ratio of native | $native_rate (rounds: ${native_rates[*]}) |
| CPU at the defaults, ${cpu_seconds} s | renderer $web_renderer, GPU process $web_gpu; in all $(share_sum "$web_renderer" "$web_gpu") | program $native_program, sway $native_server; in all $(share_sum "$native_program" "$native_server") |
TABLE
