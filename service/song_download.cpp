#include "service/song_download.h"

#include <mutex>
#include <set>
#include <thread>

#include "net/fetch.h"
#include "net/network_wait.h"
#include "net/response_head.h"
#include "net/transfer.h"

namespace vokari {

namespace {

// Bytes looked at to tell an MP3 from a page: room for an ID3 tag's start,
// or for a frame sync after a little padding.
constexpr std::size_t kSniffBytes = 512;
// RFC 9110 §8.8.2.2: a modification date is a strong validator only when
// it lies at least this long before the answer's own Date.
constexpr std::int64_t kStrongDateMarginSeconds = 60;

bool isSuccess(long status) { return status >= 200 && status <= 299; }

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

// The validator a request for the rest may carry in If-Range (RFC 9110
// §13.1.5): a strong ETag; failing any ETag, a Last-Modified date that is
// strong by the Date rule. A weak one proves nothing about the bytes, so
// nothing is sent and nothing is continued.
std::string strongValidatorOf(std::string_view head) {
    if (const auto tag = headerIn(head, "ETag")) {
        return tag->starts_with("W/") || tag->empty() ? std::string() : *tag;
    }
    const auto modified = headerIn(head, "Last-Modified");
    const auto date = headerIn(head, "Date");
    if (!modified || !date) return {};
    const auto modifiedAt = httpDateSeconds(*modified);
    const auto answeredAt = httpDateSeconds(*date);
    if (!modifiedAt || !answeredAt || *answeredAt - *modifiedAt < kStrongDateMarginSeconds) return {};
    return *modified;
}

// A rest belongs to the first answer's file only when the validators it
// carries are the first answer's: a server that ignores If-Range shows
// another version here.
bool sameValidators(std::string_view head, const KeptAnswer& kept) {
    const auto tag = headerIn(head, "ETag");
    const auto modified = headerIn(head, "Last-Modified");
    return (!tag || *tag == kept.etag) && (!modified || *modified == kept.lastModified);
}

std::string lowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}

// The media type without its parameters, in lower case.
std::string mediaTypeOf(std::string_view head) {
    std::string type = headerIn(head, "Content-Type").value_or("");
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    return lowerAscii(type);
}

// Types a server gives its error pages: these must prove to be audio.
bool isPageType(const std::string& type) {
    return type.starts_with("text/") || type == "application/json" || type.ends_with("+json") ||
           type == "application/xhtml+xml";
}

// An ID3 tag at the start, or an MPEG audio Layer III frame header (sync, a
// known version, a usable bit rate and sample rate) in the first bytes. The
// first piece may be far longer than those: only they are looked at.
bool beginsLikeMp3(std::string_view bytes) {
    if (bytes.starts_with("ID3")) return true;
    bytes = bytes.substr(0, kSniffBytes);
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        const auto b2 = static_cast<unsigned char>(bytes[i + 2]);
        const bool sync = b0 == 0xFF && (b1 & 0xE0) == 0xE0;
        const bool versionKnown = (b1 & 0x18) != 0x08;
        const bool layerThree = (b1 & 0x06) == 0x02;
        const bool bitRateUsable = (b2 & 0xF0) != 0xF0;
        const bool sampleRateKnown = (b2 & 0x0C) != 0x0C;
        if (sync && versionKnown && layerThree && bitRateUsable && sampleRateKnown) return true;
    }
    return false;
}

// "1 GiB", "500 MiB", "64 KiB", else bytes: the bound as a person reads it.
std::string sizeText(std::uint64_t bytes) {
    constexpr std::pair<std::uint64_t, const char*> kUnits[] = {{1ULL << 30, "GiB"}, {1ULL << 20, "MiB"}, {1ULL << 10, "KiB"}};
    for (const auto& [unit, name] : kUnits) {
        if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + name;
    }
    return std::to_string(bytes) + " bytes";
}

// What one request learns and does with its answer.
class Attempt final : public BodySink {
public:
    // `resumeFrom` is 0 for a request of the whole file, else where the
    // request for the rest starts.
    Attempt(PartialFile& file, const DownloadOptions& options, const Text& address, std::uint64_t resumeFrom)
        : file_(file), options_(options), address_(address), resumeFrom_(resumeFrom) {}

