#!/usr/bin/env bash
# Builds the command-line host and the component, then shows them at work on a list of its own
# in a temporary directory: records a few documents, lists them, shows one entry.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target pelgrin_cli pelgrin_module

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
