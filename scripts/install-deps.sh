#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing. Usage: install-deps.sh [PKG...]
set -euo pipefail

# shared-mime-info: the desktop's MIME database, which gives documents their types.
# qt6-base-dev, adwaita-icon-theme and fonts-dejavu-core: pelgrin-menu, its icons and its text.
# libglib2.0-dev, pkg-config: GLib's bookmark-file parser, for importing the desktop's recent files,
#   and GIO's D-Bus, for pelgrind.
# dbus-daemon: the session bus that pelgrind's tests run on (dbus-run-session).
# bindfs: a FUSE file system whose daemon the tests stop, to show a look at a file never hangs.
# gsettings-desktop-schemas: the desktop privacy schema whose switch pelgrind obeys, for its tests.
# man-db, groff-base: the manual pages rendered in the tests, as man shows them.
# xdg-desktop-portal: the document portal that pelgrind's tests ask where FUSE can mount.
# libunistring-dev: the Unicode folding of searches and the width of labels.
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev dbus-daemon
  shared-mime-info qt6-base-dev adwaita-icon-theme fonts-dejavu-core libglib2.0-dev pkg-config bindfs
  gsettings-desktop-schemas libunistring-dev man-db groff-base
  xdg-desktop-portal
  "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# A 32-bit library (PKG:i386, for --m32) needs the architecture known to dpkg.
if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
