#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs all three at once
# for the given number of seconds each. Output, new corpus entries and any
# crash files go to fuzz-out/ (ignored by git). Usage:
#   bash tools/fuzz.sh [seconds per target, default 1800] [processes per target, default 1]
# Crashes, leaks, timeouts and out-of-memory reports do not stop a run; they
# are collected as fuzz-out/<target>/crash-*, leak-*, timeout-*, oom-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1800}
jobs=${2:-1}
root=$PWD
build=$root/build/fuzz
out=$root/fuzz-out

CXX=${CXX:-clang++} cmake -S . -B "$build" -G Ninja -DSVG_SIFT_BUILD_FUZZERS=ON \
  -DSVG_SIFT_BUILD_EXTENSION=OFF -DSVG_SIFT_BUILD_TESTS=OFF -DSVG_SIFT_BUILD_CLI=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 3

rm -rf "$out/seeds"
python3 tools/fuzz_seeds.py "$out/seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run() {
  local target=$1 seeds=$2
  shift 2
  mkdir -p "$out/$target/corpus"
  (cd "$out/$target" && "$build/fuzz/$target" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 \
     -ignore_timeouts=1 -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
     -artifact_prefix="$out/$target/" -print_final_stats=1 "$@" corpus "$out/seeds/$seeds" \
     >"$out/$target/log.txt" 2>&1) &
}

run filter_document_fuzzer document -dict="$root/fuzz/svg.dict" -max_len=65536
run sanitize_reference_fuzzer reference -max_len=4096
run sanitize_style_fuzzer style -max_len=4096
wait

status=0
for target in filter_document_fuzzer sanitize_reference_fuzzer sanitize_style_fuzzer; do
  stats=$(grep -E '^#[0-9]+' "$out/$target/log.txt" | tail -1 || true)
  found=$(ls "$out/$target" | grep -cE '^(crash|leak|timeout|oom|slow-unit)-' || true)
  echo "$target: ${stats:-no stats} findings: $found"
  [ "$found" = 0 ] || status=1
done
exit $status
