#!/usr/bin/env bash
# Cross-builds Kestravin for 64-bit Arm Linux with Debian's GCC cross
# compiler (warnings are errors) and runs the whole test suite under
# qemu-aarch64 (user-mode emulation). Target libraries come from Debian's
# arm64 multiarch packages; GoogleTest is built from Debian's sources with the
# cross compiler where libgtest-dev:arm64 cannot be installed.
#
# The test executables run under the emulator through CTest; the binary they
# start is prefixed with $KESTRAVIN_TEST_WRAPPER, since the kernel runs an
# arm64 program only through binfmt_misc, which a container seldom has.
# Tests labelled memory-limit check what user-mode emulation cannot provide
# and are left out.
#
# Run as root on Debian 12. Environment (optional): CROSS_BUILD=dir (default
# build-aarch64), JOBS=n parallel tests (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CROSS_BUILD:-build-aarch64}
jobs=${JOBS:-$(nproc)}
triple=aarch64-linux-gnu

# Host tools, then the arm64 libraries (scripts/setup.sh's cross list).
# Multi-Arch: same packages must match the host's version exactly, so the
# arm64 GoogleTest can be refused while the rest is not: it is then built
# from Debian's sources.
bash scripts/setup.sh --for cross
gtest_prefix=
if ! bash scripts/setup.sh --ensure libgtest-dev:arm64; then
  echo "cross: libgtest-dev:arm64 cannot be installed; building GoogleTest from /usr/src/googletest" >&2
  bash scripts/setup.sh --ensure googletest
  gtest_prefix=$PWD/$build/googletest
fi

toolchain=$PWD/cmake/$triple.cmake
if [[ -n $gtest_prefix && ! -f $gtest_prefix/lib/cmake/GTest/GTestConfig.cmake ]]; then
  cmake -S /usr/src/googletest -B "$build/googletest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
  cmake --build "$build/googletest-build"
  cmake --install "$build/googletest-build" >/dev/null
fi

# The programs run on Debian's arm64 runtime, where the loader that every
# arm64 program names lives.
if [[ ! -e /lib/ld-linux-aarch64.so.1 ]]; then
  echo "cross: /lib/ld-linux-aarch64.so.1 missing (Debian package libc6:arm64)" >&2
  exit 1
fi
export KESTRAVIN_TEST_WRAPPER=qemu-aarch64

start=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DKESTRAVIN_WERROR=ON -DKESTRAVIN_TEST_TIMEOUT=900 ${gtest_prefix:+-DCMAKE_PREFIX_PATH="$gtest_prefix"} >/dev/null
cmake --build "$build"
machine=$(LC_ALL=C $triple-readelf -h "$build/Kestravin" | sed -n 's/^ *Machine: *//p')
if [[ $machine != AArch64 ]]; then
  echo "cross: $build/Kestravin is built for '$machine', not AArch64" >&2
  exit 1
fi
if [[ $(qemu-aarch64 "$build/Kestravin" --version) != "Kestravin "* ]]; then
  echo "cross: the binary does not start under qemu-aarch64" >&2
  exit 1
fi
# The portable vector kernel is the one this target gets: its differential
# test must be among those that run.
# (Listed first, then searched: grep -q stopping early would end ctest by
# SIGPIPE, which pipefail reports as a failure.)
generic_tests=$(ctest --test-dir "$build" -N -LE memory-limit -R '/generic_')
if ! grep -q 'Test *#' <<<"$generic_tests"; then
  echo "cross: no differential test of the generic kernel in this build" >&2
  exit 1
fi

junit=$PWD/$build/ctest-junit.xml
status=0
# A file-size cap, so that a test whose memory limit the emulator drops ends
# with SIGXFSZ instead of filling the disk with edges.
(
  ulimit -f $((1 << 20))
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 -LE memory-limit --output-junit "$junit"
) || status=$?
# The counts are attributes of the report's opening element.
header=$(awk '/<testsuite/ {on = 1} on {print} on && />/ {exit}' "$junit" 2>/dev/null | tr '\n\t' '  ')
attribute() { sed -n "s/.*[[:space:]]$1=\"\([0-9]*\)\".*/\1/p" <<<"$header"; }
total=$(attribute tests) failed=$(attribute failures) skipped=$(attribute skipped) disabled=$(attribute disabled)
total=${total:-0} failed=${failed:-0} skipped=$((${skipped:-0} + ${disabled:-0}))
((total > 0)) || status=1
left_out=$(ctest --test-dir "$build" -N -L memory-limit | sed -n 's/^Total Tests: //p')
echo "aarch64: built and tested under qemu-aarch64 in $((SECONDS - start)) s;" \
  "${left_out:-0} tests labelled memory-limit left out"
echo "aarch64: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
exit $status
