# A throwaway minimal Debian root, for what must be tried as on a fresh machine: the
# package's installation test and the set-up measurements. Made with debootstrap's minbase
# variant from the mirror that this machine's apt uses, with /proc, /dev and /sys bound
# into it; removed only after all three are unbound, so that the removal never reaches
# the host's /dev. Source it; it defines functions only.

# The Debian mirror of this machine's apt sources (deb822 or one-line form), not the
# security archive.
debian_mirror() {
    local uri
    uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
        sed -n -e 's/^URIs:[[:space:]]*//p' -e 's/^deb[[:space:]]\{1,\}\(\[[^]]*\][[:space:]]\{1,\}\)\{0,1\}\([^[:space:]]*\).*/\2/p' |
        tr ' ' '\n' | grep -E '/debian/?$' | head -n 1)
    printf '%s\n' "${uri:-http://deb.debian.org/debian}"
}

debian_root_mounts=(proc dev sys)

# Makes DIR a minimal bookworm root with the host's name resolution and the three binds.
make_debian_root() {  # DIR
    local root=$1 m
    mkdir -p "$root"
    debootstrap --variant=minbase bookworm "$root" "$(debian_mirror)" >"$root.debootstrap.log" 2>&1 ||
        { tail -20 "$root.debootstrap.log"; return 1; }
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    # The root a mount of its own, as / is on a machine: a mount namespace made inside it
    # (unshare --propagation private) can then make its mounts private.
    mount --bind "$root" "$root" && mount --make-private "$root" || return 1
    for m in "${debian_root_mounts[@]}"; do
        # Private, so that what is mounted below it never reaches the host's own mounts.
        mount --bind "/$m" "$root/$m" && mount --make-private "$root/$m" || return 1
    done
    # The cgroup hierarchy under /sys too, as on a machine: a user manager runs in it.
    if mountpoint -q /sys/fs/cgroup; then
        mount --rbind /sys/fs/cgroup "$root/sys/fs/cgroup" && mount --make-rprivate "$root/sys/fs/cgroup" || return 1
    fi
    # The bind does not bring the host's /dev/shm along: a shared-memory folder of the
    # root's own, for programs (a compositor run as nobody, for one) that make segments.
    mount -t tmpfs -o mode=1777,size=256m tmpfs "$root/dev/shm" || return 1
}

# Unbinds what make_debian_root bound (a lazy unmount for one still in use), then removes
# the root; refuses to remove it while anything is still mounted in it.
remove_debian_root() {  # DIR
    local root=$1 m
    [ -d "$root" ] || return 0
    if mountpoint -q "$root/dev/shm"; then
        umount "$root/dev/shm" 2>/dev/null || umount -l "$root/dev/shm"
    fi
    if mountpoint -q "$root/sys/fs/cgroup"; then
        umount -R "$root/sys/fs/cgroup" 2>/dev/null || umount -R -l "$root/sys/fs/cgroup"
    fi
    for m in "${debian_root_mounts[@]}"; do
        if mountpoint -q "$root/$m"; then
            umount "$root/$m" 2>/dev/null || umount -l "$root/$m"
        fi
    done
    if mountpoint -q "$root"; then
        umount "$root" 2>/dev/null || umount -l "$root"
    fi
    if grep -q " $(realpath "$root")[ /]" /proc/mounts; then
        echo "not removing $root: something is still mounted in it" >&2
        return 1
    fi
    rm -rf --one-file-system "$root" "$root.debootstrap.log"
}

# Runs COMMAND as root inside DIR with a clean environment and no display.
in_debian_root() {  # DIR COMMAND...
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
