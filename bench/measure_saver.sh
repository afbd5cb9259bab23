#!/usr/bin/env bash
# Whole-process measurements of Brimblet.scr under Wine, on a private Xvfb inside Wine's
# virtual desktop (the set-up of the end-to-end tests). A measurement, not a test: it
# prints a report and fails only when it cannot measure. Not run by scripts/test.
#
#   key to gone, key to exit   a real key press (xdotool) until the saver's window no longer
#                              exists, and until its process has ended (as Windows sees it,
#                              and as Linux does); medians of RUNS runs
#   CPU share                  the saver process's user + system time over CPU_SECONDS at the
#                              default settings, from /proc/<pid>/stat, as a share of one core
#                              (Wine's server and the X server, which work for it, beside it)
#   frame rate                 at speed 15 and at speed 0, and at speed 0 with 10,000 bees:
#                              every frame moves the bees' colour one entry along the hue
#                              wheel, through a cycle of 236 distinct colours, so a run of
#                              screen captures tells how many frames passed between them (the
#                              module needs no switch for this)
#   GDI floors                 the frame rate of bench/win32/gdi_floor.cpp at 10,000 bees: the
#                              same GDI work alone, line by line and in one PolyPolyline per
#                              batch, counted the same way, in rounds that alternate with the
#                              saver's own 10,000-bee rate; medians of FLOOR_ROUNDS rounds
#
# BEFORE=path/to/Brimblet.scr measures a second module in the same run, each measurement
# taken in turn with the first, and prints the two side by side (before, after).
#
# Needs the win32 build (cmake --build --preset win32) and the e2e tools (scripts/test or
# scripts/run install them). Uses the e2e prefix build/e2e-prefix: do not run it while the
# end-to-end tests run.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

floor_rounds=${FLOOR_ROUNDS:-3}
floor_bees=10000

floors=("$E2E_BUILD/brimblet-floor-lineto.exe" "$E2E_BUILD/brimblet-floor-polypolyline.exe")
check_wine_build "${floors[@]}" ${BEFORE:+"$BEFORE"}
# The modules measured, by label.
declare -A module=([after]="$E2E_MODULE")
labels=(after)
if [ -n "${BEFORE:-}" ]; then
    module[before]=$BEFORE
    labels=(before after)
fi

median_of() { printf '%s\n' $1 | median; }
ms_list() { for v in $1; do ms "$v"; done | tr '\n' ' '; }

on_exit e2e_finish
: >"$E2E_LOG"
e2e_start_xvfb || die "no X server"
e2e_setup_prefix
e2e_clear_settings
e2e_driver_start || die "the driver does not start"

