/*
 * Runs one fetch or one song save on a thread owned by the object, while other threads read its
 * progress under one mutex and wait on one condition variable. The worker's callbacks write
 * received and total through progress(), and finish() records the outcome, marks it finished and
 * wakes every waiter. stop() only sets an atomic flag that the worker's stop question reads; the
 * destructor calls it and then joins, so the thread never outlives the object it points at.
 */
#include "service/background_download.h"

namespace vokari {

std::unique_ptr<BackgroundDownload> BackgroundDownload::saveSong(const SongToSave& song, const ServiceHosts& hosts, bool replace,
                                                                std::function<void()> onFinished) {
    std::unique_ptr<BackgroundDownload> d(new BackgroundDownload);
    d->onFinished_ = std::move(onFinished);
    // onFinished_ is set before the thread starts, since finish() reads it on that thread; the
    // song and hosts are copied into the thread's lambda.
    d->thread_ = std::thread([raw = d.get(), song, hosts, replace] { raw->runSave(song, hosts, replace); });
    return d;
}

std::unique_ptr<BackgroundDownload> BackgroundDownload::toTemporaryFile(const Text& address, const std::string& folder) {
    std::unique_ptr<BackgroundDownload> d(new BackgroundDownload);
    std::string error;
    // Only this user may read what they listen to.
    d->file_ = PartialFile::createIn(folder, &error, 0600);
    if (!d->file_) {
        // With no file, no thread starts: the failure is recorded here on the caller's thread, and
        // the destructor finds nothing to join.
        d->finish([&d, &error] { d->result_ = {.failure = DownloadFailure::WriteFailed, .detail = error}; });
        return d;
    }
    d->temporaryPath_ = d->file_->path();
    d->thread_ = std::thread([raw = d.get(), address] { raw->runDownload(address); });
    return d;
}

BackgroundDownload::~BackgroundDownload() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void BackgroundDownload::runDownload(const Text& address) {
    DownloadOptions options;
    options.stopRequested = [this] { return stopRequested_.load(); };
    options.onProgress = [this](std::uint64_t received, std::optional<std::uint64_t> total) { progress(received, total); };
    DownloadResult result = downloadInto(address, *file_, options);
    finish([this, &result] {
        result_ = std::move(result);
        // The final count comes from the result, so received() matches the bytes the download
        // reports even when the last progress call came earlier.
        received_ = result_.bytes;
    });
}

void BackgroundDownload::runSave(const SongToSave& song, const ServiceHosts& hosts, bool replace) {
    SongSaveOptions options;
    options.replaceExisting = replace;
    options.stopRequested = [this] { return stopRequested_.load(); };
    options.onProgress = [this](std::uint64_t received, std::optional<std::uint64_t> total) { progress(received, total); };
    SongSaveResult saved = vokari::saveSong(song, hosts, options);
    finish([this, &saved] {
        saved_ = std::move(saved);
        // Only a saved song counts its bytes; a skipped or failed save keeps whatever progress
        // reported last.
        if (saved_.outcome == SongSaveOutcome::Saved) received_ = saved_.bytes;
    });
}

void BackgroundDownload::stop() {
    stopRequested_ = true;
    // Under the lock, so a waiter that has just found nothing new cannot
    // miss the wake-up and sleep out its whole wait.
    { std::lock_guard lock(mutex_); }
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

void BackgroundDownload::finish(const std::function<void()>& record) {
    {
        std::lock_guard lock(mutex_);
        record();
        finished_ = true;
    }
    // The callback runs after the lock is released, so it may call finished() or saved() without
    // locking the same mutex twice.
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

SongSaveResult BackgroundDownload::saved() const {
    std::lock_guard lock(mutex_);
    return saved_;
}

bool BackgroundDownload::waitForBytesBeyond(std::uint64_t offset, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The wait also ends on a stop, but the answer is only about bytes: with offset 1000 and a
    // download finished at 1000 bytes it returns false, so a false after finished() means the file
    // ends at the offset.
    changed_.wait_for(lock, limit, [&] { return received_ > offset || finished_ || stopRequested_; });
    return received_ > offset;
}

}  // namespace vokari
