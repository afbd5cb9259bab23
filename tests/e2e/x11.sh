#!/usr/bin/env bash
# End-to-end scenarios of the native Linux program build/host/brimblet on a private Xvfb:
# windows made, resized, closed and destroyed by our Xlib helper (brimblet-x11-helper),
# real key presses and pointer travel from xdotool, captures by xwd read with ImageMagick,
# exit codes and messages; --idle with the session's services on private buses
# (session_lib.sh); and what an install puts where. Prints PASS or FAIL per scenario and a
# closing count; exits non-zero when any scenario fails.
#
# Needs the host build (with libXss), Xvfb, xdotool, xwd, xwininfo, xprop, xrandr, ImageMagick,
# dbus-daemon and python3-dbus;
# scripts/test installs and builds all of them. Captures and the program's messages go to
# build/e2e-x11/. BRIMBLET=PATH runs another build of the program (an older one, to see
# which scenarios it fails) with this build's helpers (program_lib.sh).
source "$(dirname "$0")/start.sh" e2e-x11 x11.log
source "$here/../lib/scenario.sh"
source "$here/program_lib.sh"
source "$here/session_lib.sh"
bin="$repo/build/host"
brimblet=${BRIMBLET:-$bin/brimblet}
unset WAYLAND_DISPLAY WAYLAND_SOCKET  # brimblet would take a compositor in them over the X server

helper() { "$bin/brimblet-x11-helper" "$@"; }

# --- captures ---------------------------------------------------------------------------

capture() {  # WINDOW|root FILE.png
    local source=(-id "$1")
    [ "$1" = root ] && source=(-root)
    xwd -silent "${source[@]}" | convert xwd:- "$2" 2>>"$E2E_LOG" || fail "xwd could not capture $1"
}

# Whether the program has cleared WINDOW: a capture of it (or of its part CROP) is mostly
# black. Fails quietly, for wait_until.
cleared() {  # WINDOW [CROP]
    local total black rest
    xwd -silent $([ "$1" = root ] && echo -root || echo -id "$1") | convert xwd:- "$out_dir/cleared.png" 2>/dev/null &&
        read -r total black rest < <(picture_counts "$out_dir/cleared.png" "${2:-}") &&
        [ "$total" -gt 0 ] && [ $((black * 10)) -ge $((total * 9)) ]
}
# Once the program has cleared WINDOW: until captures of it have shown both the white wasp
# and the bees in wheel colours, each one black but for such lines.
shows_the_flight_in() {  # WINDOW NAME
    wait_until 20 cleared "$1" || fail "$2: the window was not cleared" || return 1
    shows_the_flight "$2" capture "$1"
}

# Whether two captures differ in the area right of x and in the area below y, the parts
# of the screen that a window at 0,0 of size x by y leaves free.
same_outside() {  # A B X Y
    local w h crop
    read -r w h < <(identify -format '%w %h' "$1")
    for crop in "$((w - $3))x$h+$3+0" "${3}x$((h - $4))+0+$4"; do
        convert "$1" -crop "$crop" "$out_dir/outside-a.png" && convert "$2" -crop "$crop" "$out_dir/outside-b.png" &&
            [ "$(compare -metric AE "$out_dir/outside-a.png" "$out_dir/outside-b.png" null: 2>&1)" = 0 ] || return 1
    done
}

# --- scenarios ---------------------------------------------------------------------------

# The window the program draws into, by how it is named: --window-id, XSCREENSAVER_WINDOW
# with --root; and the root window itself without it. Only that window changes.
draws_into() {  # window-id | daemon-window | root
    local id=root before="$out_dir/root-before-$1.png" after="$out_dir/root-after-$1.png"
    [ "$1" = root ] || id=$(helper create 400x300) || fail "the helper made no window" || return 1
    capture root "$before" || return 1
    case $1 in
    window-id) start_brimblet --window-id "$id" ;;
    daemon-window) XSCREENSAVER_WINDOW=$(printf '%d' "$id") start_brimblet --root ;;
    root) start_brimblet --root ;;
    esac
    shows_the_flight_in "$id" "$1" || return 1
    if [ "$1" != root ]; then
        capture root "$after" && same_outside "$before" "$after" 400 300 ||
            fail "the screen outside the window changed" || return 1
    fi
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM"
    [ "$1" = root ] || helper destroy "$id"
}

# A window that grows: the flight is set up again for the new size, so bees fly in the new
# area at once; with Cls the new area is cleared, without it it keeps the window's grey.
follows_resize() {  # clear | no-clear
    local id shot="$out_dir/resized-$1.png"
    id=$(helper create 320x240 808080) || return 1
    # Slow frames and a large flock: right after the new set-up the bees are spread all over.
    start_brimblet --window-id "$id" --speed 100 --bee-count 300 "--$1"
    wait_until 20 bees_in "$id" 320x240+0+0 "$shot" || fail "no bees in the window" || return 1
    helper resize "$id" 900x700 || fail "the helper could not resize the window" || return 1
    # The bees come into the new area once the program has set the flight up for it.
    wait_until 20 bees_in "$id" 400x700+500+0 "$shot" || fail "no bees right of x=500 after the window grew to 900x700" ||
        return 1
    local grey
    grey=$(colour_count "$shot" 128,128,128)
    if [ "$1" = clear ]; then
        [ "$grey" -eq 0 ] || fail "$grey pixels of the window's grey left with Cls on" || return 1
    else
        [ "$grey" -gt $((900 * 700 / 2)) ] || fail "only $grey pixels of the window's grey kept with --no-clear" ||
            return 1
    fi
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM"
    helper destroy "$id"
}

# Whether a capture of WINDOW into FILE has wheel-coloured pixels in its part CROP.
bees_in() {  # WINDOW CROP FILE
    local total black white coloured other
    capture "$1" "$3" && read -r total black white coloured other < <(picture_counts "$3" "$2") && [ "$coloured" -gt 0 ]
}
# Whether a capture of WINDOW into FILE holds no pixel of grey 128,128,128.
no_grey() {  # WINDOW FILE
    capture "$1" "$2" && [ "$(colour_count "$2" 128,128,128)" -eq 0 ]
}

# A part of the window that comes back into view gets its background from the server; with
# Cls the program clears it to black again.
clears_exposures() {
    local id cover shot="$out_dir/exposed.png"
    id=$(helper create 400x300 808080) || return 1
    start_brimblet --window-id "$id" --speed 50
    wait_until 20 no_grey "$id" "$shot" || fail "the window was not cleared" || return 1
    cover=$(helper create 200x150 ffffff) || return 1  # mapped and painted when it returns
    helper destroy "$cover"
    wait_until 20 no_grey "$id" "$shot" ||
        fail "$(colour_count "$shot" 128,128,128) pixels of the window's grey where it was uncovered" || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM"
    helper destroy "$id"
}

# Each frame's lines leave out their end points, as on Windows, and the erase lines cover
# exactly the last frame's: after 20 frames of one bee only frame 20's two lines are left,
# as long as brimblet-trace says (one pixel per step along the longer axis).
draws_lines_without_end_points() {
    local id shot="$out_dir/end-points.png"
    id=$(helper create 400x300) || return 1
    "$brimblet" --window-id "$id" --seed 1 --bee-count 1 --frames 20 --speed 0 2>"$saver_err" ||
        fail "exit status $?" || return 1
    capture "$id" "$shot" && check_picture "$shot" || return 1
    helper destroy "$id"
    local wasp bee
    read -r wasp bee < <("$bin/brimblet-trace" --seed 1 --width 400 --height 300 --steps 20 --bee-count 1 | awk '
        function steps(x1, y1, x2, y2) { dx = x1 - x2; dy = y1 - y2; dx = dx < 0 ? -dx : dx; dy = dy < 0 ? -dy : dy; return dx > dy ? dx : dy }
        $1 == "step" && $2 == 20 && $3 == "wasp" { w = steps($4, $5, $6, $7) }
        $1 == "step" && $2 == 20 && $3 == "bee" { b = steps($5, $6, $7, $8) }
        END { print w, b }')
    [ "$picture_white" -eq "$wasp" ] && [ "$picture_coloured" -eq "$bee" ] ||
        fail "white $picture_white and wheel-coloured $picture_coloured pixels, wanted $wasp and $bee"
}

# A signal ends it with 0 at once, also while a frame is 65 s away and while frames follow
# each other as fast as the server takes them.
ends_on_signal() {  # SIGNAL ARGS...
    local signal=$1 id
    shift
    id=$(helper create 300x200 808080) || return 1
    start_brimblet --window-id "$id" "$@"
    wait_until 20 cleared "$id" || fail "the window was not cleared before $signal" || return 1
    expect_saver_running "before $signal" || return 1
    kill "-$signal" "$saver_pid"
    wait_saver_exit 10 "$signal"
    helper destroy "$id"
}

# Its window destroyed from outside, it ends with 0 and says so in one line.
ends_when_destroyed() {  # window-id | window
    local id
    if [ "$1" = window-id ]; then
        id=$(helper create 300x200 808080) || return 1
        start_brimblet --window-id "$id"
    else
        start_brimblet
        id=$(wait_for_window Brimblet) || return 1
    fi
    wait_until 20 cleared "$id" || fail "the window was not cleared" || return 1
    helper destroy "$id"
    wait_saver_exit 10 "destroyed window" || return 1
    [ "$(wc -l <"$saver_err")" -eq 1 ] && grep -q "^brimblet: the window $id was destroyed$" "$saver_err" ||
        fail "wanted one line about the window, got: $(cat "$saver_err")"
}

wait_for_window() {  # TITLE: prints the id of the visible window of that title
    local id
    window_titled() { id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) && [ -n "$id" ]; }
    wait_until 20 window_titled "$1" || { fail "no window titled $1 came up"; return 1; }
    printf '0x%x\n' "$id"
}

