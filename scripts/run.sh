#!/usr/bin/env bash
# Builds the command-line host and the component, then shows them at work on a list of its own
# in a temporary directory: records documents it makes there (two files of one name among them,
# and one it then deletes, to show how a gone file looks) and a web address, lists them, shows
# one entry. Where the desktop host pelgrin-menu is built, ends with a picture of its open menu
# over that list, at twice the size: build/pelgrin-menu.png, or the file --picture names
# (bash scripts/run.sh --picture docs/pelgrin-menu.png makes the README's).
set -euo pipefail
cd "$(dirname "$0")/.."

picture=build/pelgrin-menu.png
if [ "${1:-}" = --picture ]; then
  picture="$2"
fi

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
# The demo's documents are temporary files, which are private places by default: it records them
# by hand all the same, and would be told so for each one.
mkdir -p "$demo/config/pelgrin"
printf '[Privacy]\nexclude-defaults=false\n' >"$demo/config/pelgrin/pelgrin.conf"
export XDG_CONFIG_HOME="$demo/config"
pelgrin() {
  printf '$ pelgrin' >&2
  printf ' %q' "$@" >&2
  echo >&2
  build/pelgrin --dir "$demo" "$@"
  echo
}

# Documents of the demo's own, so that what the list shows is there (but one).
docs="$demo/documents"
mkdir -p "$docs/reports" "$docs/pictures" "$docs/site" "$docs/tool"
for file in reports/q3.odt pictures/lisbon.jpg site/README.md tool/README.md draft.txt minutes.txt; do
  echo "$file" >"$docs/$file"
done

pelgrin add "$docs/draft.txt"
pelgrin add "$docs/reports/q3.odt" "$docs/pictures/lisbon.jpg"
pelgrin add "Release notes" "https://example.org/release-notes.html"
pelgrin add "$docs/site/README.md"
pelgrin add "$docs/tool/README.md"
rm "$docs/draft.txt"
pelgrin list
pelgrin show 3
pelgrin --json list

echo '$ printf '"'"'add\tMeeting minutes\tDOCS/minutes.txt\nlist\n'"'"' | pelgrin shell' >&2
printf 'add\tMeeting minutes\t%s\nlist\n' "$docs/minutes.txt" | build/pelgrin --dir "$demo" shell

if $menu; then
  echo "\$ QT_SCALE_FACTOR=2 pelgrin-menu --screenshot $picture" >&2
  QT_SCALE_FACTOR=2 build/pelgrin-menu --dir "$demo" --screenshot "$picture"
  echo "the menu over this list: $picture"
fi
