# Shared by the end-to-end scripts of the Linux program (tests/e2e/wayland.sh, mutter.sh,
# x11.sh): --idle and the session's services on private buses. A system bus of the tests'
# own (DBUS_SYSTEM_BUS_ADDRESS) and, where the compositor brings none, a session bus; the
# stand-ins of tests/e2e/session_stub.py on them (logind with a locker, a program that calls
# org.freedesktop.ScreenSaver, a desktop that owns it); and the scenarios that every display
# system runs. Needs program_lib.sh and tests/lib/scenario.sh. A script defines, before it
# runs the scenarios:
#   session_flight_shown NAME   a capture shows the flight (waiting for it to come)
#   session_no_flight NAME      a capture shows none of it
#   session_flight_up           one capture shows the flight (quiet)
#   session_key                 a key press that reaches the show
#   session_idle_from_now       (optional) the session's idle time starts again
# Everything here ends with stop_session_buses.

session_stubs=()
declare -A stub_in stub_pid
session_bus_pids=()

# dbus-daemon at unix:path=FILE, with the session bus's rules (anyone may own a name).
start_bus_at() {  # FILE
    rm -f "$1"
    dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="unix:path=$1" --nofork \
        >/dev/null 2>>"$E2E_LOG" &
    session_bus_pids+=($!)
    wait_until 20 test -S "$1" || { echo "the bus at $1 did not start" >&2; return 1; }
}

# start_session_buses [--session]: the system bus, and with --session a session bus too
# (otherwise the compositor's, in DBUS_SESSION_BUS_ADDRESS, is the one).
start_session_buses() {
    start_bus_at "$out_dir/system-bus" && export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$out_dir/system-bus" || return 1
    [ "${1:-}" != --session ] || {
        start_bus_at "$out_dir/session-bus" && export DBUS_SESSION_BUS_ADDRESS="unix:path=$out_dir/session-bus"
    }
}
stop_session_buses() {
    stop_stubs
    stop_processes "${session_bus_pids[@]}"
    session_bus_pids=()
}

# A stand-in of session_stub.py, driven through a fifo, saying what happens into NAME.out
# once it is ready.
start_stub() {  # NAME ROLE [OPTIONS...]
    start_stub_program "$1" "$here/session_stub.py" "${@:2}"
}
# The same for another program that reads lines and says "ready" (brimblet-gnome-stub).
start_stub_program() {  # NAME PROGRAM [ARGS...]
    local name=$1
    shift
    rm -f "$out_dir/$name.in" "$out_dir/$name.out"
    mkfifo "$out_dir/$name.in"
    exec {stub_in[$name]}<>"$out_dir/$name.in"
    "$@" <"$out_dir/$name.in" >"$out_dir/$name.out" 2>>"$E2E_LOG" &
    stub_pid[$name]=$!
    session_stubs+=("$name")
    wait_until 20 grep -q '^ready$' "$out_dir/$name.out" || fail "the stub $name ($*) did not start"
}
stub() { echo "${*:2}" >&"${stub_in[$1]}"; }  # NAME LINE...
# The stub NAME said a line matching REGEX within SECONDS (default 10); the last such line in stub_line.
stub_said() {  # NAME REGEX [SECONDS]
    wait_until "${3:-10}" grep -qE -- "$2" "$out_dir/$1.out" || return 1
    stub_line=$(grep -E -- "$2" "$out_dir/$1.out" | tail -n 1)
}
# The first line of FILE after its first SKIP lines that is not a signal's ("changed ..."),
# into stub_line; false while there is none.
answer_after() {  # FILE SKIP
    stub_line=$(tail -n "+$(($2 + 1))" "$1" | grep -v -m 1 '^changed ')
    [ -n "$stub_line" ]
}
# The stub's answer to LINE: the next line it says, in stub_line.
ask_stub() {  # NAME LINE...
    local before
    before=$(wc -l <"$out_dir/$1.out")
    stub "$@"
    wait_until 10 answer_after "$out_dir/$1.out" "$before"
}
# Until brimblet owns org.freedesktop.ScreenSaver, as the stub client NAME sees it.
owned_by_brimblet() { ask_stub "$1" owner && [ "$stub_line" = "owner $saver_pid" ]; }  # NAME (quiet)
brimblet_owns_the_service() {  # NAME
    wait_until 20 owned_by_brimblet "$1" || fail "brimblet does not own org.freedesktop.ScreenSaver: $stub_line"
}
stub_count() { grep -cE -- "$2" "$out_dir/$1.out"; }  # NAME REGEX
stop_stub() {  # NAME: it leaves its bus
    [ -n "${stub_pid[$1]:-}" ] || return 0
    stub "$1" quit
    wait_pid_gone "${stub_pid[$1]}" 10 || kill -KILL "${stub_pid[$1]}" 2>/dev/null
    wait "${stub_pid[$1]}" 2>/dev/null
    exec {stub_in[$1]}>&-
    stub_pid[$1]=
}
stop_stubs() {
    local name
    for name in "${session_stubs[@]}"; do stop_stub "$name"; done
    session_stubs=()
}

