#!/usr/bin/env bash
# Builds the project and runs the demonstration program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target pelgrin_demo pelgrin_module
build/pelgrin_demo
