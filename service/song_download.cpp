#include "service/song_download.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <thread>

#include "net/fetch.h"
#include "net/network_wait.h"
#include "net/transfer.h"

namespace vokari {

namespace {

bool isSuccess(long status) { return status >= 200 && status <= 299; }

// The value of the first header line named `name` (any letter case) in a
// response head, without the spaces around it.
std::optional<std::string> headerOf(std::string_view head, std::string_view name) {
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string_view::npos) {
        at += 2;
        const std::string_view line = head.substr(at, head.find("\r\n", at) - at);
        if (line.size() <= name.size() || line[name.size()] != ':') continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = (line[i] | 0x20) == (name[i] | 0x20);
        }
        if (!same) continue;
        std::string_view value = line.substr(name.size() + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        return std::string(value);
    }
    return std::nullopt;
}

struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
};

// "bytes FIRST-LAST/TOTAL", nothing else.
std::optional<ContentRange> contentRangeOf(std::string_view head) {
    const auto value = headerOf(head, "Content-Range");
    if (!value) return std::nullopt;
    ContentRange r;
    char end = 0;
    if (std::sscanf(value->c_str(), "bytes %" SCNu64 "-%" SCNu64 "/%" SCNu64 "%c", &r.first, &r.last, &r.total, &end) != 3) {
        return std::nullopt;
    }
    if (r.first > r.last || r.last >= r.total) return std::nullopt;
    return r;
}

// The one validator a request for the rest may carry in If-Range: the
// first answer's ETag, else its Last-Modified date.
std::string validatorOf(std::string_view head) {
    if (auto tag = headerOf(head, "ETag")) return *tag;
    if (auto date = headerOf(head, "Last-Modified")) return *date;
    return {};
}

// The network waits of this thread also ask whether the download was stopped.
class StopCheck {
public:
    explicit StopCheck(const std::function<bool()>& stopRequested) : stop_(stopRequested) {
        previous_ = setNetworkWaitHook([this] { return (!previous_ || previous_()) && !stopped(); });
    }
    ~StopCheck() { setNetworkWaitHook(std::move(previous_)); }
    StopCheck(const StopCheck&) = delete;
    StopCheck& operator=(const StopCheck&) = delete;

    bool stopped() const { return stop_ && stop_(); }

    // Waits out a pause, giving up as soon as the download is stopped.
    bool pause(std::chrono::milliseconds length) const {
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) {
            if (stopped() || !networkWaitContinue()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !stopped();
    }

private:
    const std::function<bool()>& stop_;
    std::function<bool()> previous_;
};

// What one request learns and does with its answer.
class Attempt final : public BodySink {
public:
    // `resumeFrom` is 0 for a request of the whole file, else where the
    // request for the rest starts; `total` the first answer's length.
    Attempt(PartialFile& file, const DownloadOptions& options, std::uint64_t resumeFrom, std::optional<std::uint64_t> total,
            bool mayRestart)
        : file_(file), options_(options), resumeFrom_(resumeFrom), total_(total), mayRestart_(mayRestart) {}

    bool begin(const ResponseStart& start) override {
        status_ = start.status;
        if (resumeFrom_ > 0) return continueFile(start);
        return startFile(start);
    }

    bool write(std::string_view piece) override {
        // A body without a declared length, or a rest that runs on, meets
        // the bound here, before its bytes reach the disk.
        if (file_.size() + piece.size() > options_.maxBytes) {
            tooLarge_ = true;
            return false;
        }
        if (!file_.append(piece)) {
            writeFailed_ = true;
            return false;
        }
        tell();
        return true;
    }

    long status() const { return status_; }
    bool began() const { return began_; }
    bool restarted() const { return restarted_; }
    bool writeFailed() const { return writeFailed_; }
    bool tooLarge() const { return tooLarge_; }
    bool refusedRange() const { return refusedRange_; }
    std::optional<std::uint64_t> total() const { return total_; }
    const std::string& validator() const { return validator_; }

private:
    // A whole file: only a success is written, and its room is set aside
    // first. A part (206) is no whole file, whatever it says.
    bool startFile(const ResponseStart& start) {
        if (!isSuccess(start.status) || start.status == 206) return false;
        if (start.declaredLength && *start.declaredLength > options_.maxBytes) {
            tooLarge_ = true;
            return false;
        }
        total_ = start.declaredLength;
        validator_ = validatorOf(start.head);
        if (total_ && !file_.reserve(*total_)) {
            writeFailed_ = true;
            return false;
        }
        began_ = true;
        tell();
        return true;
    }

    // The rest of a file: appended only when it starts where the file ends
    // and belongs to a file of the same length. A whole file instead starts
    // the file again (once); anything else is not used.
    bool continueFile(const ResponseStart& start) {
        if (start.status == 206) {
            const auto range = contentRangeOf(start.head);
            // The request asked for the rest, so the answer runs to the end.
            if (range && range->total > options_.maxBytes) {
                tooLarge_ = true;
                return false;
            }
            if (range && range->first == resumeFrom_ && range->last + 1 == range->total &&
                (!total_ || range->total == *total_)) {
                total_ = range->total;
                began_ = true;
                tell();
                return true;
            }
            refusedRange_ = true;
            return false;
        }
        if (isSuccess(start.status) && mayRestart_) {
            if (!file_.restart()) {
                writeFailed_ = true;
                return false;
            }
            restarted_ = true;
            tell();
            return startFile(start);
        }
        refusedRange_ = true;
        return false;
    }

