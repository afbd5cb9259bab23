# brimblet on KWin and mutter beside sway and X11, and what the whole-buffer damage at a fractional
# scale costs there. A measurement, not a test: it prints a table and fails only when it
# cannot measure. Not run by scripts/test.
#
#   CPU share at the defaults (30 bees), full screen on one 1920x1080 output, over
#       CPU_SECONDS, from the threads' run times in /proc, as a share of one core: the program and its
#       display server, on Xvfb, a headless sway (pixman), a headless KWin (--virtual,
#       OpenGL on Mesa's software renderer, LP_NUM_THREADS threads, default one a core)
#       and a headless mutter (--virtual-monitor, a full-screen window: it has no layer
#       shell), with the program's own --fps reports (their median); ROUNDS rounds that go
#       through the four in turn, each server started anew for its turn; medians, with
#       the lowest and highest round.
#   The same on KWin at scale 1.5, at the defaults and at 200 bees, for this build (whose
#       damage at a fractional scale is the whole buffer) and, when BASELINE names one, for
#       another build of the program (such as one that damages only what changed),
#       alternating round by round.
#
# Needs the host build with its Wayland backend, Xvfb, sway, kwin-wayland, mutter and
# PipeWire (scripts/test installs them).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$repo/tests/e2e/wayland_lib.sh"

rounds=${ROUNDS:-3}
baseline=${BASELINE:-}
size=1920x1080
[ -x "$brimblet" ] || die "missing $brimblet: build the host preset first"
[ -z "$baseline" ] || [ -x "$baseline" ] || die "BASELINE $baseline is not a program"

on_exit stop_brimblet_and_servers
: >"$E2E_LOG"

# The program (BRIMBLET, default this build) full screen with ARGS beside SERVER-PID: one
# round's shares into the lists program_of[KEY] and server_of[KEY], and the median of its
# --fps reports into fps_of[KEY].
declare -A program_of server_of fps_of
measure() {  # KEY SERVER-PID ARGS...
    local key=$1 server=$2 fps_log="$bench_out/compare_kwin_fps.log"
    shift 2
    : >"$fps_log"
    start_brimblet "$fps_log" "$@" --fps
    cpu_shares "$cpu_seconds" "program=$brimblet_pid" "server=$server"
    stop_brimblet
    program_of[$key]+="${cpu_share[program]%\%} " server_of[$key]+="${cpu_share[server]%\%} "
    fps_of[$key]+="$(median_fps "$fps_log") "
}
# The server alone, into server_of[KEY].
measure_alone() {  # KEY SERVER-PID
    cpu_shares "$cpu_seconds" "server=$2"
    server_of[$1]+="${cpu_share[server]%\%} "
}
# "median UNIT (low-high)" of a list of numbers.
spread() {  # LIST UNIT
    printf '%s\n' $1 | grep -v -e n/a -e '^$' | sort -n | awk -v unit="$2" '{ v[NR] = $1 } END {
        if (NR == 0) { print "n/a"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.1f%s (%.1f-%.1f)", m, unit, v[1], v[NR] }'
}
row() {  # WHAT KEY
    printf '| %s | %s | %s | %s |\n' "$1" "$(spread "${fps_of[$2]:-}" "")" "$(spread "${program_of[$2]:-}" %)" \
        "$(spread "${server_of[$2]}" %)"
}

# Mesa's software renderer takes a thread per core, as it would on a desktop without a GPU.
export LP_NUM_THREADS=${LP_NUM_THREADS:-$(nproc)}
start_virtual_display "$size" || die "no X server"
x11_display=$DISPLAY
for round in $(seq "$rounds"); do
    DISPLAY=$x11_display measure x11 "$virtual_display_pid" --x11
    unset DISPLAY
    start_sway "$size" || die "no sway"
    sleep 1  # past its start
    measure sway "$(pgrep -P "$compositor_pid" -x sway || echo "$compositor_pid")" --wayland
    stop_compositor
    start_kwin 1 || die "no KWin"
    sleep 1
    measure_alone kwin-alone "$compositor_pid"
    measure kwin "$compositor_pid" --wayland
    stop_compositor
    start_mutter "$size" || die "no mutter"
    sleep 1
    measure_alone mutter-alone "$compositor_pid"
    measure mutter "$compositor_pid" --wayland
    stop_compositor
done
stop_virtual_display

start_kwin 1.5 || die "no KWin"
sleep 1
for round in $(seq "$rounds"); do
    for bees in 30 200; do
        measure "whole-$bees" "$compositor_pid" --wayland --bee-count "$bees"
        [ -z "$baseline" ] || brimblet=$baseline measure "baseline-$bees" "$compositor_pid" --wayland --bee-count "$bees"
    done
done
kwin_version=$(dpkg-query -W -f='${Version}' kwin-wayland 2>/dev/null)
stop_compositor

cat <<TABLE

brimblet $("$brimblet" --version | cut -d' ' -f2) full screen at the defaults on a ${size} output, CPU as a share of one core over ${cpu_seconds} s, median of $rounds rounds (lowest-highest)

| Display server | frames/s | the program | the server |
|---|---|---|---|
$(row "Xvfb" x11)
$(row "sway $(sway --version | cut -d' ' -f3) (pixman)" sway)
$(row "KWin $kwin_version (--virtual, llvmpipe, $LP_NUM_THREADS threads)" kwin)
$(row "KWin with no client" kwin-alone)
$(row "mutter $(dpkg-query -W -f='${Version}' mutter 2>/dev/null) (--headless, --virtual-monitor)" mutter)
$(row "mutter with no client" mutter-alone)

On KWin at scale 1.5 (a 2880x1620 buffer):

| Damage | frames/s | the program | KWin |
|---|---|---|---|
$(row "the whole buffer, 30 bees" whole-30)
$(row "the whole buffer, 200 bees" whole-200)
TABLE
if [ -n "$baseline" ]; then
    row "BASELINE ($baseline), 30 bees" baseline-30
    row "BASELINE ($baseline), 200 bees" baseline-200
fi
