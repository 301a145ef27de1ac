#!/usr/bin/env bash
# Measures pelgrind on a session bus of its own: from an application's replace of the desktop's
# record to the list's rename, from there to a watching host's refreshed view (medians and
# percentiles over ROUNDS, default 200), and the idle service's wake-ups over IDLE_SECONDS
# (default 60); then from another process's record to the panel item's LayoutUpdated and the
# item's resident memory; then the search itself and `pelgrin search` over nine long titles.
# Builds in build-bench/, as scripts/bench.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh libbenchmark-dev libglib2.0-dev libsimpleini-dev pkg-config dbus-daemon \
  qt6-base-dev
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGRIN_BENCH=ON \
  -DPELGRIN_TESTS=OFF >/dev/null
cmake --build build-bench --target pelgrind_latency pelgrind_sandboxed pelgrin_tray_latency
dbus-run-session -- build-bench/bench/pelgrind_latency build-bench/pelgrind "${ROUNDS:-200}" \
  "${IDLE_SECONDS:-60}"
dbus-run-session -- build-bench/bench/pelgrind_sandboxed build-bench/pelgrind "${APPS:-100}" \
  "${ROUNDS:-200}" "${IDLE_SECONDS:-60}"
dbus-run-session -- build-bench/bench/pelgrin_tray_latency build-bench/pelgrin-menu "${ROUNDS:-200}"

# `pelgrin search` as a whole process over nine long titles in several scripts, which it folds on
# each search: the median and p99 of ROUNDS runs.
cmake --build build-bench --target pelgrin_cli pelgrin_search_bench
build-bench/bench/pelgrin_search_bench 10000
search_list=$(mktemp -d)
trap 'rm -rf "$search_list"' EXIT
title=""
while [ ${#title} -lt 600 ]; do title+="Ἀριστοτέλης Ștefan Tiếng Việt ҐАНОК Straße İstanbul "; done
for entry in 1 2 3 4 5 6 7 8 9; do
  build-bench/pelgrin --dir "$search_list" add "${title}document $entry.txt" "/tmp/long-$entry.txt" \
    >/dev/null
done
for _ in $(seq "${ROUNDS:-200}"); do
  start=$(date +%s%N)
  build-bench/pelgrin --dir "$search_list" search DOCUMENT stefan >/dev/null
  echo $(( $(date +%s%N) - start ))
done | sort -n | awk '{ t[NR] = $1 / 1e6 } END {
  p99 = int(NR * 0.99) + 1; if (p99 > NR) p99 = NR
  printf "%-46s median %7.2f ms  p99 %7.2f  max %7.2f  (%d rounds)\n",
    "pelgrin search, nine long titles", t[int(NR * 0.5) + 1], t[p99], t[NR], NR }'
