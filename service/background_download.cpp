#include "service/background_download.h"

namespace vokari {

std::unique_ptr<BackgroundDownload> BackgroundDownload::toFile(const Text& address, const std::string& path, bool replace,
                                                              std::function<void()> onFinished) {
    std::unique_ptr<BackgroundDownload> d(new BackgroundDownload);
    d->onFinished_ = std::move(onFinished);
    d->thread_ = std::thread([raw = d.get(), address, path, replace] { raw->run(address, path, replace); });
    return d;
}

std::unique_ptr<BackgroundDownload> BackgroundDownload::toTemporaryFile(const Text& address, const std::string& folder) {
    std::unique_ptr<BackgroundDownload> d(new BackgroundDownload);
    std::string error;
    // Only this user may read what they listen to.
    d->file_ = PartialFile::createIn(folder, &error, 0600);
    if (!d->file_) {
        d->finish({.failure = DownloadFailure::WriteFailed, .detail = error});
        return d;
    }
    d->temporaryPath_ = d->file_->path();
    d->thread_ = std::thread([raw = d.get(), address] { raw->run(address, {}, true); });
    return d;
}

BackgroundDownload::~BackgroundDownload() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void BackgroundDownload::run(const Text& address, const std::string& path, bool replace) {
    DownloadOptions options;
    options.replaceExisting = replace;
    options.stopRequested = [this] { return stopRequested_.load(); };
    options.onProgress = [this](std::uint64_t received, std::optional<std::uint64_t> total) { progress(received, total); };
    finish(file_ ? downloadInto(address, *file_, options) : downloadToFile(address, path, options));
}

void BackgroundDownload::stop() {
    stopRequested_ = true;
    changed_.notify_all();
}

void BackgroundDownload::progress(std::uint64_t received, std::optional<std::uint64_t> total) {
    {
        std::lock_guard lock(mutex_);
        received_ = received;
        total_ = total;
    }
    changed_.notify_all();
}

void BackgroundDownload::finish(DownloadResult result) {
    {
        std::lock_guard lock(mutex_);
        result_ = std::move(result);
        received_ = result_.bytes;
        finished_ = true;
    }
    changed_.notify_all();
    if (onFinished_) onFinished_();
}

bool BackgroundDownload::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

std::uint64_t BackgroundDownload::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::optional<std::uint64_t> BackgroundDownload::total() const {
    std::lock_guard lock(mutex_);
    return total_;
}

DownloadResult BackgroundDownload::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

bool BackgroundDownload::waitForBytesBeyond(std::uint64_t offset, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return received_ > offset || finished_ || stopRequested_; });
    return received_ > offset;
}

}  // namespace vokari