size_is() {  # ID WxH
    local info
    info=$(xwininfo -id "$1") && grep -q "Width: ${2%x*}\$" <<<"$info" && grep -q "Height: ${2#*x}\$" <<<"$info"
}
# The window has (or gets) the size WxH.
window_size_is() {  # ID WxH
    wait_until 20 size_is "$1" "$2" ||
        fail "the window is not $2: $(xwininfo -id "$1" | grep -E 'Width|Height' | tr '\n' ' ')"
}

# The window mode: 1024x768, titled Brimblet; the pointer and clicks leave it running, the
# close box, q and Escape end it with 0.
window_mode() {  # close-box | q | Escape
    start_brimblet
    local id
    id=$(wait_for_window Brimblet) || return 1
    window_size_is "$id" 1024x768 || return 1
    xdotool mousemove 300 300 click 1 mousemove 600 500 click 3
    sleep 0.5  # (nothing to wait for: the check is that nothing happens)
    expect_saver_running "clicks and pointer travel" || return 1
    case $1 in
    close-box) helper close "$id" ;;
    *) xdotool key "$1" ;;
    esac
    wait_saver_exit 10 "$1"
}

# Full screen: over the whole screen, ended by a key, a click, or a fifth pixel of travel.
start_full_screen() {
    pointer_home
    start_brimblet --fullscreen
    wait_until 20 helper grabbed || fail "the keyboard is not grabbed" || return 1
    local id info
    id=$(wait_for_window Brimblet) && window_size_is "$id" 1024x768 || return 1
    info=$(xwininfo -id "$id")
    grep -q 'Absolute upper-left X:  0$' <<<"$info" && grep -q 'Absolute upper-left Y:  0$' <<<"$info" &&
        grep -q 'Override Redirect State: yes' <<<"$info" ||
        fail "not over the whole screen, out of the window manager's reach: $(tr '\n' ' ' <<<"$info")"
}
full_screen() {  # key | click | travel
    start_full_screen || return 1
    case $1 in
    key) xdotool key space ;;
    click) xdotool click 1 ;;
    travel)
        xdotool mousemove 515 385  # 3 across, 1 down: 4 pixels
        sleep 0.7  # (nothing to wait for: the check is that nothing happens)
        expect_saver_running "4 pixels of travel" || return 1
        xdotool mousemove 515 386
        ;;
    esac
    wait_saver_exit 10 "$1"
}

# Another client holds the keyboard grab for MS milliseconds from now on, in the background
# (its pid in holder).
holder=
hold_grab() {  # MS
    local held="$out_dir/held"
    : >"$held"
    helper hold-grab "$1" >"$held" &
    holder=$!
    wait_until 20 grep -q held "$held" && return 0
    wait "$holder"
    fail "the helper could not take the grab"
}

# Another client holds the keyboard grab for a moment as the program starts: it grabs once
# that client lets go.
full_screen_waits_for_a_held_grab() {
    pointer_home
    hold_grab 400 || return 1
    start_brimblet --fullscreen
    wait "$holder"
    wait_until 20 helper grabbed || fail "the keyboard is not grabbed after the other client let go" || return 1
    if grep -q 'could not grab' "$saver_err"; then fail "$(cat "$saver_err")"; return 1; fi
    xdotool key space
    wait_saver_exit 10 "a key"
}

# The screen changes its size under a full-screen window: the window covers it again.
full_screen_follows_the_screen() {
    start_full_screen || return 1
    local id
    id=$(wait_for_window Brimblet) || return 1
    { xrandr --newmode 800x600_e2e 40 800 840 968 1056 600 601 605 628 &&
        xrandr --addmode screen 800x600_e2e && xrandr --output screen --mode 800x600_e2e --fb 800x600; } \
        >>"$E2E_LOG" 2>&1 || fail "xrandr could not make the screen 800x600" || return 1
    window_size_is "$id" 800x600 || return 1
    xrandr --output screen --mode 1024x768 --fb 1024x768 >>"$E2E_LOG" 2>&1 ||
        fail "xrandr could not make the screen 1024x768 again" || return 1
    window_size_is "$id" 1024x768 || return 1
    expect_saver_running "after the screen's changes" || return 1
    xdotool key space
    wait_saver_exit 10 "a key"
}

# Refused input: one line on stderr and the code. Rows:
# exit code|message|env's arguments before the program|the program's arguments.
absent=$(absent_display_number)  # a display that no X server has on this machine
bad_input=(
    "2|^brimblet: --bee-count takes a number from 1 to 10000, not '10001'$||--bee-count 10001"
    "2|^brimblet: --speed takes a number from 0 to 65535, not 'fast'$||--speed fast"
    "2|^brimblet: --wasp-acceleration takes a number from 1 to 4294967295, not '0'$||--wasp-acceleration 0"
    "2|^brimblet: --window-id needs a window id, decimal or 0x-hex$||--window-id"
    "2|^brimblet: unknown option '--bogus': see \`brimblet --help\`$||--bogus"
    "2|^brimblet: unknown option '--fullscren' \(did you mean --fullscreen\?\): see \`brimblet --help\`$||--fullscren"
    "1|^brimblet: 0x3fffff0 is not a window$||--window-id 0x3fffff0"
    "1|^brimblet: XSCREENSAVER_WINDOW is not a window id: 'none'$|XSCREENSAVER_WINDOW=none|--root"
    "1|^brimblet: cannot open display: DISPLAY is not set$|-u DISPLAY|--fullscreen"
    "1|^brimblet: cannot open display ':$absent'$|DISPLAY=:$absent|--window"
    "2|^brimblet: --root after --fullscreen: one mode at a time$||--fullscreen --root"
    "2|^brimblet: --fps takes no value$||--fps=2"
    "1|^brimblet: 67108848 is not a window$||--window-id 67108848"
    "2|^brimblet: --wayland after --x11: one display system at a time$||--x11 --wayland"
    "2|^brimblet: --clear takes no value \(did you mean --no-clear\?\)$||--clear=no"
    "2|^brimblet: unexpected argument 'root' after --: brimblet takes options only: see \`brimblet --help\`$||-- root"
    "1|^brimblet: cannot connect to the Wayland compositor 'wayland-stale'$|WAYLAND_DISPLAY=wayland-stale|--wayland"
)
help_and_version() {
    local out
    out=$("$brimblet" --help) && grep -q '^usage: brimblet' <<<"$out" || fail "--help: $out" || return 1
    # The backends it was built with: the host preset has both.
    out=$("$brimblet" --version) && grep -qE '^brimblet [0-9]+\.[0-9]+\.[0-9]+ \(X11, Wayland\)$' <<<"$out" ||
        fail "--version: $out"
}

# What it prints on stdout into a full disk: exit 1 and one line, as any program whose
# output was lost; and an empty --config name refused as other empty values are.
unwritten_output() {
    local option status
    for option in --help --version --settings; do
        "$brimblet" "$option" >/dev/full 2>"$saver_err"
        status=$?
        [ "$status" -eq 1 ] && [ "$(cat "$saver_err")" = "brimblet: cannot write to standard output: No space left on device" ] ||
            fail "$option >/dev/full: exit status $status, $(head -c 300 "$saver_err")" || return 1
    done
    refuses_with_line "DISPLAY=$DISPLAY" 2 "--config takes a file name, not ''" --config ''
}

# A WAYLAND_DISPLAY that names no compositor (a stale one, as ssh and tmux sessions keep)
# beside a working DISPLAY: one line says so, and the saver runs on X11 (--wayland still
# ends with 1: the refusals above).
stale_wayland_display() {
    WAYLAND_DISPLAY=wayland-stale "$brimblet" --window --frames 20 2>"$saver_err" ||
        fail "exit status $? ($(head -c 300 "$saver_err"))" || return 1
    local want="brimblet: cannot connect to the Wayland compositor 'wayland-stale': using X11 (DISPLAY '$DISPLAY') instead"
    [ "$(cat "$saver_err")" = "$want" ] || fail "wanted the line '$want', got: $(head -c 300 "$saver_err")"
}