    bool begin(const ResponseStart& start) override {
        status_ = start.status;
        head_.assign(start.head);
        if (resumeFrom_ > 0) return continueFile(start);
        return startFile(start);
    }

    bool write(std::string_view piece) override {
        // A body without a declared length, or a rest that runs on, meets
        // the bound here, before its bytes reach the disk.
        if (file_.size() + held_.size() + piece.size() > options_.maxBytes) {
            tooLarge_ = true;
            return false;
        }
        if (!holdToRate(piece.size())) return false;
        if (!sniffing_) return appendToFile(piece);
        held_.append(piece);
        return held_.size() < kSniffBytes || settleSniff();
    }

    // The answer came whole: a short page still held is judged now.
    void finishBody() {
        if (sniffing_) settleSniff();
    }

    long status() const { return status_; }
    const std::string& head() const { return head_; }
    bool began() const { return began_; }
    bool writeFailed() const { return writeFailed_; }
    bool tooLarge() const { return tooLarge_; }
    bool notAnMp3() const { return notAnMp3_; }
    bool refused() const { return refused_; }
    bool alreadyWhole() const { return alreadyWhole_; }
    const std::string& mediaType() const { return mediaType_; }

private:
    // A whole file: only a success is written, and its room is set aside
    // first. A part (206) is no whole file, whatever it says. It replaces
    // whatever the file held.
    bool startFile(const ResponseStart& start) {
        if (!isSuccess(start.status) || start.status == 206) return false;
        if (start.declaredLength && *start.declaredLength > options_.maxBytes) {
            tooLarge_ = true;
            return false;
        }
        if (file_.size() > 0 && !file_.restart()) return failWrite();
        file_.keep({address_.str(), headerIn(start.head, "ETag").value_or(""),
                    headerIn(start.head, "Last-Modified").value_or(""), strongValidatorOf(start.head),
                    start.declaredLength});
        if (start.declaredLength && options_.reserveRoom && !file_.reserve(*start.declaredLength)) return failWrite();
        mediaType_ = mediaTypeOf(start.head);
        sniffing_ = isPageType(mediaType_);
        began_ = true;
        tell();
        return true;
    }

    // The rest of a file: appended only when it starts where the file ends,
    // runs to the end of a file of the same length and carries the first
    // answer's validators. A 416 that names the file's own length says the
    // file is already whole; a whole file instead starts the file again;
    // anything else is not used.
    bool continueFile(const ResponseStart& start) {
        const KeptAnswer& kept = *file_.kept();
        if (start.status == 206) {
            const auto range = contentRangeIn(start.head);
            // The request asked for the rest, so the answer runs to the end.
            if (range && range->total > options_.maxBytes) {
                tooLarge_ = true;
                return false;
            }
            const bool fits = range && range->first == resumeFrom_ && range->last + 1 == range->total &&
                              (!kept.total || range->total == *kept.total) && sameValidators(start.head, kept);
            if (!fits) return refuse();
            if (!kept.total) {
                KeptAnswer known = kept;
                known.total = range->total;
                file_.keep(known);
            }
            if (options_.reserveRoom && !file_.reserve(range->total - resumeFrom_)) return failWrite();
            began_ = true;
            tell();
            return true;
        }
        if (start.status == 416) {
            // Whole only at the length the first answer gave, when it gave one:
            // a server that ignores If-Range names its new file's length here.
            const auto total = unsatisfiedRangeTotalIn(start.head);
            alreadyWhole_ = total && *total == resumeFrom_ && (!kept.total || *kept.total == resumeFrom_) &&
                            sameValidators(start.head, kept);
            return alreadyWhole_ ? false : refuse();
        }
        if (isSuccess(start.status)) return startFile(start);
        return refuse();
    }

    bool settleSniff() {
        sniffing_ = false;
        if (!beginsLikeMp3(held_)) {
            notAnMp3_ = true;
            return false;
        }
        const std::string held = std::move(held_);
        held_.clear();
        return appendToFile(held);
    }

    bool appendToFile(std::string_view piece) {
        if (!file_.append(piece)) return failWrite();
        tell();
        return true;
    }

