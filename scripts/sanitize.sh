#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, every report fatal) and runs the whole test suite on it: the tests
# and the binary they run are both instrumented.
#
# Environment (optional): SANITIZE_BUILD=dir (default build-asan),
# JOBS=n parallel tests (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
build=${SANITIZE_BUILD:-build-asan}
jobs=${JOBS:-$(nproc)}
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKESTRAVIN_TEST_TIMEOUT=900 \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_invalid_pointer_pairs=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# ThreadSanitizer over what runs on several threads: rows scored concurrently
# in-process, and the binary's worker threads handing rows to the output and
# writing and compressing its blocks. These are the tests labelled threads
# (tests/CMakeLists.txt); only the binary and the test programs holding them
# are built, and every test named for the label must then carry it, so that
# a renamed test fails here instead of dropping out.
tsan_build=${TSAN_BUILD:-build-tsan}
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKESTRAVIN_TEST_TIMEOUT=900 \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
mapfile -t tsan_targets <"$tsan_build/tests/threads.targets"
mapfile -t tsan_tests <"$tsan_build/tests/threads.list"
cmake --build "$tsan_build" --target Kestravin "${tsan_targets[@]}"
labelled=$(ctest --test-dir "$tsan_build" -N -L '^threads$' | sed -n 's/^ *Test *#[0-9]*: //p' | sort)
unlabelled=$(comm -23 <(printf '%s\n' "${tsan_tests[@]}" | sort) <(echo "$labelled"))
if ((${#tsan_tests[@]} == 0)) || [[ -n $unlabelled ]]; then
  echo "sanitize: ${#tsan_tests[@]} tests are named for the threads label, and the programs built (${tsan_targets[*]}) have none named:" $unlabelled >&2
  exit 1
fi
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ctest --test-dir "$tsan_build" --output-on-failure -j "$jobs" -L '^threads$'
