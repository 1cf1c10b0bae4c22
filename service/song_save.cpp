#include "service/song_save.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "net/fetch.h"
#include "net/network_wait.h"
#include "service/fetch_retry.h"
#include "service/page_answer.h"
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

// Why the song's page leads to no MP3 when it names no work: without a work
// id the media host would only be asked for "/userdata/userwork/.mp3", and
// its 404 would hide the reason. Nothing when the page names a work, whatever
// its status: the MP3's own answer then decides.
std::optional<std::string> whyNoWork(const PageAnswer& answer, const WorkResolution& work) {
    if (!work.workId.empty()) return std::nullopt;
    if (!answer.answered) return "no answer for the song page";
    if (!answer.had()) return "song page: HTTP status " + std::to_string(answer.statusCode);
    return "the song page names no work";
}

// The MP3 address: the one already known, else the one the song's page
// names, picked as the play command picks it; or how the save ended without
// one. A stop also ends a page that keeps silent.
std::variant<Text, SongSaveResult> mp3AddressOf(const SongToSave& song, const ServiceHosts& hosts,
                                                const SongSaveOptions& options) {
    if (!song.mp3Address.empty()) return song.mp3Address;
    const ScopedNetworkWaitHook stopCheck([&options] { return !stopped(options); }, ScopedNetworkWaitHook::Mode::Add);
    const PageAnswer answer = fetchPage(song.songPage, options.fetch, options.stopRequested);
    if (stopped(options)) return ended(SongSaveOutcome::Stopped);
    const WorkResolution work = resolveWorkPage(answer.page, hosts);
    if (auto why = whyNoWork(answer, work)) return ended(SongSaveOutcome::Failed, std::move(*why));
    return work.mp3Address;
}

// A download that failed for the moment: no answer, a body cut beyond what
// asking for the rest could mend, or a status that says "not now".
bool worthAnotherTry(const DownloadResult& result) {
    return result.failure == DownloadFailure::NoResponse || result.failure == DownloadFailure::Cut ||
           (result.failure == DownloadFailure::HttpStatus && statusWorthRetrying(result.status));
}

// downloadToFile, asked again by the run's retry policy once its own
// requests for the rest are spent or could not apply.
DownloadResult downloadWithRetries(const Text& mp3Address, const std::string& path, const DownloadOptions& download,
                                   const SongSaveOptions& options) {
    for (int retry = 1;; ++retry) {
        DownloadResult result = downloadToFile(mp3Address, path, download);
        if (retry > options.fetch.retry.retries || !worthAnotherTry(result) || stopped(options)) return result;
        const auto pause = pauseBefore(options.fetch.retry, retry, result.answerHead, std::chrono::system_clock::now());
        if (!pauseUnlessStopped(pause, options.stopRequested)) return {.failure = DownloadFailure::Stopped};
    }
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
    download.proxy = options.fetch.proxy;
    download.rateLimit = options.fetch.rateLimit;
    if (options.tags) {
        // The tags go into a copy of the whole download, before it takes the name.
        download.rewriteBeforePlacing = [&tags = *options.tags](const std::string& downloaded, PartialFile& placed,
                                                                std::string& error) {
            return writeTaggedCopy(downloaded, tags, placed, error);
        };
    }
    const DownloadResult result = downloadWithRetries(mp3Address, song.path, download, options);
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
    auto mp3Address = mp3AddressOf(song, hosts, options);
    if (auto* notFound = std::get_if<SongSaveResult>(&mp3Address)) return std::move(*notFound);
    return downloadAndPlace(std::get<Text>(mp3Address), song, options);
}

}  // namespace vokari
