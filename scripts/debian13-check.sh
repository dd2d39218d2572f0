#!/usr/bin/env bash
# Runs the README's test command in a fresh Debian 13 root: made with
# debootstrap from the mirror apt uses here, holding this checkout's files,
# its packages installed with the network, its tests run in a private network
# namespace (a loopback of its own, so no port of this machine is touched).
# The root is removed afterwards. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/install-deps.sh debootstrap debian-archive-keyring iproute2

# The Debian mirror of this machine's apt sources.
mirror=$(sed -n 's/^URIs: *\([^ ]*\/debian\)\/* *$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\/debian\)\/\? .*/\2/p' /etc/apt/sources.list 2>/dev/null |
    head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

root=$(mktemp -d /var/tmp/bolvander-debian13.XXXXXX)
# mktemp makes the folder for its owner only; as the root's / it must let the
# tests' unprivileged user (sway refuses root) reach its files.
chmod 755 "$root"
mounted=()
cleanup() {
    local i p
    # Whatever still runs inside the root (a test's program left behind) ends first.
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${mounted[i]}" 2>/dev/null || true
    done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
bind() {
    mkdir -p "$root$2"
    mount "${@:3}" "$1" "$root$2"
    mounted+=("$root$2")
}

step debian13 "Making a minimal Debian 13 root from $mirror" \
    debootstrap --variant=minbase --include=git,ca-certificates trixie "$root" "$mirror"
bind proc /proc -t proc
bind sysfs /sys -t sysfs
bind /dev /dev --rbind
bind tmpfs /dev/shm -t tmpfs
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/src/bolvander"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -C "$root/src/bolvander" -xf -
echo "Debian 13: $(cat "$root/etc/debian_version"), the checkout in $root/src/bolvander"

# With the network: what the tests need. Without it: the tests themselves.
inside() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
inside bash /src/bolvander/scripts/install-deps.sh --tests
start=$SECONDS
status=0
unshare --net sh -c 'ip link set lo up && exec "$@"' sh \
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 CI="${CI:-}" \
    bash /src/bolvander/scripts/test.sh || status=$?
echo "Debian 13: the test command $([ $status = 0 ] && echo passed || echo FAILED) ($((SECONDS - start)) s)"
exit $status
