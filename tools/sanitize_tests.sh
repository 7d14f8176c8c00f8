#!/usr/bin/env bash
# Runs the C++ tests and the Python tests against builds with AddressSanitizer
# and UndefinedBehaviorSanitizer (g++). The Python extension is loaded into an
# ordinary interpreter with the ASan runtime preloaded. Usage:
#   bash tools/sanitize_tests.sh [extra pytest arguments]
# Needs: g++, cmake, ninja, GoogleTest, nlohmann-json, the Python headers, and
# pytest and hypothesis for python3.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/sanitize

echo "== C++ tests (ASan+UBSan)"
cmake -S . -B "$build/cpp" -G Ninja -DSVG_SIFT_BUILD_TESTS=ON -DSVG_SIFT_BUILD_EXTENSION=OFF \
  -DSVG_SIFT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build/cpp" -j 3
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build/cpp" -j 3 --output-on-failure

echo "== Python extension (ASan+UBSan)"
# The interpreter by its real path (a version manager's shell shim would have
# its own shell's leaks reported).
interpreter=$("${PYTHON:-python3}" -c 'import sys; print(sys.executable)')
cmake -S . -B "$build/py" -G Ninja -DSVG_SIFT_BUILD_EXTENSION=ON -DSVG_SIFT_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug -DPython_EXECUTABLE="$interpreter" >/dev/null
cmake --build "$build/py" -j 3

echo "== Python tests with the ASan runtime preloaded"
# The interpreter itself is not instrumented, so the runtime must come first.
# PYTHONMALLOC=malloc sends Python's own allocations through ASan too, so an
# overrun of a bytes object the extension made is caught. Leaks are checked;
# CPython's only report is suppressed in tools/lsan-python.supp. The test that
# caps the address space is left out: ASan reserves terabytes of shadow
# memory, so no such cap can hold.
libasan=$(g++ -print-file-name=libasan.so)
(cd "$build" && \
  LD_PRELOAD="$libasan" PYTHONMALLOC=malloc \
  ASAN_OPTIONS=detect_leaks=1:detect_odr_violation=0 \
  LSAN_OPTIONS=suppressions="$root/tools/lsan-python.supp":print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  PYTHONPATH="$build/py" SVG_SIFT_CLI="$build/py/svg-sift" \
  "$interpreter" -m pytest -q -p no:cacheprovider "$root/tests/python" \
    -k "not test_exhausted_memory_raises_memory_error" "$@")
