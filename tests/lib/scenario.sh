# The end-to-end scenarios' support that knows nothing of Wine, for the Windows module's
# scenarios (tests/e2e/lib.sh), the Linux program's (tests/e2e/x11.sh) and the
# measurements (bench/lib.sh): the log, the checks a scenario collects for its report, the
# scenario runner, the pointer and the picture checks. It defines functions only (and
# sources scripts/lib/setup.sh for its own).
#
# E2E_LOG names the log (the caller sets it; e2e_log of setup.sh writes to it).

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/setup.sh"

# --- Checks: what a scenario finds wrong, collected for its report -----------------------

problems=
fail() {
    problems+="      $*"$'\n'
    return 1
}
# The output of the last driver step, which expect and expect_not look at.
DRV_OUT=
# expect WHAT REGEX: the last step's output (DRV_OUT) has a line matching REGEX.
expect() {
    grep -qE -- "$2" <<<"$DRV_OUT" && return 0
    fail "$1: wanted /$2/, got: $(printf '%s' "$DRV_OUT" | tr '\n' '|')"
}
# expect_not WHAT REGEX: it has none.
expect_not() {
    grep -qE -- "$2" <<<"$DRV_OUT" || return 0
    fail "$1: did not want /$2/, got: $(printf '%s' "$DRV_OUT" | tr '\n' '|')"
}

# --- Scenarios ----------------------------------------------------------------------------

# e2e_scenario NAME FUNCTION [ARGS...]: runs one scenario and prints PASS or FAIL with the
# problems it reported (lines it appended to $problems). A script may define
# e2e_scenario_begin and e2e_scenario_end (given the scenario's status; a failure of its
# own fails the scenario) to set up and clean up around each one. Counts into
# e2e_passed and e2e_failed.
e2e_passed=0
e2e_failed=0
e2e_scenario() {
    local name=$1 rc
    shift
    problems=
    e2e_log "=== $name"
    ! declare -F e2e_scenario_begin >/dev/null || e2e_scenario_begin
    "$@"
    rc=$?
    [ $rc -eq 0 ] || [ -n "$problems" ] || problems="      (failed without a message)"$'\n'
    if declare -F e2e_scenario_end >/dev/null; then e2e_scenario_end $rc || rc=1; fi
    if [ $rc -eq 0 ]; then
        printf '  PASS  %s\n' "$name"
        e2e_passed=$((e2e_passed + 1))
    else
        printf '  FAIL  %s\n%s' "$name" "$problems"
        e2e_failed=$((e2e_failed + 1))
    fi
}

# Prints the tally and succeeds when nothing failed.
e2e_summary() {  # WHAT
    echo "$1: $e2e_passed passed, $e2e_failed failed"
    [ "$e2e_failed" -eq 0 ]
}

# --- The pointer --------------------------------------------------------------------------

# Puts the pointer at the screen's centre (of a 1024x768 screen), moving it there so that
# the program under test has seen it arrive.
pointer_home() { xdotool mousemove 500 380 mousemove 512 384; }

# --- Pictures -----------------------------------------------------------------------------

# A capture (any picture ImageMagick reads, such as xwd:- or a PPM) kept as PNG with the
# least compression: a third of the time of the default, for a file read once or twice.
save_png() {  # PICTURE FILE.png
    convert "$1" -define png:compression-level=1 "$2"
}

# The hue wheel's colours as R,G,B words; each script reads them from its own program that
# lists the core's wheel.
wheel_colours=

# The pixels of a picture (or of the part of it that CROP names, as WxH+X+Y) counted as
# "TOTAL BLACK WHITE WHEEL OTHER": black, pure white (the wasp), the hue wheel's colours
# (the bees) and anything else.
picture_counts() {  # FILE [CROP]
    convert "$1" ${2:+-crop "$2"} -format %c histogram:info:- | awk -v wheel="$wheel_colours" '
        BEGIN { split(wheel, colours, " "); for (i in colours) entry[colours[i]] = 1 }
        {
            n = $1 + 0; split($2, c, /[(),]/)
            r = c[2] + 0; g = c[3] + 0; b = c[4] + 0
            total += n
            if (r == 0 && g == 0 && b == 0) black += n
            else if (r == 255 && g == 255 && b == 255) white += n
            else if ((r "," g "," b) in entry) coloured += n
            else other += n
        }
        END { printf "%d %d %d %d %d\n", total, black, white, coloured, other }'
}

# A capture holds black, pure white, the wheel's colours and nothing else, and is mostly
# black. Leaves the counts of white and of wheel pixels in picture_white and
# picture_coloured: either may be 0 in one capture, when the bees cover the wasp or have
# overshot the screen's edge together.
picture_white=0
picture_coloured=0
check_picture() {  # FILE
    local total black other
    read -r total black picture_white picture_coloured other < <(picture_counts "$1")
    [ "${total:-0}" -gt 0 ] || { fail "$1: no picture"; return 1; }
    [ $((black * 10)) -ge $((total * 9)) ] || fail "$1: not mostly black ($black of $total)" || return 1
    [ "$other" -eq 0 ] || fail "$1: $other pixels neither black, white nor of the wheel" || return 1
}

# check_picture, and the bees all in one hue: a capture of one frame shows no lines left
# from an earlier one. Leaves the hues' count in picture_hues.
picture_hues=0
check_current_frame() {  # FILE
    check_picture "$1" || return 1
    picture_hues=$(convert "$1" -format %c histogram:info:- | awk -v wheel="$wheel_colours" '
        BEGIN { split(wheel, colours, " "); for (i in colours) entry[colours[i]] = 1 }
        { split($2, c, /[(),]/); if ((c[2] + 0 "," c[3] + 0 "," c[4] + 0) in entry) hues++ }
        END { print hues + 0 }')
    [ "$picture_hues" -le 1 ] || fail "$1: the bees in $picture_hues hues: lines of earlier frames are left"
}

# Until captures (made by CAPTURE FILE, up to 8 of them, NAME-1.png ... in the folder
# out_dir) have shown both the white wasp and the bees in wheel colours, each one a
# picture for check_picture. Leaves the last one's name in shown_picture.
shown_picture=
shows_the_flight() {  # NAME CAPTURE...
    local name=$1 k white=0 coloured=0
    shift
    for k in 1 2 3 4 5 6 7 8; do
        shown_picture="$out_dir/$name-$k.png"
        "$@" "$shown_picture" && check_picture "$shown_picture" || return 1
        [ "$picture_white" -gt 0 ] && white=1
        [ "$picture_coloured" -gt 0 ] && coloured=1
        [ $white = 1 ] && [ $coloured = 1 ] && return 0
        sleep 0.3
    done
    fail "$name: in $k captures: white wasp $white, bees in wheel colours $coloured"
}
