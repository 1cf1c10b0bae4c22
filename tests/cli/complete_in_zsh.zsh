# zsh -f complete_in_zsh.zsh COMPLETIONS_DIR HOME LINE
# Types LINE and Tab into an interactive zsh on a pseudo-terminal, with the
# completions of COMPLETIONS_DIR loaded (zsh completes only inside its line
# editor), and prints the line as completed, then the candidates zsh listed
# when there were several, as the terminal shows them.
completions=$1 home=$2 line=$3
zmodload zsh/zpty || exit 3

zpty shell "HOME=${(q)home} ZDOTDIR=${(q)home} TERM=dumb zsh -f -i"
zpty -w shell "stty rows 60 columns 250; PS1='> '; unsetopt zle_bracketed_paste beep; LISTMAX=0"
zpty -w shell "fpath=(${(q)completions} \$fpath); autoload -Uz compinit; compinit -u -d ${(q)home}/.zcompdump"
# Ctrl+X Ctrl+B writes the line being edited to a file: the terminal shows it
# late when more keys are already waiting.
zpty -w shell "write-line() { print -r -- \"\$BUFFER\" >${(q)home}/line }; zle -N write-line; bindkey '^X^B' write-line"
zpty -w shell "vokari-cli() { :; }; print -r -- READY-FOR-LINE"
# The terminal echoes the command first; the printed word starts a line.
zpty -r shell ignored $'*\nREADY-FOR-LINE*'

# Keys are taken in order: the Tab completes, then the line is written,
# cleared, and the marker printed.
zpty -w -n shell "$line"$'\t\C-x\C-b\C-e\C-u'"print -r -- END-OF-CASE"$'\n'
zpty -r shell screen $'*\nEND-OF-CASE*'
zpty -d shell

print -r -- "completed: $(<$home/line)"
# The listing: what the terminal showed, without colours, cursor moves, the
# prompt lines and the marker.
local shown
for shown in "${(@f)${${screen//$'\r'/}//$'\e'\[[0-9;?]#[A-Za-z]/}}"; do
  [[ $shown == (|'#'*|'> '*|*END-OF-CASE*) ]] || print -r -- "$shown"
done
