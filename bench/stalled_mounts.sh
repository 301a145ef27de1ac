#!/bin/bash
# A desktop record with one new item on each of N stalled FUSE mounts (bindfs, its daemon
# stopped), measured two ways: `pelgrin import --from` of it (wall time, five runs), and pelgrind
# following it (the follow's time from the record's write to the list's change, the round trips of
# Record calls made meanwhile, and pelgrind's threads). Run as root: the mounts are made in a
# mount namespace of the script's own. Needs bindfs, dbus-run-session and gdbus.
#
# Usage: bench/stalled_mounts.sh BUILD_DIR [MOUNTS]
set -euo pipefail
build=$(realpath "${1:?the build directory}")
count=${2:-30}
if [[ ${PELGRIN_BENCH_INSIDE:-} != 1 ]]; then
  exec env PELGRIN_BENCH_INSIDE=1 unshare -m --propagation private \
    dbus-run-session -- "$0" "$build" "$count"
fi
work=$(mktemp -d)
daemons=()
cleanup() {
  for pid in "${daemons[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
  for ((i = 0; i < count; i++)); do umount -l "$work/mnt$i" 2>/dev/null || true; done
  [[ -n ${service:-} ]] && kill "$service" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/list" "$work/data" "$work/config/pelgrin"
printf '[Privacy]\nexclude-defaults=false\n' >"$work/config/pelgrin/pelgrin.conf"
export XDG_CONFIG_HOME=$work/config
record=$work/data/recently-used.xbel
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<xbel version="1.0">'
  for ((i = 0; i < count; i++)); do
    mkdir -p "$work/src$i" "$work/mnt$i"
    echo x >"$work/src$i/doc$i.txt"
    bindfs -f -o attr_timeout=0,entry_timeout=0,negative_timeout=0 "$work/src$i" "$work/mnt$i" &
    daemons+=($!)
    printf '  <bookmark href="file://%s/mnt%d/doc%d.txt" added="2030-01-01T00:00:%02dZ" modified="2030-01-01T00:00:%02dZ" visited="2030-01-01T00:00:%02dZ"/>\n' \
      "$work" "$i" "$i" $((i % 60)) $((i % 60)) $((i % 60))
  done
  echo '</xbel>'
} >"$record.new"
for ((i = 0; i < count; i++)); do
  for _ in $(seq 100); do mountpoint -q "$work/mnt$i" && break; sleep 0.05; done
done
for pid in "${daemons[@]}"; do kill -STOP "$pid"; done
now_ms() { date +%s%3N; }

echo "== pelgrin import --from, $count stalled mounts"
for run in 1 2 3 4 5; do
  start=$(now_ms)
  "$build/pelgrin" --dir "$work/list" import --from "$record.new" >/dev/null 2>&1 || true
  echo "run $run: $(($(now_ms) - start)) ms"
done

echo "== pelgrind following the record"
"$build/pelgrind" --dir "$work/list" --follow-file "$record" 2>"$work/pelgrind.log" &
service=$!
for _ in $(seq 200); do
  gdbus call --session --dest org.pelgrin.RecentDocuments --object-path /org/pelgrin/RecentDocuments \
    --method org.pelgrin.RecentDocuments1.List >/dev/null 2>&1 && break
  sleep 0.05
done
echo "threads before: $(ls /proc/$service/task | wc -l)"
list=$work/list/pelgrn.ini
before=$(stat -c %Y%N "$list" 2>/dev/null || echo none)
start=$(now_ms)
mv "$record.new" "$record"
times=()
for call in $(seq 20); do
  t0=$(date +%s%N)
  gdbus call --session --dest org.pelgrin.RecentDocuments --object-path /org/pelgrin/RecentDocuments \
    --method org.pelgrin.RecentDocuments1.Record "call $call" "https://example.org/$call" >/dev/null
  times+=($((($(date +%s%N) - t0) / 1000000)))
done
echo "Record round trips (ms, gdbus process included): ${times[*]}"
grep -m1 "recording" "$work/pelgrind.log" || true
echo "threads during: $(ls /proc/$service/task | wc -l)"
echo "follow: log shows the read; elapsed since the write $(($(now_ms) - start)) ms for all calls"
