# bash completion for zq-ctl. The commands, the settings and their values come from
# zq-ctl itself (zq-ctl --list ...), so they are always those of the installed program.
_zq_ctl() {
  # The words up to the cursor, split at blanks only ("MusicSelect=D" is one word).
  local line=${COMP_LINE:0:COMP_POINT}
  local -a words
  read -r -a words <<<"$line"
  local cur=""
  [[ $line == *[[:space:]] ]] || { cur=${words[-1]}; unset 'words[-1]'; }
  local prev=${words[-1]}
  local program=${words[0]:-zq-ctl}

  local command="" i
  for ((i = 1; i < ${#words[@]}; i++)); do
    case ${words[i]} in
      -p | --port | --model | --list | --hub | --device | --hub-token-file) ((i++)) ;;
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done

  local -a reply=()
  case $prev in
    -p | --port | --hub-token-file) mapfile -t reply < <(compgen -f -- "$cur") ;;
    --model) mapfile -t reply < <(compgen -W "zq-5100 zq-4" -- "$cur") ;;
    --list) mapfile -t reply < <(compgen -W "commands settings values:" -- "$cur") ;;
  esac
  if [[ ${#reply[@]} -eq 0 && ! $prev =~ ^(-p|--port|--model|--hub|--device|--hub-token-file)$ ]]; then
    if [[ $cur == -* ]]; then
      mapfile -t reply < <(compgen -W "--port --hub --device --hub-token-file --json --raw \
        --trace --model --reconnect --list --help --version" -- "$cur")
    elif [[ -z $command ]]; then
      mapfile -t reply < <(compgen -W "$("$program" --list commands 2>/dev/null)" -- "$cur")
    else
      case $command in
        set)
          if [[ $cur == *=* ]]; then
            local name=${cur%%=*}
            name=${name%[+-]}
            mapfile -t reply < <(compgen -P "${cur%%=*}=" -W \
              "$("$program" --list "values:$name" 2>/dev/null)" -- "${cur#*=}")
          else
            mapfile -t reply < <(compgen -S = -W "$("$program" --list settings 2>/dev/null)" \
              -- "$cur")
            compopt -o nospace 2>/dev/null
          fi
          ;;
        get)
          mapfile -t reply < <(compgen -W "$("$program" --list settings 2>/dev/null) Mute" \
            -- "$cur") ;;
        help) mapfile -t reply < <(compgen -W "$("$program" --list commands 2>/dev/null)" -- "$cur") ;;
        mute) mapfile -t reply < <(compgen -W "on off toggle" -- "$cur") ;;
        recall | store) mapfile -t reply < <(compgen -W "1 2 3 4 5" -- "$cur") ;;
        send | save | check) mapfile -t reply < <(compgen -f -- "$cur") ;;
      esac
    fi
  fi

  # bash splits the word being completed at "=" (COMP_WORDBREAKS): hand back only what
  # follows the part that it has already taken as earlier words.
  local own=${COMP_WORDS[COMP_CWORD]}
  [[ $own == = ]] && own=""
  local taken=${cur%"$own"}
  COMPREPLY=("${reply[@]#"$taken"}")
}
complete -F _zq_ctl zq-ctl