    void tell() const {
        if (options_.onProgress) options_.onProgress(file_.size(), total_);
    }

    PartialFile& file_;
    const DownloadOptions& options_;
    std::uint64_t resumeFrom_;
    std::optional<std::uint64_t> total_;
    bool mayRestart_;
    long status_ = 0;
    bool began_ = false;
    bool restarted_ = false;
    bool writeFailed_ = false;
    bool tooLarge_ = false;
    bool refusedRange_ = false;
    std::string validator_;
};

// The request for the rest: requestBytes' own lines, preceded by these.
Text rangeHeaders(std::uint64_t from, const std::string& validator) {
    Text lines = "Range: bytes=" + std::to_string(from) + "-";
    if (!validator.empty()) lines += "\r\nIf-Range: " + validator;
    return lines;
}

}  // namespace

std::string describe(const DownloadResult& r) {
    switch (r.failure) {
    case DownloadFailure::None: return "saved";
    case DownloadFailure::NoResponse: return "no answer";
    case DownloadFailure::HttpStatus: return "HTTP status " + std::to_string(r.status);
    case DownloadFailure::Cut: return "the connection broke off";
    case DownloadFailure::TooLarge: return "larger than 1 GiB";
    case DownloadFailure::WriteFailed: return r.detail.empty() ? "cannot write the file" : r.detail;
    case DownloadFailure::Exists: return "exists";
    case DownloadFailure::Stopped: return "stopped";
    }
    return "failed";
}

DownloadResult downloadInto(const Text& address, PartialFile& file, const DownloadOptions& options) {
    StopCheck stop(options.stopRequested);
    DownloadResult result;
    std::optional<std::uint64_t> total;
    std::string validator;
    bool restartUsed = false;
    int triesLeft = options.resumeTries;
    std::uint64_t resumeFrom = 0;
    const auto finish = [&](DownloadFailure failure) {
        result.failure = stop.stopped() ? DownloadFailure::Stopped : failure;
        result.bytes = file.size();
        if (result.failure == DownloadFailure::WriteFailed) result.detail = file.lastError();
        return result;
    };
    for (;;) {
        Attempt attempt(file, options, resumeFrom, total, !restartUsed);
        Text headers = resumeFrom > 0 ? rangeHeaders(resumeFrom, validator) : Text();
        int status = 0;
        requestBytes(address, {.headers = resumeFrom > 0 ? &headers : nullptr, .statusCode = &status, .sink = &attempt});
        if (attempt.status() != 0) result.status = static_cast<int>(attempt.status());
        if (stop.stopped()) return finish(DownloadFailure::Stopped);
        if (attempt.writeFailed()) return finish(DownloadFailure::WriteFailed);
        if (attempt.tooLarge()) return finish(DownloadFailure::TooLarge);
        if (attempt.began()) {
            total = attempt.total();
            if (resumeFrom == 0 || attempt.restarted()) validator = attempt.validator();
            restartUsed = restartUsed || attempt.restarted();
        }
        // requestBytes reports a status only for an answer that came whole.
        if (attempt.began() && status != 0) {
            if (total && file.size() != *total) return finish(DownloadFailure::Cut);
            return finish(DownloadFailure::None);
        }
        if (!attempt.began() && resumeFrom == 0) {
            return finish(attempt.status() != 0 ? DownloadFailure::HttpStatus : DownloadFailure::NoResponse);
        }
        if (attempt.refusedRange()) {
            // An answer that does not continue the file: start again from
            // its first byte, once.
            if (restartUsed || !file.restart()) return finish(DownloadFailure::Cut);
            restartUsed = true;
            total.reset();
            validator.clear();
            // A reader of the growing file must not look for the old bytes.
            if (options.onProgress) options.onProgress(0, std::nullopt);
        }
        if (triesLeft-- <= 0) return finish(DownloadFailure::Cut);
        if (!stop.pause(options.pauseBetweenTries)) return finish(DownloadFailure::Stopped);
        resumeFrom = file.size();
    }
}

DownloadResult downloadToFile(const Text& address, const std::string& path, const DownloadOptions& options) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    if (!options.replaceExisting && !path.empty() && ::access(path.c_str(), F_OK) == 0) {
        return {.failure = DownloadFailure::Exists};
    }
    std::string error;
    std::unique_ptr<PartialFile> file = path.empty() ? nullptr : PartialFile::createIn(folder, &error);
    if (!file) return {.failure = DownloadFailure::WriteFailed, .detail = error.empty() ? "no file name" : error};
    DownloadResult result = downloadInto(address, *file, options);
    if (result.ok() && options.stopRequested && options.stopRequested()) result.failure = DownloadFailure::Stopped;
    if (!result.ok()) return result;
    if (!file->commit(path, options.replaceExisting)) {
        result.failure = file->alreadyThere() ? DownloadFailure::Exists : DownloadFailure::WriteFailed;
        result.detail = file->lastError();
    }
    return result;
}

}  // namespace vokari
