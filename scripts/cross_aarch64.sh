#!/usr/bin/env bash
# Cross-builds Kestravin for 64-bit Arm Linux with Debian's GCC cross
# compiler (warnings are errors) and runs the suite under qemu-aarch64
# (user-mode emulation). Target libraries come from Debian's arm64 multiarch
# packages; GoogleTest is built from Debian's sources with the cross compiler
# where libgtest-dev:arm64 cannot be installed.
#
# The test executables run under the emulator through CTest; the binary they
# start is prefixed with $KESTRAVIN_TEST_WRAPPER, since the kernel runs an
# arm64 program only through binfmt_misc, which a container seldom has.
#
# What runs under the emulator: every case of the variants this target has
# (neon, generic, and the figure pass of each), the fuzz corpus,
# and the rest of the suite but for
#  - the cases of the scalar and generic64 variants: code that is the same
#    C++ on every target and the heaviest cases of the suite under the
#    emulator, which the native stages run already;
#  - tests labelled memory-limit (user-mode emulation applies no address-
#    space limit), timing (their clocks measure the emulator) and ptrace
#    (strace traces the emulator, not the program).
# Then the aarch64 binary against the x86 one on small bench workloads
# (scripts/cross_same_output.sh), and the arm64 Debian package.
#
# Run as root on Debian 12. Environment (optional): CROSS_BUILD=dir (default
# build-aarch64), JOBS=n parallel build and test jobs (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CROSS_BUILD:-build-aarch64}
jobs=${JOBS:-$(nproc)}
triple=aarch64-linux-gnu

# Host tools and the native build's packages (the x86 binary the output is
# compared with), then the arm64 libraries (scripts/setup.sh's cross list).
# Multi-Arch: same packages must match the host's version exactly, so the
# arm64 GoogleTest can be refused while the rest is not: it is then built
# from Debian's sources.
bash scripts/setup.sh --for build cross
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
  cmake --build "$build/googletest-build" -j "$jobs"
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
cmake --build "$build" -j "$jobs"
machine=$(LC_ALL=C $triple-readelf -h "$build/Kestravin" | sed -n 's/^ *Machine: *//p')
if [[ $machine != AArch64 ]]; then
  echo "cross: $build/Kestravin is built for '$machine', not AArch64" >&2
  exit 1
fi
if [[ $(qemu-aarch64 "$build/Kestravin" --version) != "Kestravin "* ]]; then
  echo "cross: the binary does not start under qemu-aarch64" >&2
  exit 1
fi
# Left to the native stages (see above), as a CTest -E expression over the
# variant cases' names (Suite/Test.Name/variant or /variant_case).
native_only='/(scalar|generic64)(_[a-z_]+)?( |$)'
labels_out='memory-limit|timing|ptrace'
selected=$(ctest --test-dir "$build" -N -LE "$labels_out" -E "$native_only")
# The NEON and portable kernels, both figure passes and the corpus must be
# among the tests that run. (Listed first, then searched: grep -q stopping
# early would end ctest by SIGPIPE, which pipefail reports as a failure.)
for must in '/neon_' '/generic_' 'Rows/EveryKernel.MatchesPlainRun/neon' 'Library/LibraryKernel.MatchesPlainPairs/neon' \
  'EveryFigureVariant.MatchesReferenceAndPlainSweep/neon' 'EveryFigureVariant.MatchesReferenceAndPlainSweep/generic' \
  'corpus_kernel_fuzz' 'corpus_figure_fuzz' 'corpus_pipeline_fuzz' 'corpus_library_fuzz' 'corpus_input_fuzz'; do
  if ! grep -qF "$must" <<<"$selected"; then
    echo "cross: no test matching $must among those that run" >&2
    exit 1
  fi
done

junit=$PWD/$build/ctest-junit.xml
status=0
# A file-size cap, so that a test whose memory limit the emulator drops ends
# with SIGXFSZ instead of filling the disk with edges.
(
  ulimit -f $((1 << 20))
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 -LE "$labels_out" -E "$native_only" \
    --output-junit "$junit"
) || status=$?
# The counts are attributes of the report's opening element.
header=$(awk '/<testsuite/ {on = 1} on {print} on && />/ {exit}' "$junit" 2>/dev/null | tr '\n\t' '  ')
attribute() { sed -n "s/.*[[:space:]]$1=\"\([0-9]*\)\".*/\1/p" <<<"$header"; }
total=$(attribute tests) failed=$(attribute failures) skipped=$(attribute skipped) disabled=$(attribute disabled)
total=${total:-0} failed=${failed:-0} skipped=$((${skipped:-0} + ${disabled:-0}))
((total > 0)) || status=1
left_out=$(($(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p') - total))
echo "aarch64: built and tested under qemu-aarch64 in $((SECONDS - start)) s;" \
  "$left_out tests left to the native stages (labels $labels_out, the scalar and generic64 cases)"
echo "aarch64: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"

# The same edges as x86, byte for byte.
bash scripts/cross_same_output.sh "$build" || status=1

# The arm64 Debian package: its control fields and files, then installed by
# dpkg into an arm64 root made of this machine's arm64 runtime and run there
# chrooted under qemu (scripts/arm64_chroot.sh). Not installed on this
# machine itself: kestravin:arm64 would stand in the way of the package
# test's kestravin. Without root (no chroot) the binary is unpacked and run
# under the emulator instead.
(
  set -e
  rm -f "$build"/kestravin_*_arm64.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  deb=$build/kestravin_${version}_arm64.deb
  dpkg-deb --info "$deb" >"$build/deb-info.txt"
  dpkg-deb --contents "$deb" >"$build/deb-contents.txt"
  [[ $(dpkg-deb -f "$deb" Architecture) == arm64 ]] || { echo "cross: $deb is not for arm64" >&2; exit 1; }
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || { echo "cross: $deb has another version" >&2; exit 1; }
  for f in ./usr/bin/Kestravin ./usr/share/man/man1/Kestravin.1.gz ./usr/share/doc/kestravin/copyright \
    ./usr/share/doc/kestravin/examples/tir_list.dat ./usr/share/doc/kestravin/examples/tir_list.edges60; do
    grep -q " $f\$" "$build/deb-contents.txt" || { echo "cross: $deb lacks $f" >&2; exit 1; }
  done
  # The dependencies are checked there, with or without root.
  chroot_rc=0
  bash scripts/arm64_chroot.sh "$deb" || chroot_rc=$?
  ((chroot_rc == 0 || chroot_rc == 77)) || exit 1
  ((chroot_rc == 77)) || exit 0
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  [[ $(qemu-aarch64 "$root/usr/bin/Kestravin" --version) == "Kestravin $version" ]]
  examples=$root/usr/share/doc/kestravin/examples
  (cd "$root" && qemu-aarch64 usr/bin/Kestravin -q -t 2 "$examples/tir_list.dat" edges.dat 60)
  cmp "$root/edges.dat" "$examples/tir_list.edges60"
  echo "aarch64: $(basename "$deb"): $(dpkg-deb -f "$deb" Architecture), Depends $(dpkg-deb -f "$deb" Depends);" \
    "the packaged binary writes the shipped example's edges byte for byte"
) || { echo "cross: the arm64 package check failed" >&2; status=1; }
exit $status
