// ID3v2.4 tags written into a saved song: its title, the member who sang it,
// its place in the member's list, its page, and the member's picture as the
// front cover.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "service/fetch_settings.h"
#include "text/text.h"

namespace vokari {

class PartialFile;

struct SongTags {
    std::string title;     // UTF-8: the song's name
    std::string artist;    // UTF-8: the member's display name
    int track = 0;         // 1-based place in the member's list; 0: no track frame
    int trackCount = 0;    // 0: the track frame holds the place alone
    std::string songPage;  // the song page's address
    // PNG or JPEG; anything else (or nothing) gives no cover. Shared: every
    // song of a member carries the same picture, held once however many
    // songs wait for their save.
    std::shared_ptr<const Bytes> cover;
};

// What a picture's first bytes say it is: "image/png", "image/jpeg", or
// empty for anything else.
std::string pictureMimeType(std::string_view bytes);

// The ID3v2.4 tag for `tags`, header and padding included: TIT2, TPE1, TRCK
// ("3/12"), WOAS and an APIC front cover, each only when it has a value.
// Control characters in the texts are left out, so a name cannot split a
// frame into several values or reach a terminal that shows the tag.
Bytes renderedTag(const SongTags& tags);

// Writes `tags` and then the audio of the MP3 file at `mp3Path` into
// `out`: every byte after the file's own ID3v2 tag (or every byte, when it
// begins with none) exactly as it stands. False, with `error` for a person,
// when the file cannot be read, its own tag is broken or runs past its end,
// or `out` refuses the bytes.
bool writeTaggedCopy(const std::string& mp3Path, const SongTags& tags, PartialFile& out, std::string& error);

// The member's picture from its address on the profile page, through the
// settings' proxy and asked again by their retry policy, for the cover of
// every song of the member. Nothing when it cannot be fetched, is larger
// than a picture may be, or is neither PNG nor JPEG.
std::shared_ptr<const Bytes> memberPicture(const Text& pictureAddress, const FetchSettings& settings,
                                           const std::function<bool()>& stopRequested = {});

}  // namespace vokari