# --frames ends it with 0 by itself; --fps reports once a second.
run_controls() {
    local id
    id=$(helper create 300x200) || return 1
    start_brimblet --window-id "$id" --speed 10 --frames 250 --fps
    wait_saver_exit 30 "--frames 250" || return 1
    grep -qE '^brimblet: [0-9]+\.[0-9] frames/s$' "$saver_err" || fail "no frame rate: $(cat "$saver_err")"
    helper destroy "$id"
}

# Two runs of the same seed, settings, size and frame count leave the same picture; another
# seed leaves another.
seeded_capture() {  # SEED NAME [ARGS...]
    local id
    id=$(helper create 400x300) || return 1
    "$brimblet" --window-id "$id" --seed "$1" --frames 150 --speed 0 --bee-count 60 "${@:3}" 2>"$saver_err" ||
        fail "seed $1: exit status $?" || return 1
    capture "$id" "$out_dir/seed-$2.png"
    helper destroy "$id"
}
repeatable() {
    seeded_capture 7 first && seeded_capture 7 second && seeded_capture 8 other || return 1
    local same other
    same=$(compare -metric AE "$out_dir/seed-first.png" "$out_dir/seed-second.png" null: 2>&1)
    other=$(compare -metric AE "$out_dir/seed-first.png" "$out_dir/seed-other.png" null: 2>&1)
    [ "$same" = 0 ] || fail "the same seed left $same different pixels" || return 1
    [ "$other" != 0 ] || fail "another seed left the same picture"
}

# --- the settings file -------------------------------------------------------------------

settings_file="$XDG_CONFIG_HOME/brimblet/brimblet.conf"

# brimblet --settings ARGS: its output in settings.out, blanks squeezed; its stderr in
# saver.err; its exit status.
settings_of() {  # ARGS...
    "$brimblet" --settings "$@" 2>"$saver_err" | tr -s ' ' >"$out_dir/settings.out"
    return "${PIPESTATUS[0]}"
}
# The last --settings printed each of these lines ("name = value # origin").
printed_settings() {  # LINE...
    local line
    for line in "$@"; do
        grep -qxF -- "$line" "$out_dir/settings.out" || fail "no line '$line' in: $(tr '\n' '|' <"$out_dir/settings.out")" ||
            return 1
    done
}

# The usual file's values over the defaults, the command line's over both, each printed
# with where it came from; --config names another file, --no-config reads none.
settings_file_precedence() {
    local other="$out_dir/other.conf"
    mkdir -p "${settings_file%/*}"
    printf '# mine\nbee-count = 100\nclear = no   # keep\n\nidle = 60\n' >"$settings_file"
    printf 'speed = 40\n' >"$other"
    settings_of --speed 5 --clear || fail "--settings: exit status $?" || return 1
    [ ! -s "$saver_err" ] || fail "warnings: $(cat "$saver_err")" || return 1
    printed_settings "speed = 5 # command line" "bee-count = 100 # $settings_file:2" "clear = yes # command line" \
        "idle = 60 # $settings_file:5" "wasp-velocity = 12 # default" || return 1
    printed_settings "lock = no # default" "# settings file: $settings_file" || return 1
    [ "$(wc -l <"$out_dir/settings.out")" -eq 11 ] && grep -q "^# lock: " "$out_dir/settings.out" ||
        fail "not the file's line, 9 settings and the lock's line: $(cat "$out_dir/settings.out")" || return 1
    settings_of --config "$other" || fail "--config: exit status $?" || return 1
    printed_settings "# settings file: $other" "speed = 40 # $other:1" "bee-count = 30 # default" || return 1
    settings_of --no-config || fail "--no-config: exit status $?" || return 1
    printed_settings "# settings file: none (--no-config)" "bee-count = 30 # default" "idle = 300 # default" || return 1
    XDG_CONFIG_HOME=relative HOME="$XDG_CONFIG_HOME/.." settings_of || fail "HOME: exit status $?" || return 1
    # A relative XDG_CONFIG_HOME counts as unset: HOME's file (relative/..) is looked for.
    printed_settings "# settings file: relative/../.config/brimblet/brimblet.conf (no such file)" \
        "bee-count = 30 # default" || return 1
    rm -f "$settings_file"
    settings_of || fail "no file: exit status $?" || return 1
    [ ! -s "$saver_err" ] || fail "no file, yet: $(cat "$saver_err")" || return 1
    printed_settings "# settings file: $settings_file (no such file)"
}

# A run takes the file's values as it takes the same options: the same seed gives the
# same picture.
settings_file_draws() {
    local file="$out_dir/draws.conf"
    printf 'bee-velocity = 30\nclear = no\n' >"$file"
    seeded_capture 7 file-values --config "$file" && seeded_capture 7 option-values --bee-velocity 30 --no-clear &&
        seeded_capture 7 default-values --no-config || return 1
    local same other
    same=$(compare -metric AE "$out_dir/seed-file-values.png" "$out_dir/seed-option-values.png" null: 2>&1)
    other=$(compare -metric AE "$out_dir/seed-file-values.png" "$out_dir/seed-default-values.png" null: 2>&1)
    [ "$same" = 0 ] || fail "the file's settings left $same pixels other than the options'" || return 1
    [ "$other" != 0 ] || fail "the file's settings drew the defaults' picture"
}

# Bad settings files: one warning line naming the file (and the line) and why, and --settings
# exits with 2. The usual file's warnings leave the saver running with the rest; a file that
# --config names is meant, so one that cannot be read (the last three rows) is an error:
# exit 2, and no run. Rows: what the file is|the warning after "brimblet: FILE".
bad_settings_files=(
    "an unknown name|:2: unknown setting 'bees'$"
    "a value out of range|:1: bee-count takes a number from 1 to 10000, not '0'$"
    "a line without =|:3: not a 'name = value' line: 'clear'$"
    "a value given twice|:2: speed is set already on line 1: this line is not used$"
    "binary junk|:1: not a text file \(a control character\): none of it is used$"
    "over 64 KiB|: larger than 64 KiB: none of it is used$"
    "a directory|: a directory, not a settings file$"
    "unreadable|: cannot be opened: Permission denied$"
    "missing|: no such file$"
)
make_bad_settings_file() {  # WHAT FILE
    rm -rf "$2"
    [ "$1" != missing ] || return 0
    [ "$1" != "a directory" ] || { mkdir "$2"; return; }
    case $1 in
    "an unknown name") printf 'bee-count = 3\nbees = 5\n' ;;
    "a value out of range") printf 'bee-count = 0\nspeed = 2\n' ;;
    "a line without =") printf '\n\nclear\n' ;;
    "a value given twice") printf 'speed = 3\nspeed = 4\n' ;;
    "binary junk") head -c 4096 "$brimblet" ;;
    "over 64 KiB") head -c 65537 /dev/zero | tr '\0' '#' ;;
    "unreadable") printf 'speed = 3\n' && chmod 600 "$2" ;;
    esac >"$2"
}
settings_file_refused() {  # ROW
    local what message file how id status want config as=()
    IFS='|' read -r what message <<<"$1"
    # Root reads every file: the unreadable one is tried as nobody.
    [ "$what" != unreadable ] || as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    for how in named usual; do
        file=$settings_file config=()
        [ "$how" = usual ] || { file="$out_dir/bad.conf" config=(--config "$file"); }
        make_bad_settings_file "$what" "$file"
        want=0
        case $how/$what in named/missing | named/unreadable | "named/a directory") want=2 ;; esac
        id=$(helper create 200x150) || return 1
        "${as[@]}" "$brimblet" "${config[@]}" --window-id "$id" --frames 5 2>"$saver_err"
        status=$?
        helper destroy "$id"
        [ "$status" -eq "$want" ] || fail "$how: exit status $status, wanted $want ($(head -c 300 "$saver_err"))" ||
            return 1
        if [ "$how/$what" = usual/missing ]; then
            [ ! -s "$saver_err" ] || fail "usual, missing: it wrote $(head -c 300 "$saver_err")" || return 1
            continue
        fi
        [ "$(wc -l <"$saver_err")" -eq 1 ] && grep -qE -- "^brimblet: $file$message" "$saver_err" ||
            fail "$how: wanted one line /$message/, got: $(head -c 300 "$saver_err")" || return 1
        "${as[@]}" "$brimblet" "${config[@]}" --settings >/dev/null 2>"$saver_err"
        status=$?
        [ "$status" -eq 2 ] || fail "$how: --settings: exit status $status, wanted 2" || return 1
    done
    rm -rf "$settings_file"
}

