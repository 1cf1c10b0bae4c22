#include "service/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace vokari {

namespace {

// Write-back of the data starts in steps of this size as it arrives, so the
// sync before the rename finds little left to do.
constexpr std::uint64_t kWriteBackStep = 8u << 20;

std::string errorText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A short name of its own: the chosen name may already be as long as a name
// can be, and a hidden one keeps the folder's listing as it was.
std::string temporaryName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = ".vokari-";
    for (int i = 0; i < 12; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name + ".part";
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Fails with EEXIST when `to` exists, atomically. Network and FUSE file
// systems that know no such rename take a hard link, which fails the same way.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

bool syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

}  // namespace

std::unique_ptr<PartialFile> PartialFile::createIn(const std::string& folder, std::string* error) {
    const std::string base = folder.empty() ? "." : folder;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string path = base + (base.ends_with('/') ? "" : "/") + temporaryName();
        // O_EXCL: never an existing file, never through a link; 0666 under
        // the user's umask, as any new file of theirs.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::unique_ptr<PartialFile>(new PartialFile(fd, path));
        if (errno != EEXIST) {
            if (error) *error = errorText("cannot create a file in the folder");
            return nullptr;
        }
    }
    if (error) *error = "cannot create a file in the folder";
    return nullptr;
}

PartialFile::PartialFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

PartialFile::~PartialFile() { discard(); }

bool PartialFile::fail(const char* what) {
    error_ = errorText(what);
    return false;
}

bool PartialFile::reserve(std::uint64_t bytes) {
    if (bytes == 0) return true;
    // KEEP_SIZE: the room is set aside while the file's length stays what
    // was written, so a download cut short never looks longer than it is.
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return true;
    if (errno == EOPNOTSUPP || errno == ENOSYS) return true;
    return fail("cannot reserve room for the file");
}

bool PartialFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write the file");
        bytes.remove_prefix(static_cast<std::size_t>(n));
        size_ += static_cast<std::uint64_t>(n);
    }
    if (size_ - writtenBack_ >= kWriteBackStep) {
        // Starts write-back and returns at once; nothing waits here.
        ::sync_file_range(fd_, static_cast<off_t>(writtenBack_), static_cast<off_t>(size_ - writtenBack_),
                          SYNC_FILE_RANGE_WRITE);
        writtenBack_ = size_;
    }
    return true;
}

bool PartialFile::restart() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return fail("cannot empty the file");
    size_ = writtenBack_ = 0;
    return true;
}

bool PartialFile::commit(const std::string& finalPath, bool replace) {
    if (finished_) return false;
    // A file that is replaced lends its permissions to the new one.
    struct stat existing {};
    if (::stat(finalPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(fd_, existing.st_mode & 0777);
    }
    const bool synced = ::fdatasync(fd_) == 0 || fail("cannot write the file to the disk");
    const bool closed = ::close(fd_) == 0 || (synced && fail("cannot close the file"));
    fd_ = -1;
    if (!synced || !closed) {
        discard();
        return false;
    }
    const int renamed = replace ? ::rename(path_.c_str(), finalPath.c_str()) : renameWithoutReplacing(path_, finalPath);
    if (renamed != 0) {
        alreadyThere_ = errno == EEXIST;
        fail("cannot put the file in place");
        discard();
        return false;
    }
    finished_ = true;
    // The rename itself reaches the disk with the folder.
    syncFolder(folderOf(finalPath));
    return true;
}

void PartialFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!finished_) ::unlink(path_.c_str());
    finished_ = true;
}

}  // namespace vokari
