# Bash completion for vvs. The commands and each command's options are read from the
# program's own help, so they never fall behind it.
_vvs() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    local commands
    commands=$("${COMP_WORDS[0]}" --help 2>/dev/null | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p')
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi
  # A subcommand (vvs config large-file) is the word after the command in a usage line.
  if [ "$COMP_CWORD" -eq 2 ] && [[ $cur != -* && ${COMP_WORDS[1]} =~ ^[a-z]+$ ]]; then
    local subcommands
    subcommands=$("${COMP_WORDS[0]}" "${COMP_WORDS[1]}" --help 2>/dev/null |
                  sed -n "s/^ *\(usage: \)\{0,1\}vvs ${COMP_WORDS[1]} \([a-z][a-z-]*\)\( .*\)\{0,1\}\$/\2/p")
    if [ -n "$subcommands" ]; then
      mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
      return
    fi
  fi
  case $prev in
    --to|--dir|--root)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    --from)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    --threads|--name)
      return ;;
  esac
  if [[ $cur == -* ]]; then
    local options
    options=$("${COMP_WORDS[0]}" "${COMP_WORDS[1]}" --help 2>/dev/null |
              grep -o -- '--[a-z][a-z-]*' | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -F _vvs vvs
