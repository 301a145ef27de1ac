#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize, builds in build-sanitize/ under
# AddressSanitizer and UndefinedBehaviorSanitizer instead of build/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
options=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  options+=(-DPELGRIN_SANITIZE=ON)
fi

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
