# Bash completion for pelgrin: commands, options, files for add and import, and the titles in the
# list for open, show and forget (asked of the pelgrin being completed, in the list directory
# chosen so far).

_pelgrin() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="list add open show forget clear import catalog commands version watch shell"
  local global="--dir --json --quiet -q --version --help"
  local command="" i
  local -a list=("${COMP_WORDS[0]}")
  COMPREPLY=()

  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --dir) list+=(--dir "${COMP_WORDS[i+1]}"); ((i++)) ;;
      --from) ((i++)) ;;
      -*) ;;
      *) [[ -z $command ]] && command=${COMP_WORDS[i]} ;;
    esac
  done

  case $prev in
    --dir) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
    --from) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
  esac

  if [[ $cur == -* ]]; then
    local options=$global
    case $command in
      list) options+=" --plain -0" ;;
      clear) options+=" --yes" ;;
      import) options+=" --from" ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi

  case $command in
    "") mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur") ;;
    add) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    open | show | forget)
      local title rest
      while IFS=$'\t' read -r title rest; do
        [[ $title == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$title")")
      done < <("${list[@]}" list --plain 2>/dev/null)
      ;;
  esac
}

complete -F _pelgrin pelgrin
