#include "cli/song_archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vokari::cli {

namespace {

constexpr std::string_view kLinePrefix = "vokari ";
// Read this much of the file at a time.
constexpr std::size_t kReadChunk = 64 * 1024;

bool isLineByte(char c) { return static_cast<unsigned char>(c) > ' ' && c != '\x7f'; }

std::string systemError() { return std::strerror(errno); }

// The page code a line names, or nothing for a line that is not an archive
// line. Trailing blanks (a CR from another system's editor) are forgiven.
std::string codeInLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.starts_with(kLinePrefix)) return {};
    const std::string_view code = line.substr(kLinePrefix.size());
    for (const char c : code)
        if (!isLineByte(c)) return {};
    return std::string(code);
}

// Holds an flock for as long as it lives.
class FileLock {
public:
    FileLock(int fd, int operation) : fd_(fd) { locked_ = ::flock(fd_, operation) == 0; }
    ~FileLock() {
        if (locked_) ::flock(fd_, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
    bool locked_ = false;
};

bool writeAll(int fd, const std::string& bytes) {
    // One write: the lock keeps other writers out, and one write keeps a
    // reader that takes no lock from seeing half a line.
    ssize_t written = 0;
    do {
        written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written >= 0 && static_cast<std::size_t>(written) != bytes.size()) errno = ENOSPC;
    return written >= 0 && static_cast<std::size_t>(written) == bytes.size();
}

}  // namespace

std::string pageCodeOf(std::string_view songPage) {
    songPage = songPage.substr(0, songPage.find_first_of("?#"));
    const std::size_t slash = songPage.rfind('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view code = songPage.substr(slash + 1);
    for (const char c : code)
        if (!isLineByte(c)) return {};
    return std::string(code);
}

std::unique_ptr<SongArchive> SongArchive::openForAppending(const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = systemError();
        return nullptr;
    }
    std::unique_ptr<SongArchive> archive(new SongArchive(fd));
    const std::lock_guard lock(archive->mutex_);
    archive->readNewLines();
    return archive;
}

std::unique_ptr<SongArchive> SongArchive::openForReading(const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        why = systemError();
        return nullptr;
    }
    // Opening a folder to read succeeds; appending to it would not.
    struct stat status {};
    if (fd >= 0 && (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))) {
        why = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : systemError();
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<SongArchive> archive(new SongArchive(fd));
    const std::lock_guard lock(archive->mutex_);
    archive->readNewLines();
    return archive;
}

SongArchive::~SongArchive() {
    if (fd_ >= 0) ::close(fd_);
}

void SongArchive::readNewLines() {
    if (fd_ < 0) return;
    std::string carried;  // the start of a line the last chunk cut
    std::vector<char> chunk(kReadChunk);
    for (off_t at = readUpTo_;;) {
        const ssize_t got = ::pread(fd_, chunk.data(), chunk.size(), at);
        if (got <= 0) {
            // A last line without its line break (an archive written by
            // hand) counts, but is read again next time, in case it was
            // still being written.
            if (std::string code = codeInLine(carried); !code.empty()) codes_.insert(std::move(code));
            return;
        }
        at += got;
        std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
        for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(end + 1)) {
            carried.append(bytes.substr(0, end));
            if (std::string code = codeInLine(carried); !code.empty()) codes_.insert(std::move(code));
            carried.clear();
            readUpTo_ = at - static_cast<off_t>(bytes.size() - end - 1);
        }
        // A line longer than any archive line is garbage: only its length
        // matters, so what is carried stays small.
        carried.append(bytes.substr(0, std::min(bytes.size(), kReadChunk)));
        if (carried.size() > kReadChunk) carried.resize(kReadChunk);
    }
}

bool SongArchive::holds(const std::string& pageCode) {
    const std::lock_guard lock(mutex_);
    {
        const FileLock shared(fd_, LOCK_SH);
        readNewLines();
    }
    return codes_.count(pageCode) > 0;
}

bool SongArchive::record(const std::string& pageCode, std::string& why) {
    const std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        why = "the archive was opened only to be read";
        return false;
    }
    const FileLock exclusive(fd_, LOCK_EX);
    readNewLines();
    if (codes_.count(pageCode) > 0) return true;
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        why = systemError();
        return false;
    }
    // A line cut short (by a full disk, say) must not swallow this one.
    const bool afterCutLine = status.st_size > readUpTo_;
    const std::string line = std::string(afterCutLine ? "\n" : "") + std::string(kLinePrefix) + pageCode + "\n";
    if (!writeAll(fd_, line) || ::fsync(fd_) != 0) {
        why = systemError();
        return false;
    }
    codes_.insert(pageCode);
    return true;
}

}  // namespace vokari::cli
