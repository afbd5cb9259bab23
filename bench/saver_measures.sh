# Shared by the whole-process measurements (measure_saver.sh, soak.sh): starting and ending
# a full-screen program through the e2e driver, finding its Linux process, its CPU time,
# and the frame count by the colour-step method. Source it after tests/e2e/lib.sh; it
# defines functions only.

frame_seconds=${FRAME_SECONDS:-10}

die() { echo "$(basename "$0"): $*" >&2; exit 1; }

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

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
start_program() {  # command-line class title
    xdotool mousemove 500 380 mousemove 512 384
    drv start "$1" &&
        drv wait-top "$2" "$3" 30000 &&
        grep -q '^window hwnd=' <<<"$DRV_OUT" || die "the window $3 did not come up (see $E2E_LOG)"
    drv pump 1000
}

start_saver() {  # module
    start_program "\"$(e2e_winpath "$1")\" /s" "$E2E_CLASS" "Screen Saver"
}

# A key press ends the program; the driver waits for its process.
end_program() {
    xdotool key space
    drv wait-exit 30000
    drv cleanup
}

# Frames by the colour-step method: every frame moves the bees' colour one entry along the
# hue wheel, through a cycle of 236 colours. Captures a few tens of milliseconds apart see
# far fewer than 236 frames between them, so the colour's step between two captures is the
# number of frames between them, modulo 236. Over SECONDS (default FRAME_SECONDS) prints
# "<frames/s> <ms a frame> <frames> <seconds> <captures> <captures without bees>", or n/a.
count_frames() {  # [seconds]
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

describe_rate() {  # count_frames output
    [ "$1" = n/a ] && { echo n/a; return; }
    awk '{ printf "%s frames/s (%s ms a frame; %d frames in %s s, %d captures%s)", $1, $2, $3, $4, $5, $6 ? ", " $6 " without bees" : "" }' <<<"$1"
}
