// The file a download grows into: a temporary file of its own in the folder
// the user chose, put in place under the chosen name only once it is whole,
// and gone without a trace otherwise. Nothing appears under the chosen name
// before that, and a file already there stays as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vokari {

class PartialFile {
public:
    // A new, empty temporary file in `folder`; nothing when the folder cannot
    // take one (`error` then says why).
    static std::unique_ptr<PartialFile> createIn(const std::string& folder, std::string* error = nullptr);
    // Removes the temporary file unless it was committed.
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Sets aside room for `bytes` on the disk, so a disk that cannot hold the
    // file says so before the first byte; a file system that cannot reserve
    // lets the writes find out instead.
    bool reserve(std::uint64_t bytes);
    bool append(std::string_view bytes);
    // Empties the file, to start it again from its first byte.
    bool restart();
    std::uint64_t size() const { return size_; }

    // Syncs the data, then renames the file onto `finalPath` and syncs the
    // folder. A file already there is replaced (and lends its permissions)
    // unless `replace` is false: then it stays and the commit fails with
    // alreadyThere(). False when any step fails; the temporary file is then
    // removed.
    bool commit(const std::string& finalPath, bool replace = true);
    bool alreadyThere() const { return alreadyThere_; }
    // Removes the temporary file now.
    void discard();

    // Where the bytes are while the file grows, for a reader of its own.
    const std::string& path() const { return path_; }
    const std::string& lastError() const { return error_; }

private:
    PartialFile(int fd, std::string path);
    bool fail(const char* what);

    int fd_;
    std::string path_;
    std::uint64_t size_ = 0;
    std::uint64_t writtenBack_ = 0;  // bytes whose write-back has been started
    bool finished_ = false;
    bool alreadyThere_ = false;
    std::string error_;
};

}  // namespace vokari
