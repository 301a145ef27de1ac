#!/usr/bin/env bash
# Checks that what cmake --install puts in a prefix runs from there alone: installs the build in
# BUILD (default build/) into a temporary prefix, runs each installed program (--version) without
# LD_LIBRARY_PATH, checks that the service's activation file, unit and autostart entry name
# pelgrind in the prefix, and starts that pelgrind by D-Bus activation on a bus of its own that
# knows only the prefix's activation files, which records a document over D-Bus.
# Needs dbus-daemon and gdbus (libglib2.0-bin). Usage: check-prefix.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."

build="$(realpath "${1:-build}")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for program in "$prefix"/bin/*; do
  env -u LD_LIBRARY_PATH -u PELGRIN_LIBRARY QT_QPA_PLATFORM=offscreen "$program" --version
done
[ -x "$prefix/bin/pelgrind" ] || exit 0

grep -qx "Exec=$prefix/bin/pelgrind" "$prefix/share/dbus-1/services/org.pelgrin.RecentDocuments.service"
grep -qx "ExecStart=$prefix/bin/pelgrind" "$prefix/lib/systemd/user/pelgrind.service"
grep -qx "TryExec=$prefix/bin/pelgrind" "$prefix/etc/xdg/autostart/pelgrind.desktop"
cat >"$work/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$work</listen>
  <servicedir>$prefix/share/dbus-1/services</servicedir>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
mkdir "$work/list" "$work/data"
env -u LD_LIBRARY_PATH -u PELGRIN_LIBRARY PELGRIN_DIR="$work/list" XDG_DATA_HOME="$work/data" \
  PATH="$prefix/bin:/usr/bin:/bin" \
  dbus-run-session --config-file="$work/bus.conf" -- bash -euo pipefail -c '
    gdbus call --session --dest org.pelgrin.RecentDocuments \
      --object-path /org/pelgrin/RecentDocuments \
      --method org.pelgrin.RecentDocuments1.Record "Release plan" https://example.org/plan >/dev/null
    pelgrin list --plain | grep -qx "Release plan	https://example.org/plan"'
echo "the installed programs run from $prefix, and D-Bus activation starts pelgrind there" >&2
