# Shared by the end-to-end scripts of the Linux program (tests/e2e/x11.sh, wayland.sh,
# kwin.sh): the program under test in the background, its exit, its refusals, colour counts
# of captures, and whether captures show the flight. Needs `bin` (the build tree), `out_dir` and tests/lib/scenario.sh; defines
# functions only. The program under test is $bin/brimblet, unless BRIMBLET names another
# build. It reads no settings file of the machine's: XDG_CONFIG_HOME is a folder of the
# run's own, empty unless a scenario puts a file there; nor does it reach the machine's buses.

export XDG_CONFIG_HOME="$out_dir/config"
# No bus of the machine's is reached: a script that wants one starts its own.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$out_dir/no-session-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$out_dir/no-system-bus"
rm -rf "$XDG_CONFIG_HOME"
mkdir -p "$XDG_CONFIG_HOME"

saver_pid=
saver_err="$out_dir/saver.err"
start_brimblet() {  # ARGS... (the environment of the call is the program's)
    "${BRIMBLET:-$bin/brimblet}" "$@" 2>"$saver_err" &
    saver_pid=$!
    e2e_log "started brimblet $* (pid $saver_pid)"
}

# Waits up to SECONDS for the program to end with STATUS (default 0); leaves its exit
# status in saver_status.
saver_status=
wait_saver_exit() {  # SECONDS WHAT [STATUS]
    if ! wait_pid_gone "$saver_pid" "$1"; then
        kill -KILL "$saver_pid" 2>/dev/null
        wait "$saver_pid" 2>/dev/null
        saver_pid=
        fail "$2: still running after $1 s"
        return 1
    fi
    wait "$saver_pid"
    saver_status=$?
    saver_pid=
    [ "$saver_status" -eq "${3:-0}" ] || fail "$2: exit status $saver_status ($(head -c 300 "$saver_err"))"
}

expect_saver_running() {  # WHAT
    kill -0 "$saver_pid" 2>/dev/null || fail "$1: it ended ($(head -c 300 "$saver_err"))"
}

# While what the program waits on stays silent (a stopped server, a compositor that does
# not answer): it still runs, and SIGTERM ends it with 0. WHAT says when.
sigterm_ends_it_meanwhile() {  # WHAT
    expect_saver_running "$1" || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM $1"
}

stop_saver() {
    [ -n "$saver_pid" ] || return 0
    kill -KILL "$saver_pid" 2>/dev/null
    wait "$saver_pid" 2>/dev/null
    saver_pid=
}

# Pixels of the colour R,G,B in a capture.
colour_count() {  # FILE R,G,B
    convert "$1" -format %c histogram:info:- |
        awk -v want="$2" '{ split($2, c, /[(),]/); if (c[2] + 0 "," c[3] + 0 "," c[4] + 0 == want) n += $1 } END { print n + 0 }'
}

# A refused run: its exit code and the one line on stderr, nothing on stdout. ROW: exit
# code|message|env's arguments before the program|the program's arguments.
refuses() {  # ROW
    local code message environment args status
    IFS='|' read -r code message environment args <<<"$1"
    # Killed after 20 s: a build that runs instead of refusing does not hold the run up.
    # shellcheck disable=SC2086
    env $environment timeout -s KILL 20 "${BRIMBLET:-$bin/brimblet}" $args >"$out_dir/refused.out" 2>"$saver_err"
    status=$?
    [ "$status" -eq "$code" ] || fail "exit status $status, wanted $code" || return 1
    [ ! -s "$out_dir/refused.out" ] || fail "it wrote to stdout" || return 1
    head -n 1 "$saver_err" | grep -qE -- "$message" || fail "wanted /$message/, got: $(head -n 3 "$saver_err")" ||
        return 1
    [ "$(wc -l <"$saver_err")" -eq 1 ] || fail "more than one line: $(cat "$saver_err")"
}


