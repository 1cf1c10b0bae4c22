// A download that runs on a thread of its own, so neither the network nor the
// disk holds up the thread that started it (the window's, or the
// command-line program's). That thread asks how far it has come, stops it,
// and learns how it ended; a reader of the growing file (the player) can
// wait for more bytes on yet another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "service/service_hosts.h"
#include "service/song_download.h"
#include "service/song_save.h"
#include "text/text.h"

namespace vokari {

class BackgroundDownload {
public:
    // The one save of one song (saveSong), on a thread of its own: skipped
    // when its name is taken unless `replace`, its page resolved unless the
    // MP3 address is given, the MP3 put in place only when whole.
    // `onFinished`, if given, runs on that thread once saved() is final, so
    // a waiting thread can be woken at once.
    static std::unique_ptr<BackgroundDownload> saveSong(const SongToSave& song, const ServiceHosts& hosts, bool replace,
                                                        std::function<void()> onFinished = {});
    // Fetches `address` into a temporary file in `folder` that lives as long
    // as this object.
    static std::unique_ptr<BackgroundDownload> toTemporaryFile(const Text& address, const std::string& folder);

    // Stops the download and waits for its thread.
    ~BackgroundDownload();
    BackgroundDownload(const BackgroundDownload&) = delete;
    BackgroundDownload& operator=(const BackgroundDownload&) = delete;

    // Ends the download at its next wait; it then finishes as stopped.
    void stop();
    bool finished() const;
    std::uint64_t received() const;
    std::optional<std::uint64_t> total() const;
    // How a download of toTemporaryFile ended; meaningful once finished().
    DownloadResult result() const;
    // How a saveSong ended; meaningful once finished().
    SongSaveResult saved() const;
    // The growing file of toTemporaryFile; empty for a saveSong.
    const std::string& temporaryPath() const { return temporaryPath_; }

    // Waits until more than `offset` bytes arrived, the download finished or
    // `limit` passed; answers whether bytes beyond `offset` are there.
    bool waitForBytesBeyond(std::uint64_t offset, std::chrono::milliseconds limit) const;

private:
    BackgroundDownload() = default;
    void runDownload(const Text& address);
    void runSave(const SongToSave& song, const ServiceHosts& hosts, bool replace);
    void progress(std::uint64_t received, std::optional<std::uint64_t> total);
    // Records how it ended under the lock, then wakes whoever waits.
    void finish(const std::function<void()>& record);

    std::unique_ptr<PartialFile> file_;  // toTemporaryFile only
    std::function<void()> onFinished_;
    std::string temporaryPath_;
    std::atomic<bool> stopRequested_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t received_ = 0;
    std::optional<std::uint64_t> total_;
    bool finished_ = false;
    DownloadResult result_;
    SongSaveResult saved_;

    std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace vokari
