#!/usr/bin/env bash
# Endurance run of Brimblet.scr under Wine, a benchmark rather than a test: the full-screen
# saver (/s) at speed 0 with 10,000 bees for SOAK_MINUTES (default 12) or SOAK_SECONDS,
# sampled every SOAK_EVERY seconds (default 10) for
#   - the saver process's resident and private (anonymous) memory, from /proc/<pid>/status;
#   - its kernel handles and GDI and USER objects, as far as Wine reports them;
#   - its frame rate, by the colour-step method over one second of screen captures.
# Twelve minutes at 100 frames a second pass 65,536 frames, the size of Wine's GDI handle
# table, so a GDI object leaked per frame would exhaust it. Ends with a key press, and
# prints the samples and how flat memory stayed after SOAK_WARMUP seconds (default 60):
# the spread, and the growth by a least-squares line through the samples.
#
# MODULE=path/to/Brimblet.scr soaks another module. Uses the e2e prefix (E2E_PREFIX, by
# default build/e2e-prefix): do not run it while something else uses that prefix.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

minutes=${SOAK_MINUTES:-12}
seconds=${SOAK_SECONDS:-$((minutes * 60))}
every=${SOAK_EVERY:-10}
warmup=${SOAK_WARMUP:-60}
module=${MODULE:-$E2E_MODULE}
check_wine_build "$module"

kb() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$2/status"; }

on_exit e2e_finish
: >"$E2E_LOG"
e2e_start_xvfb || die "no X server"
e2e_setup_prefix
e2e_write_settings speed=0 BeeCount=10000
e2e_driver_start || die "the driver does not start"
start_full_screen "$module"
pid=$(unix_pid Brimblet.scr) || die "cannot find the saver's Linux process"

samples=$(mktemp) || die "no temporary file"
on_exit 'rm -f "$samples"'
started=$SECONDS
printf '%6s %10s %12s %8s %6s %6s %10s\n' seconds "rss kB" "private kB" handles gdi user "frames/s"
while [ $((SECONDS - started)) -lt "$seconds" ]; do
    tick=$SECONDS
    [ -r "/proc/$pid/status" ] || die "the saver ended after $((SECONDS - started)) s"
    rss=$(kb VmRSS "$pid") private=$(kb RssAnon "$pid")
    drv handles || die "no answer from the driver"
    kernel=$(drv_field kernel) gdi=$(drv_field gdi) user=$(drv_field user)
    rate=$(count_frames 1)
    rate=${rate%% *}
    printf '%6d %10s %12s %8s %6s %6s %10s\n' $((tick - started)) "$rss" "$private" "$kernel" "$gdi" "$user" "$rate" |
        tee -a "$samples"
    sleep $((every - (SECONDS - tick) > 0 ? every - (SECONDS - tick) : 0))
done
elapsed=$((SECONDS - started))
last_rate=$(count_frames 2)
end_program
e2e_clear_settings

awk -v warmup="$warmup" -v elapsed="$elapsed" -v last="$last_rate" '
    { t[NR] = $1; rss[NR] = $2; anon[NR] = $3; fps[NR] = $7; counted += $4 + $5 + $6 }
    END {
        if (counted == 0) print "\nWine reports no handle or object counts (0 for every one): see the in-process test"
        for (i = 1; i <= NR; i++) if (fps[i] != "n/a") { frames += fps[i]; rated++ }
        printf "\n%d samples over %d s; mean %.1f frames/s, about %d frames in all\n", NR, elapsed,
            frames / rated, frames / rated * elapsed
        split(last, l, " ")
        printf "at the end: %s\n", last == "n/a" ? "NO FRAMES (the colours stopped)" : \
            sprintf("colours still cycling, %s frames/s over %d s (%d frames, %d captures)", l[1], l[4], l[3], l[5])
        for (k = 0; k < 2; k++) {
            name = k ? "private" : "resident"
            n = 0; sx = sy = sxx = sxy = 0; lo = 1e18; hi = 0
            for (i = 1; i <= NR; i++) {
                if (t[i] < warmup) continue
                v = k ? anon[i] : rss[i]
                if (n == 0) first = v
                lastv = v; n++
                sx += t[i]; sy += v; sxx += t[i] * t[i]; sxy += t[i] * v
                if (v < lo) lo = v; if (v > hi) hi = v
            }
            if (n < 2) { printf "%s memory: too few samples after the warm-up\n", name; continue }
            slope = (n * sxy - sx * sy) / (n * sxx - sx * sx)
            printf "%s memory after %d s: %d kB first, %d kB last, %d..%d kB (spread %d kB, %.2f%%), trend %+.1f kB a minute\n",
                name, warmup, first, lastv, lo, hi, hi - lo, 100 * (hi - lo) / lo, slope * 60
        }
    }' "$samples"
