#!/usr/bin/env bash
# Cross-builds the C++ tests and svg-sift for another platform with Debian's
# cross compilers, runs the tests there under emulation and compares what
# svg-sift writes with the native build's output, byte for byte:
#   aarch64  g++-aarch64-linux-gnu, run under qemu-user; every corpus and
#            test document, with and without an allowlist (tools/compare_builds.py)
#   windows  mingw-w64, run under wine; a few documents, from a file argument,
#            from standard input and rewritten in place
# On demand, not part of the test command:
#   bash tools/cross_check.sh aarch64|windows [CORPUS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
target=${1:-}
corpus=${2:-$root/../shared/corpus}
. tools/setup_common.sh

need=()
case $target in
  aarch64)
    toolchain=$root/tools/toolchains/aarch64-linux-gnu.cmake
    command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
    command -v qemu-aarch64 >/dev/null || need+=(qemu-user)
    [ -e /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1 ] || need+=(libc6-arm64-cross)
    emulator=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
    exe=svg-sift
    ;;
  windows)
    toolchain=$root/tools/toolchains/x86_64-w64-mingw32.cmake
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
    command -v wine >/dev/null || need+=(wine wine64)
    emulator=(wine)
    exe=svg-sift.exe
    # A private wine prefix, no debug chatter. It lives outside the source tree:
    # its drive z: links to /, which a walk over the tree would follow.
    export WINEPREFIX=${XDG_CACHE_HOME:-$HOME/.cache}/py_svg_sift/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$(dirname "$WINEPREFIX")"
    ;;
  *)
    echo "usage: bash tools/cross_check.sh aarch64|windows [CORPUS]" >&2
    exit 2
    ;;
esac
[ -d /usr/src/googletest ] || need+=(googletest)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
install_debian_packages "${need[@]}"
use_build_tools "$root/build/test-run/venv-3.11"

out=$root/build/cross-$target
mkdir -p "$out"
emulator_list=$(IFS=';'; echo "${emulator[*]}")

echo "== GoogleTest built for $target"
cmake -S /usr/src/googletest -B "$out/gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$out/gtest-root" >/dev/null
cmake --build "$out/gtest" -j 4 >/dev/null
cmake --install "$out/gtest" >/dev/null
gtest_dir=$(dirname "$(find "$out/gtest-root" -name GTestConfig.cmake | head -1)")

# nlohmann_json is header-only, but its package points at /usr/include, which
# would put the build machine's C headers before the target's: give the
# target build its headers alone, under a package of its own.
json_root=$out/json-root
rm -rf "$json_root" && mkdir -p "$json_root/include" "$json_root/cmake"
cp -r /usr/include/nlohmann "$json_root/include/"
cat >"$json_root/cmake/nlohmann_jsonConfig.cmake" <<JSON
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$json_root/include")
JSON
cat >"$json_root/cmake/nlohmann_jsonConfigVersion.cmake" <<JSON
set(PACKAGE_VERSION 3)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
JSON

echo "== C++ tests built for $target, run under ${emulator[0]}"
cmake -S . -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator_list" -DGTest_DIR="$gtest_dir" -Dnlohmann_json_DIR="$json_root/cmake" \
  -DSVG_SIFT_BUILD_TESTS=ON -DSVG_SIFT_BUILD_EXTENSION=OFF >/dev/null
status=0
# The tests and svg-sift are built apart, so that one that does not build for
# this target leaves the other still tried.
cmake --build "$out/build" -j 4 --target svg_sift_tests || status=1
cmake --build "$out/build" -j 4 --target svg-sift || status=1
ctest --test-dir "$out/build" -j 4 --output-on-failure || status=1

echo "== native svg-sift"
cmake -S . -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSVG_SIFT_BUILD_EXTENSION=OFF >/dev/null
cmake --build "$out/native" -j 4 --target svg-sift >/dev/null
native=$out/native/svg-sift
cross=$out/build/$exe
if [ ! -x "$cross" ]; then
  echo "== $exe did not build for $target: nothing to compare"
  exit 1
fi

if [ "$target" = aarch64 ]; then
  echo "== svg-sift for aarch64 against the native build"
  wrapper=$out/svg-sift-emulated
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${emulator[*]}" "$cross" >"$wrapper"
  chmod +x "$wrapper"
  corpus_args=()
  [ -d "$corpus" ] && corpus_args=(--corpus "$corpus")
  python3 tools/compare_builds.py "$native" "$wrapper" "${corpus_args[@]}" || status=1
  exit $status
fi

echo "== svg-sift.exe under wine against the native build"
scratch=$out/scratch
rm -rf "$scratch" && mkdir -p "$scratch"
# Relative paths read the same on both sides (wine maps the current folder);
# one document is refused, so the message and exit status are compared too.
printf '<svg xmlns="http://www.w3.org/2000/svg">' >"$scratch/refused.svg"
documents=(examples/unsafe.svg "$(realpath --relative-to=. "$scratch/refused.svg")")
mapfile -t -O 2 documents < <(ls tests/regressions/*.svg | head -4)
[ -d "$corpus" ] && mapfile -t -O "${#documents[@]}" documents < <(find "$(realpath --relative-to=. "$corpus")" -name '*.svg' | sort | head -5)
same() {  # what: label; the rest: files that must be byte-identical in pairs
  local what=$1
  if cmp -s "$2" "$3" && cmp -s "$4" "$5"; then
    echo "same      $what"
  else
    echo "DIFFERENT $what"
    status=1
  fi
}
for document in "${documents[@]}"; do
  for keep in "" "-k image/png"; do
    # shellcheck disable=SC2086
    { "$native" $keep "$document" >"$scratch/n.out" 2>"$scratch/n.err"; echo $? >"$scratch/n.rc"; } || true
    # shellcheck disable=SC2086
    { wine "$cross" $keep "$document" >"$scratch/w.out" 2>"$scratch/w.err"; echo $? >"$scratch/w.rc"; } || true
    same "$document ${keep:-(no allowlist)}: output, exit status" \
      "$scratch/n.out" "$scratch/w.out" "$scratch/n.rc" "$scratch/w.rc"
    same "$document ${keep:-(no allowlist)}: standard error" \
      "$scratch/n.err" "$scratch/w.err" "$scratch/n.err" "$scratch/w.err"
  done
  { "$native" <"$document" >"$scratch/n.out" 2>/dev/null; echo $? >"$scratch/n.rc"; } || true
  { wine "$cross" <"$document" >"$scratch/w.out" 2>/dev/null; echo $? >"$scratch/w.rc"; } || true
  same "$document from standard input" "$scratch/n.out" "$scratch/w.out" "$scratch/n.rc" "$scratch/w.rc"
  cp "$document" "$scratch/n.svg" && cp "$document" "$scratch/w.svg"
  { "$native" -i "$scratch/n.svg" 2>/dev/null; echo $? >"$scratch/n.rc"; } || true
  { (cd "$scratch" && wine "$cross" -i w.svg 2>/dev/null); echo $? >"$scratch/w.rc"; } || true
  same "$document rewritten in place" "$scratch/n.svg" "$scratch/w.svg" "$scratch/n.rc" "$scratch/w.rc"
done
exit $status
