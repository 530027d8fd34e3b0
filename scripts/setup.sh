#!/usr/bin/env bash
# The one place that knows which Debian 12 packages each script needs and
# whether a package is installed. Installs only what is missing; installing
# needs root (or sudo), checking does not.
#
#   bash scripts/setup.sh              the build list
#   bash scripts/setup.sh --tests      the build and tests lists
#   bash scripts/setup.sh --for LIST...      installs the named lists' missing packages
#   bash scripts/setup.sh --list LIST...     prints the named lists, one package a line
#   bash scripts/setup.sh --ensure PKG...    installs those of PKG... that are missing
#   bash scripts/setup.sh --missing PKG...   prints those of PKG... that are missing
#
# The lists: build (compiler, CMake, Ninja, zlib, zstd, xz, bzip2), tests
# (what the test, packaging and recipe scripts need), cluster (Slurm, munge,
# GNU parallel), python (the Python module, its pip install and its tests:
# scripts/python_test.sh), cross (the aarch64 cross compiler and arm64 multiarch
# libraries), bench (the bench/ scripts), peers (the programs
# bench/e2e/run.sh times Kestravin against), fresh (scripts/fresh_root.sh).
# A package may name an architecture (zlib1g-dev:arm64); installing it adds
# that architecture to dpkg first when it is not there yet.
set -euo pipefail

build=(g++ cmake ninja-build pkg-config zlib1g-dev libzstd-dev liblzma-dev libbz2-dev libxxhash-dev)
# dpkg-dev and file: CPack's Debian generator finds the package's
# dependencies with dpkg-shlibdeps and runs file on what it packs; lintian:
# the package check; man-db: the man page check; mcl, python3-igraph,
# python3-networkx: the clustering recipes. gzip, zstd, tabix (bgzip),
# xz-utils, bzip2: compressed inputs and outputs in the tests; xxhash
# (xxhsum): the run record's digests checked by another program. procps (pgrep)
# for the cluster test and tmux for tests that need a terminal: a minimal
# system has neither. snakemake: the workflow of examples/snakemake/;
# genometools: the genome-to-families recipe; with cd-hit, vsearch, mmseqs2
# and python3-numpy, the small run of the families benchmark that it makes.
tests=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev strace qemu-user xxhash
  dpkg-dev file lintian man-db mcl python3 python3-igraph python3-networkx
  gzip zstd tabix xz-utils bzip2 procps tmux snakemake genometools
  cd-hit vsearch mmseqs2 python3-numpy mafft emboss)
# pybind11 and numpy build the module; python3-dev has Python's headers;
# setuptools, wheel (which setuptools builds wheels with) and venv: the pip
# install into a fresh venv; pytest, pandas (the benchmark's reading of the
# text) and matplotlib (the plot).
python=(pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib python3-pandas
  python3-setuptools python3-wheel python3-venv)
# A one-node Slurm run here, GNU parallel and Snakemake (its cluster
# submission); pgrep finds the daemons.
cluster=(munge slurmctld slurmd slurm-client parallel snakemake procps)
# Host tools (pkg-config is the host's, pointed at the arm64 .pc files),
# then the arm64 libraries: the C and C++ runtimes the programs run on under
# the emulator, and what the build links. GoogleTest is not in the list:
# scripts/cross_aarch64.sh builds it itself when libgtest-dev:arm64 cannot
# be installed. dpkg-dev: dpkg-shlibdeps, for the arm64 package's Depends;
# qemu-user-static: the emulator that runs inside the package's arm64 chroot.
cross=(g++-aarch64-linux-gnu qemu-user qemu-user-static cmake ninja-build pkg-config strace dpkg-dev
  libc6-dev:arm64 libstdc++6:arm64 zlib1g-dev:arm64 libzstd-dev:arm64 liblzma-dev:arm64 libbz2-dev:arm64)
# /usr/bin/time for wall time and peak memory, bc for CPU seconds; parasail
# for the peer of bench/e2e/run.sh. bench/families.sh: GenomeTools (tirvish),
# the clustering peers cd-hit-est, vsearch and mmseqs2, mcl, and numpy for
# its planted genome.
bench=(time bc genometools cd-hit vsearch mmseqs2 mcl python3-numpy)
peers=(libparasail-dev)
fresh=(debootstrap)

usage() {
  echo "usage: $0 [--tests | --for LIST... | --list LIST... | --ensure PKG... | --missing PKG...]" >&2
  echo "lists: build tests cluster python cross bench peers fresh" >&2
  exit 2
}

# packages_of NAME...: sets packages to the named lists, in order.
packages=()
packages_of() {
  local name
  for name in "$@"; do
    case $name in
      build) packages+=("${build[@]}") ;;
      tests) packages+=("${tests[@]}") ;;
      cluster) packages+=("${cluster[@]}") ;;
      python) packages+=("${python[@]}") ;;
      cross) packages+=("${cross[@]}") ;;
      bench) packages+=("${bench[@]}") ;;
      peers) packages+=("${peers[@]}") ;;
      fresh) packages+=("${fresh[@]}") ;;
      *) echo "setup: no list named $name" >&2; usage ;;
    esac
  done
}

# missing PKG...: those not installed, one a line. `dpkg -s` also succeeds
# for a package removed but not purged (its configuration files are still
# there), so ask for the status itself; a package installed for several
# architectures is listed once for each.
missing() {
  local p status
  for p in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null || true)
    [[ $'\n'$status$'\n' == *$'\n'installed$'\n'* ]] || echo "$p"
  done
}

# ensure PKG...: installs those not installed.
ensure() {
  local todo p arch
  mapfile -t todo < <(missing "$@")
  ((${#todo[@]})) || return 0
  if ((EUID != 0)); then
    echo "setup: ${todo[*]} missing; installing needs root (run: sudo bash scripts/setup.sh --ensure ${todo[*]})" >&2
    exit 1
  fi
  for p in "${todo[@]}"; do
    [[ $p == *:* ]] || continue
    arch=${p##*:}
    [[ $arch == "$(dpkg --print-architecture)" ]] && continue
    dpkg --print-foreign-architectures | grep -qx -- "$arch" || dpkg --add-architecture "$arch"
  done
  echo "setup: installing ${todo[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another apt run on the machine holds the lock for a while; wait for it.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${todo[@]}"
}

mode=${1:-}
(($#)) && shift
case $mode in
  "") (($# == 0)) || usage; packages_of build; ensure "${packages[@]}" ;;
  --tests) (($# == 0)) || usage; packages_of build tests; ensure "${packages[@]}" ;;
  --for) (($#)) || usage; packages_of "$@"; ensure "${packages[@]}" ;;
  --list) (($#)) || usage; packages_of "$@"; printf '%s\n' "${packages[@]}" ;;
  --ensure) (($#)) || usage; ensure "$@" ;;
  --missing) (($#)) || usage; missing "$@" ;;
  *) usage ;;
esac
