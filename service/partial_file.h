// The file a download grows into: a hidden file of its own in the folder the
// user chose, put in place under the chosen name only once it is whole.
// Nothing appears under the chosen name before that, and a file already
// there stays as it was.
//
// A save keeps one partial file per target, named after the target and
// locked (flock) for as long as the save runs, so no other save or sweep
// touches it. What the first answer said of the file (its address, its
// validators, its length) is kept beside it, so when the process dies in
// any way, the next save of the same song into the same folder can continue
// it once the server proves it is the same file. A save that ends without
// dying (done, failed or stopped) leaves nothing behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vokari {

// What the answer that began a file said of it.
struct KeptAnswer {
    std::string address;       // what was asked for
    std::string etag;          // as sent, empty when none
    std::string lastModified;  // as sent, empty when none
    std::string ifRange;       // the strong validator a request for the rest may carry; empty: none
    std::optional<std::uint64_t> total;
};

class PartialFile {
public:
    // The partial file for `finalPath`, in its folder: taken over with its
    // bytes and its kept answer when an earlier process left one, empty
    // otherwise. When a live save holds it, a private file of this save's
    // own is made instead, with nothing to continue. Nothing when the
    // folder cannot take a file (`error` then says why).
    static std::unique_ptr<PartialFile> openFor(const std::string& finalPath, std::string* error = nullptr);
    // A new, empty private file in `folder` with the given permissions
    // (under the umask), never continued by anyone.
    static std::unique_ptr<PartialFile> createIn(const std::string& folder, std::string* error = nullptr,
                                                 unsigned mode = 0666);
    // Removes the file (and what was kept beside it) unless it was committed.
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // What an earlier process kept of the answer that began these bytes.
    const std::optional<KeptAnswer>& kept() const { return kept_; }
    // Keeps `answer` beside the file, for a later process. A private file
    // keeps nothing.
    void keep(const KeptAnswer& answer);

    // Sets aside room for `bytes` more on the disk, so a disk that cannot hold
    // the file says so before the first byte; a file system that cannot
    // reserve lets the writes find out instead.
    bool reserve(std::uint64_t bytes);
    bool append(std::string_view bytes);
    // Empties the file (and forgets what was kept), to start it again from
    // its first byte.
    bool restart();
    std::uint64_t size() const { return size_; }

    // Syncs the data, then, unless `stopped` says so by then, renames the
    // file onto `finalPath` and syncs the folder. A regular file already
    // there is replaced (and lends its permissions); a link there is
    // replaced by an ordinary file. Unless `replace` is true, whatever is
    // there stays and the commit fails with alreadyThere(). False when any
    // step fails or the stop came first; the partial file is then removed.
    bool commit(const std::string& finalPath, bool replace = true, const std::function<bool()>& stopped = {});
    bool alreadyThere() const { return alreadyThere_; }
    bool stoppedBeforePlacing() const { return stoppedBeforePlacing_; }
    // Removes the file now.
    void discard();

    // Where the bytes are while the file grows, for a reader of its own.
    const std::string& path() const { return path_; }
    const std::string& lastError() const { return error_; }

private:
    PartialFile(int fd, std::string path, std::string keptPath);
    bool fail(const char* what);

    int fd_;
    std::string path_;
    std::string keptPath_;  // empty for a private file
    std::optional<KeptAnswer> kept_;
    std::uint64_t size_ = 0;
    std::uint64_t writtenBack_ = 0;  // bytes whose write-back has been started
    bool finished_ = false;
    bool alreadyThere_ = false;
    bool stoppedBeforePlacing_ = false;
    std::string error_;
};

// Removes this program's partial files in `folder` that no live process
// holds and that were last written more than `olderThan` ago, with what was
// kept beside them.
void sweepStalePartialFiles(const std::string& folder,
                            std::chrono::seconds olderThan = std::chrono::hours(24));

// True when something is under `path` itself, a dangling link included.
bool nameTaken(const std::string& path);

}  // namespace vokari
