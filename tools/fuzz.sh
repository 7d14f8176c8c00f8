#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs all three at once
# for the given number of seconds each. Output, new corpus entries and any
# crash files go to fuzz-out/ (ignored by git). Usage:
#   bash tools/fuzz.sh [seconds per target, default 1800] [processes per target, default 1]
#   bash tools/fuzz.sh --slow [seconds per target, default 600] [processes per target, default 1]
# Crashes, leaks, timeouts and out-of-memory reports do not stop a run; they
# are collected as fuzz-out/<target>/crash-*, leak-*, timeout-*, oom-*.
# --slow looks for slowness instead: the reference and style targets only, on
# inputs of up to 256 KB seeded with the hostile shapes of
# tools/hostile_shapes.py, where one input taking over 2 s is a timeout and
# over 1 s a slow unit (fuzz-out/slow/<target>/slow-unit-*).
set -euo pipefail
cd "$(dirname "$0")/.."
slow=false
if [ "${1:-}" = --slow ]; then
  slow=true
  shift
fi
seconds=${1:-$($slow && echo 600 || echo 1800)}
jobs=${2:-1}
root=$PWD
build=$root/build/fuzz
out=$root/fuzz-out
$slow && out=$root/fuzz-out/slow

CXX=${CXX:-clang++} cmake -S . -B "$build" -G Ninja -DSVG_SIFT_BUILD_FUZZERS=ON \
  -DSVG_SIFT_BUILD_EXTENSION=OFF -DSVG_SIFT_BUILD_TESTS=OFF -DSVG_SIFT_BUILD_CLI=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 3

rm -rf "$out/seeds"
python3 tools/fuzz_seeds.py $($slow && echo --slow) "$out/seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run() {
  local target=$1
  shift
  mkdir -p "$out/$target/corpus"
  (cd "$out/$target" && "$build/fuzz/$target" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 \
     -ignore_timeouts=1 -max_total_time="$seconds" -rss_limit_mb=2048 \
     -artifact_prefix="$out/$target/" -print_final_stats=1 "$@" \
     >"$out/$target/log.txt" 2>&1) &
}

if $slow; then
  targets="sanitize_reference_fuzzer sanitize_style_fuzzer"
  slow_flags=(-max_len=262144 -timeout=2 -report_slow_units=1)
  run sanitize_reference_fuzzer "${slow_flags[@]}" corpus "$out/seeds/reference-slow" "$out/seeds/reference"
  run sanitize_style_fuzzer "${slow_flags[@]}" corpus "$out/seeds/style-slow" "$out/seeds/style"
else
  targets="filter_document_fuzzer sanitize_reference_fuzzer sanitize_style_fuzzer"
  run filter_document_fuzzer -timeout=10 -dict="$root/fuzz/svg.dict" -max_len=65536 corpus "$out/seeds/document"
  run sanitize_reference_fuzzer -timeout=10 -max_len=4096 corpus "$out/seeds/reference"
  run sanitize_style_fuzzer -timeout=10 -max_len=4096 corpus "$out/seeds/style"
fi
wait

status=0
for target in $targets; do
  stats=$(grep -E '^#[0-9]+' "$out/$target/log.txt" | tail -1 || true)
  found=$(ls "$out/$target" | grep -cE '^(crash|leak|timeout|oom|slow-unit)-' || true)
  echo "$target: ${stats:-no stats} findings: $found"
  [ "$found" = 0 ] || status=1
done
exit $status
