#!/usr/bin/env bash
# Measures reading a large desktop record (recently-used.xbel) as `pelgrin import` and pelgrind
# read it: a record of MEGABYTES (default 200) is written under /tmp, or under build-bench/ when
# /tmp is tmpfs (where the record would be resident memory itself), and read; prints the parse
# time and the resident memory before, at the peak and after each read. Builds in build-bench/,
# as scripts/bench.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh libbenchmark-dev libglib2.0-dev libsimpleini-dev pkg-config
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGRIN_BENCH=ON \
  -DPELGRIN_TESTS=OFF >/dev/null
cmake --build build-bench --target pelgrin_record_bench pelgrin_xbel

data=/tmp
if [ "$(stat -f -c %T /tmp)" = tmpfs ]; then
  data=build-bench/bench-data
  mkdir -p "$data"
fi
build-bench/bench/pelgrin_record_bench "$data" "${MEGABYTES:-200}"
