#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang++ in build-fuzz/, under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for FUZZ_SECONDS (60 by default) from its seed corpus
# in fuzz/corpus/<name>/. What a run finds goes to build-fuzz/corpus/<name>/, so the committed
# seeds stay as they are; an input that fails is saved as build-fuzz/<name>-crash-*, and the
# script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
fuzzers=(ini url private_places)

scripts/install-deps.sh clang libclang-rt-14-dev
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DPELGRIN_FUZZ=ON \
  -DPELGRIN_TESTS=OFF -DPELGRIN_WERROR="${PELGRIN_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz --target "${fuzzers[@]/%/_fuzzer}"

for name in "${fuzzers[@]}"; do
  mkdir -p "build-fuzz/corpus/$name"
  echo "fuzzing $name for ${seconds}s" >&2
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/${name}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/$name-" "build-fuzz/corpus/$name" "fuzz/corpus/$name"
done
