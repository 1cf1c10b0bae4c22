#include "service/song_save.h"

#include <utility>

#include "net/fetch.h"
#include "net/network_wait.h"
#include "service/partial_file.h"
#include "service/song_download.h"
#include "service/song_page.h"

namespace vokari {

namespace {

SongSaveResult ended(SongSaveOutcome outcome, std::string reason = {}, std::uint64_t bytes = 0) {
    return {.outcome = outcome, .bytes = bytes, .reason = std::move(reason)};
}

bool stopped(const SongSaveOptions& options) { return options.stopRequested && options.stopRequested(); }

// Why the save need not ask the network anything: there is nothing to ask
// for, or the name is taken. The name itself is looked at, so a dangling
// link counts as there. A name that cannot even be looked at (a folder it
// may not read) is no reason to skip: the download will say what is wrong.
std::optional<SongSaveResult> reasonNotToBegin(const SongToSave& song, const SongSaveOptions& options) {
    if (song.mp3Address.empty() && song.songPage.empty()) {
        return ended(SongSaveOutcome::Failed, "the list gives no song page");
    }
    if (!options.replaceExisting && nameTaken(song.path)) return ended(SongSaveOutcome::Skipped, "exists");
    return std::nullopt;
}

// The MP3 address: the one already known, else the one the song's page
// names, picked as the play command picks it. Nothing once the save is
// stopped, which also ends a page that keeps silent.
std::optional<Text> mp3AddressOf(const SongToSave& song, const ServiceHosts& hosts, const SongSaveOptions& options) {
    if (!song.mp3Address.empty()) return song.mp3Address;
    const ScopedNetworkWaitHook stopCheck([&options] { return !stopped(options); }, ScopedNetworkWaitHook::Mode::Add);
    const Text page = fetchText(song.songPage);
    if (stopped(options)) return std::nullopt;
    return resolveWorkPage(page, hosts).mp3Address;
}

// The MP3 into the song's partial file and, once whole, under its name. A
// name that became taken while the song arrived is kept as it is, as if it
// had been taken from the start.
SongSaveResult downloadAndPlace(const Text& mp3Address, const SongToSave& song, const SongSaveOptions& options) {
    DownloadOptions download;
    download.stopRequested = options.stopRequested;
    download.onProgress = options.onProgress;
    download.pauseBetweenTries = options.pauseBetweenTries;
    download.replaceExisting = options.replaceExisting;
    const DownloadResult result = downloadToFile(mp3Address, song.path, download);
    switch (result.failure) {
    case DownloadFailure::None: return ended(SongSaveOutcome::Saved, {}, result.bytes);
    case DownloadFailure::Exists: return ended(SongSaveOutcome::Skipped, "exists");
    case DownloadFailure::Stopped: return ended(SongSaveOutcome::Stopped);
    default: return ended(SongSaveOutcome::Failed, describe(result));
    }
}

}  // namespace

SongSaveResult saveSong(const SongToSave& song, const ServiceHosts& hosts, const SongSaveOptions& options) {
    if (auto notBegun = reasonNotToBegin(song, options)) return std::move(*notBegun);
    if (stopped(options)) return ended(SongSaveOutcome::Stopped);
    const std::optional<Text> mp3Address = mp3AddressOf(song, hosts, options);
    if (!mp3Address) return ended(SongSaveOutcome::Stopped);
    return downloadAndPlace(*mp3Address, song, options);
}

}  // namespace vokari
