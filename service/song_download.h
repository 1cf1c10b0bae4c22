// Downloading a song's MP3 into a file: streamed straight to disk, with
// its progress told as it goes, stoppable at any moment, and picked up where
// a broken connection (or a process that died) left off, but only when the
// server proves the rest belongs to the same file. The request is
// requestBytes' own; a request for the rest carries the same lines plus
// Range and If-Range.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "service/partial_file.h"
#include "service/rate_limit.h"
#include "text/text.h"

namespace vokari {

struct DownloadOptions {
    // Asked at every wait on the network (and during the pauses between
    // tries); true ends the download at once.
    std::function<bool()> stopRequested;
    // Called on the downloading thread as bytes arrive: how many the file
    // holds, and the whole length when the server declared it.
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> onProgress;
    // Requests for the rest after a broken connection, at most.
    int resumeTries = 3;
    std::chrono::milliseconds pauseBetweenTries{500};
    // false: a file already under the chosen name stays, and the download
    // ends as Exists (checked again at the very end, so a file that appeared
    // meanwhile is not replaced either).
    bool replaceExisting = true;
    // The longest file a download may make, declared or not, counted over
    // every request for the rest as well.
    std::uint64_t maxBytes = std::uint64_t{1} << 30;
    // false: no room is set aside on the disk ahead of the bytes (a file
    // in a folder that lives in memory).
    bool reserveRoom = true;
    // host:port of the HTTP proxy every request goes through; empty: direct.
    Text proxy;
    // Shared with every other download under way; null: as fast as it comes.
    std::shared_ptr<RateLimit> rateLimit;
    // Makes the file that takes the name from the whole download (a song's
    // tags go in here): reads the download at `downloaded` and writes
    // `placed`, a new file of this download's own in the same folder. False
    // fails the download as WriteFailed, `error` its detail, and nothing
    // appears under the name. Not set: the download itself takes the name,
    // byte for byte as it arrived.
    std::function<bool(const std::string& downloaded, PartialFile& placed, std::string& error)> rewriteBeforePlacing;
};

enum class DownloadFailure {
    None,
    NoResponse,   // no answer at all
    HttpStatus,   // an answer outside 200..299
    Cut,          // the body broke off, and asking for the rest did not mend it
    TooLarge,     // the body is longer than a download may be (DownloadOptions::maxBytes)
    NotAnMp3,     // a text, HTML or JSON answer that does not begin like an MP3
    WriteFailed,  // the disk refused the bytes, or the file could not be put in place
    Exists,       // a file is already under the name, and was not to be replaced
    Stopped,
};

struct DownloadResult {
    DownloadFailure failure = DownloadFailure::None;
    int status = 0;           // of the last answer, 0 when none came
    std::uint64_t bytes = 0;  // in the file
    std::string detail;       // what the disk said (WriteFailed), the bound (TooLarge), the type (NotAnMp3)
    std::string answerHead;   // the last answer's head (a Retry-After in it), empty when none came
    bool ok() const { return failure == DownloadFailure::None; }
};

// One line for a person: "HTTP status 404", "no answer", "larger than 1 GiB",
// "not an MP3 (text/html)" and so on.
std::string describe(const DownloadResult& result);

// Fetches `address` into `file`, which is left as the body arrived (whole
// when the result is ok). It runs on the calling thread, whose network-wait
// hook still applies.
DownloadResult downloadInto(const Text& address, PartialFile& file, const DownloadOptions& options = {});

// The whole save: the partial file for `path` (continued when an earlier
// process left it and the server proves it the same file), the download,
// and the file put in place under `path` only when it arrived whole. Stale
// partial files in the folder are swept first.
DownloadResult downloadToFile(const Text& address, const std::string& path, const DownloadOptions& options = {});

}  // namespace vokari
