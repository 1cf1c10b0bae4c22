// ID3v2.4 tags written into a saved song: its title, the member who sang it,
// its place in the member's list, its page, and the member's picture as the
// front cover.
#pragma once

#include <string>

#include "text/text.h"

namespace vokari {

struct SongTags {
    std::string title;     // UTF-8: the song's name
    std::string artist;    // UTF-8: the member's display name
    int track = 0;         // 1-based place in the member's list
    int trackCount = 0;
    std::string songPage;  // the song page's address
    Bytes cover;           // PNG or JPEG; anything else (or nothing) gives no cover
};

}  // namespace vokari
