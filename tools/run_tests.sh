#!/usr/bin/env bash
# Installs what the tests need and runs every test: the C++ tests (CTest) and
# the Python tests (pytest) on CPython 3.11, 3.12 and 3.13 where present, all
# against one abi3 wheel. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/test-run
mkdir -p "$build"

# C++ test dependencies from Debian's packages.
need=()
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  fi
fi

# The build tools come from PyPI into the test venv, so that a machine whose
# own CMake is older than the build needs (or missing) works the same.
python3 -m venv "$build/venv-3.11"
"$build/venv-3.11/bin/pip" install -q -U pip
"$build/venv-3.11/bin/pip" install -q "cmake>=3.26" ninja
export PATH="$build/venv-3.11/bin:$PATH"

echo "== C++ tests"
cmake -S . -B "$build/cpp" -G Ninja -DSVG_SIFT_BUILD_TESTS=ON -DSVG_SIFT_BUILD_EXTENSION=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/cpp" -j "$(nproc)"
ctest --test-dir "$build/cpp" -j "$(nproc)" --output-on-failure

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
  "$venv/bin/pip" install -q "pytest>=7" "hypothesis>=6"
  # The pre-commit hook's test builds the package from source once, so it
  # runs on one interpreter only: the one that has pre-commit.
  if [ "$version" = 3.11 ]; then
    "$venv/bin/pip" install -q "pre-commit>=3"
  fi
  echo "== Python tests on CPython $version"
  (cd "$build" && "$venv/bin/python" -m pytest -q -p no:cacheprovider "$root/tests/python") || status=1
done
exit $status
