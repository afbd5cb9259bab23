#!/usr/bin/env bash
# The README's desktop recipes, followed as a new user would: each on a home of its own,
# with the program installed as the package installs it (cmake --install into a root of the
# run's own). The recipes' lines come from the README itself, the fenced blocks after each
# desktop's lead and the commands in its paragraph, so that the README and this test cannot
# drift apart; only the idle times are shortened (the settings file's `idle`, the numbers of
# the swayidle and X11 lines).
#   sway: the config made as the README says passes `sway --validate` and starts sway
#     without a config error; its `exec` line's saver shows when the session is idle, and
#     its binding starts the full screen; the swayidle line shows the full screen when idle.
#   The user unit: enabled as the README says, graphical-session.target wants it; its command,
#     run in the session as the user's systemd runs it, shows when idle on KWin (KDE) and on
#     mutter (GNOME), and ends with 0 on SIGTERM (systemctl stop).
#   Hyprland (not in Debian): its commands on KWin, which offers what they take (the layer
#     shell, ext-idle-notify-v1).
#   X11: the autostart line on Xvfb.
# Prints PASS or FAIL per scenario and a closing count; exits non-zero when any fails.
#
# Needs the host build with its Wayland backend and brimblet-kwin-helper, sway, swayidle,
# grim, wtype, kwin-wayland, mutter, dbus-daemon, gdbus, Xvfb, xdotool and ImageMagick;
# scripts/test installs and builds them. Logs and captures: build/e2e-recipes/.
source "$(dirname "$0")/start.sh" e2e-recipes recipes.log
source "$here/../lib/scenario.sh"
source "$here/program_lib.sh"
source "$here/wayland_lib.sh"
bin="$repo/build/host"
unset DISPLAY WAYLAND_DEBUG XDG_CONFIG_HOME  # a new user's: the settings file under ~/.config
# The installed program and the homes, where sway, run as nobody, reaches them (not under
# a build tree in root's own home, say).
place=$(mktemp -d "${TMPDIR:-/tmp}/brimblet-recipes.XXXXXX") && chmod 755 "$place" || exit 1
root="$place/root"
idle=3  # the settings file's idle time in every home

# --- The README's lines ------------------------------------------------------------------

# A desktop's part of the README: from the first line that starts with LEAD to the next
# line that starts a part or a section ("**" or "#"). readme block LEAD LANG N: the Nth
# fenced block (from 1) of that part whose info string is LANG ("sh", or "" for none).
# readme code LEAD PREFIX: the first `code` of the part's first paragraph that starts with
# PREFIX. Fails, saying so, where there is none.
readme() {  # block LEAD LANG N | code LEAD PREFIX
    python3 - "$repo/README.md" "$@" <<'PYTHON'
import re, sys
path, kind, lead = sys.argv[1:4]
lines = open(path, encoding="utf-8").read().split("\n")
start = next((i for i, line in enumerate(lines) if line.startswith(lead)), None)
if start is None:
    sys.exit(f"README.md: no line starts with {lead!r}")
end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith(("**", "#"))), len(lines))
if kind == "block":
    lang, want = sys.argv[4], int(sys.argv[5])
    blocks, inside = [], None
    for line in lines[start:end]:
        if line.startswith("```"):
            if inside is None:
                inside, info = [], line[3:].strip()
            else:
                if info == lang:
                    blocks.append(inside)
                inside = None
        elif inside is not None:
            inside.append(line)
    if len(blocks) < want:
        sys.exit(f"README.md: no {lang or 'plain'} block {want} in the part of {lead!r}")
    print("\n".join(blocks[want - 1]))
else:
    prefix = sys.argv[4]
    stop = next((i for i in range(start, end) if not lines[i].strip()), end)
    paragraph = " ".join(lines[start:stop])
    code = next((c for c in re.findall(r"`([^`]+)`", paragraph) if c.startswith(prefix)), None)
    if code is None:
        sys.exit(f"README.md: no `{prefix}...` in the paragraph of {lead!r}")
    print(code)
