#!/usr/bin/env bash
# The idle saver's user unit in a real systemd user manager, when the display comes late:
# a session's units may start before its environment (DISPLAY, WAYLAND_DISPLAY) reaches the
# manager. A manager of the run's own starts a session target bound to
# graphical-session.target, which starts the enabled unit UNIT (an installed
# brimblet-idle.service) while the manager knows no display, so that its runs fail. Once it
# has failed twice, 2 s or more after the start, the manager gets DISPLAY as `systemctl
# --user import-environment` gives it, and the unit must then run brimblet --idle on that
# display (instead of having given up for the session); `systemctl --user reload` must make
# that run read the settings file again (a file through a link into another folder, whose
# change the run's watch does not see, its idle time then the X server's timeout) without
# ending it; and the unit must end with the session. Prints what it finds wrong and exits
# non-zero.
#
#   usage: unshare --mount --propagation private tests/e2e/user_unit.sh UNIT DISPLAY WORK-DIR
#
# A user manager runs only where /run/systemd/system exists, as on a system booted with
# systemd: in this mount namespace alone an empty folder holding it is bound over
# /run/systemd. The manager and its units live in a cgroup of their own, removed at the
# end, and in XDG_RUNTIME_DIR and HOME folders under WORK-DIR.
set -uo pipefail
unit=$1 display=$2 work=$3
source "$(dirname "$0")/../../scripts/lib/setup.sh"

wrong() {
    echo "WRONG: $*"
    exit 1
}
[ -s "$unit" ] || wrong "no unit file $unit"
rm -rf "$work"
mkdir -p "$work/run" "$work/home/.config/systemd/user" "$work/run-systemd/system" || exit 1
chmod 700 "$work/run"
mount --bind "$work/run-systemd" /run/systemd || wrong "cannot bind a folder over /run/systemd (not in a mount namespace of its own?)"

# The cgroup: one of this script's own in each hierarchy systemd uses (the unified one, and
# on hybrid systems the named systemd one); this process goes back to the root at the end.
group=brimblet-user-unit-$$
cgroups=()
remove_cgroups() {
    local dir
    for dir in "${cgroups[@]}"; do
        echo $$ >"${dir%/*}/cgroup.procs"
        find "$dir" -depth -type d -exec rmdir {} + 2>/dev/null
    done
}
on_exit remove_cgroups
while read -r _ mount_point type options _; do
    [ "$type" = cgroup2 ] || { [ "$type" = cgroup ] && [[ ,$options, == *,name=systemd,* ]]; } || continue
    # Where systemd has them: a hierarchy bound elsewhere too (into a chroot's /sys) is the
    # same one, and the group is made once.
    case $mount_point in /sys/fs/cgroup | /sys/fs/cgroup/*) ;; *) continue ;; esac
    mkdir "$mount_point/$group" && cgroups+=("$mount_point/$group") && echo $$ >"$mount_point/$group/cgroup.procs" ||
        wrong "cannot make a cgroup of its own under $mount_point"
done </proc/self/mounts
[ ${#cgroups[@]} -gt 0 ] || wrong "no cgroup hierarchy for systemd"

# The units: the one under test, enabled, and a session target as a desktop's own.
cp "$unit" "$work/home/.config/systemd/user/brimblet-idle.service"
cat >"$work/home/.config/systemd/user/test-session.target" <<'TARGET'
[Unit]
Description=A test's desktop session
BindsTo=graphical-session.target
Before=graphical-session.target
TARGET

# The manager, with nothing of this process's environment: no display.
manager_env=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME="$work/home"
    XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run")
user_ctl() { "${manager_env[@]}" systemctl --user "$@"; }
SYSTEMD_LOG_TARGET=console "${manager_env[@]}" /lib/systemd/systemd --user >"$work/manager.log" 2>&1 &
manager=$!
stop_manager() {
    kill -TERM "$manager" 2>/dev/null
    wait_pid_gone "$manager" 20 || kill -KILL "$manager" 2>/dev/null
    wait "$manager" 2>/dev/null
}
on_exit stop_manager
manager_up() { case $(user_ctl is-system-running 2>/dev/null) in running | degraded) ;; *) return 1 ;; esac; }
wait_until 20 manager_up || wrong "the user manager did not come up: $(tail -5 "$work/manager.log")"

# The settings file, through a link into a folder that the run does not watch.
mkdir -p "$work/home/.config/brimblet" "$work/elsewhere"
printf 'idle = 300\n' >"$work/elsewhere/brimblet.conf"
ln -s "$work/elsewhere/brimblet.conf" "$work/home/.config/brimblet/brimblet.conf"
user_ctl enable brimblet-idle.service >>"$work/manager.log" 2>&1 || wrong "systemctl --user enable failed"
user_ctl start --no-block test-session.target || wrong "the session target did not start"

# The display comes 2 s late, after at least two runs that failed for want of it.
property() { user_ctl show -p "$1" --value brimblet-idle.service; }
failed_twice() { [ "$(property NRestarts)" -ge 2 ]; }
sleep 2
wait_until 30 failed_twice || wrong "the unit did not fail twice without a display: $(property ActiveState) ($(property Result))"
user_ctl set-environment DISPLAY="$display" || wrong "systemctl --user set-environment failed"

# Then brimblet --idle runs on the display, and stays.
program=$(sed -n 's/^ExecStart=\([^ ]*\) --idle$/\1/p' "$unit")
[ -x "$program" ] || wrong "the unit does not start an installed brimblet --idle: $(grep ^ExecStart= "$unit")"
pid=
running_on_display() {
    [ "$(property SubState)" = running ] && pid=$(property MainPID) && [ "$pid" -gt 0 ] &&
        [ "$(readlink "/proc/$pid/exe")" = "$(realpath "$program")" ] &&
        tr '\0' '\n' <"/proc/$pid/environ" | grep -qxF "DISPLAY=$display"
}
wait_until 30 running_on_display ||
    wrong "the unit is not running brimblet on $display: $(property ActiveState)/$(property SubState) ($(property Result)), $(property NRestarts) restarts"
sleep 1
kill -0 "$pid" 2>/dev/null && [ "$(property MainPID)" = "$pid" ] || wrong "brimblet did not stay: $(property ActiveState)"
echo "the unit runs brimblet (pid $pid) on $display after $(property NRestarts) restarts"

# Reloaded, the same run takes the settings file's new idle time.
printf 'idle = 700\n' >"$work/elsewhere/brimblet.conf"
server_timeout() { DISPLAY=$display xset q | awk '/timeout:/ { print $2 }'; }
user_ctl reload brimblet-idle.service || wrong "systemctl --user reload failed"
timeout_is_700() { [ "$(server_timeout)" = 700 ]; }
wait_until 10 timeout_is_700 || wrong "reloaded, the run did not take idle = 700: the server's timeout is $(server_timeout)"
[ "$(property MainPID)" = "$pid" ] && kill -0 "$pid" 2>/dev/null || wrong "the reload ended the run: $(property ActiveState)"
echo "reloaded, the run (pid $pid) took idle = 700"

# The session's end ends it.
user_ctl stop test-session.target
stopped() { [ "$(property ActiveState)" = inactive ]; }
wait_until 20 stopped || wrong "the unit outlived the session target: $(property ActiveState)"
