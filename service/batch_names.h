// The file names of a batch of songs saved into one folder: each song's safe
// name, and for a name already taken within the batch " (2)", " (3)" … before
// ".mp3", still within 255 bytes. Names that differ only in letter case count
// as taken too, since the folder may not tell them apart; the name given
// keeps the song's own spelling.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace vokari {

class BatchFileNames {
public:
    // The name for the next song of the batch, from its song name (UTF-8).
    std::string next(std::string_view songName);

private:
    std::set<std::string> taken_;  // case-folded
};

}  // namespace vokari
