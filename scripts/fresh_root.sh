#!/usr/bin/env bash
# Runs CI (or any command) as a new user would meet it: in a fresh Debian 12
# root file system (debootstrap, minbase, the mirror this machine uses), as
# root, with /proc, /sys, /sys/fs/cgroup and /dev of this machine bound in,
# on a copy of the repository's committed tree. Nothing is installed in the
# root beforehand: the scripts must install what they need themselves.
# On demand, not part of .ci/run, which runs on a real machine.
#
#   bash scripts/fresh_root.sh [options] [command...]     (default: bash .ci/run)
#
#   --hosts none        /etc/hosts has no line for this machine's host name
#   --hosts 127.0.1.1   "127.0.1.1 <host>", as Debian's installer writes it
#   --hosts 127.0.0.1   "127.0.0.1 <host>" (the default)
#   --no-cgroup         leave /sys/fs/cgroup unmounted
#   --worktree          copy the working tree (tracked and untracked files
#                       that git does not ignore) instead of HEAD
#   --keep              keep the root afterwards
#
# Run as root. Environment (optional): FRESH_DIR=/var/tmp/kestravin-fresh
# (the pristine root is kept there as base/ and copied for each run),
# FRESH_MIRROR (default: the first Debian mirror apt uses here).
# Exit status: the command's.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
hosts=127.0.0.1 cgroup=1 source=head keep=0
while (($#)); do
  case $1 in
    --hosts)
      hosts=${2:-}
      [[ $hosts == none || $hosts == 127.0.1.1 || $hosts == 127.0.0.1 ]] ||
        { echo "fresh_root: --hosts takes none, 127.0.1.1 or 127.0.0.1" >&2; exit 2; }
      shift 2 ;;
    --no-cgroup) cgroup=0; shift ;;
    --worktree) source=worktree; shift ;;
    --keep) keep=1; shift ;;
    --) shift; break ;;
    -*) echo "fresh_root: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
(($#)) || set -- bash .ci/run
if ((EUID != 0)); then
  echo "fresh_root: must run as root (debootstrap, chroot, bind mounts)" >&2
  exit 1
fi

dir=${FRESH_DIR:-/var/tmp/kestravin-fresh}
mkdir -p "$dir"
mirror=${FRESH_MIRROR:-$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  awk '/^deb / && $2 ~ /debian\/?$/ {print $2; exit} /^URIs:/ && $2 ~ /debian\/?$/ {print $2; exit}' || true)}
mirror=${mirror:-http://deb.debian.org/debian}
if [[ ! -x $dir/base/bin/bash ]]; then
  bash scripts/setup.sh --for fresh
  rm -rf "$dir/base.new"
  echo "fresh_root: debootstrap --variant=minbase bookworm from $mirror"
  debootstrap --variant=minbase bookworm "$dir/base.new" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
    { tail -n 20 "$dir/debootstrap.log" >&2; exit 1; }
  mv "$dir/base.new" "$dir/base"
fi

root=$(mktemp -d "$dir/run.XXXXXX")
mounts=()
cleanup() {
  local status=$? p i m
  set +e
  trap - EXIT INT TERM
  # Whatever still runs inside this root (a daemon a package started, a
  # test's leftovers) holds its mounts: stop those processes, by PID.
  for i in 1 2 3; do
    local left=()
    for p in /proc/[0-9]*; do
      [[ $(readlink "$p/root" 2>/dev/null) == "$root" ]] && left+=("${p#/proc/}")
    done
    ((${#left[@]})) || break
    echo "fresh_root: stopping ${#left[@]} process(es) left in the root: ${left[*]}"
    kill "-$([[ $i == 1 ]] && echo TERM || echo KILL)" "${left[@]}" 2>/dev/null
    sleep 2
  done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    m=${mounts[i]}
    umount -R "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || echo "fresh_root: could not unmount $m" >&2
  done
  if ((keep)); then
    echo "fresh_root: root kept in $root"
  elif ! grep -qF " $root/" /proc/self/mounts; then
    rm -rf "$root"
  else
    echo "fresh_root: $root still has mounts; left in place" >&2
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cp -a "$dir/base/." "$root/"
# The same package sources as this machine (a Debian 12 system from the
# installer has the updates and security suites too), and its DNS.
rm -f "$root/etc/apt/sources.list"
cp -a /etc/apt/sources.list "$root/etc/apt/" 2>/dev/null || true
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] && cp -a "$f" "$root/etc/apt/sources.list.d/"
done
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
host=$(uname -n)
host=${host%%.*}
{
  echo "127.0.0.1	localhost"
  case $hosts in
    127.0.1.1) echo "127.0.1.1	$host" ;;
    127.0.0.1) echo "127.0.0.1	$host" ;;
  esac
  echo "::1	localhost ip6-localhost ip6-loopback"
} >"$root/etc/hosts"
# Packages must not start their services in the root (as in Debian's own
# container images): the tests start the daemons they need themselves.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

mkdir -p "$root/root/kestravin"
if [[ $source == head ]]; then
  git -C "$repo" archive --format=tar HEAD | tar -x -C "$root/root/kestravin"
  what="commit $(git -C "$repo" rev-parse --short HEAD)"
else
  git -C "$repo" ls-files -z -c -o --exclude-standard | (cd "$repo" && tar --null -T - -cf -) | tar -x -C "$root/root/kestravin"
  what="working tree of $(git -C "$repo" rev-parse --short HEAD)"
fi

bind() { # source target [--rbind]
  mount "${3:---bind}" "$1" "$root$2"
  mounts+=("$root$2")
}
bind /proc /proc
bind /sys /sys
# A plain bind of /sys leaves the mounts under it out.
((cgroup)) && bind /sys/fs/cgroup /sys/fs/cgroup --rbind
bind /dev /dev --rbind

echo "fresh_root: $what in $root, hosts: $hosts ($(grep -c "	$host\$" "$root/etc/hosts" || true) line(s) for $host)," \
  "/sys/fs/cgroup: $(mountpoint -q "$root/sys/fs/cgroup" && echo mounted || echo "not mounted")"
echo "fresh_root: running: $*"
start=$SECONDS
status=0
chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd /root/kestravin && exec "$@"' bash "$@" || status=$?
echo "fresh_root: '$*' exited with status $status after $((SECONDS - start)) s (hosts: $hosts)"
exit "$status"
