// The save of one song, the same for the window's single save, its batch
// and vokari-cli: a name already taken is skipped, the song's page resolved
// to its MP3 address, the MP3 downloaded by downloadToFile's rules and put
// in place under the chosen name. The outcome is a value the caller words
// for its own user; nothing here knows of a window or a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "service/fetch_settings.h"
#include "service/service_hosts.h"
#include "service/song_tags.h"
#include "text/text.h"

namespace vokari {

// One song and the name it is to take.
struct SongToSave {
    // The song's own page, as the song list gives it.
    Text songPage;
    // The MP3 address when it is already known (the window's single save
    // resolves the page before it asks for a name): the page is then not
    // asked for again.
    Text mp3Address;
    // The chosen name, in the file system's bytes.
    std::string path;
};

struct SongSaveOptions {
    // false: whatever stands under the name, a dangling link included, stays,
    // and the song is skipped; that is looked at before anything is asked
    // for, and again as the file takes its name.
    bool replaceExisting = false;
    // Asked at every wait on the network and before each step; true ends the
    // save at once, leaving nothing of the song.
    std::function<bool()> stopRequested;
    // Called on the saving thread as the MP3's bytes arrive: how many the
    // file holds, and the whole length when the server declared it.
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> onProgress;
    // Between requests for the rest of a broken MP3.
    std::chrono::milliseconds pauseBetweenTries{500};
    // Proxy, tries again and the shared rate, for the song page and the MP3.
    FetchSettings fetch;
    // Written into the file before it takes its name; nothing: the file is
    // exactly the bytes the server sent.
    std::optional<SongTags> tags;
};

enum class SongSaveOutcome {
    Saved,    // the whole song is under the name
    Skipped,  // the name was taken, and was not to be replaced
    Failed,   // nothing of the song was written; `reason` says why
    Stopped,  // stopped by the caller; nothing of the song was written
};

struct SongSaveResult {
    SongSaveOutcome outcome = SongSaveOutcome::Failed;
    std::uint64_t bytes = 0;  // in the saved file
    // For a person: "exists" for a skipped song; for a failed one what
    // describe() says of its download ("HTTP status 404", "not an MP3
    // (text/html)"), or "the list gives no song page".
    std::string reason;
};

// Saves `song` on the calling thread, whose network-wait hook still applies.
SongSaveResult saveSong(const SongToSave& song, const ServiceHosts& hosts, const SongSaveOptions& options = {});

}  // namespace vokari
