#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize, builds in build-sanitize/ under
# AddressSanitizer and UndefinedBehaviorSanitizer instead of build/; with --m32, in build-m32/ for
# the 32-bit target, without pelgrin-menu (Debian has no 32-bit Qt beside the 64-bit one); with
# --release, in build-release/ as a packager would (-O3); with --clang, in build-clang/ with
# clang++. PELGRIN_WERROR=ON makes warnings errors, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
options=()
extra_packages=()
case "${1:-}" in
  --sanitize)
    build=build-sanitize
    options+=(-DPELGRIN_SANITIZE=ON)
    ;;
  --m32)
    build=build-m32
    options+=(-DPELGRIN_M32=ON -DPELGRIN_MENU=OFF)
    extra_packages+=(g++-multilib googletest libunistring-dev:i386)
    ;;
  --release)
    build=build-release
    options+=(-DCMAKE_BUILD_TYPE=Release)
    ;;
  --clang)
    build=build-clang
    options+=(-DCMAKE_CXX_COMPILER=clang++)
    extra_packages+=(clang)
    ;;
esac
options+=(-DPELGRIN_WERROR="${PELGRIN_WERROR:-OFF}")

scripts/install-deps.sh "${extra_packages[@]}"
cmake -S . -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