# The core's canvas draws what the X server draws: the capture of --window-id after N frames
# of a seeded flight is, pixel for pixel, brimblet-trace's picture of the same flight.
matches_the_canvas() {  # SEED FRAMES WxH [SETTINGS...]
    local seed=$1 frames=$2 size=$3 id name="canvas-$1-$2-$3"
    shift 3
    id=$(helper create "$size") || return 1
    "$brimblet" --window-id "$id" --seed "$seed" --frames "$frames" --speed 0 "$@" 2>"$saver_err" ||
        fail "exit status $?" || return 1
    capture "$id" "$out_dir/$name-x11.png" || return 1
    helper destroy "$id"
    "$bin/brimblet-trace" --seed "$seed" --steps "$frames" --width "${size%x*}" --height "${size#*x}" "$@" \
        --picture "$out_dir/$name-canvas.ppm" || fail "brimblet-trace wrote no picture" || return 1
    local differ
    differ=$(compare -metric AE "$out_dir/$name-x11.png" "$out_dir/$name-canvas.ppm" "$out_dir/$name-diff.png" 2>&1)
    [ "$differ" = 0 ] || fail "$differ pixels differ (see $out_dir/$name-diff.png)"
}

# The program and its settings window on PATH (bin/), a link to it and its description
# where the screen-saver daemon looks, xsecurelock's saver entry that runs it, their manual
# pages, and the desktop's files (menu entry, icons, metainfo, user unit naming the program
# under the prefix): exactly these, under any prefix.
install_layout() {
    local prefix="$out_dir/prefix"
    rm -rf "$prefix"
    cmake --install "$repo/build/host" --prefix "$prefix" >>"$E2E_LOG" 2>&1 || fail "cmake --install failed" || return 1
    local files
    files=$(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')
    local icons="" size
    for size in 128 16 24 256 32 48 64; do icons+="./share/icons/hicolor/${size}x$size/apps/brimblet.png "; done
    [ "$files" = "./bin/brimblet ./bin/brimblet-settings ./lib/systemd/user/brimblet-idle.service ./libexec/brimblet/saver_brimblet ./libexec/xscreensaver/brimblet ./share/applications/io.github.brimblet.brimblet.desktop ${icons}./share/man/man6/brimblet-settings.6 ./share/man/man6/brimblet.6 ./share/metainfo/io.github.brimblet.brimblet.metainfo.xml ./share/xscreensaver/config/brimblet.xml " ] ||
        fail "installed: $files" || return 1
    grep -qxF "ExecStart=$prefix/bin/brimblet --idle" "$prefix/lib/systemd/user/brimblet-idle.service" ||
        fail "the user unit does not start $prefix/bin/brimblet --idle" || return 1
    [ "$("$prefix/libexec/xscreensaver/brimblet" --version 2>&1)" = "$("$prefix/bin/brimblet" --version 2>&1)" ] &&
        [ "$(readlink "$prefix/libexec/xscreensaver/brimblet")" = ../../bin/brimblet ] ||
        fail "the daemon's copy is not a link that runs the program" || return 1
    [ -x "$prefix/libexec/brimblet/saver_brimblet" ] &&
        [ "$(tail -n 1 "$prefix/libexec/brimblet/saver_brimblet")" = "exec \"$prefix/bin/brimblet\" --root" ] ||
        fail "xsecurelock's saver entry does not run $prefix/bin/brimblet --root" || return 1
    cmp -s "$prefix/share/xscreensaver/config/brimblet.xml" "$repo/src/x11/brimblet.xml" ||
        fail "the installed description is not src/x11/brimblet.xml" || return 1
    grep -q '^\.TH BRIMBLET 6 .*Brimblet [0-9]' "$prefix/share/man/man6/brimblet.6" ||
        fail "the installed manual page carries no version"
}

# The installed user unit in a systemd user manager of the scenario's own: the display comes
# late, and the unit still runs the idle saver on it (tests/e2e/user_unit.sh).
user_unit_display_late() {
    local prefix="$out_dir/prefix" out
    rm -rf "$prefix"
    cmake --install "$repo/build/host" --prefix "$prefix" >>"$E2E_LOG" 2>&1 || fail "cmake --install failed" || return 1
    out=$(unshare --mount --propagation private "$here/user_unit.sh" "$prefix/lib/systemd/user/brimblet-idle.service" \
        "$DISPLAY" "$out_dir/user-unit" 2>&1)
    local status=$?
    e2e_log "$out"
    [ "$status" -eq 0 ] || fail "$(grep WRONG <<<"$out" || tail -3 <<<"$out")"
}

# On an 8-bit PseudoColor screen the colours are allocated: in a window with a colormap of
# its own they are had and drawn exactly; when no cell is left to share, not even black or
# white, the program says so, exit 1.
pseudo_colour_draws() {
    local id
    id=$(helper create 400x300 private-colormap) || return 1
    start_brimblet --window-id "$id"
    shows_the_flight_in "$id" pseudo-colour || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM"
}
pseudo_colour_full() {
    local id
    id=$(helper create 300x200 full-colormap) || fail "the helper could not fill the window's colormap" || return 1
    timeout -s KILL 20 "$brimblet" --window-id "$id" 2>"$saver_err"
    local status=$?
    [ "$status" -eq 1 ] || fail "exit status $status, wanted 1" || return 1
    [ "$(cat "$saver_err")" = "brimblet: cannot allocate even black and white in the window's colormap" ] ||
        fail "wanted one line about the colours, got: $(cat "$saver_err")"
}

# --- the saver as people run it ------------------------------------------------------------

# Frames at speed 0 come at most every 10 ms; --unpaced draws as fast as the server takes
# them. Each --fps report after the first (which covers the start) is read.
fps_reports() {  # ARGS...: the reports of a run of 3 into a 300x200 window, into fps_read
    local id
    fps_read=
    id=$(helper create 300x200) || fail "the helper made no window" || return 1
    start_brimblet --window-id "$id" --fps "$@"
    wait_until 60 eval '[ "$(grep -c " frames/s$" "$saver_err")" -ge 3 ]' ||
        fail "$*: not 3 reports in 60 s: $(head -c 300 "$saver_err" | tr '\n' '|')" || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "$*: SIGTERM" || return 1
    helper destroy "$id"
    fps_read=$(sed -n 's/^brimblet: \([0-9.]*\) frames\/s$/\1/p' "$saver_err" | tail -n +2)
}
paced_at_ten_milliseconds() {
    fps_reports --speed 0 || return 1
    awk '$1 > 101 { bad = 1 } END { exit bad }' <<<"$fps_read" ||
        fail "speed 0 ran faster than one frame in 10 ms: $(tr '\n' ' ' <<<"$fps_read")" || return 1
    fps_reports --unpaced --speed 0 || return 1
    awk '$1 > 150 { fast = 1 } END { exit !fast }' <<<"$fps_read" ||
        fail "--unpaced never passed 150 frames/s: $(tr '\n' ' ' <<<"$fps_read")"
}

# Options as people type them: one dash, a joined value, -h; two modes are refused.
options_as_typed() {
    local id out
    out=$("$brimblet" -h) && grep -q '^usage: brimblet' <<<"$out" || fail "-h: $out" || return 1
    id=$(helper create 300x200) || return 1
    "$brimblet" -window-id "$id" -bee-count=5 --speed=10 -frames 20 -fps -no-clear 2>"$saver_err" ||
        fail "one dash and joined values: exit status $? ($(head -c 300 "$saver_err"))" || return 1
    helper destroy "$id"
}

# The window mode's window: the screen's size where that is less than 1024x768, and what a
# desktop reads of it: its name in UTF-8, its class, its process and the bee as its icon.
window_described() {
    start_brimblet
    local id props
    id=$(wait_for_window Brimblet) || return 1
    window_size_is "$id" "$1" || return 1
    props=$(xprop -id "$id" _NET_WM_NAME WM_CLASS _NET_WM_PID _NET_WM_ICON 2>&1)
    grep -qx '_NET_WM_NAME(UTF8_STRING) = "Brimblet"' <<<"$props" &&
        grep -qx 'WM_CLASS(STRING) = "brimblet", "Brimblet"' <<<"$props" &&
        grep -qx "_NET_WM_PID(CARDINAL) = $saver_pid" <<<"$props" &&
        grep -q '^_NET_WM_ICON(CARDINAL) = 	Icon (32 x 32):' <<<"$props" ||
        fail "its properties: $(head -c 600 <<<"$props")" || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM"
}

# --- hostile starts and outside interference ------------------------------------------------

# A screen number that the display does not have (Xlib takes it as it is).
bad_screen_number() {  # SCREEN MODE
    local display=${DISPLAY%.*}
    DISPLAY="$display.$1" timeout -s KILL 20 "$brimblet" "$2" >"$out_dir/refused.out" 2>"$saver_err"
    local status=$?
    [ "$status" -eq 1 ] || fail "exit status $status, wanted 1 ($(head -c 300 "$saver_err"))" || return 1
    [ "$(cat "$saver_err")" = "brimblet: cannot open display '$display.$1'" ] ||
        fail "wanted one line about the display, got: $(head -c 300 "$saver_err")"
}

# A run with standard streams closed: it keeps running (nothing it writes reads as a
# signal or goes into the X connection), and SIGTERM ends it with 0.
closed_streams() {  # fds|outputs
    local id
    id=$(helper create 300x200) || return 1
    if [ "$1" = fds ]; then
        "$brimblet" --fps <&- >&- 2>&- &
    else
        "$brimblet" --window-id "$id" --fps >&- 2>&- &
    fi
    saver_pid=$!
    sleep 2.5
    expect_saver_running "2.5 s after the start" || return 1
    # What a closed stream would have left to the X connection or the signal pipe.
    local fd target
    for fd in 0 1 2; do
        target=$(readlink "/proc/$saver_pid/fd/$fd")
        [ "$target" = /dev/null ] || fail "its fd $fd is $target, not /dev/null" || return 1
    done
    kill -TERM "$saver_pid"
    : >"$saver_err"
    wait_saver_exit 10 "SIGTERM"
    helper destroy "$id"
}

# Full screen with stdout and stderr closed while another client holds the grab past the
# second of tries: its note about the grab goes nowhere, and it keeps covering the screen.
closed_outputs_and_a_held_grab() {
    pointer_home
    hold_grab 1600 || return 1
    "$brimblet" --fullscreen >&- 2>&- &
    saver_pid=$!
    wait "$holder"
    sleep 1.5
    expect_saver_running "after the held grab" || return 1
    kill -TERM "$saver_pid"
    : >"$saver_err"
    wait_saver_exit 10 "SIGTERM"
}

# Another client unmaps the full-screen window: it is mapped and grabbed again, and a key
# still ends it.
full_screen_unmapped() {
    start_full_screen || return 1
    local id
    id=$(wait_for_window Brimblet) || return 1
    viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
    helper unmap "$id" || fail "the helper could not unmap it" || return 1
    wait_until 20 viewable "$id" || fail "it stayed unmapped" || return 1
    wait_until 20 helper grabbed || fail "the keyboard is not grabbed again" || return 1
    xdotool key space
    wait_saver_exit 10 "a key after the unmap"
}

# A window mapped over the full-screen window: the saver goes back on top.
full_screen_stays_on_top() {
    start_full_screen || return 1
    local cover shot="$out_dir/on-top.png"
    cover=$(helper create 300x200 808080) || return 1  # mapped and painted when it returns
    wait_until 20 no_grey root "$shot" ||
        fail "$(colour_count "$shot" 128,128,128) pixels of the later window show over the saver" || return 1
    xdotool key space
    wait_saver_exit 10 "a key"
    helper destroy "$cover"
}

# On a display of two screens full screen covers both, each with a flight, and a key ends it.
full_screen_every_screen() {
    local display=${DISPLAY%.*}
    pointer_home
    start_brimblet --fullscreen
    local id
    wait_until 20 helper grabbed || fail "the keyboard is not grabbed" || return 1
    on_second_screen() { id=$(xdotool search --screen 1 --onlyvisible --name '^Brimblet$' 2>/dev/null | head -n 1) && [ -n "$id" ]; }
    wait_until 20 on_second_screen || fail "no window on the second screen" || return 1
    id=$(printf '0x%x' "$id")
    window_size_is "$id" 800x600 || return 1
    DISPLAY="$display.1" shows_the_flight_in root second-screen || return 1
    shows_the_flight_in root first-screen || return 1
    xdotool key space
    wait_saver_exit 10 "a key"
}

# 8-bit PseudoColor as the default screen: our own windows take a colormap of their own.
eight_bit_own_window() {  # window|fullscreen
    local id
    if [ "$1" = window ]; then
        start_brimblet
        id=$(wait_for_window Brimblet) || return 1
    else
        pointer_home
        start_brimblet --fullscreen
        id=$(wait_for_window Brimblet) || return 1
    fi
    shows_the_flight_in "$id" "eight-bit-$1" || return 1
    expect_saver_running "on the 8-bit screen" || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM"
}

# Another client's window in a full default colormap: the nearest colours it can share.
eight_bit_full_default_colormap() {
    local id
    helper fill-colormap >/dev/null && id=$(helper create 300x200) || fail "the helper could not fill the colormap" ||
        return 1
    start_brimblet --window-id "$id"
    wait_until 20 cleared "$id" || fail "the window was not cleared ($(head -c 300 "$saver_err"))" || return 1
    expect_saver_running "with the nearest colours" || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM"
    [ ! -s "$saver_err" ] || fail "it wrote: $(head -c 300 "$saver_err")"
    helper destroy "$id"
}

# The X server goes away under the running saver: one line of its own, exit status 1.
lost_connection() {
    start_brimblet
    local id
    id=$(wait_for_window Brimblet) && wait_until 20 cleared "$id" || return 1
    stop_virtual_display
    wait_pid_gone "$saver_pid" 10
    wait "$saver_pid"
    local status=$?
    saver_pid=
    [ "$status" -eq 1 ] || fail "exit status $status, wanted 1" || return 1
    [ "$(cat "$saver_err")" = "brimblet: the connection to the X server was lost" ] ||
        fail "wanted one line of its own, got: $(head -c 300 "$saver_err")"
}

# The X server stopped (SIGSTOP) before the start, or while it runs: Xlib waits for it inside
# its own calls (the connection's setup, a flush into a full connection, the closing sync),
# and still a signal ends the program with 0 (the server stays stopped the while).
stopped_server() {  # before | running
    local id status=0
    if [ "$1" = running ]; then
        start_brimblet --speed 0 --bee-count 3000
        id=$(wait_for_window Brimblet) && wait_until 20 cleared "$id" || return 1
        kill -STOP "$virtual_display_pid"
        sleep 1  # its frames fill the connection
    else
        kill -STOP "$virtual_display_pid"
        start_brimblet --fullscreen
        sleep 0.5
    fi
    sigterm_ends_it_meanwhile "with the X server stopped" || status=1
    kill -CONT "$virtual_display_pid"
    return "$status"
}

# --fps into a pipe whose reader has gone: the reports fail, the saver goes on to its frames.
fps_into_a_closed_pipe() {
    local id status
    id=$(helper create 300x200) || return 1
    "$brimblet" --window-id "$id" --speed 10 --frames 200 --fps 2>&1 >/dev/null | true
    status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || fail "exit status $status, wanted 0" || return 1
    helper destroy "$id"
}

# A value of 100,000 characters is echoed cut, in one short line.
long_value_cut() {
    local value
    value=$(head -c 100000 /dev/zero | tr '\0' 7)
    "$brimblet" --bee-count "$value" >/dev/null 2>"$saver_err"
    local status=$?
    [ "$status" -eq 2 ] || fail "exit status $status, wanted 2" || return 1
    [ "$(wc -l <"$saver_err")" -eq 1 ] && [ "$(wc -c <"$saver_err")" -le 160 ] &&
        grep -qx "brimblet: --bee-count takes a number from 1 to 10000, not '7*\.\.\.' (100000 characters)" "$saver_err" ||
        fail "wanted one short line, got $(wc -c <"$saver_err") bytes: $(head -c 200 "$saver_err")"
}

# The settings file's path, from XDG_CONFIG_HOME, HOME or --config, reaches stderr and the
# --settings report escaped, so that a folder's name cannot act on the terminal or forge a
# line; and whole, so that it still names the file.
paths_echoed_escaped() {
    local folder="$out_dir/odd"$'\e]0;owned\a\nbrimblet: forged\x9b' shown="$out_dir/odd\\x1b]0;owned\\x07\\nbrimblet: forged\\x9b"
    local how file status
    rm -rf "$out_dir"/odd*
    mkdir -p "$folder/brimblet" "$folder/.config/brimblet"
    printf 'bees = 5\n' >"$folder/brimblet/brimblet.conf"
    cp "$folder/brimblet/brimblet.conf" "$folder/.config/brimblet/brimblet.conf"
    for how in XDG_CONFIG_HOME HOME --config; do
        file=brimblet/brimblet.conf
        case $how in
        XDG_CONFIG_HOME) XDG_CONFIG_HOME="$folder" settings_of ;;
        HOME) file=.config/$file && (unset XDG_CONFIG_HOME && HOME="$folder" settings_of) ;;
        --config) settings_of --config "$folder/$file" ;;
        esac
        status=$?
        [ "$status" -eq 2 ] || fail "$how: exit status $status, wanted 2" || return 1
        [ "$(cat "$saver_err")" = "brimblet: $shown/$file:1: unknown setting 'bees'" ] ||
            fail "$how: wanted one escaped line, got: $(head -c 300 "$saver_err" | od -c | head -n 8)" || return 1
        [ "$(head -n 1 "$out_dir/settings.out")" = "# settings file: $shown/$file" ] ||
            fail "$how: the report begins $(head -c 300 "$out_dir/settings.out" | od -c | head -n 8)" || return 1
        ! LC_ALL=C grep -q $'[\e\x9b]' "$saver_err" "$out_dir/settings.out" || fail "$how: raw controls" || return 1
    done
    rm -rf "$out_dir"/odd*
}

