# Shared by the whole-process measurements (bench/measure_saver.sh, bench/soak.sh,
# bench/compare_linux.sh): full-screen programs under Wine through the end-to-end driver
# (tests/e2e/lib.sh, whose variables it takes), their Linux processes, their CPU shares,
# and the saver's frame rate by the colour-step method. Besides functions it sets E2E_LOG
# to build/bench/<script>.log unless it is given, and the measurements' common lengths:
# frame_seconds, cpu_seconds and runs from FRAME_SECONDS, CPU_SECONDS and RUNS; and an
# empty XDG_CONFIG_HOME of its own.

bench_out="$(dirname "${BASH_SOURCE[0]}")/../build/bench"
mkdir -p "$bench_out"
bench_out=$(cd "$bench_out" && pwd)
: "${E2E_LOG:=$bench_out/$(basename "$0" .sh).log}"
frame_seconds=${FRAME_SECONDS:-10}
cpu_seconds=${CPU_SECONDS:-20}
runs=${RUNS:-7}
# No settings file of the machine's changes what brimblet is measured with.
export XDG_CONFIG_HOME="$bench_out/config"
mkdir -p "$XDG_CONFIG_HOME"
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/lib.sh"

die() { echo "$(basename "$0"): $*" >&2; exit 1; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { awk -v us="$1" 'BEGIN { if (us == "n/a") print us; else printf "%.1f\n", us / 1000 }'; }

# The CPU time of a process so far, in nanoseconds: the sum of its threads' run times
# (/proc/<pid>/task/<tid>/schedstat), exact where utime + stime count in 10 ms ticks. A thread
# that ends within a measurement takes its time with it.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'; }
# How often a process has woken so far: its voluntary context switches.
wakeups() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/status"; }

# The CPU time of each process over SECONDS as a share of one core ("12.3%", "n/a" for a
# process that is not there), into cpu_share[NAME].
declare -A cpu_share
cpu_shares() {  # SECONDS NAME=PID...
    local seconds=$1 entry t0 t1
    shift
    declare -A before
    for entry in "$@"; do
        [ -n "${entry#*=}" ] && before[${entry%%=*}]=$(cpu_ns "${entry#*=}")
    done
    t0=$(date +%s%N)
    sleep "$seconds"
    t1=$(date +%s%N)
    for entry in "$@"; do
        local name=${entry%%=*} pid=${entry#*=}
        if [ -z "$pid" ] || [ -z "${before[$name]:-}" ]; then
            cpu_share[$name]=n/a
            continue
        fi
        cpu_share[$name]=$(awk -v a="${before[$name]}" -v b="$(cpu_ns "$pid")" -v ns=$((t1 - t0)) \
            'BEGIN { printf "%.2f%%", 100 * (b - a) / ns }')
    done
}

# The sum of shares such as "1.2%" and "0.5%", "n/a" counting as nothing.
share_sum() { printf '%s\n' "$@" | awk '{ sum += $1 + 0 } END { printf "%.2f%%", sum }'; }

# --- brimblet, the Linux program ------------------------------------------------------------

brimblet=${BRIMBLET:-$repo/build/host/brimblet}  # BRIMBLET names another build
brimblet_pid=

# brimblet --fullscreen ARGS... in the background, its stderr added to FILE, into
# brimblet_pid; the script ends when it does not keep running for a second.
start_brimblet() {  # STDERR-FILE ARGS...
    local messages=$1
    shift
    "$brimblet" --fullscreen "$@" 2>>"$messages" &
    brimblet_pid=$!
    sleep 1
    kill -0 "$brimblet_pid" 2>/dev/null || die "brimblet $* did not keep running (see $E2E_LOG)"
}
stop_brimblet() {
    kill -TERM "$brimblet_pid"
    wait "$brimblet_pid"
    brimblet_pid=
}
# The builds a comparison measures: into `builds` (now, and before where BEFORE names another
# build of brimblet) and program[BUILD]. The script ends when one of them, or of the FILES
# it needs beside them, is not there.
declare -A program
choose_builds() {  # FILE...
    local f
    for f in "$brimblet" "$@" ${BEFORE:+"$BEFORE"}; do
        [ -x "$f" ] || die "missing $f: build the host preset first"
    done
    builds=(now)
    program=([now]=$brimblet)
    if [ -n "${BEFORE:-}" ]; then
        builds+=(before)
        program[before]=$BEFORE
    fi
}
# At a script's exit: the program where it still runs, the compositor (tests/e2e/wayland_lib.sh)
# and the X server.
stop_brimblet_and_servers() {
    [ -z "$brimblet_pid" ] || kill "$brimblet_pid" 2>/dev/null
    stop_compositor
    stop_virtual_display
}

# The median of the once-a-second reports in a --fps log, but the first, which covers the start:
# of the flight's steps where a report gives them beside the frames taken (Wayland, when the two
# differ), else of the frames.
median_fps() {  # FPS-LOG
    sed -n -E 's/^brimblet: [0-9.]+ frames\/s \(([0-9.]+) steps\/s\)$/\1/p; s/^brimblet: ([0-9.]+) frames\/s$/\1/p' "$1" |
        tail -n +2 | median
}

# --- Brimblet.scr under Wine -------------------------------------------------------------

# Needs the win32 build and a driver: e2e_start_xvfb, e2e_setup_prefix, e2e_driver_start.
check_wine_build() {  # [FURTHER FILES...]
    local f
    for f in "$E2E_MODULE" "$E2E_BUILD/brimblet-e2e-driver.exe" "$@"; do
        [ -f "$f" ] || die "missing $f: build the win32 preset first"
    done
}

# The Linux process of the Windows program NAME in our prefix.
unix_pid() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(cat "$p/comm" 2>/dev/null)" = "$1" ] || continue
        grep -qxzF "WINEPREFIX=$WINEPREFIX" "$p/environ" 2>/dev/null || continue
        echo "${p#/proc/}"
        return 0
    done
    return 1
}

# Starts a full-screen program (its Windows command line) and waits for its window.
start_program() {  # COMMAND-LINE CLASS TITLE
    pointer_home
    drv start "$1" &&
        drv wait-top "$2" "$3" 30000 &&
        grep -q '^window hwnd=' <<<"$DRV_OUT" || die "the window $3 did not come up (see $E2E_LOG)"
    drv pump 1000
}

# The saver full screen (/s) with the stored settings.
start_full_screen() {  # [MODULE], default E2E_MODULE
    start_program "$(E2E_MODULE=${1:-$E2E_MODULE} e2e_saver_cmd /s)" "$E2E_CLASS" "$E2E_TITLE"
}

# A key press ends the program; the driver waits for its process.
end_program() {
    xdotool key space
    drv wait-exit 30000
    drv cleanup
}

# The CPU shares of the full-screen saver at the stored settings over SECONDS: into
# cpu_share[saver], cpu_share[wineserver] and cpu_share[xvfb].
wine_cpu_shares() {  # SECONDS [MODULE]
    start_full_screen "${2:-}"
    local saver_pid server_pid
    saver_pid=$(unix_pid Brimblet.scr) || die "cannot find the saver's Linux process"
    server_pid=$(unix_pid wineserver64 || unix_pid wineserver32 || unix_pid wineserver || echo)
    cpu_shares "$1" "saver=$saver_pid" "wineserver=$server_pid" "xvfb=$virtual_display_pid"
    end_program
}

# Frames by the colour-step method: every frame moves the bees' colour one entry along the
# hue wheel, through a cycle of 236 colours. Captures a few tens of milliseconds apart see
# far fewer than 236 frames between them, so the colour's step between two captures is the
# number of frames between them, modulo 236. Over SECONDS (default frame_seconds) of the
# running program prints "<frames/s> <ms a frame> <frames> <seconds> <captures> <captures
# without bees>", or n/a.
count_frames() {  # [SECONDS]
    drv frames $(( ${1:-$frame_seconds} * 1000 )) 40 0 || die "no captures"
    printf '%s' "$DRV_OUT" | awk '
        /^frame / {
            t = idx = ""
            for (i = 2; i <= NF; i++) {
                split($i, kv, "=")
                if (kv[1] == "t_us") t = kv[2]
                if (kv[1] == "index") idx = kv[2] + 0
            }
            if (idx < 0 || idx >= 236) { bad++; next }
            if (n == 0) first = t
            else frames += (idx - last + 236) % 236
            last = idx; lastt = t; n++
        }
        END {
            if (n < 2 || frames == 0) { print "n/a"; exit }
            s = (lastt - first) / 1e6
            printf "%.1f %.2f %d %.1f %d %d\n", frames / s, 1000 * s / frames, frames, s, n, bad
        }'
}

describe_rate() {  # COUNT_FRAMES-OUTPUT
    [ "$1" = n/a ] && { echo n/a; return; }
    awk '{ printf "%s frames/s (%s ms a frame; %d frames in %s s, %d captures%s)", $1, $2, $3, $4, $5, $6 ? ", " $6 " without bees" : "" }' <<<"$1"
}

# The count_frames output of the full-screen saver with the stored settings KEY=VALUE...
# (Run it in a command substitution of its own, never in a pipeline: a pipeline's parts
# lose the driver's pipes.)
saver_frames() {  # MODULE KEY=VALUE...
    local module=$1
    shift
    e2e_write_settings "$@"
    start_full_screen "$module"
    count_frames
    end_program
}

# The frame rate of the full-screen saver with the stored settings KEY=VALUE... over
# SECONDS, described: "R frames/s (...)".
frame_rate() {  # SECONDS KEY=VALUE...
    local frame_seconds=$1
    shift
    describe_rate "$(saver_frames "$E2E_MODULE" "$@")"
}
