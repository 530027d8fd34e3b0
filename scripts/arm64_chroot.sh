#!/usr/bin/env bash
# The arm64 Debian package installed by dpkg into an arm64 root and run there
# under qemu-user, chrooted:
#
#   bash scripts/arm64_chroot.sh build-aarch64/kestravin_0.3.0_arm64.deb
#
# The root is built from this machine's own arm64 runtime packages (the
# package's Depends, installed here for the cross build by scripts/setup.sh):
# their files are copied in and their status paragraphs written into the
# root's dpkg database, so dpkg checks the package's dependencies against
# real installed packages, with no mirror and no debootstrap. The static
# qemu (qemu-user-static) runs inside the root, called by name: no binfmt_misc
# needed. Then, inside the chroot, the packaged binary reproduces the shipped
# example's edges, and dpkg removes the package cleanly.
set -euo pipefail
deb=$(realpath "$1")
say() { echo "arm64 chroot: $*"; }
fail() { echo "arm64 chroot: $*" >&2; exit 1; }
# The package's dependencies, by name; each must be installed here for arm64
# (scripts/setup.sh's cross list), with or without root.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g')
for dep in $depends; do
  dpkg-query -W -f='${Status}' "$dep:arm64" 2>/dev/null | grep -q 'install ok installed' ||
    fail "$(basename "$deb") depends on $dep, which is not installed for arm64 here"
done
[[ $(id -u) == 0 ]] || { echo "SKIP: arm64 chroot: chroot and dpkg --root need root" >&2; exit 77; }
qemu=$(command -v qemu-aarch64-static) || fail "qemu-aarch64-static missing (Debian package qemu-user-static)"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/var/lib/dpkg/{info,updates,triggers} "$root"/tmp "$root"/work
# The same merged /usr as this machine (Debian 12: /lib is a link to
# usr/lib), so that files copied by their listed paths land where the links
# lead.
for d in bin sbin lib; do
  mkdir -p "$root/usr/$d"
  [[ -L /$d ]] && ln -s "$(readlink "/$d")" "$root/$d"
done
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkg --root="$root" --add-architecture arm64

for dep in $depends; do
  # Files and links only; directories come with them.
  while IFS= read -r path; do
    [[ -f $path || -L $path ]] && [[ ! -d $path ]] || continue
    mkdir -p "$root$(dirname "$path")"
    cp -a "$path" "$root$path"
  done < <(dpkg -L "$dep:arm64")
  { dpkg-query -s "$dep:arm64"; echo; } >>"$root/var/lib/dpkg/status"
done

dpkg --root="$root" --force-bad-path --log=/dev/null -i "$deb" >"$root/tmp/dpkg-install.txt" 2>&1 ||
  { cat "$root/tmp/dpkg-install.txt" >&2; fail "dpkg could not install $(basename "$deb") into the root"; }
[[ $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Architecture}' kestravin) == "install ok installed arm64" ]] ||
  fail "the root's dpkg does not list kestravin:arm64 as installed"

cp "$qemu" "$root/qemu-aarch64-static"
version=$(dpkg-deb -f "$deb" Version)
in_root() { chroot "$root" /qemu-aarch64-static "$@"; }
[[ $(in_root /usr/bin/Kestravin --version) == "Kestravin $version" ]] || fail "the installed binary reports another version"
examples=/usr/share/doc/kestravin/examples
in_root /usr/bin/Kestravin -q -t 2 "$examples/tir_list.dat" /work/edges.dat 60
cmp "$root/work/edges.dat" "$root$examples/tir_list.edges60" || fail "the installed binary's edges differ from the shipped example's"
# The installed man page is the one the package ships.
[[ -s $root/usr/share/man/man1/Kestravin.1.gz ]] || fail "no man page installed"

dpkg --root="$root" --force-bad-path --log=/dev/null -r kestravin >/dev/null 2>&1 || fail "dpkg could not remove kestravin"
[[ ! -e $root/usr/bin/Kestravin ]] || fail "removing kestravin left /usr/bin/Kestravin behind"
say "$(basename "$deb") installed by dpkg into an arm64 root of this machine's arm64 runtime" \
  "(${depends//$'\n'/ }), run chrooted under" \
  "qemu-aarch64-static (the shipped example's edges byte for byte), removed"