    // Waits until the run's shared rate lets these bytes through; the wait
    // ends at once when the download is stopped.
    bool holdToRate(std::size_t bytes) const {
        if (!options_.rateLimit) return true;
        return options_.rateLimit->waitFor(bytes, [this] { return !(options_.stopRequested && options_.stopRequested()); });
    }

    bool refuse() {
        refused_ = true;
        return false;
    }

    bool failWrite() {
        writeFailed_ = true;
        return false;
    }

    void tell() const {
        if (options_.onProgress) options_.onProgress(file_.size(), file_.kept() ? file_.kept()->total : std::nullopt);
    }

    PartialFile& file_;
    const DownloadOptions& options_;
    const Text& address_;
    std::uint64_t resumeFrom_;
    long status_ = 0;
    std::string head_;
    std::string mediaType_;
    std::string held_;  // the first bytes of a page-typed answer, until they show what it is
    bool sniffing_ = false;
    bool began_ = false;
    bool writeFailed_ = false;
    bool tooLarge_ = false;
    bool notAnMp3_ = false;
    bool refused_ = false;
    bool alreadyWhole_ = false;
};

// Waits out a pause between tries, giving up as soon as the download is
// stopped (the network-wait hook of this thread asks that too).
template <typename Stopped>
bool pauseUnlessStopped(std::chrono::milliseconds length, const Stopped& stopped) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        if (stopped() || !networkWaitContinue()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !stopped();
}

// The request for the rest: requestBytes' own lines, preceded by these.
Text rangeHeaders(std::uint64_t from, const std::string& validator) {
    return "Range: bytes=" + std::to_string(from) + "-\r\nIf-Range: " + validator;
}

// Continued only with the proof of a strong validator, and only for the
// address that began it.
bool continuable(const PartialFile& file, const Text& address) {
    return file.size() > 0 && file.kept() && file.kept()->address == address.str() && !file.kept()->ifRange.empty();
}

// Each folder is swept once a run: a batch of a thousand songs into one
// folder reads it once, not a thousand times.
void sweepFolderOnce(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(folder).second) return;
    }
    sweepStalePartialFiles(folder);
}

// Swaps the whole download for the file the hook makes of it, in a file of
// its own: the download stays as it arrived until then, so a process that
// dies meanwhile leaves it to be continued, never half rewritten. A refusal
// fails `result` and leaves neither file.
bool rewriteDownload(std::unique_ptr<PartialFile>& file, const std::string& folder, const DownloadOptions& options,
                     DownloadResult& result) {
    std::string error;
    std::unique_ptr<PartialFile> rewritten = PartialFile::createIn(folder, &error);
    if (!rewritten || !options.rewriteBeforePlacing(file->path(), *rewritten, error)) {
        result.failure = DownloadFailure::WriteFailed;
        result.detail = error.empty() ? "cannot write the file" : error;
        return false;
    }
    file = std::move(rewritten);
    result.bytes = file->size();
    return true;
}

}  // namespace

std::string describe(const DownloadResult& r) {
    switch (r.failure) {
    case DownloadFailure::None: return "saved";
    case DownloadFailure::NoResponse: return "no answer";
    case DownloadFailure::HttpStatus: return "HTTP status " + std::to_string(r.status);
    case DownloadFailure::Cut: return "the connection broke off";
    case DownloadFailure::TooLarge: return "larger than " + (r.detail.empty() ? sizeText(DownloadOptions{}.maxBytes) : r.detail);
    case DownloadFailure::NotAnMp3: return "not an MP3 (" + (r.detail.empty() ? std::string("no type") : r.detail) + ")";
    case DownloadFailure::WriteFailed: return r.detail.empty() ? "cannot write the file" : r.detail;
    case DownloadFailure::Exists: return "exists";
    case DownloadFailure::Stopped: return "stopped";
    }
    return "failed";
}