# --- key press to window gone and to process exit ---------------------------------------
declare -A gone exited unix_gone
for run in $(seq "$runs"); do
    for label in "${labels[@]}"; do
        start_full_screen "${module[$label]}"
        pid=$(unix_pid Brimblet.scr) || die "cannot find the saver's Linux process"
        drv_begin watch 30000 && drv_collect ready || die "the driver does not watch"
        # xdotool runs date right after it has sent the press, so the stamp follows the press
        # by the start of one small process (about a millisecond).
        pressed=$(xdotool keydown --delay 0 space exec --sync date +%s%6N)
        # The Linux process is gone once /proc has no entry for it or only a zombie's.
        deadline=$((SECONDS + 30))
        while [ $SECONDS -lt $deadline ] && read -r stat 2>/dev/null <"/proc/$pid/stat"; do
            stat=${stat##*) }
            [ "${stat%% *}" = Z ] && break
        done
        reaped=${EPOCHREALTIME/./}
        xdotool keyup space
        drv_collect || die "no answer from the watch"
        g=$(drv_field gone_us) x=$(drv_field exit_us)
        if [ "${x:-0}" -gt 0 ] && [ "${g:-0}" -gt 0 ]; then
            gone[$label]+=" $((g - pressed))"
            exited[$label]+=" $((x - pressed))"
            unix_gone[$label]+=" $((reaped - pressed))"
            e2e_log "$label run $run: gone $((g - pressed)) us, exit $((x - pressed)) us, unix $((reaped - pressed)) us"
        else
            echo "$label run $run: the saver did not end within 30 s" >&2
        fi
        drv cleanup
    done
done

# --- CPU share at the default settings ---------------------------------------------------
declare -A cpu_saver cpu_server cpu_xvfb
for label in "${labels[@]}"; do
    wine_cpu_shares "$cpu_seconds" "${module[$label]}"
    cpu_saver[$label]=${cpu_share[saver]}
    cpu_server[$label]=${cpu_share[wineserver]}
    cpu_xvfb[$label]=${cpu_share[xvfb]}
done

# --- frame rates ------------------------------------------------------------------------
saver_rate() {  # module speed [bees]
    saver_frames "$1" "speed=$2" ${3:+"BeeCount=$3"}
}
floor_rate() {  # program
    start_program "\"$(e2e_winpath "$1")\" $floor_bees" BrimbletGdiFloor "GDI floor"
    count_frames
    end_program
}
declare -A rate15 rate0 rounds
for label in "${labels[@]}"; do
    rate15[$label]=$(saver_rate "${module[$label]}" 15)
    rate0[$label]=$(saver_rate "${module[$label]}" 0)
done
# The 10,000-bee rates and the floors, in alternating rounds.
# (Each in a command substitution of its own, never in a pipeline: a pipeline's parts
# lose the driver's pipes.)
for round in $(seq "$floor_rounds"); do
    for label in "${labels[@]}"; do
        rate=$(saver_rate "${module[$label]}" 0 $floor_bees)
        rounds[$label]+=" ${rate%% *}"
    done
    rate=$(floor_rate "${floors[0]}")
    rounds[lineto]+=" ${rate%% *}"
    rate=$(floor_rate "${floors[1]}")
    rounds[polypolyline]+=" ${rate%% *}"
done
e2e_clear_settings
rate_median() { printf '%s\n' ${rounds[$1]} | grep -v n/a | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a" || b == 0) print "n/a"; else printf "%.2f", a / b }'; }

lineto=$(rate_median lineto)
polypolyline=$(rate_median polypolyline)
echo
echo "Brimblet.scr under $(wine --version 2>/dev/null), Xvfb ${E2E_SCREEN}x24, Wine virtual desktop"
for label in "${labels[@]}"; do
    many=$(rate_median "$label")
    cat <<EOF

[$label] ${module[$label]}
  key press to window gone     median $(ms "$(median_of "${gone[$label]}")") ms   (runs: $(ms_list "${gone[$label]}"))
  key press to process exit    median $(ms "$(median_of "${exited[$label]}")") ms   (runs: $(ms_list "${exited[$label]}"))
    (its Linux process gone)   median $(ms "$(median_of "${unix_gone[$label]}")") ms   (runs: $(ms_list "${unix_gone[$label]}"))
  CPU, default settings, ${cpu_seconds} s  saver ${cpu_saver[$label]} of one core   (wineserver ${cpu_server[$label]}, Xvfb ${cpu_xvfb[$label]})
  frame rate at speed 15       $(describe_rate "${rate15[$label]}")
  frame rate at speed 0        $(describe_rate "${rate0[$label]}")
  speed 0, $floor_bees bees        median $many frames/s (rounds:${rounds[$label]}); $(ratio "$many" "$lineto") of the LineTo floor, $(ratio "$many" "$polypolyline") of the PolyPolyline floor
  module size                  $(stat -c %s "${module[$label]}") bytes
EOF
done
cat <<EOF

GDI floors, $floor_bees bees, timer 0 ms
  MoveToEx/LineTo              median $lineto frames/s (rounds:${rounds[lineto]})
  PolyPolyline                 median $polypolyline frames/s (rounds:${rounds[polypolyline]})
EOF