# --- --idle --------------------------------------------------------------------------------

idle_window() { xdotool search --onlyvisible --name '^Brimblet$' 2>/dev/null | head -n 1 | grep -q .; }
# Each show has a window of its own: once it is gone, that show has ended, whenever the next
# one comes.
window_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }  # ID
# A key ends the show now on the screen: its window goes.
key_ends_the_show() {  # WHAT
    local id
    id=$(wait_for_window Brimblet) || return 1
    xdotool key space
    wait_until 20 window_gone "$id" || fail "$1: the key did not end the show"
}

# The helper resetting the server's idle time (reset-idle) or suspending its saver
# (suspend-saver, saying so into FILE) in the background until end_holder, which ends it
# (its connection closed, a suspension goes with it): a scenario's checks, however slow,
# all come while it holds. Its pid in holder.
holder=
start_holder() {  # reset-idle | suspend-saver [FILE]
    "$bin/brimblet-x11-helper" "$1" 600000 >"${2:-/dev/null}" &
    holder=$!
}
end_holder() {
    [ -z "$holder" ] || stop_processes "$holder"
    holder=
}

# --idle 1: nothing while the server's idle time is short, then the full screen; a key ends
# the show and the next idle second brings it back; twice over, and the program goes on.
idle_and_wake_twice() {
    # The idle time starts now, and is kept short by resets (not by input, which would end
    # a show that came too soon) past a second, however slow the start and the look.
    xdotool key shift
    start_holder reset-idle
    start_brimblet --idle 1
    sleep 1.5
    idle_window && { end_holder; fail "shown before a second of idle time"; return 1; }
    end_holder
    local round id
    for round in 1 2; do
        wait_until 20 idle_window || fail "round $round: not shown after a second of idle time" || return 1
        id=$(wait_for_window Brimblet) || return 1
        window_size_is "$id" 1024x768 && shows_the_flight_in "$id" "idle-$round" || return 1
        wait_until 20 helper grabbed || fail "round $round: the keyboard is not grabbed" || return 1
        xdotool key space
        wait_until 20 window_gone "$id" || fail "round $round: the key did not end the show" || return 1
        expect_saver_running "round $round: after the key" || return 1
    done
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM while waiting"
}