PYTHON
}
# The same, into a variable; a failure is the scenario's.
readme_into() {  # VARIABLE block|code LEAD ARG...
    local -n into=$1
    shift
    into=$(readme "$@" 2>&1) || fail "$into"
}

# A fresh home with the settings file's idle time; prints its path.
fresh_home() {  # NAME
    local home="$place/home-$1"
    rm -rf "$home"
    mkdir -p "$home/.config/brimblet"
    printf 'idle = %s\n' "$idle" >"$home/.config/brimblet/brimblet.conf"
    printf '%s' "$home"
}

# --- The installed program's runs ------------------------------------------------------------

# The pids of the installed program's runs with exactly ARGS, whoever started them.
installed_runs() {  # ARGS...
    local pid want
    want=$(printf '%s\n' brimblet "$@")
    for pid in $(pgrep -x brimblet); do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$root/usr/bin/brimblet" ] &&
            [ "$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null)" = "$want" ] && echo "$pid"
    done
}
one_installed_run() {  # ARGS...: leaves its pid in run_pid
    run_pid=$(installed_runs "$@")
    [ -n "$run_pid" ] && [ "$(wc -l <<<"$run_pid")" -eq 1 ]
}
# A command of the README run as the user's systemd runs a unit's, or a desktop its
# autostart: in the session's environment and nothing else, with the home given. Its
# program is the installed one (a bare name is the package's, in /usr/bin); its stderr is
# saver_err, its pid saver_pid.
start_in_session() {  # HOME COMMAND [VARIABLE=VALUE...]
    local home=$1 command=$2 program name
    shift 2
    local -a words session=()
    read -ra words <<<"$command"
    program=${words[0]}
    [ "${program#/}" != "$program" ] || program=/usr/bin/$program
    for name in XDG_RUNTIME_DIR WAYLAND_DISPLAY DISPLAY DBUS_SESSION_BUS_ADDRESS; do
        [ -z "${!name:-}" ] || session+=("$name=${!name}")
    done
    env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin "${session[@]}" "$@" \
        "$root$program" "${words[@]:1}" 2>"$saver_err" &
    saver_pid=$!
    e2e_log "started $command (pid $saver_pid, home $home)"
}

# --- sway --------------------------------------------------------------------------------------

# The sway recipe applied to a fresh home: the README's shell lines (where it has them) run
# there, then its plain block N (its lines through the sed SCRIPT, if given) added to the
# end of ~/.config/sway/config, and the home made nobody's, as sway runs. Leaves the home
# in recipe_home.
recipe_home=
sway_recipe() {  # NAME N [SCRIPT]
    local shell_lines config_lines home
    readme_into config_lines block "**sway**" "" "$2" || return 1
    shell_lines=$(readme block "**sway**" sh 1 2>/dev/null) || shell_lines=
    [ -z "${3:-}" ] || config_lines=$(sed -E "$3" <<<"$config_lines")
    home=$(fresh_home "$1")
    e2e_log "$(printf 'in %s:\n%s\nthen added to ~/.config/sway/config:\n%s' "$home" "$shell_lines" "$config_lines")"
    HOME=$home bash -euc "$shell_lines" >>"$E2E_LOG" 2>&1 || fail "the shell lines failed: $shell_lines" || return 1
    mkdir -p "$home/.config/sway" && printf '%s\n' "$config_lines" >>"$home/.config/sway/config"
    chown -R nobody:nogroup "$home"
    recipe_home=$home
}

# sway's own check of the config it would read: no error.
sway_validates() {
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/brimblet-validate.XXXXXX") && chown nobody:nogroup "$dir" && chmod 700 "$dir" ||
        return 1
    setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin HOME="$recipe_home" \
        XDG_RUNTIME_DIR="$dir" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway --validate -c "$recipe_home/.config/sway/config" >"$out_dir/validate.log" 2>&1
    local status=$?
    rm -rf "$dir"
    [ $status -eq 0 ] || fail "sway --validate: $(grep -m 3 -E 'Error' "$out_dir/validate.log" | tr '\n' '|')"
}