DownloadResult downloadInto(const Text& address, PartialFile& file, const DownloadOptions& options) {
    const auto stopped = [&options] { return options.stopRequested && options.stopRequested(); };
    // The network waits of this thread also ask whether the download was stopped.
    const ScopedNetworkWaitHook stopCheck([&stopped] { return !stopped(); }, ScopedNetworkWaitHook::Mode::Add);
    DownloadResult result;
    const auto finish = [&](DownloadFailure failure, std::string detail = {}) {
        result.failure = stopped() ? DownloadFailure::Stopped : failure;
        result.bytes = file.size();
        result.detail = result.failure == DownloadFailure::WriteFailed ? file.lastError() : std::move(detail);
        return result;
    };
    // Starts the file again from its first byte; a reader of the growing
    // file must not look for the old bytes.
    const auto startAgain = [&] {
        if (!file.restart()) return false;
        if (options.onProgress) options.onProgress(0, std::nullopt);
        return true;
    };
    if (file.size() > 0 && !continuable(file, address) && !startAgain()) return finish(DownloadFailure::WriteFailed);
    for (int triesLeft = options.resumeTries;; --triesLeft) {
        const std::uint64_t from = file.size();
        Attempt attempt(file, options, address, from);
        Text headers = from > 0 ? rangeHeaders(from, file.kept()->ifRange) : Text();
        int status = 0;
        requestBytes(address, {.headers = from > 0 ? &headers : nullptr,
                               .statusCode = &status,
                               .proxy = options.proxy,
                               .sink = &attempt});
        // requestBytes reports a status only for an answer that came whole.
        const bool whole = status != 0;
        if (whole) attempt.finishBody();
        if (attempt.status() != 0) {
            result.status = static_cast<int>(attempt.status());
            result.answerHead = attempt.head();
        }
        if (stopped()) return finish(DownloadFailure::Stopped);
        if (attempt.writeFailed()) return finish(DownloadFailure::WriteFailed);
        if (attempt.tooLarge()) return finish(DownloadFailure::TooLarge, sizeText(options.maxBytes));
        if (attempt.notAnMp3()) {
            file.restart();
            return finish(DownloadFailure::NotAnMp3, attempt.mediaType());
        }
        if (attempt.alreadyWhole()) return finish(DownloadFailure::None);
        if (attempt.began() && whole) {
            // No byte at all is no song, whatever the status and type said.
            if (file.size() == 0) return finish(DownloadFailure::NotAnMp3, "empty");
            const auto total = file.kept() ? file.kept()->total : std::nullopt;
            return finish(total && file.size() != *total ? DownloadFailure::Cut : DownloadFailure::None);
        }
        if (!attempt.began() && from == 0) {
            return finish(attempt.status() != 0 ? DownloadFailure::HttpStatus : DownloadFailure::NoResponse);
        }
        // What arrived is continued only by proof; anything else, an answer
        // that does not continue the file included, starts it again.
        if ((attempt.refused() || !continuable(file, address)) && file.size() > 0 && !startAgain()) {
            return finish(DownloadFailure::WriteFailed);
        }
        if (triesLeft <= 0) return finish(DownloadFailure::Cut);
        if (!pauseUnlessStopped(options.pauseBetweenTries, stopped)) return finish(DownloadFailure::Stopped);
    }
}

DownloadResult downloadToFile(const Text& address, const std::string& path, const DownloadOptions& options) {
    if (path.empty()) return {.failure = DownloadFailure::WriteFailed, .detail = "no file name"};
    const std::string folder = folderOf(path);
    sweepFolderOnce(folder);
    // The name itself is looked at: a dangling link is there too.
    if (!options.replaceExisting && nameTaken(path)) return {.failure = DownloadFailure::Exists};
    std::string error;
    std::unique_ptr<PartialFile> file = PartialFile::openFor(path, &error);
    if (!file) return {.failure = DownloadFailure::WriteFailed, .detail = error};
    DownloadResult result = downloadInto(address, *file, options);
    if (!result.ok()) return result;
    if (options.rewriteBeforePlacing && !rewriteDownload(file, folder, options, result)) return result;
    if (!file->commit(path, options.replaceExisting, options.stopRequested)) {
        result.failure = file->stoppedBeforePlacing() ? DownloadFailure::Stopped
                         : file->alreadyThere()       ? DownloadFailure::Exists
                                                      : DownloadFailure::WriteFailed;
        result.detail = result.failure == DownloadFailure::WriteFailed ? file->lastError() : std::string();
    }
    return result;
}

}  // namespace vokari
