# bash completion for vokari-cli: the sub-commands, each one's options, and
# file names where an option takes a file or a folder. Needs nothing but bash
# itself; the bash-completion package loads it from
# share/bash-completion/completions/vokari-cli.

_vokari_cli_options_list='-h --help --json --jsonl --jobs --proxy --retries'
_vokari_cli_options_save='-h --help --batch-file --dir --only --overwrite --jobs
  -o --output --archive --tag --retries --limit-rate --dry-run --proxy -q --quiet'

# Fills COMPREPLY with the words of $1 that start with $2, one a line from
# compgen so that names with spaces stay whole.
_vokari_cli_reply() {
    local kind=$1 cur=$2
    COMPREPLY=()
    case $kind in
        folders) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
        files) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        *) mapfile -t COMPREPLY < <(compgen -W "$kind" -- "$cur") ;;
    esac
    if [ "$kind" = folders ] || [ "$kind" = files ]; then
        # Quote the names and mark folders with a slash; outside a real
        # completion (a test calling this function) there is nothing to set.
        compopt -o filenames 2>/dev/null || true
    fi
}

_vokari_cli() {
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--dir=x" reaches us as the words "--dir", "=", "x" (and "--dir=" as
    # "--dir", "="): complete the value after the option it belongs to.
    if [ "$cur" = = ]; then
        cur=
    elif [ "$prev" = = ] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local command= i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            list | save) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    case $prev in
        --dir) _vokari_cli_reply folders "$cur"; return ;;
        --archive | --batch-file) _vokari_cli_reply files "$cur"; return ;;
        # A number, a template, a list of positions, a rate or a proxy: there
        # is nothing to offer, and neither options nor file names belong here.
        --jobs | --retries | --only | -o | --output | --limit-rate | --proxy) COMPREPLY=(); return ;;
    esac

    case $command in
        '')
            if [[ $cur == -* ]]; then
                _vokari_cli_reply '-h --help --version' "$cur"
            else
                _vokari_cli_reply 'list save' "$cur"
            fi
            ;;
        list) [[ $cur == -* ]] && _vokari_cli_reply "$_vokari_cli_options_list" "$cur" ;;
        # MEMBER numbers cannot be guessed; only options are offered.
        save) [[ $cur == -* ]] && _vokari_cli_reply "$_vokari_cli_options_save" "$cur" ;;
    esac
    return 0
}

complete -F _vokari_cli vokari-cli