# The recipe's home passes sway's own check of the config it would read, and sway started
# with it, as the user's login starts it, reports no error in it (its log is the run's) and
# keeps the system config's bindings (its binding modes), with which a user gets about.
sway_takes_the_recipe() {  # NAME N [SCRIPT]
    recipe_home=
    sway_recipe "$@" && sway_validates || return 1
    local mark errors
    mark=$(wc -l <"$E2E_LOG")
    sway_home=$recipe_home sway_path=$root/usr/bin:/usr/bin:/bin start_sway || fail "sway did not start" || return 1
    # sway answers on its socket once it has loaded the config, saying what was wrong in it.
    local mode modes
    modes=$(swaymsg -t get_binding_modes -r 2>>"$E2E_LOG" | tr -d " \n")
    errors=$(tail -n "+$((mark + 1))" "$E2E_LOG" | grep -E 'Error on line|Error\(s\) loading config|errors in your config')
    [ -z "$errors" ] || fail "sway: $errors" || return 1
    for mode in $(sed -nE 's/^mode "([^"]+)".*/\1/p' /etc/sway/config); do
        grep -qF "\"$mode\"" <<<"$modes" || fail "the system config's binding mode '$mode' is missing: $modes" || return 1
    done
}

sway_shows() { flight_shown "$1" capture_output HEADLESS-1; }  # NAME
# The system config's bar shows (colours that are not the flight's): no full screen covers
# it. Waits up to 5 s for a capture (FILE) that shows it, as a show may take a moment to go.
bar_shows() {  # FILE
    local total black white wheel other
    capture_output HEADLESS-1 "$1" && read -r total black white wheel other < <(picture_counts "$1") &&
        [ "${other:-0}" -gt 0 ]
}
sway_shows_the_desktop() {  # NAME
    wait_until 5 bar_shows "$out_dir/$1.png" || fail "$1: the desktop's bar does not show"
}

# The config's `exec brimblet --idle`: running once sway is up, nothing until the session
# has been idle for the settings file's time, then the full screen; a key hides it and it
# waits again.
sway_exec_idle() {
    wait_until 10 one_installed_run --idle || fail "sway did not start one brimblet --idle" || return 1
    send_key shift  # the idle time starts now
    sleep 0.5
    sway_shows_the_desktop exec-idle-before || return 1
    sleep "$idle"
    sway_shows exec-idle-shown || return 1
    send_key space
    sway_shows_the_desktop exec-idle-woken || return 1
    kill -0 "$run_pid" 2>/dev/null || fail "brimblet --idle ended after the key"
}

# The binding: $mod+Shift+s (the system config's $mod, the logo key) starts the full screen,
# which a key ends.
sway_binding() {
    wtype -M logo -M shift -s 300 -k s -m shift -m logo -s 200 2>>"$E2E_LOG"
    wait_until 10 one_installed_run --fullscreen || fail "\$mod+Shift+s started no brimblet --fullscreen" || return 1
    sway_shows binding-shown || return 1
    send_key space
    wait_pid_gone "$run_pid" 10 || fail "a key did not end brimblet --fullscreen"
}

# The swayidle line, its times shortened: swayidle starts the full screen when the session
# has been idle; a key ends it, and the next idle time starts it again.
swayidle_shows() {
    local round
    for round in 1 2; do
        send_key shift
        sleep 0.5
        sway_shows_the_desktop "swayidle-before-$round" || return 1
        wait_until $((idle + 10)) one_installed_run --fullscreen ||
            fail "round $round: no brimblet --fullscreen ($(pgrep -c -x swayidle) swayidle running)" || return 1
        sway_shows "swayidle-shown-$round" || return 1
        send_key space
        wait_pid_gone "$run_pid" 10 || fail "round $round: a key did not end brimblet --fullscreen" || return 1
    done
}

# --- The user unit -----------------------------------------------------------------------------

