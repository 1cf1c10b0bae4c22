#!/usr/bin/env bash
# check_completions.sh VOKARI_CLI COMPLETIONS_DIR
# Completes command lines with the shell completions of vokari-cli as a user's
# shell would, in a scratch folder holding a few files and folders, and checks
# that each sub-command's completion offers exactly the options its --help
# describes. bash is always checked (without the bash-completion package);
# fish and zsh where they are installed, zsh on a pseudo-terminal through
# complete_in_zsh.zsh.
set -uo pipefail
cli=$(realpath "$1")
completions=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
work=$scratch/work
mkdir -p "$work/songs" "$work/my music" "$scratch/home"
touch "$work/archive.txt" "$work/members.txt"
cd "$work" || exit 1

# The candidates a shell offers for LINE (the cursor at its end), sorted, one
# a line. bash gets the words split as readline splits them ("=" is a word of
# its own), an empty last word after a trailing space.
complete_in_bash() {
  bash --norc --noprofile -c '
    source "$1" || exit 1
    line=$2
    read -ra COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
    registered=$(complete -p vokari-cli) || exit 1
    function=${registered#*-F }
    function=${function%% *}
    "$function" vokari-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completions/vokari-cli.bash" "$1" | sed '/^$/d' | LC_ALL=C sort
}
# fish makes its configuration and data folders when it starts: those go to
# the scratch folder.
fish_here() {
  HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share \
    XDG_CACHE_HOME=$scratch/home/.cache fish --no-config "$@"
}
# fish prints "candidate<TAB>description", folders with a slash, and a value
# after "--option=" with the option in front.
complete_in_fish() {
  fish_here -c 'source $argv[1]; and complete -C $argv[2]' "$completions/vokari-cli.fish" "$1" |
    cut -f1 | sed -e 's|^--[a-z-]*=||' -e 's|/$||' | LC_ALL=C sort
}

# line | the candidates expected (separated by "|"), from the scratch folder
cases=(
  'vokari-cli s|save'
  'vokari-cli |list|save'
  'vokari-cli --v|--version'
  'vokari-cli save --arc|--archive'
  'vokari-cli save 10040 10041 --arc|--archive'
  'vokari-cli save --dir songs --tag --dry|--dry-run'
  'vokari-cli list --js|--json|--jsonl'
  'vokari-cli list --arc|'
  'vokari-cli list 10040 --j|--jobs|--json|--jsonl'
  'vokari-cli save --dir |my music|songs'
  'vokari-cli save --dir my|my music'
  'vokari-cli save --dir=s|songs'
  'vokari-cli save --archive |archive.txt|members.txt|my music|songs'
  'vokari-cli save --batch-file=m|members.txt|my music'
  'vokari-cli save --archive a|archive.txt'
  'vokari-cli save --jobs |'
  'vokari-cli save -o |'
  'vokari-cli save --output=|'
  'vokari-cli save 10040 |'
  'vokari-cli list |'
)

# The option names (short and long) a sub-command's --help describes. Its
# paragraphs of options are those under a heading where every line is an
# option ("  -x,--name ...") or the wrapped rest of one (indented far);
# prose below, such as a line starting with an option's name, is not.
help_options() {
  "$cli" "$1" --help | awk '
    function flush(   i, options, name) {
      options = lines > 1
      for (i = 2; i <= lines; i++) {
        match(line[i], /^ */)
        if (line[i] !~ /^  -/ && RLENGTH < 20) options = 0
      }
      for (i = 2; options && i <= lines; i++)
        if (line[i] ~ /^  -/) { split(line[i], name, " "); print name[1] }
      lines = 0
    }
    /^$/ { flush(); next }
    { line[++lines] = $0 }
    END { flush() }' | tr ',' '\n' | LC_ALL=C sort
}

check_shell() {
  local shell=$1 entry line expected got command
  for entry in "${cases[@]}"; do
    line=${entry%%|*}
    expected=$(tr '|' '\n' <<<"${entry#*|}" | sed '/^$/d' | LC_ALL=C sort)
    got=$("complete_in_$shell" "$line")
    [ "$got" = "$expected" ] ||
      fail "$shell: '$line' offers [$(paste -sd, <<<"$got")], expected [$(paste -sd, <<<"$expected")]"
  done
  for command in list save; do
    expected=$(help_options "$command")
    [ -n "$expected" ] || { fail "no options read from '$cli $command --help'"; continue; }
    got=$("complete_in_$shell" "vokari-cli $command -")
    [ "$got" = "$expected" ] ||
      fail "$shell: the options of '$command' differ from its --help:$(diff <(echo "$expected") <(echo "$got") | sed -n 's/^[<>]/ &/p' | tr '\n' ' ') (< only in --help, > only completed)"
  done
}

check_shell bash

if command -v fish >/dev/null; then
  fish_here -n "$completions/vokari-cli.fish" || fail "fish: syntax"
  check_shell fish
else
  echo "fish is not installed: its completion is not checked"
fi

# zsh: the line as completed by one Tab, and what it listed.
complete_in_zsh() {
  zsh -f "$here/complete_in_zsh.zsh" "$completions" "$scratch/home" "$1"
}
# line | the line after one Tab
zsh_cases=(
  'vokari-cli s|vokari-cli save '
  'vokari-cli save --arc|vokari-cli save --archive='
  'vokari-cli save 10040 10041 --ta|vokari-cli save 10040 10041 --tag '
  'vokari-cli list --arc|vokari-cli list --arc'
  'vokari-cli save --dir s|vokari-cli save --dir songs/'
  'vokari-cli save --archive a|vokari-cli save --archive archive.txt '
  'vokari-cli save --batch-file=me|vokari-cli save --batch-file=members.txt '
  'vokari-cli save --jobs |vokari-cli save --jobs '
)
check_zsh() {
  local entry line expected got listed command
  for entry in "${zsh_cases[@]}"; do
    line=${entry%%|*}
    expected="completed: ${entry#*|}"
    got=$(complete_in_zsh "$line" | head -1)
    [ "$got" = "$expected" ] || fail "zsh: '$line' gives [${got#completed: }], expected [${expected#completed: }]"
  done
  listed=$(complete_in_zsh 'vokari-cli save --dir ' | tail -n +2)
  grep -qF 'my\ music/' <<<"$listed" && grep -qF 'songs/' <<<"$listed" && ! grep -qF 'archive.txt' <<<"$listed" ||
    fail "zsh: after --dir it lists [$listed], expected the folders only"
  for command in list save; do
    expected=$(help_options "$command")
    got=$(complete_in_zsh "vokari-cli $command -" | tail -n +2 | tr -s ' ' '\n' | grep -E '^--?[A-Za-z]' | LC_ALL=C sort -u)
    [ "$got" = "$expected" ] ||
      fail "zsh: the options of '$command' differ from its --help:$(diff <(echo "$expected") <(echo "$got") | sed -n 's/^[<>]/ &/p' | tr '\n' ' ') (< only in --help, > only completed)"
  done
}

if command -v zsh >/dev/null && zsh -fc 'zmodload zsh/zpty' 2>/dev/null; then
  zsh -n "$completions/_vokari-cli" || fail "zsh: syntax"
  check_zsh
else
  echo "zsh is not installed: its completion is not checked"
fi

[ "$failures" -eq 0 ] || exit 1
echo "completions OK"
