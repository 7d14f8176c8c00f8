#!/usr/bin/env bash
# Installs what the tests need and runs every test: the C++ tests (CTest, once
# more with the scalar byte scans forced) and the Python tests (pytest) on
# CPython 3.11, 3.12 and 3.13 where present, all against one abi3 wheel. Exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/test-run
mkdir -p "$build"

. tools/setup_common.sh

# C++ test dependencies from Debian's packages.
need=()
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
install_debian_packages "${need[@]}"
use_build_tools "$build/venv-3.11"

echo "== C++ tests"
cmake -S . -B "$build/cpp" -G Ninja -DSVG_SIFT_BUILD_TESTS=ON -DSVG_SIFT_BUILD_EXTENSION=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/cpp" -j "$(nproc)"
ctest --test-dir "$build/cpp" -j "$(nproc)" --output-on-failure

# The plain scalar byte scans that a platform without SSE2 or NEON takes.
echo "== C++ tests, scalar byte scans"
cmake -S . -B "$build/cpp-scalar" -G Ninja -DSVG_SIFT_BUILD_TESTS=ON -DSVG_SIFT_BUILD_EXTENSION=OFF \
  -DSVG_SIFT_BUILD_CLI=OFF -DSVG_SIFT_FORCE_SCALAR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/cpp-scalar" -j "$(nproc)"
ctest --test-dir "$build/cpp-scalar" -j "$(nproc)" --output-on-failure

echo "== wheel"
rm -rf "$build/wheel"
"$build/venv-3.11/bin/pip" wheel -q --no-deps -w "$build/wheel" .
wheel=$(ls "$build"/wheel/py_svg_sift-*-cp311-abi3-*.whl)
echo "$wheel"

status=0
for version in 3.11 3.12 3.13; do
  if [ "$version" = 3.11 ]; then
    py=(python3)
  else
    py=(env "PYENV_VERSION=$version" "python$version")
  fi
  if ! "${py[@]}" -c 'import sys' 2>/dev/null; then
    echo "== CPython $version not found here; skipped"
    continue
  fi
  venv=$build/venv-$version
  [ -x "$venv/bin/python" ] || "${py[@]}" -m venv "$venv"
  "$venv/bin/pip" install -q --force-reinstall --no-deps "$wheel"
  # The test tools and what the recipes in examples/ import come from the
  # package's own optional extras, so their lists live in one place.
  "$venv/bin/pip" install -q "$wheel[test,typing,recipes]"
  # The pre-commit hook's test builds the package from source once, so it
  # runs on one interpreter only: the one that has pre-commit.
  if [ "$version" = 3.11 ]; then
    "$venv/bin/pip" install -q "pre-commit>=3"
  fi
  echo "== Python tests on CPython $version"
  (cd "$build" && "$venv/bin/python" -m pytest -q -p no:cacheprovider "$root/tests/python") || status=1
done
exit $status