# The program run with SETTING in its environment refuses with CODE and the one line
# "brimblet: MESSAGE".
refuses_with_line() {  # SETTING CODE MESSAGE ARGS...
    local setting=$1 code=$2 message=$3 status
    shift 3
    env "$setting" "${BRIMBLET:-$bin/brimblet}" "$@" >/dev/null 2>"$saver_err"
    status=$?
    [ "$status" -eq "$code" ] || fail "exit status $status, wanted $code" || return 1
    [ "$(cat "$saver_err")" = "brimblet: $message" ] && [ "$(wc -l <"$saver_err")" -eq 1 ] ||
        fail "wanted the line 'brimblet: $message', got: $(head -c 300 "$saver_err" | od -c | head -n 6)"
}

# What a terminal would act on is echoed escaped, and a long name cut with its length: a
# display name in VARIABLE with an escape sequence and a newline, one of 214 characters,
# and an option's value with an escape sequence.
names_echoed_escaped() {  # VARIABLE MESSAGE CODE: MESSAGE is what precedes the name
    local long
    long=$(printf 'd%.0s' $(seq 214))
    refuses_with_line "$1=x"$'\e]0;owned\a\nnext' "$3" "$2 'x\\x1b]0;owned\\x07\\nnext'" &&
        refuses_with_line "$1=$long" "$3" "$2 '${long:0:40}...' (214 characters)" &&
        refuses_with_line "$1=x" 2 "--speed takes a number from 0 to 65535, not '1\\x1b[31m'" --speed $'1\e[31m'
}

# COMMAND run while RESET (which sets the session's idle time back to 0) runs every 200 ms
# in the background, keeping the idle time short without input, which would end a show that
# came too soon: a show that waits for the idle time does not come, however slow the checks.
with_idle_resets() {  # RESET COMMAND...
    local reset=$1 resetter status
    shift
    (while $reset; do sleep 0.2; done) &
    resetter=$!
    "$@"
    status=$?
    kill "$resetter"
    wait "$resetter" 2>/dev/null
    return $status
}

# Whether a capture (made by CAPTURE FILE) shows the flight already: mostly black, nothing
# but its colours, and some of them. Before that the desktop, or a compositor's fade-in,
# may show while the saver's surfaces come up. Quiet, for wait_until.
flight_up() {  # CAPTURE...
    local total black white wheel other
    "$@" "$out_dir/up.png" 2>/dev/null &&
        read -r total black white wheel other < <(picture_counts "$out_dir/up.png") && [ "${total:-0}" -gt 0 ] &&
        [ $((black * 10)) -ge $((total * 9)) ] && [ "$other" -eq 0 ] && [ $((white + wheel)) -gt 0 ]
}
# Once the flight is up: until captures have shown both the white wasp and the bees in
# wheel colours, each one black but for such lines.
flight_shown() {  # NAME CAPTURE...
    local name=$1
    shift
    wait_until 20 flight_up "$@" || fail "$name: no flight came up" || return 1
    shows_the_flight "$name" "$@"
}
# Whether a capture (NAME.png, made by CAPTURE FILE) is without a single pixel of the
# flight's colours; what is wrong otherwise into no_flight_why. Quiet.
no_flight_why=
no_flight_in() {  # NAME CAPTURE...
    local name=$1 total black white wheel other
    shift
    "$@" "$out_dir/$name.png" || { no_flight_why="no capture from $*"; return 1; }
    read -r total black white wheel other < <(picture_counts "$out_dir/$name.png")
    no_flight_why="$name: the flight still shows ($white white, $wheel wheel pixels)"
    [ "$white" -eq 0 ] && [ "$wheel" -eq 0 ]
}
shows_no_flight() { no_flight_in "$@" || fail "$no_flight_why"; }  # NAME CAPTURE...
# Once input has ended an idle show: no_flight_in within 2 s. The show's end takes a moment
# to reach the captures, and the scenarios' idle time (3 s) brings the next show only after
# that: the wait is bounded by it.
flight_hidden() {  # NAME CAPTURE...
    wait_until 2 no_flight_in "$@" || fail "$no_flight_why"
}