session_idle_from_now() { :; }

# Whether the program watches a folder for its settings file (an inotify watch). Quiet.
settings_watched() { grep -qs '^inotify wd:' /proc/"$saver_pid"/fdinfo/*; }

# The program said LINE on stderr exactly COUNT times (default 1).
said_times() {  # LINE [COUNT]
    local got
    got=$(grep -cxF -- "$1" "$saver_err")
    [ "$got" -eq "${2:-1}" ] || fail "said '$1' $got times, not ${2:-1}: $(head -c 600 "$saver_err")"
}

end_with_sigterm() {
    kill -TERM "$saver_pid"
    wait_saver_exit 10 "SIGTERM"
}

# Once the show must have ended: captures until one is without any of its pixels (a
# compositor may paint its end late on a busy machine). The idle time is kept short
# meanwhile: idle since the key that ended it, the next show may come as soon as it is gone.
session_flight_gone() {  # NAME
    local name=$1
    wait_until 20 eval 'session_idle_from_now; session_no_flight_quietly "$name"' || session_no_flight "$name"
}
session_no_flight_quietly() {  # NAME
    local kept=$problems
    session_no_flight "$1" || { problems=$kept; return 1; }
}

# --- the scenarios -------------------------------------------------------------------------

# A program's Inhibit holds the show off, said once; its UnInhibit lets the show come. Once
# more, at the other path, its leaving the bus lets it come.
session_inhibit_holds_off() {
    local held="brimblet: the show is held off by an org.freedesktop.ScreenSaver inhibit (application 'player', reason 'a video')"
    start_stub player client || return 1
    session_idle_from_now
    start_brimblet --idle 2
    brimblet_owns_the_service player || return 1
    ask_stub player inhibit player "a video" && [[ $stub_line =~ ^cookie\ ([0-9]+)$ ]] ||
        fail "no cookie: $stub_line" || return 1
    local cookie=${BASH_REMATCH[1]}
    # A show that came before the inhibit, on a slow start, ends; the idle time starts again.
    session_key
    sleep 3
    session_no_flight inhibited || return 1
    said_times "$held" || return 1
    ask_stub player uninhibit "$cookie" && [ "$stub_line" = uninhibited ] || fail "UnInhibit: $stub_line" || return 1
    session_flight_shown uninhibited || return 1
    said_times "brimblet: the show is no longer held off" || return 1
    session_key
    ask_stub player inhibit-at /ScreenSaver player "a video" && [[ $stub_line =~ ^cookie ]] ||
        fail "no cookie at /ScreenSaver: $stub_line" || return 1
    session_key
    sleep 3
    session_no_flight inhibited-again || return 1
    said_times "$held" 2 || return 1
    stop_stub player
    session_flight_shown caller-left || return 1
    end_with_sigterm
}

# What the service refuses: a cookie not given to the caller, a caller's 65th inhibit (the
# application and reason of each kept short); and the show as GetActive, SetActive and
# ActiveChanged see it.
session_service_refusals_and_the_show() {
    session_idle_from_now
    start_brimblet --idle 600
    start_stub a client && start_stub b client && brimblet_owns_the_service a || return 1
    ask_stub a inhibit a one && [[ $stub_line =~ ^cookie\ ([0-9]+)$ ]] || fail "no cookie: $stub_line" || return 1
    local cookie=${BASH_REMATCH[1]}
    local invalid=org.freedesktop.DBus.Error.InvalidArgs
    ask_stub b uninhibit "$cookie" && [ "$stub_line" = "error $invalid" ] ||
        fail "another caller's cookie: $stub_line" || return 1
    ask_stub a uninhibit "$(((cookie + 1000) % 4294967296))" && [ "$stub_line" = "error $invalid" ] ||
        fail "a cookie never given: $stub_line" || return 1
    ask_stub a flood 70 && [ "$stub_line" = "held 63 refused 7 org.freedesktop.DBus.Error.LimitsExceeded" ] ||
        fail "70 more inhibits: $stub_line" || return 1
    ask_stub b inhibit b two && [[ $stub_line =~ ^cookie ]] || fail "another caller refused: $stub_line" || return 1
    ask_stub a uninhibit "$cookie" && [ "$stub_line" = uninhibited ] || fail "UnInhibit: $stub_line" || return 1
    stop_stub b
    ask_stub a active && [ "$stub_line" = "active false" ] || fail "GetActive before: $stub_line" || return 1
    ask_stub a set-active true && [ "$stub_line" = "set true" ] || fail "SetActive(true): $stub_line" || return 1
    stub_said a '^changed true$' || fail "no ActiveChanged(true)" || return 1
    session_flight_shown set-active || return 1
    ask_stub a active && [ "$stub_line" = "active true" ] || fail "GetActive during the show: $stub_line" || return 1
    ask_stub a set-active false && [ "$stub_line" = "set true" ] || fail "SetActive(false): $stub_line" || return 1
    stub_said a '^changed false$' || fail "no ActiveChanged(false)" || return 1
    session_flight_gone set-inactive || return 1
    expect_saver_running "after the refusals" || return 1
    end_with_sigterm
}

# logind's blocking idle inhibitor holds the show off (a delaying one does not), said once
# with its who and why; asked again while it holds, the show comes once it is gone.
session_logind_inhibitor_holds_off() {
    start_stub logind logind || return 1
    stub logind delay-inhibit updater "a delay"
    session_idle_from_now
    start_brimblet --idle 2
    session_flight_shown delay-inhibitor || return 1
    # The inhibitor is there before the key ends the show and the idle time starts again.
    stub logind inhibit mpv "Playing video"
    session_key
    sleep 3
    session_no_flight logind-inhibited || return 1
    said_times "brimblet: the show is held off by logind's idle inhibitor (application 'mpv', reason 'Playing video')" ||
        return 1
    stub logind uninhibit
    local asked
    asked=$(wc -l <"$out_dir/logind.out")
    wait_until 10 eval 'tail -n +'"$((asked + 1))"' "$out_dir/logind.out" | grep -q "^listed$"' ||
        fail "logind was not asked again" || return 1
    session_flight_shown logind-uninhibited || return 1
    end_with_sigterm
}

# The lock: input ends a show, and the show stays up until the session is locked. ROW:
# lock|the logind stub's options|what ends it: locked (the locker sets LockedHint), late
# (no locker: the one line after 5 s), no-session (the one line at once), none (lock = no:
# at once, nothing asked).
session_lock() {  # ROW
    local lock options ending
    IFS='|' read -r lock options ending <<<"$1"
    # shellcheck disable=SC2086
    start_stub logind logind $options || return 1
    mkdir -p "$XDG_CONFIG_HOME/brimblet"
    printf 'lock = %s\n' "$lock" >"$XDG_CONFIG_HOME/brimblet/brimblet.conf"
    session_idle_from_now
    start_brimblet --idle 2
    session_flight_shown "lock-$ending" || return 1
    session_key
    local result=0
    case $ending in
    locked | late)
        stub_said logind '^lock ' || fail "Lock was not asked" || result=1
        [ $result = 1 ] || session_flight_up || fail "the show did not stay up for the lock" || result=1
        if [ $ending = locked ]; then
            [ $result = 1 ] || stub_said logind '^locked c7$' || fail "the locker did not lock" || result=1
        else
            [ $result = 1 ] || wait_until 20 grep -q 'could not be locked' "$saver_err" ||
                fail "no word of the lock that did not come" || result=1
        fi
        [ $result = 1 ] || session_flight_gone "lock-$ending-gone" || result=1
        [ "$(stub_count logind '^lock ')" = 1 ] && [ "$(stub_count logind '^lock c7$')" = 1 ] ||
            fail "not one Lock of c7: $(grep '^lock' "$out_dir/logind.out" | tr '\n' '|')" || result=1
        stub_said logind '^pid ' && [ "$stub_line" = "pid $saver_pid" ] ||
            fail "the session asked for is not the program's: $stub_line" || result=1
        if [ $ending = late ]; then
            said_times "brimblet: the session could not be locked: nobody answered logind's Lock within 5 s" || result=1
        else
            [ ! -s "$saver_err" ] || fail "it said: $(head -c 300 "$saver_err")" || result=1
        fi
        ;;
    no-session | none)
        session_flight_gone "lock-$ending-gone" || result=1
        [ "$(stub_count logind '^lock ')" = 0 ] || fail "Lock was asked" || result=1
        if [ $ending = no-session ]; then
            said_times "brimblet: the session could not be locked: no logind session for this program (PID $saver_pid does not belong to any known session)" ||
                result=1
        else
            [ "$(stub_count logind '^pid ')" = 0 ] || fail "logind was asked for a session" || result=1
        fi
        ;;
    esac
    rm -f "$XDG_CONFIG_HOME/brimblet/brimblet.conf"
    [ $result = 0 ] || return 1
    expect_saver_running "after the show" || return 1
    end_with_sigterm
}
session_lock_rows=(
    "yes|--locker 3|locked"
    "yes||late"
    "yes|--no-session|no-session"
    "no|--locker 3|none"
)

# A desktop owns org.freedesktop.ScreenSaver: brimblet leaves it to the desktop, asks its
# org.freedesktop.PowerManagement.Inhibit, and takes the desktop's ActiveChanged(true) as
# the session locked.
session_desktop_owns_the_screen_saver() {
    start_stub desktop desktop && start_stub logind logind && start_stub watcher client || return 1
    stub desktop inhibit
    session_idle_from_now
    start_brimblet --idle 2 --lock
    stub_said desktop '^asked has-inhibit$' || fail "HasInhibit was not asked" || return 1
    sleep 2
    session_no_flight desktop-inhibited || return 1
    said_times "brimblet: the show is held off by org.freedesktop.PowerManagement.Inhibit" || return 1
    ask_stub watcher owner && [ "$stub_line" = "owner ${stub_pid[desktop]}" ] ||
        fail "the desktop's name was taken: $stub_line" || return 1
    stub desktop uninhibit
    session_flight_shown desktop-uninhibited || return 1
    session_key
    stub_said logind '^lock c7$' || fail "Lock was not asked" || return 1
    session_flight_up || fail "the show did not stay up for the lock" || return 1
    stub desktop active true
    session_flight_gone desktop-locked || return 1
    grep -q 'could not be locked' "$saver_err" && fail "it said: $(cat "$saver_err")" && return 1
    end_with_sigterm
}

# Every scenario above, named for the display system's script.
# A running --idle, as the user unit runs it (no number: the settings file's idle = 600),
# takes the file's changes without a restart. rename: idle = 2 and lock = yes renamed into
# place (as the settings window writes) bring the show about 2 s later, and its key asks for
# the lock. sighup: the file through a link into another folder, whose changes the folder's
# watch does not see, is read on SIGHUP.
session_reads_new_settings() {  # rename | sighup
    local folder="$XDG_CONFIG_HOME/brimblet" file result=0
    mkdir -p "$folder"
    file="$folder/brimblet.conf"
    if [ "$1" = sighup ]; then
        mkdir -p "$out_dir/elsewhere"
        file="$out_dir/elsewhere/brimblet.conf"
        ln -sfn "$file" "$folder/brimblet.conf"
    else
        start_stub logind logind --locker 3 || return 1
    fi
    printf 'idle = 600\n' >"$file"
    session_idle_from_now
    start_brimblet --idle
    # It has read the file once it watches the folder (an inotify watch among its descriptors),
    # and looks once more at its first round: a change from a second on comes after both,
    # however slow its start.
    wait_until 20 settings_watched || fail "no watch of the settings file's folder" || return 1
    sleep 1
    if [ "$1" = sighup ]; then
        printf 'idle = 2\n' >"$file"
        sleep 3
        session_no_flight reload-unseen || result=1
        kill -HUP "$saver_pid"
    else
        printf '# as the settings window writes it\nidle = 2\nlock = yes\n' >"$file.new" && mv "$file.new" "$file"
    fi
    [ $result = 0 ] && session_flight_shown "reload-$1" && session_key || result=1
    if [ $result = 0 ] && [ "$1" = rename ]; then
        stub_said logind '^lock c7$' || fail "the lock written with the idle time was not asked for" || result=1
    fi
    [ $result = 1 ] || wait_until 20 eval '! session_flight_up' || fail "the show did not end" || result=1
    rm -rf "$folder" "$out_dir/elsewhere"
    [ $result = 0 ] || return 1
    expect_saver_running "after the show" || return 1
    [ ! -s "$saver_err" ] || fail "it said: $(head -c 300 "$saver_err")" || return 1
    end_with_sigterm
}

run_session_scenarios() {  # WHERE
    e2e_scenario "$1 --idle: an org.freedesktop.ScreenSaver inhibit holds the show off until UnInhibit or its caller leaves" \
        session_inhibit_holds_off
    e2e_scenario "$1 --idle: foreign cookies and a 65th inhibit refused; GetActive, SetActive, ActiveChanged" \
        session_service_refusals_and_the_show
    e2e_scenario "$1 --idle: logind's idle inhibitor holds the show off" session_logind_inhibitor_holds_off
    local row
    for row in "${session_lock_rows[@]}"; do
        e2e_scenario "$1 --idle: lock = $(cut -d'|' -f1 <<<"$row"), ends $(cut -d'|' -f3 <<<"$row")" session_lock "$row"
    done
    e2e_scenario "$1 --idle: a desktop's own screen saver is left to it, asked, and confirms the lock" \
        session_desktop_owns_the_screen_saver
    e2e_scenario "$1 --idle: idle = 2 and lock = yes renamed into the settings file, taken without a restart" \
        session_reads_new_settings rename
    e2e_scenario "$1 --idle: the settings file through a link, changed elsewhere, read again on SIGHUP" \
        session_reads_new_settings sighup
}
