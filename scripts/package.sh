#!/usr/bin/env bash
# Builds the Debian package: a Release build for /usr in build-deb/, packed there by cpack -G DEB.
# Prints the package's path last. PELGRIN_WERROR=ON makes warnings errors, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."

# dpkg-dev and file: dpkg-shlibdeps, which finds the package's dependencies.
scripts/install-deps.sh dpkg-dev file
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DPELGRIN_TESTS=OFF -DPELGRIN_EXAMPLES=OFF -DPELGRIN_WERROR="${PELGRIN_WERROR:-OFF}" >/dev/null
cmake --build build-deb >&2
(cd build-deb && cpack -G DEB >&2)
realpath build-deb/pelgrin_*.deb
