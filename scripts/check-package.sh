#!/usr/bin/env bash
# Checks the Debian packages as users install them: builds them (scripts/package.sh), has lintian
# find no error and no warning in them, installs them with apt-get, runs pelgrin --version, builds
# the example host against /usr alone and runs it, starts pelgrind by D-Bus activation on a
# session bus of its own and sees a record over D-Bus and a document the desktop recorded reach
# the list, then removes the packages again and sees that nothing left behind starts pelgrind or
# the panel item.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
mapfile -t debs < <(bash scripts/package.sh | grep '\.deb$')
scripts/install-deps.sh libglib2.0-bin dbus-daemon lintian
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
echo "packages: ${packages[*]}" >&2
for expected in libpelgrin-host1 pelgrin libpelgrin-dev; do
  [[ " ${packages[*]} " == *" $expected "* ]] || { echo "no package $expected" >&2; exit 1; }
done
# The command line and the service pull in no Qt.
if dpkg-deb -f "$(printf '%s\n' "${debs[@]}" | grep '/pelgrin_')" Depends | grep -qi qt; then
  echo "pelgrin depends on Qt" >&2
  exit 1
fi
echo "lintian ${debs[*]}" >&2
lintian --fail-on error,warning "${debs[@]}"
work=$(mktemp -d)
cleanup() {
  $sudo apt-get remove -y -qq "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "installing ${debs[*]}" >&2
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${debs[@]}" >/dev/null
pelgrin --version
for file in /usr/share/dbus-1/services/org.pelgrin.RecentDocuments.service \
  /usr/share/dbus-1/interfaces/org.pelgrin.RecentDocuments1.xml \
  /usr/lib/systemd/user/pelgrind.service /etc/xdg/autostart/pelgrind.desktop \
  /usr/lib/systemd/user/graphical-session.target.wants/pelgrind.service \
  /usr/share/man/man1/pelgrind.1.gz /usr/share/man/man1/pelgrin.1.gz \
  /usr/share/man/man1/pelgrin-menu.1.gz /etc/xdg/autostart/pelgrin-menu-tray.desktop \
  /usr/share/bash-completion/completions/pelgrin; do
  [ -f "$file" ] || { echo "missing: $file" >&2; exit 1; }
done

echo "the example host against /usr" >&2
cmake -S examples -B "$work/example" -G Ninja >/dev/null
cmake --build "$work/example" >/dev/null
mkdir "$work/example-list"
output=$(env -u PELGRIN_LIBRARY -u LD_LIBRARY_PATH "$work/example/recent_documents" \
  "$work/example-list")
echo "$output"
grep -q "Release notes" <<<"$output"

echo "pelgrind, started by D-Bus activation" >&2
mkdir -p "$work/list" "$work/data" "$work/documents"
echo "minutes" >"$work/documents/minutes.txt"
# The document is in a temporary folder, which is a private place by default.
mkdir -p "$work/config/pelgrin"
printf '[Privacy]\nexclude-defaults=false\n' >"$work/config/pelgrin/pelgrin.conf"
export PELGRIN_DIR="$work/list" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
dbus-run-session -- bash -euo pipefail -c '
  gdbus call --session --dest org.pelgrin.RecentDocuments \
    --object-path /org/pelgrin/RecentDocuments \
    --method org.pelgrin.RecentDocuments1.Record "Release plan" https://example.org/plan >/dev/null
  # An application records a document: the desktop record replaced by rename.
  uri="file://$1/documents/minutes.txt"
  cat >"$1/data/.recently-used.xbel.new" <<XBEL
<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">
  <bookmark href="$uri" added="2026-12-01T10:00:00Z" modified="2026-12-01T10:00:00Z" visited="2026-12-01T10:00:00Z"/>
</xbel>
XBEL
  mv "$1/data/.recently-used.xbel.new" "$1/data/recently-used.xbel"
  for _ in $(seq 100); do
    pelgrin list --plain | grep -q "^minutes.txt" && break
    sleep 0.1
  done
  pelgrin list
  pelgrin list --plain | grep -q "^minutes.txt	file://"
  pelgrin list --plain | grep -q "^Release plan	https://example.org/plan"
' check "$work"
echo "the package installs, and its service fills the list" >&2

echo "removing the packages leaves nothing that starts pelgrind or the panel item" >&2
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq "${packages[@]}" >/dev/null
[ ! -e /usr/bin/pelgrind ] && [ ! -e /usr/bin/pelgrin-menu ]
[ ! -e /usr/lib/systemd/user/pelgrind.service ]
[ ! -e /usr/lib/systemd/user/graphical-session.target.wants/pelgrind.service ]
[ ! -e /usr/share/dbus-1/services/org.pelgrin.RecentDocuments.service ]
# The autostart entries are conffiles, kept until a purge: their TryExec keeps them from starting.
if [ -e /etc/xdg/autostart/pelgrind.desktop ]; then
  grep -qx "TryExec=/usr/bin/pelgrind" /etc/xdg/autostart/pelgrind.desktop
fi
if [ -e /etc/xdg/autostart/pelgrin-menu-tray.desktop ]; then
  grep -qx "TryExec=pelgrin-menu" /etc/xdg/autostart/pelgrin-menu-tray.desktop
fi
$sudo dpkg --purge "${packages[@]}" >/dev/null 2>&1
[ ! -e /etc/xdg/autostart/pelgrind.desktop ] && [ ! -e /etc/xdg/autostart/pelgrin-menu-tray.desktop ]
echo "nothing of the packages is left that starts" >&2
