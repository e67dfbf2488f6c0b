#!/usr/bin/env bash
# Builds everything with warnings as errors, runs all tests (unit, integration,
# gui), runs the unit and integration tests once more under a German locale
# (decimal comma: files and command-line numbers must keep the dot), builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs them
# once more, then runs each fuzz target for a bounded time.
# FUZZ_SECONDS (default 60) sets the time per fuzz target; 0 skips fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
export QT_QPA_PLATFORM=offscreen
export QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-/usr/share/fonts/truetype/dejavu}

echo "== build and test (warnings as errors)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMXZ_WERROR=ON >/dev/null
cmake --build build/test -j"$JOBS"
ctest --test-dir build/test -j"$JOBS" --output-on-failure --timeout 300

echo "== unit and integration tests under LC_ALL=de_DE.UTF-8"
LC_ALL=de_DE.UTF-8 ctest --test-dir build/test -j"$JOBS" --output-on-failure --timeout 300 -L 'unit|integration'

echo "== build and test under ASan/UBSan"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMXZ_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest --test-dir build/asan -j"$JOBS" --output-on-failure --timeout 600

if [ "$FUZZ_SECONDS" != "0" ]; then
  echo "== fuzz (${FUZZ_SECONDS}s per target)"
  JOBS=$JOBS scripts/fuzz.sh "$FUZZ_SECONDS"
fi
echo "== all tests passed"
