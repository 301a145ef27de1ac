#!/usr/bin/env bash
# Builds the Debian packages: a Release build for /usr in build-deb/, with the hardening Debian
# builds with (fortified functions, stack protector, read-only relocations bound at start), packed
# there by cpack -G DEB into libpelgrin-host1, pelgrin, pelgrin-menu and libpelgrin-dev. Prints the
# packages' paths last, one a line. PELGRIN_WERROR=ON makes warnings errors, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."

# dpkg-dev and file: dpkg-shlibdeps, which finds the packages' dependencies.
scripts/install-deps.sh dpkg-dev file
hardening="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection"
linking="-Wl,-z,relro -Wl,-z,now"
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$hardening" -DCMAKE_EXE_LINKER_FLAGS="$linking" \
  -DCMAKE_SHARED_LINKER_FLAGS="$linking" -DCMAKE_MODULE_LINKER_FLAGS="$linking" \
  -DPELGRIN_TESTS=OFF -DPELGRIN_EXAMPLES=OFF -DPELGRIN_WERROR="${PELGRIN_WERROR:-OFF}" >/dev/null
cmake --build build-deb >&2
rm -f build-deb/*.deb
(cd build-deb && cpack -G DEB >&2)
# cpack gives a package of libraries a postinst and a postrm that call ldconfig; its trigger
# (debian-control/libraries/triggers) does that, as Debian wants, so they are taken out.
for deb in build-deb/libpelgrin-host*.deb; do
  unpacked=build-deb/unpacked-library
  rm -rf "$unpacked"
  dpkg-deb -R "$deb" "$unpacked"
  rm -f "$unpacked/DEBIAN/postinst" "$unpacked/DEBIAN/postrm"
  dpkg-deb --root-owner-group -Zxz --build "$unpacked" "$deb" >&2
  rm -rf "$unpacked"
done
realpath build-deb/*.deb
