#!/usr/bin/env bash
# Measures pelgrind on a session bus of its own: from an application's replace of the desktop's
# record to the list's rename, from there to a watching host's refreshed view (medians and
# percentiles over ROUNDS, default 200), and the idle service's wake-ups over IDLE_SECONDS
# (default 60); then from another process's record to the panel item's LayoutUpdated. Builds in
# build-bench/, as scripts/bench.sh does.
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
