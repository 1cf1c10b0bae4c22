# fish completion for vokari-cli: the sub-commands, each one's options, and
# file names where an option takes a file or a folder.

# Member numbers cannot be guessed: no file names unless an option asks for one.
complete -c vokari-cli -f

set -l no_command __fish_use_subcommand
set -l listing '__fish_seen_subcommand_from list'
set -l saving '__fish_seen_subcommand_from save'

complete -c vokari-cli -n $no_command -a list -d "Print a member's whole song list"
complete -c vokari-cli -n $no_command -a save -d "Save members' songs as MP3 files"
complete -c vokari-cli -n $no_command -s h -l help -d 'Print the help and exit'
complete -c vokari-cli -n $no_command -l version -d 'Print the version and exit'

for command in list save
    set -l in_command "__fish_seen_subcommand_from $command"
    complete -c vokari-cli -n $in_command -s h -l help -d 'Print the help of this command and exit'
    complete -c vokari-cli -n $in_command -l jobs -x -d 'Fetches at once (1-8)'
    complete -c vokari-cli -n $in_command -l proxy -x -d 'Send every request through this HTTP proxy (HOST:PORT)'
    complete -c vokari-cli -n $in_command -l retries -x -d 'Tries after a busy server (default 3, 0 for none)'
end

complete -c vokari-cli -n $listing -l json -d 'Print one JSON object instead of tab-separated lines'
complete -c vokari-cli -n $listing -l jsonl -d 'Print one JSON object a line and a song'

complete -c vokari-cli -n $saving -l batch-file -r -F -d 'Read more member numbers from this file (- for standard input)'
complete -c vokari-cli -n $saving -l dir -x -a '(__fish_complete_directories)' -d 'Folder to save into'
complete -c vokari-cli -n $saving -l only -x -d 'Only the songs at these positions, e.g. 1,3,7-9'
complete -c vokari-cli -n $saving -l overwrite -d 'Replace files that already exist'
complete -c vokari-cli -n $saving -s o -l output -x -d 'File names from a template, default {name}.mp3'
complete -c vokari-cli -n $saving -l archive -r -F -d 'Skip the songs this file records, record every song saved'
complete -c vokari-cli -n $saving -l tag -d 'Write ID3 tags: title, artist, track, address, cover'
complete -c vokari-cli -n $saving -l limit-rate -x -d 'At most this many bytes a second over all songs (500K, 2M)'
complete -c vokari-cli -n $saving -l dry-run -d 'Say what would be saved; fetch and write nothing'
complete -c vokari-cli -n $saving -s q -l quiet -d 'Print only failures and the closing count'
