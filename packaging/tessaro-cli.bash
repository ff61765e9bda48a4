# bash completion for tessaro-cli: subcommands, their options and the values its help lists.

_tessaro_cli_subcommands="adapters write-reg load-table set profile ptz watch measure characterize snapshot upgrade record export serve help"

# The options each subcommand accepts, as its usage line shows them.
_tessaro_cli_options() {
  case $1 in
    adapters) echo "--json" ;;
    write-reg) echo "-i --bus --journal" ;;
    load-table) echo "-i --model --journal" ;;
    set | profile) echo "-i --type --journal" ;;
    ptz) echo "-i --address --speed --hold" ;;
    watch) echo "-i --seconds --start --frames --json --buffer-mib --timing" ;;
    measure) echo "-i --roi --reference --mtf --chart --seconds --start --frames --json --buffer-mib" ;;
    characterize) echo "-i --type --sweep --dark --roi --steps --report --lang --address --speed --journal --json" ;;
    snapshot) echo "-i --timeout --start --buffer-mib" ;;
    upgrade) echo "-i --timeout" ;;
    record) echo "-i --seconds --codec --buffer-mib --timing" ;;
    export) echo "--codec" ;;
    serve) echo "-i --port --bind --user --password-file --seconds --timing" ;;
  esac
}

_tessaro_cli() {
  local words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
  local cur=${words[cword]}
  COMPREPLY=()

  # With ':' in COMP_WORDBREAKS, "file:PATH" arrives as "file" ":" "PATH" and only PATH is
  # replaced, so complete it as a plain path.
  if [[ $cur == : && ${words[cword - 1]} == file ]] ||
     [[ ${words[cword - 1]} == : && ${words[cword - 2]} == file ]]; then
    [[ $cur == : ]] && cur=
    compopt -o filenames
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi

  if ((cword == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$_tessaro_cli_subcommands --help --version" -- "$cur")
    return
  fi

  local sub=${words[1]} prev=${words[cword - 1]}
  if [[ $sub == help ]]; then
    ((cword == 2)) &&
      mapfile -t COMPREPLY < <(compgen -W "${_tessaro_cli_subcommands% help}" -- "$cur")
    return
  fi
  # -iNAME, as tcpdump takes it: the adapter names with the option in front.
  if [[ $cur == -i?* && $cur != -i=* ]]; then
    local name
    while IFS= read -r name; do COMPREPLY+=("-i$name"); done \
      < <(compgen -W "$(tessaro-cli adapters 2>/dev/null | cut -f1)" -- "${cur#-i}")
    return
  fi
  case $prev in
    -i | --interface)
      if [[ $cur == file:* ]]; then
        # ':' is not a word break here: keep the prefix on each path.
        compopt -o filenames
        local path
        while IFS= read -r path; do COMPREPLY+=("file:$path"); done \
          < <(compgen -f -- "${cur#file:}")
        return
      fi
      local names
      names=$(tessaro-cli adapters 2>/dev/null | cut -f1)
      compopt -o nospace
      mapfile -t COMPREPLY < <(compgen -W "$names file:" -- "$cur")
      # Names end with a space; only the "file:" prefix waits for a path.
      local i
      for i in "${!COMPREPLY[@]}"; do
        [[ ${COMPREPLY[i]} == file: ]] || COMPREPLY[i]+=" "
      done
      return
      ;;
    --model)
      mapfile -t COMPREPLY < <(compgen -W "base nt99141 ov10633" -- "$cur")
      return
      ;;
    --chart)
      mapfile -t COMPREPLY < <(compgen -W "colorchecker" -- "$cur")
      return
      ;;
    --dark)
      mapfile -t COMPREPLY < <(compgen -W "iris ask" -- "$cur")
      return
      ;;
    --sweep)
      compopt -o filenames
      mapfile -t COMPREPLY < <(compgen -W "simulated" -- "$cur"; compgen -f -- "$cur")
      return
      ;;
    --report)
      compopt -o filenames
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --type)
      mapfile -t COMPREPLY < <(compgen -W "0 1 3 5 8" -- "$cur")
      return
      ;;
    --journal | --reference | --password-file)
      compopt -o filenames
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --codec)
      mapfile -t COMPREPLY < <(compgen -W "h264" -- "$cur")
      return
      ;;
    --timing)
      mapfile -t COMPREPLY < <(compgen -W "original fast" -- "$cur")
      return
      ;;
    --lang)
      mapfile -t COMPREPLY < <(compgen -W "en zh" -- "$cur")
      return
      ;;
    --bus | --address | --speed | --hold | --seconds | --timeout | --roi | --buffer-mib | --start | --frames | --port | --bind | --user)
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_tessaro_cli_options "$sub") --help" -- "$cur")
    return
  fi

  # Count the arguments before this one that are not options or option values.
  local positional=0 i
  for ((i = 2; i < cword; i++)); do
    case ${words[i]} in
      -i | --interface)
        i=$((i + 1))
        [[ ${words[i + 1]} == : ]] && i=$((i + 2)) ;;
      --bus | --model | --type | --address | --speed | --hold | --seconds | --timeout | --journal | --roi | --reference | --buffer-mib | --start | --frames | --codec | --timing | --lang | --port | --bind | --user | --password-file)
        i=$((i + 1)) ;;
      -*) ;;
      *) positional=$((positional + 1)) ;;
    esac
  done

  case $sub:$positional in
    set:0)
      mapfile -t COMPREPLY < <(compgen -W "brightness contrast saturation sharpness exposure wdr
                                           fps power color" -- "$cur") ;;
    ptz:0)
      mapfile -t COMPREPLY < <(compgen -W "up down left right up-left up-right down-left
                                           down-right zoom-in zoom-out focus-near focus-far
                                           iris-open iris-close" -- "$cur") ;;
    profile:0)
      mapfile -t COMPREPLY < <(compgen -W "apply" -- "$cur") ;;
    load-table:0 | snapshot:0 | upgrade:0 | record:0 | profile:1 | export:0 | export:1)
      compopt -o filenames
      mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
  esac
}

complete -F _tessaro_cli tessaro-cli
