#!/usr/bin/env bash
# Checks the installed SDK: installs the build in BUILD (default build/) into a temporary prefix,
# then builds the example host (examples/) against that prefix alone, once through
# find_package(Pelgrin) and once through pkg-config, and runs both on a list of their own. Each
# must load every library of ours from the prefix. Then it builds and runs docs/HOSTS.md's
# snippets as they are printed (each marked "<!-- check-sdk: FILE -->"), with /opt/pelgrin
# standing for the prefix. Last, scripts/check-prefix.sh runs the installed programs from a prefix
# of their own. Usage: check-sdk.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
scripts/install-deps.sh pkg-config libglib2.0-bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "example host through find_package(Pelgrin)" >&2
cmake -S examples -B "$work/by-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/by-cmake" >/dev/null

echo "example host through pkg-config" >&2
PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name pelgrin.pc)")"
export PKG_CONFIG_PATH
# The module's path, as a host passes it on: no doubled '/', and the module there.
module=$(pkg-config --variable=module pelgrin)
[[ $module != *//* && -f $module ]] || { echo "pkg-config's module: $module" >&2; exit 1; }
# shellcheck disable=SC2046  # pkg-config's flags are words
c++ -std=c++20 examples/recent_documents.cpp -o "$work/by-pkg-config" \
  $(pkg-config --cflags --libs pelgrin) -Wl,-rpath,"$(pkg-config --variable=libdir pelgrin)"

for program in "$work/by-cmake/recent_documents" "$work/by-pkg-config"; do
  list=$(mktemp -d -p "$work")
  # The loader names every library it starts, the module loaded with dlopen included.
  output=$(env -u PELGRIN_LIBRARY -u PELGRIN_DIR -u LD_LIBRARY_PATH LD_DEBUG=libs \
    "$program" "$list" 2>"$work/loader")
  echo "$output"
  grep -q "^1  Release notes  " <<<"$output"
  grep -q "^0  Quarterly report  " <<<"$output"
  [ "$(grep -c "calling init: .*libpelgrin" "$work/loader")" -eq 3 ]
  if grep "calling init: .*libpelgrin" "$work/loader" | grep -v -F "$prefix/"; then
    echo "a library came from outside the prefix" >&2
    exit 1
  fi
done

echo "HOSTS.md's snippets, as printed" >&2
snippets="$work/snippets"
mkdir "$snippets"
# Each marked fenced block, into the file its marker names.
awk -v into="$snippets" '
  /^<!-- check-sdk: .* -->$/ { name = $3; next }
  name != "" && /^```/ { if (inside) { inside = 0; name = "" } else { inside = 1 } ; next }
  inside { print > (into "/" name) }
' docs/HOSTS.md
for file in CMakeLists.txt my_host.cpp build.sh; do
  [ -s "$snippets/$file" ] || { echo "HOSTS.md has no check-sdk snippet $file" >&2; exit 1; }
done
sed -i -e "s|/opt/pelgrin|$prefix|g" -e "s|/tmp/my-list|$work/my-list|g" "$snippets/build.sh"
# A clean environment but for the commands' own: none of ours may leak in.
output=$(cd "$snippets" && env -u PELGRIN_LIBRARY -u PELGRIN_DIR -u LD_LIBRARY_PATH \
  -u PKG_CONFIG_PATH TMPDIR="$work" bash -euo pipefail build.sh)
echo "$output"
[ "$(grep -c "^Quarterly report  file:///home/ada/reports/q3.odt$" <<<"$output")" -eq 2 ]
[ "$(realpath "$(tail -n 1 <<<"$output")")" = "$(realpath "$prefix/lib/pelgrin/libpelgrin.so")" ]
echo "the installed SDK builds and runs the example host both ways, and HOSTS.md's snippets" >&2
bash scripts/check-prefix.sh "$build"
