#!/usr/bin/env bash
# Builds the command-line host and the component, then shows them at work on a list of its own
# in a temporary directory: records a few documents, lists them, shows one entry. Where the
# desktop host pelgrin-menu is built, ends with a picture of its open menu over that list,
# build/pelgrin-menu.png (the one in docs/ was made so).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
targets=(pelgrin_cli pelgrin_module)
menu=false
if grep -q '^PELGRIN_MENU:BOOL=ON' build/CMakeCache.txt; then
  menu=true
  targets+=(pelgrin_menu)
fi
cmake --build build --target "${targets[@]}"

demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
pelgrin() {
  printf '$ pelgrin' >&2
  printf ' %q' "$@" >&2
  echo >&2
  build/pelgrin --dir "$demo" "$@"
  echo
}

pelgrin add "Quarterly report" "file:///home/ada/reports/q3.odt"
pelgrin add "Trip photos" "/home/ada/pictures/lisbon.jpg"
pelgrin add "Release notes" "https://example.org/release-notes.html"
pelgrin add "Quarterly report" "file:///home/ada/reports/q3-final.odt"
pelgrin list
pelgrin show .component:Pelgrin/2
pelgrin --json list

echo '$ printf '"'"'add\tMeeting minutes\t/home/ada/minutes.txt\nlist\n'"'"' | pelgrin shell' >&2
printf 'add\tMeeting minutes\t/home/ada/minutes.txt\nlist\n' | build/pelgrin --dir "$demo" shell

if $menu; then
  echo '$ pelgrin-menu --screenshot build/pelgrin-menu.png' >&2
  QT_SCALE_FACTOR=2 build/pelgrin-menu --dir "$demo" --screenshot build/pelgrin-menu.png
  echo "the menu over this list: build/pelgrin-menu.png"
fi