# The README's command for the unit (systemctl --user enable --now UNIT), and the same in
# the paragraphs of the desktops that take it. Leaves the unit's name in unit_name.
unit_name=
unit_command=
readme_unit() {
    readme_into unit_command block "**The idle saver as a user unit.**" sh 1 || return 1
    [[ $unit_command =~ ^systemctl\ --user\ enable\ --now\ ([a-z-]+\.service)$ ]] ||
        fail "not a command that enables a unit: $unit_command" || return 1
    unit_name=${BASH_REMATCH[1]}
}
# Enabled in the install's root (what `systemctl --user enable` does for one user,
# `--global` does for all): graphical-session.target wants it, and it names the program.
unit_enabled() {
    readme_unit || return 1
    systemctl --root="$root" --global enable "$unit_name" >>"$E2E_LOG" 2>&1 || fail "systemctl could not enable $unit_name" ||
        return 1
    local link="$root/etc/systemd/user/graphical-session.target.wants/$unit_name"
    [ -L "$link" ] || fail "enabled, $unit_name is not wanted by graphical-session.target" || return 1
    [ -x "$root$(unit_exec_start | cut -d' ' -f1)" ] || fail "its ExecStart names no installed program: $(unit_exec_start)"
}
unit_exec_start() { sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/user/$unit_name"; }

# A desktop's paragraph enables the same unit.
desktop_takes_the_unit() {  # LEAD
    local command
    readme_unit && readme_into command code "$1" "systemctl --user" || return 1
    [ "$command" = "$unit_command" ] || fail "$1 says '$command', the unit's recipe '$unit_command'"
}

# Captures of KWin's workspace: the flight shows, none of it shows. Keys by their evdev codes.
kwin_shows() { flight_shown "$1" capture_kwin; }  # NAME
kwin_shows_nothing() { shows_no_flight "$1" capture_kwin; }  # NAME
key_space=57

# COMMAND in the session of a fresh home on KWin: nothing before the idle time, then the
# flight; a key hides it, it waits on; SIGTERM ends it with 0.
kwin_idle_command() {  # NAME COMMAND
    local home
    home=$(fresh_home "$1")
    play_kwin_input key "$key_space"  # the idle time starts now
    start_in_session "$home" "$2"
    sleep 0.5
    kwin_shows_nothing "$1-before" || return 1
    sleep "$idle"
    kwin_shows "$1-shown" || return 1
    play_kwin_input key "$key_space"
    flight_hidden "$1-woken" capture_kwin || return 1
    expect_saver_running "after the key" || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 SIGTERM
}

kde_unit() {
    desktop_takes_the_unit "**KDE Plasma**" && readme_unit || return 1
    kwin_idle_command kde "$(unit_exec_start)"
}

# Hyprland's exec-once and binding, their commands on KWin.
hyprland_commands() {
    local config idle_command key_command
    readme_into config block "**Hyprland**" "" 1 || return 1
    idle_command=$(sed -n 's/^exec-once *= *//p' <<<"$config")
    key_command=$(sed -n 's/^bind *=.*, *exec, *//p' <<<"$config")
    [ -n "$idle_command" ] && [ -n "$key_command" ] || fail "no exec-once and bind lines: $config" || return 1
    kwin_idle_command hyprland "$idle_command" || return 1
    start_in_session "$(fresh_home hyprland-bind)" "$key_command"
    kwin_shows hyprland-bind || return 1
    play_kwin_input key "$key_space"
    wait_saver_exit 10 "a key"
}

# GNOME: the unit's command in the session takes mutter's idle monitor: no full-screen
# window before the idle time, one after it (its protocol log); SIGTERM ends it with 0.
gnome_unit() {
    desktop_takes_the_unit "**GNOME**" && readme_unit || return 1
    reset_mutter_idle_time || fail "no idle monitor to reset" || return 1
    start_in_session "$(fresh_home gnome)" "$(unit_exec_start)" WAYLAND_DEBUG=client
    with_idle_resets reset_mutter_idle_time sleep 1  # the idle time kept short, however slow the start
    ! grep -q 'xdg_toplevel@[0-9]*\.set_fullscreen' "$saver_err" || fail "full screen before the idle time" || return 1
    wait_until $((idle + 10)) grep -q 'xdg_toplevel@[0-9]*\.set_fullscreen' "$saver_err" ||
        fail "no full-screen window after the idle time: $(grep -m 3 -v '^\[' "$saver_err")" || return 1
    expect_saver_running "shown" || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 SIGTERM
}

# --- X11 ----------------------------------------------------------------------------------------

x11_window() { xdotool search --onlyvisible --name '^Brimblet$' 2>/dev/null | head -n 1 | grep -q .; }

# The autostart line of "On X11", its seconds shortened: nothing at first, then the full
# screen; a key ends the show, and it waits on.
x11_autostart() {
    local line
    readme_into line code "Full screen without a daemon" "brimblet --idle" || return 1
    [[ $line =~ ^brimblet\ --idle\ [0-9]+$ ]] || fail "not brimblet --idle SECONDS: $line" || return 1
    xdotool key shift
    start_in_session "$(fresh_home x11)" "${line% *} $idle"
    with_idle_resets "xset s reset" sleep 1  # the idle time kept short, however slow the start
    x11_window && { fail "shown before the idle time"; return 1; }
    wait_until $((idle + 10)) x11_window || fail "not shown after the idle time" || return 1
    # The show's own window goes, whenever the next show comes.
    local id
    id=$(xdotool search --onlyvisible --name '^Brimblet$' | head -n 1)
    xdotool key space
    wait_until 20 eval '! xwininfo -id "$id" >/dev/null 2>&1' || fail "a key did not end the show" || return 1
    expect_saver_running "after the key" || return 1
    kill -TERM "$saver_pid"
    wait_saver_exit 10 SIGTERM
}

# --- the run -------------------------------------------------------------------------------------

: >"$E2E_LOG"
require_host_programs brimblet-kwin-helper
DESTDIR=$root cmake --install "$bin" --prefix /usr >>"$E2E_LOG" 2>&1 || { echo "cmake --install failed (see $E2E_LOG)"; exit 1; }
on_exit 'stop_saver; stop_compositor; stop_virtual_display; rm -rf "$place"'
e2e_scenario_end() { stop_saver; }

echo "The README's recipes (log $E2E_LOG)"
# Its config, then what it starts; sway stays up for these only where it came up.
e2e_scenario "sway: the recipe's config on a fresh home passes sway --validate, and sway starts without an error in it" \
    sway_takes_the_recipe sway 1
if [ -n "$compositor_pid" ]; then
    e2e_scenario "sway: its exec line's brimblet --idle shows when idle, a key hides it" sway_exec_idle
    e2e_scenario "sway: its binding \$mod+Shift+s starts brimblet --fullscreen, a key ends it" sway_binding
fi
stop_compositor
e2e_scenario "swayidle: the recipe's config on a fresh home, its times shortened, as above" sway_takes_the_recipe \
    swayidle 2 "s/timeout [0-9]+ ('brimblet)/timeout $idle \\1/; s/timeout [0-9]+ ('swaylock)/timeout 3600 \\1/"
[ -z "$compositor_pid" ] ||
    e2e_scenario "swayidle: brimblet --fullscreen when idle, ended by a key, again when idle" swayidle_shows
stop_compositor

e2e_scenario "the user unit: enabled, graphical-session.target wants it; it names the installed program" unit_enabled
start_kwin || exit 1
e2e_scenario "KDE: the unit's command in the session on KWin: shown when idle, a key hides it" kde_unit
e2e_scenario "Hyprland's exec-once and binding commands on KWin: shown when idle, and at once" hyprland_commands
stop_compositor

start_mutter || exit 1
e2e_scenario "GNOME: the unit's command in the session on mutter: full screen when idle" gnome_unit
stop_compositor

unset WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR  # an X11 session's
start_virtual_display || exit 1
e2e_scenario "X11: the autostart line shows when idle, a key ends the show" x11_autostart
stop_virtual_display

e2e_summary "recipes e2e"
