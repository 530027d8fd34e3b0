#!/usr/bin/env bash
# Installs on Debian 12, only where missing, what building Kestravin needs;
# with --tests also what the test, packaging and recipe scripts need.
# Run as root (or with sudo).
#
#   bash scripts/setup.sh           compiler, CMake, Ninja, zlib, zstd, xz, bzip2
#   bash scripts/setup.sh --tests   the above, GoogleTest, Google Benchmark,
#                                   clang and its sanitizer runtime, strace,
#                                   qemu, dpkg-dev, file, lintian, man-db, mcl,
#                                   igraph, networkx
#
# The cluster test (Slurm, munge, GNU parallel) and the aarch64 cross build
# (arm64 multiarch libraries) install their own packages, since those need
# root and, for the latter, a foreign architecture added to dpkg.
set -euo pipefail

build=(g++ cmake ninja-build pkg-config zlib1g-dev libzstd-dev liblzma-dev libbz2-dev)
# dpkg-dev and file: CPack's Debian generator finds the package's
# dependencies with dpkg-shlibdeps and runs file on what it packs; lintian:
# the package check; man-db: the man page check; mcl, python3-igraph,
# python3-networkx: the clustering recipes. gzip, zstd, tabix (bgzip),
# xz-utils, bzip2: compressed inputs and outputs in the tests. procps (pgrep)
# for the cluster test and tmux for tests that need a terminal: a minimal
# system has neither.
tests=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev strace qemu-user
  dpkg-dev file lintian man-db mcl python3 python3-igraph python3-networkx
  gzip zstd tabix xz-utils bzip2 procps tmux)

packages=("${build[@]}")
case ${1:-} in
  "") ;;
  --tests) packages+=("${tests[@]}") ;;
  *)
    echo "usage: $0 [--tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  # dpkg -s also succeeds for a package removed but not purged; a package
  # may be listed once per architecture.
  status=$(dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null || true)
  [[ $'\n'$status$'\n' == *$'\n'installed$'\n'* ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another apt run on the machine holds the lock for a while; wait for it.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