# Another client resets the idle time every 100 ms (XResetScreenSaver, as a video player
# does): no show while it does, the show a second after it stops.
idle_held_off_by_resets() {
    start_holder reset-idle
    start_brimblet --idle 1
    sleep 2.5
    idle_window && { end_holder; fail "shown while the idle time was being reset"; return 1; }
    end_holder
    wait_until 20 idle_window || fail "not shown once the resets stopped" || return 1
    key_ends_the_show "after the resets" || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM while waiting"
}

# Another client suspends the server's screen saver (XScreenSaverSuspend, as SDL games and
# browsers playing a video do): no show while it holds it, though the idle time grows; once it
# lets go, the show comes within the idle time, over the whole screen and nothing of the
# server's own over it.
idle_held_off_by_suspend() {
    local held="$out_dir/suspended"
    : >"$held"
    xdotool key shift
    start_holder suspend-saver "$held"
    wait_until 20 grep -q suspended "$held" || { end_holder; fail "the helper did not suspend the saver"; return 1; }
    start_brimblet --idle 2
    sleep 4
    idle_window && { end_holder; fail "shown while the server's saver was suspended"; return 1; }
    end_holder
    wait_until 20 idle_window || fail "not shown once the suspension ended" || return 1
    shows_the_flight_in root idle-unsuspended || return 1
    key_ends_the_show "unsuspended" || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM while waiting"
}

# The server's screen-saver settings, as XGetScreenSaver tells them, are these (quiet, for
# wait_until); saver_settings_are says what they are when they are not.
saver_settings_now() { [ "$(helper saver-settings)" = "$1" ]; }  # "TIMEOUT INTERVAL BLANKING EXPOSURES"
saver_settings_are() {  # SETTINGS WHAT
    saver_settings_now "$1" || fail "$2: the server's saver settings are '$(helper saver-settings)', not '$1'"
}
# Settings of the user's own, which the runs must give back: 900 s, a 30 s cycle, no blanking.
users_saver_settings() { xset s 900 30 && xset s noblank && xset s expose; }
record_names() {  # PID: the run's record on the root window names that process
    xprop -root _BRIMBLET_EARLIER_SCREEN_SAVER 2>/dev/null | grep -q "= $1, "
}

# While --idle runs the server's timer is its idle time, without interval, blanking or
# exposures; after the run, however it ended, the user's settings are back; also after the
# settings file's new idle time (read on SIGHUP) became the timer's.
idle_gives_the_settings_back() {  # TERM-waiting | INT-showing | HUP-reloaded | frames
    users_saver_settings
    local args=(--idle 2) timeout=2
    [ "$1" = frames ] && args+=(--frames 40)
    if [ "$1" = HUP-reloaded ]; then  # the idle time from the file, as the user unit runs it
        xdotool key shift  # no show now: the server's saver may still be on from before
        args=(--idle) timeout=30
        mkdir -p "$XDG_CONFIG_HOME/brimblet" && printf 'idle = 30\n' >"$XDG_CONFIG_HOME/brimblet/brimblet.conf"
    fi
    start_brimblet "${args[@]}"
    wait_until 10 saver_settings_now "$timeout 0 0 0" || saver_settings_are "$timeout 0 0 0" "while it runs" || return 1
    case $1 in
    TERM-waiting) kill -TERM "$saver_pid" ;;
    INT-showing)
        wait_until 20 idle_window || fail "not shown after 2 s of idle time" || return 1
        kill -INT "$saver_pid"
        ;;
    HUP-reloaded)
        printf 'idle = 700\n' >"$XDG_CONFIG_HOME/brimblet/brimblet.conf"
        kill -HUP "$saver_pid"
        wait_until 10 saver_settings_now "700 0 0 0" || saver_settings_are "700 0 0 0" "after SIGHUP" || return 1
        expect_saver_running "after SIGHUP" || return 1
        kill -TERM "$saver_pid"
        ;;
    frames) wait_until 20 idle_window || fail "not shown after 2 s of idle time" || return 1 ;;
    esac
    wait_saver_exit 10 "$1" || return 1
    saver_settings_are "900 30 0 1" "after the run" || return 1
    ! xprop -root _BRIMBLET_EARLIER_SCREEN_SAVER 2>/dev/null | grep -q = || fail "its record is left on the root window"
}

# A killed run cannot give the settings back: its timeout stays, with its record naming it and
# the user's settings. The next start recognises that timeout as the killed run's, and gives
# back the user's settings at its end, not the killed run's timeout.
idle_after_a_kill() {
    users_saver_settings
    start_brimblet --idle 2
    local killed=$saver_pid
    wait_until 10 record_names "$killed" || fail "no record naming the run on the root window" || return 1
    kill -KILL "$saver_pid"
    wait "$saver_pid" 2>/dev/null
    saver_pid=
    saver_settings_are "2 0 0 0" "after SIGKILL" || return 1
    start_brimblet --idle 3
    wait_until 10 record_names "$saver_pid" || fail "the later start left no record of its own" || return 1
    saver_settings_are "3 0 0 0" "while the later start runs" || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM" || return 1
    saver_settings_are "900 30 0 1" "after the later start's end"
}

# The session's services (session_lib.sh) on Xvfb: the show over the root window, which is
# black without it; while it waits for the lock it still holds the keyboard.
session_flight_shown() { flight_shown "$1" capture root; }
session_no_flight() { shows_no_flight "$1" capture root; }
session_flight_up() { flight_up capture root && helper grabbed; }
session_key() { xdotool key space; }
session_idle_from_now() { xdotool key shift; }

