#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, only where missing.
# Run as root (or with sudo).
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config zlib1g-dev libzstd-dev zstd libgtest-dev libbenchmark-dev clang libclang-rt-14-dev strace qemu-user)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
