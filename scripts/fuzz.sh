#!/usr/bin/env bash
# Runs each fuzz target for SECONDS (default 600) and prints, per target, the
# inputs run, inputs per second, coverage (edges and features), the corpus
# size, and the memory in use after the seed corpus and at its peak.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# The build lives in build/fuzz (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer). The corpus each target grows is kept in
# build/fuzz/corpus-TARGET between runs; the seeds in tests/fuzz/corpus are only
# read. Inputs that crash go to build/fuzz/crash-*, the whole output of a run to
# build/fuzz/TARGET.log. ASAN_OPTIONS may be given to override the defaults.
# Exit status 1 when a target found a fault (after all targets have run).
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-600}
shift || true
JOBS=${JOBS:-2}
BUILD=build/fuzz
# Leak checks off (the library's first use allocates for good); a small
# quarantine and no fill of new blocks keep the sanitizer's own cost per input
# low, so that the memory figures show the target's own.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:quarantine_size_mb=32:max_malloc_fill_size=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  read -r -a TARGETS <<<"$(sed -n 's/^set(FUZZ_TARGETS \(.*\))$/\1/p' tests/fuzz/CMakeLists.txt)"
fi

# Optimised like any libFuzzer build (-O1): at -O0 the instrumentation of every
# inline helper costs more than the code under test.
CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
  -DMXZ_FUZZ=ON -DMXZ_SANITIZE=ON -DMXZ_BUILD_GUI=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target "${TARGETS[@]}"

failed=()
summary=()
for target in "${TARGETS[@]}"; do
  corpus=$BUILD/corpus-$target
  log=$BUILD/$target.log
  mkdir -p "$corpus"
  echo "== $target: ${SECONDS_PER_TARGET}s"
  status=0
  # A target's dictionary (tests/fuzz/TARGET.dict) gives it the words its input is made of.
  dict=()
  [ -f tests/fuzz/"$target".dict ] && dict=(-dict=tests/fuzz/"$target".dict)
  "$BUILD"/tests/fuzz/"$target" -max_total_time="$SECONDS_PER_TARGET" -artifact_prefix="$BUILD"/crash- \
    -print_final_stats=1 "${dict[@]}" "$corpus" tests/fuzz/corpus/"$target" >"$log" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|ERROR|SUMMARY|Test unit written' "$log" || true
  # Figures: the DONE line (inputs, coverage, features, corpus), the final stats, the rss after the seeds.
  # (a figure missing from the log shows as "-")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  corp=$(sed -n 's/.* corp: \([^ ]*\).*/\1/p' <<<"$done_line")
  inited=$(grep -E '^#[0-9]+[[:space:]]+INITED' "$log" | sed -n 's/.* rss: \([0-9]*\)Mb.*/\1/p' | tail -1 || true)
  summary+=("$(printf '%-14s %10s %9s %7s %7s %12s %8s %9s' "$target" "${runs:--}" "${rate:--}" "${cov:--}" \
    "${ft:--}" "${corp:--}" "${inited:--}" "${peak:--}")")
  if [ "$status" != 0 ]; then
    failed+=("$target")
    echo "   $target FAILED (exit $status): see $log"
  fi
done

echo "== fuzz summary (${SECONDS_PER_TARGET}s per target)"
printf '%-14s %10s %9s %7s %7s %12s %8s %9s\n' target inputs inputs/s edges features corpus "rss MB" "peak MB"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "faults found by: ${failed[*]}"
  exit 1
fi
