#!/usr/bin/env bash
# Checks that what cmake --install puts in a prefix runs from there alone: installs the build in
# BUILD (default build/) into a temporary prefix, runs each installed program (--version) without
# LD_LIBRARY_PATH, checks that the service's activation file and unit name pelgrind in the prefix
# and that the unit lies where systemd's user manager looks (share/systemd/user), that
# `pelgrin service enable|disable` under a home of its own writes and removes the autostart
# entries it reports (without systemd), or drives `systemctl --user` (a stand-in that notes its
# arguments), and starts that pelgrind by D-Bus activation on a bus of its own that knows only the
# prefix's activation files, which records a document over D-Bus.
# Needs dbus-daemon and gdbus (libglib2.0-bin). Usage: check-prefix.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."

build="$(realpath "${1:-build}")"
work=$(mktemp -d)
# A pelgrind that lost its bus may still be writing its last files for a moment.
trap 'for try in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$work" 2>/dev/null && break; sleep 0.2; done' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for program in "$prefix"/bin/*; do
  env -u LD_LIBRARY_PATH -u PELGRIN_LIBRARY QT_QPA_PLATFORM=offscreen "$program" --version
done
[ -x "$prefix/bin/pelgrind" ] || exit 0

grep -qx "Exec=$prefix/bin/pelgrind" "$prefix/share/dbus-1/services/org.pelgrin.RecentDocuments.service"
grep -qx "ExecStart=$prefix/bin/pelgrind" "$prefix/share/systemd/user/pelgrind.service"
# Nothing that no session reads, and nothing enabled behind the person's back.
[ ! -e "$prefix/etc" ] && [ ! -e "$prefix/lib/systemd" ]
[ ! -e "$prefix/share/systemd/user/graphical-session.target.wants" ]

# Where systemd does not run the session: autostart entries in the person's config folder.
home="$work/home"
mkdir -p "$home" "$work/xdg"
in_home() {
  env -u LD_LIBRARY_PATH -u PELGRIN_LIBRARY -u XDG_CONFIG_HOME -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$home" XDG_CONFIG_DIRS="$work/xdg" XDG_RUNTIME_DIR="$work/runtime" \
    PATH="$work/fake-bin:/usr/bin:/bin" "$prefix/bin/pelgrin" "$@"
}
autostart="$home/.config/autostart"
said=$(in_home service enable --panel)
echo "$said"
grep -qx "TryExec=$prefix/bin/pelgrind" "$autostart/pelgrind.desktop"
grep -qx "Exec=$prefix/bin/pelgrind" "$autostart/pelgrind.desktop"
grep -qx "Exec=$prefix/bin/pelgrin-menu --tray" "$autostart/pelgrin-menu-tray.desktop"
grep -qF "wrote $autostart/pelgrind.desktop" <<<"$said"
grep -qF "wrote $autostart/pelgrin-menu-tray.desktop" <<<"$said"
grep -qx "pelgrind: starts at login (autostart entry)" <<<"$(in_home service status)"
said=$(in_home service disable)
grep -qF "removed $autostart/pelgrind.desktop" <<<"$said"
[ -z "$(ls -A "$autostart")" ]
grep -qx "pelgrind: does not start at login" <<<"$(in_home service status)"
# A system-wide entry (the package's) is hidden by one of the person's.
mkdir -p "$work/xdg/autostart"
printf '[Desktop Entry]\nType=Application\nExec=pelgrind\n' >"$work/xdg/autostart/pelgrind.desktop"
in_home service disable >/dev/null
grep -qx "Hidden=true" "$autostart/pelgrind.desktop"
grep -qx "pelgrind: does not start at login" <<<"$(in_home service status)"
rm -r "$work/xdg/autostart" "$autostart"

# Where systemd runs the session: the prefix's unit, which it does not know, enabled by its path.
mkdir -p "$work/runtime/systemd" "$work/fake-bin"
touch "$work/runtime/systemd/private"
cat >"$work/fake-bin/systemctl" <<FAKE
#!/bin/sh
echo "\$*" >>"$work/systemctl.log"
case "\$*" in
  *show*LoadState*) echo not-found ;;
  *is-enabled*) echo disabled ;;
esac
FAKE
chmod +x "$work/fake-bin/systemctl"
in_home service enable
grep -qx -- "--user enable --now $prefix/share/systemd/user/pelgrind.service" "$work/systemctl.log"
[ ! -e "$autostart/pelgrind.desktop" ]
in_home service disable
grep -qx -- "--user disable --now pelgrind.service" "$work/systemctl.log"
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