# Under GNOME (XDG_CURRENT_DESKTOP names it among others) with its idle monitor on the session
# bus, the idle time is the monitor's: the server's screen-saver settings stay the user's, and
# the show comes when the monitor's watch fires; the monitor leaving ends the run with one
# line. Another desktop with the same monitor on the bus takes the server's timer.
idle_under_gnome() {  # gnome | elsewhere
    local stub_program="$bin/brimblet-gnome-stub"
    [ -x "$stub_program" ] || fail "missing $stub_program: build the host preset with libsystemd-dev" || return 1
    start_stub_program monitor "$stub_program" --monitor-only || return 1
    users_saver_settings
    if [ "$1" = elsewhere ]; then
        xdotool key shift
        XDG_CURRENT_DESKTOP=KDE start_brimblet --idle 2
        wait_until 10 saver_settings_now "2 0 0 0" || saver_settings_are "2 0 0 0" "while it runs" || return 1
        wait_until 20 idle_window || fail "not shown after 2 s of idle time" || return 1
        [ "$(stub_count monitor '^idle watch')" = 0 ] || fail "the idle monitor was asked" || return 1
        end_with_sigterm || return 1
        saver_settings_are "900 30 0 1" "after the run"
        return
    fi
    XDG_CURRENT_DESKTOP=ubuntu:GNOME start_brimblet --idle 600
    stub_said monitor '^idle watch 600000$' || fail "no idle watch of 600 s asked of the monitor" || return 1
    saver_settings_are "900 30 0 1" "while it runs" || return 1
    ! xprop -root _BRIMBLET_EARLIER_SCREEN_SAVER 2>/dev/null | grep -q = || fail "a record on the root window" || return 1
    stub monitor idle
    wait_until 20 idle_window || fail "not shown when the monitor's watch fired" || return 1
    shows_the_flight_in root gnome-idle || return 1
    key_ends_the_show "GNOME's idle" || return 1
    stop_stub monitor
    wait_saver_exit 10 "the idle monitor gone" 1 || return 1
    [ "$(cat "$saver_err")" = "brimblet: the idle monitor org.gnome.Mutter.IdleMonitor left the session bus" ] ||
        fail "it said: $(head -c 300 "$saver_err")" || return 1
    saver_settings_are "900 30 0 1" "after the run"
}

# --- xsecurelock --------------------------------------------------------------------------

# The saver entry as `cmake --install` writes it, in a copy that runs the program under test
# (the same entry with only the program's path replaced).
locker_entry="$out_dir/saver_brimblet"
make_locker_entry() {
    local prefix="$out_dir/locker-prefix"
    rm -rf "$prefix"
    cmake --install "$repo/build/host" --prefix "$prefix" >>"$E2E_LOG" 2>&1 || fail "cmake --install failed" || return 1
    sed "s|\"$prefix/bin/brimblet\"|\"$brimblet\"|" "$prefix/libexec/brimblet/saver_brimblet" >"$locker_entry" &&
        chmod +x "$locker_entry" && grep -qxF "exec \"$brimblet\" --root" "$locker_entry" ||
        fail "the installed entry does not run $prefix/bin/brimblet --root: $(tail -n 1 "$prefix/libexec/brimblet/saver_brimblet")"
}

