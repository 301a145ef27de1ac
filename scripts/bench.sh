#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ (the project's optimised build, with -DPELGRIN_BENCH=ON),
# installs the project into build-bench/prefix (whose pelgrin the whole-process benchmarks run
# beside the build tree's), and runs them with the list files on a real disk: under /tmp, or
# under build-bench/ when /tmp is tmpfs, where fsync would cost nothing. Prints Google Benchmark's table and then a short
# report with our times as ratios to GKeyFile, SimpleIni and the bare floor; keeps the report in
# build-bench/bench-report.txt and every run as JSON in build-bench/bench.json. Arguments go to
# the benchmark program, e.g. --benchmark_filter=Append. Takes about four minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh libbenchmark-dev libglib2.0-dev libsimpleini-dev pkg-config
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGRIN_BENCH=ON \
  -DPELGRIN_TESTS=OFF >/dev/null
cmake --build build-bench --target all pelgrin_bench
rm -rf build-bench/prefix
cmake --install build-bench --prefix build-bench/prefix >/dev/null

data=/tmp
if [ "$(stat -f -c %T /tmp)" = tmpfs ]; then
  data=build-bench/bench-data
  mkdir -p "$data"
fi
PELGRIN_BENCH_DIR="$data" PELGRIN_BENCH_INSTALLED="$PWD/build-bench/prefix/bin/pelgrin" \
  build-bench/bench/pelgrin_bench \
  --benchmark_out=build-bench/bench.json --benchmark_out_format=json "$@" |
  tee build-bench/bench-report.txt
