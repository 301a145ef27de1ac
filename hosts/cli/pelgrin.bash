# Bash completion for pelgrin: commands, options, files for add and import, and the titles in the
# list for open, show and forget (asked of the pelgrin being completed, in the list directory
# chosen so far), each quoted so that the shell gives back exactly the title.

_pelgrin() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="list search add open show forget clear import pause resume status catalog commands version watch shell service"
  local global="--dir --json --quiet -q --version -V --verbose -v --help -h"
  local command="" i
  local -a list=("${COMP_WORDS[0]}")
  COMPREPLY=()

  local ended=0  # whether "--" ended the options
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ $ended == 1 ]] && continue
    case ${COMP_WORDS[i]} in
      --) ended=1 ;;
      --dir) list+=(--dir "${COMP_WORDS[i+1]}"); ((i++)) ;;
      --from | --under) ((i++)) ;;
      -*) ;;
      *) [[ -z $command ]] && command=${COMP_WORDS[i]} ;;
    esac
  done

  case $prev in
    --dir) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
    --from) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    --under) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
  esac

  if [[ $cur == -* && $ended == 0 ]]; then
    local options=$global
    case $command in
      list|search) options+=" --plain -0" ;;
      open | show) options+=" --escaped -e --title -t" ;;
      forget) options+=" --escaped -e --title -t --missing --excluded --under" ;;
      add) options+=" --title" ;;
      clear) options+=" --yes -y" ;;
      import) options+=" --from" ;;
      service) options+=" --panel" ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    case $command in open | show | forget) ;; *) return ;; esac
  fi

  case $command in
    "") mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur") ;;
    pause) mapfile -t COMPREPLY < <(compgen -W "15m 30m 1h 2h 8h 1d" -- "$cur") ;;
    service) mapfile -t COMPREPLY < <(compgen -W "enable disable status" -- "$cur") ;;
    add) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    open | show | forget)
      # Each title exactly, quoted for the shell: list --plain escapes every backslash, tab,
      # line break and control character, which printf %b reads back. A title that holds a
      # NUL cannot be an argument, and one that begins with '-' needs '--' before it.
      local escaped rest title
      while IFS=$'\t' read -r escaped rest; do
        [[ ${escaped//\\\\/} == *\\x00* ]] && continue
        printf -v title '%b' "$escaped"
        [[ $title == "$cur"* ]] || continue
        if [[ $title == -* && $ended == 0 ]]; then
          COMPREPLY+=("-- $(printf '%q' "$title")")
        else
          COMPREPLY+=("$(printf '%q' "$title")")
        fi
      done < <("${list[@]}" list --plain 2>/dev/null)
      ;;
  esac
}

complete -F _pelgrin pelgrin