# xsecurelock with the entry as its saver; no key is sent, so no password prompt starts.
locker_pid=
start_locker() {
    XSECURELOCK_SAVER="$locker_entry" XSECURELOCK_SAVER_RESET_ON_AUTH_CLOSE=1 xsecurelock >>"$E2E_LOG" 2>&1 &
    locker_pid=$!
    e2e_log "started xsecurelock (pid $locker_pid)"
}
stop_locker() {  # by its process id; its savers go with it
    [ -n "$locker_pid" ] || return 0
    kill -TERM "$locker_pid" 2>/dev/null
    wait_pid_gone "$locker_pid" 10 || kill -KILL "$locker_pid" 2>/dev/null
    wait "$locker_pid" 2>/dev/null
    locker_pid=
}
# The savers xsecurelock runs (its saver_multiplex's children): "PID WINDOW" a line, the window
# from each one's XSCREENSAVER_WINDOW, in 0x-hex.
children_of() { cat /proc/"$1"/task/*/children 2>/dev/null; }  # PID
locker_savers() {
    local child multiplex= pid window
    for child in $(children_of "$locker_pid"); do
        [ "$(cat "/proc/$child/comm" 2>/dev/null)" = saver_multiplex ] && multiplex=$child
    done
    [ -n "$multiplex" ] || return 1
    for pid in $(children_of "$multiplex"); do
        window=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | sed -n 's/^XSCREENSAVER_WINDOW=//p')
        [ -n "$window" ] && printf '%s 0x%x\n' "$pid" "$window"
    done
}
savers_running() {  # COUNT
    [ "$(locker_savers | grep -c .)" -eq "$1" ] &&
        locker_savers | while read -r pid window; do grep -q -- --root "/proc/$pid/cmdline" || exit 1; done
}

# A first frame in WINDOW's capture FILE: mostly black, nothing but the flight's colours, the
# bees in one hue, and some of them there. Not always the white wasp: its first step is
# nothing in one flight of 25 at the default acceleration (its first speed 0 both ways), and a line without length is
# not drawn. Quiet, for wait_until.
first_frame_in() {  # WINDOW FILE
    local total black white wheel other
    capture "$1" "$2" 2>/dev/null && read -r total black white wheel other < <(picture_counts "$2") &&
        [ "$total" -gt 0 ] && [ $((black * 10)) -ge $((total * 9)) ] && [ "$other" -eq 0 ] &&
        [ $((white + wheel)) -gt 0 ] && (check_current_frame "$2")
}
# A first frame unlike the one in FILE.
new_first_frame_in() {  # WINDOW FILE EARLIER
    first_frame_in "$1" "$2" && [ "$(compare -metric AE "$2" "$3" null: 2>&1)" != 0 ]
}

# The flight in xsecurelock's saver window; SIGUSR1 (which xsecurelock sends when its prompt
# closes) a new flight in the same process; SIGTERM (its way to end a saver) ends it. With a
# frame only every 65 s, what shows after SIGUSR1 is the new flight's first frame.
locker_draws_and_resets() {
    make_locker_entry || return 1
    mkdir -p "$XDG_CONFIG_HOME/brimblet"
    printf 'speed = 65535\n' >"$XDG_CONFIG_HOME/brimblet/brimblet.conf"
    start_locker
    local pid window before="$out_dir/locker-first.png" after="$out_dir/locker-again.png"
    wait_until 20 savers_running 1 || fail "xsecurelock runs no saver of ours: $(locker_savers)" || return 1
    read -r pid window < <(locker_savers)
    window_size_is "$window" 1024x768 || return 1
    wait_until 20 first_frame_in "$window" "$before" || fail "no first frame in xsecurelock's window" || return 1
    sleep 1.1  # a flight set up in a later second has a generator of its own
    kill -USR1 "$pid"
    wait_until 20 new_first_frame_in "$window" "$after" "$before" ||
        fail "no new flight after SIGUSR1 ($(kill -0 "$pid" 2>/dev/null && echo running || echo ended))" || return 1
    kill -0 "$pid" 2>/dev/null || fail "SIGUSR1 ended it" || return 1
    local sent=$EPOCHREALTIME
    kill -TERM "$pid"
    wait_pid_gone "$pid" 10 || fail "still running 10 s after SIGTERM" || return 1
    e2e_log "the saver ended $(awk -v a="$sent" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", (b - a) * 1000 }') ms after SIGTERM"
}

# Two monitors on one screen: xsecurelock's saver_multiplex runs one saver per monitor, each
# with a window of its own; each flight stays in its own window.
locker_two_monitors() {
    make_locker_entry || return 1
    xrandr --setmonitor left 1024/271x768/203+0+0 none >>"$E2E_LOG" 2>&1 &&
        xrandr --setmonitor right 800/211x600/159+1024+0 none >>"$E2E_LOG" 2>&1 || fail "xrandr made no monitors" || return 1
    start_locker
    wait_until 20 savers_running 2 || fail "not two savers of ours: $(locker_savers | tr '\n' ' ')" || return 1
    local sizes
    sizes=$(locker_savers | while read -r pid window; do xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } /Absolute upper-left X:/ { x = $4 } END { print w "x" h "+" x }'; done | sort | tr '\n' ' ')
    [ "$sizes" = "1024x768+0 800x600+1024 " ] || fail "the savers' windows are $sizes" || return 1
    local shot="$out_dir/locker-monitors.png" total black white wheel other
    wait_until 20 bees_in root 1024x768+0+0 "$shot" || fail "no flight on the left monitor" || return 1
    wait_until 20 bees_in root 800x600+1024+0 "$shot" || fail "no flight on the right monitor" || return 1
    read -r total black white wheel other < <(picture_counts "$shot" 800x168+1024+600)
    [ "$((white + wheel + other))" -eq 0 ] || fail "the flight reaches below the right monitor's window" || return 1
    read -r total black white wheel other < <(picture_counts "$shot")
    [ "$other" -eq 0 ] || fail "$other pixels neither black, white nor of the wheel"
}

# --- the run -----------------------------------------------------------------------------

: >"$E2E_LOG"
for f in "$brimblet" "$bin/brimblet-x11-helper" "$bin/brimblet-trace"; do
    [ -x "$f" ] || { echo "missing $f: build the host preset first"; exit 1; }
done
on_exit 'stop_saver; end_holder; stop_locker; stop_session_buses; [ -z "${virtual_display_pid:-}" ] || kill -CONT "$virtual_display_pid"; stop_virtual_display'
wheel_colours=$(helper wheel | tr '\n' ' ')
e2e_scenario_end() {
    stop_saver
    end_holder
    stop_locker
    stop_stubs
    rm -f "$XDG_CONFIG_HOME/brimblet/brimblet.conf"
}

start_virtual_display 1024x768 || exit 1
echo "Linux end-to-end scenarios (display $DISPLAY, log $E2E_LOG)"
e2e_scenario "--window-id: draws black, white and wheel lines there, nowhere else" draws_into window-id
e2e_scenario "--root with XSCREENSAVER_WINDOW: draws in that window, nowhere else" draws_into daemon-window
e2e_scenario "--root without it: draws on the root window" draws_into root
e2e_scenario "a grown window: the flight fills it, cleared with Cls" follows_resize clear
e2e_scenario "a grown window with --no-clear: it keeps what it showed" follows_resize no-clear
e2e_scenario "an uncovered part is cleared with Cls" clears_exposures
e2e_scenario "lines without their end points, erased exactly" draws_lines_without_end_points
e2e_scenario "SIGTERM ends it with 0 with the next frame 65 s away" ends_on_signal TERM --speed 65535
e2e_scenario "SIGINT ends it with 0" ends_on_signal INT
e2e_scenario "SIGHUP ends it with 0" ends_on_signal HUP
e2e_scenario "SIGTERM ends it with 0 at speed 0 with 10000 bees" ends_on_signal TERM --speed 0 --bee-count 10000
e2e_scenario "its window destroyed (--window-id): 0 and a note" ends_when_destroyed window-id
e2e_scenario "its own window destroyed: 0 and a note" ends_when_destroyed window
for how in close-box q Escape; do
    e2e_scenario "window mode: 1024x768, input ignored, $how ends it with 0" window_mode "$how"
done
for how in key click travel; do
    e2e_scenario "--fullscreen: the whole screen, grabbed; a $how ends it with 0" full_screen "$how"
done
e2e_scenario "--fullscreen: a grab held by another client at start is taken once it is let go" full_screen_waits_for_a_held_grab
e2e_scenario "--fullscreen: a change of the screen's size, the window follows" full_screen_follows_the_screen
for case in "${bad_input[@]}"; do
    e2e_scenario "refused: $(cut -d'|' -f3 <<<"$case") brimblet $(cut -d'|' -f4 <<<"$case")" refuses "$case"
done
e2e_scenario "--help and --version" help_and_version
e2e_scenario "--help, --version and --settings into a full disk: exit 1, one line; --config ''" unwritten_output
e2e_scenario "a stale WAYLAND_DISPLAY beside DISPLAY: one line, then X11" stale_wayland_display
e2e_scenario "the settings file: under the command line, --settings with origins, --config, --no-config" \
    settings_file_precedence
e2e_scenario "the settings file: a run draws its values as the options'" settings_file_draws
for case in "${bad_settings_files[@]}"; do
    e2e_scenario "a bad settings file, $(cut -d'|' -f1 <<<"$case"): a warning, the saver runs (--config's unreadable: 2)" \
        settings_file_refused "$case"
done
e2e_scenario "--frames ends it with 0, --fps reports" run_controls
e2e_scenario "the same --seed leaves the same picture, another seed another" repeatable
e2e_scenario "the canvas's picture is the X server's: 200 frames of 30 bees" matches_the_canvas 4 200 400x300
e2e_scenario "the canvas's picture is the X server's: 1000 fast bees over the edges" matches_the_canvas 9 120 320x200 \
    --bee-count 1000 --bee-velocity 40 --bee-acceleration 9 --wasp-velocity 30
e2e_scenario "cmake --install: the program, the daemon's link and description, xsecurelock's entry, the manual page" \
    install_layout
e2e_scenario "the user unit started before the display: it runs the idle saver once the display comes" \
    user_unit_display_late
e2e_scenario "speed 0 runs at most a frame in 10 ms, --unpaced faster" paced_at_ten_milliseconds
e2e_scenario "options with one dash, joined values, -h" options_as_typed
e2e_scenario "window mode: its name, class, process and icon for the desktop" window_described 1024x768
e2e_scenario "DISPLAY of screen -1: cannot open display, exit 1" bad_screen_number -1 --fullscreen
e2e_scenario "DISPLAY of screen 2147483648: cannot open display, exit 1" bad_screen_number 2147483648 --window
e2e_scenario "DISPLAY of screen 4294967295: cannot open display, exit 1" bad_screen_number 4294967295 --root
e2e_scenario "fds 0, 1 and 2 closed, window mode, --fps: it runs, SIGTERM ends it with 0" closed_streams fds
e2e_scenario "stdout and stderr closed, --fps: it runs, SIGTERM ends it with 0" closed_streams outputs
e2e_scenario "--fullscreen, outputs closed, the grab held past its tries: it keeps running" closed_outputs_and_a_held_grab
e2e_scenario "--fullscreen unmapped from outside: mapped and grabbed again" full_screen_unmapped
e2e_scenario "--fullscreen: a window mapped later does not stay above it" full_screen_stays_on_top
e2e_scenario "--fps into a closed pipe: it goes on to its frames, exit 0" fps_into_a_closed_pipe
e2e_scenario "a 100,000-character value: echoed cut in one line" long_value_cut
e2e_scenario "DISPLAY and a value with control characters, a long DISPLAY: echoed escaped and cut" \
    names_echoed_escaped DISPLAY "cannot open display" 1
e2e_scenario "the settings file's path from XDG_CONFIG_HOME, HOME or --config: echoed escaped and whole" \
    paths_echoed_escaped
e2e_scenario "--idle 1: shown after a second idle, ended by a key, shown again" idle_and_wake_twice
e2e_scenario "--idle 1: held off while another client resets the idle time" idle_held_off_by_resets
e2e_scenario "--idle 2: held off while another client suspends the server's saver" idle_held_off_by_suspend
for how in TERM-waiting INT-showing HUP-reloaded frames; do
    e2e_scenario "--idle 2: the server's timer while it runs, the user's settings back after $how" \
        idle_gives_the_settings_back "$how"
done
e2e_scenario "--idle: after a SIGKILL, the next start gives back the settings from before the killed run" \
    idle_after_a_kill
no_buses=("$DBUS_SESSION_BUS_ADDRESS" "$DBUS_SYSTEM_BUS_ADDRESS")
start_session_buses --session || exit 1
run_session_scenarios X11
for where in gnome elsewhere; do
    e2e_scenario "--idle, GNOME's idle monitor on the bus, $where: the idle time from $([ $where = gnome ] &&
        echo "the monitor, the server's settings left alone" || echo "the server's timer")" idle_under_gnome "$where"
done
stop_session_buses
export DBUS_SESSION_BUS_ADDRESS=${no_buses[0]} DBUS_SYSTEM_BUS_ADDRESS=${no_buses[1]}
stop_virtual_display

start_xvfb -screen 0 640x480x24 -extension MIT-SCREEN-SAVER || exit 1
e2e_scenario "--idle on a server without MIT-SCREEN-SAVER: one line, exit 1" refuses \
    "1|^brimblet: the X server has no MIT-SCREEN-SAVER extension, which --idle needs on X11$||--idle 5"
stop_virtual_display

start_xvfb -screen 0 1024x768x24 -screen 1 800x600x24 || exit 1
e2e_scenario "two screens: --fullscreen covers both, each with a flight" full_screen_every_screen
DISPLAY=${DISPLAY%.*}.1 e2e_scenario "window mode on an 800x600 screen: 800x600" window_described 800x600
e2e_scenario "DISPLAY of screen 2 of two: cannot open display, exit 1" bad_screen_number 2 --fullscreen
stop_virtual_display

start_virtual_display 640x480 8 || exit 1
e2e_scenario "8-bit PseudoColor: the colours allocated and drawn" pseudo_colour_draws
e2e_scenario "8-bit default screen: the window mode draws in a colormap of its own" eight_bit_own_window window
e2e_scenario "8-bit default screen: full screen draws in a colormap of its own" eight_bit_own_window fullscreen
e2e_scenario "8-bit, another window's default colormap full: the nearest colours" eight_bit_full_default_colormap
e2e_scenario "8-bit PseudoColor, no cell left: a message, exit 1" pseudo_colour_full
stop_virtual_display

start_virtual_display 1024x768 || exit 1
e2e_scenario "xsecurelock with the saver entry: the flight in its window, SIGUSR1 a new one, SIGTERM ends it" \
    locker_draws_and_resets
stop_virtual_display

start_xvfb -screen 0 1824x768x24 || exit 1
e2e_scenario "xsecurelock on two monitors: a saver of ours on each, each flight in its own window" locker_two_monitors
stop_virtual_display

start_virtual_display 640x480 || exit 1
e2e_scenario "the X server goes away: one line of its own, exit 1" lost_connection
stop_virtual_display

start_virtual_display 640x480 || exit 1
e2e_scenario "the X server stopped before the start: SIGTERM ends it with 0" stopped_server before
e2e_scenario "the X server stopped while it runs: SIGTERM ends it with 0" stopped_server running
stop_virtual_display

e2e_summary "x11 e2e"
