#include "service/partial_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>

namespace vokari {

namespace {

// Write-back of the data starts in steps of this size as it arrives, so the
// sync before the rename finds little left to do.
constexpr std::uint64_t kWriteBackStep = 8u << 20;
// Every partial file's name starts and ends so; the sweep takes nothing else.
constexpr std::string_view kPrefix = ".vokari-";
constexpr std::string_view kSuffix = ".part";
constexpr std::string_view kKeptSuffix = ".kept";
// The first line of a kept answer; another version is not read.
constexpr std::string_view kKeptHeading = "vokari partial 1";
// A kept answer is a few lines; anything longer is not ours.
constexpr std::size_t kMaxKeptBytes = 16 * 1024;

std::string errorText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& folder, std::string_view name) {
    const std::string base = folder.empty() ? "." : folder;
    return base + (base.ends_with('/') ? "" : "/") + std::string(name);
}

// A short name of its own: the chosen name may already be as long as a name
// can be, and a hidden one keeps the folder's listing as it was. FNV-1a is
// enough: the name only has to be the same for the same target in every
// process, and a clash merely costs the resume (the kept address differs).
std::string partialNameFor(const std::string& finalName) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : finalName) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(kPrefix) + hex + std::string(kSuffix);
}

std::string randomPartialName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name(kPrefix);
    for (int i = 0; i < 12; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name + std::string(kSuffix);
}

std::string keptPathOf(const std::string& partialPath) {
    return partialPath.substr(0, partialPath.size() - kSuffix.size()) + std::string(kKeptSuffix);
}

// Fails with EEXIST when `to` exists, atomically where the file system
// allows. Network and FUSE file systems that know no such rename take a hard
// link, which fails the same way; one that has no links either (exFAT
// through FUSE) gets a look at the name just before a plain rename, the
// best it offers.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

bool syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

// The lock is taken on the open file, and the name may have been swept (or
// replaced) between the open and the lock: only a lock on the file that
// still stands under the name counts.
bool holdsNameLocked(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    errno = 0;
    // A second link to the file (a placing by link() that died before its
    // unlink) would make a restart empty a saved song: such a name is no
    // partial file of ours.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && S_ISREG(opened.st_mode) &&
           opened.st_nlink == 1;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kMaxKeptBytes) text.append(buffer, n);
    ::close(fd);
    if (n < 0 || text.size() > kMaxKeptBytes) return std::nullopt;
    return text;
}

std::optional<std::uint64_t> numberOf(const std::string& s) {
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoull(s);
}

// "key value" lines under the heading. Anything unexpected, and the whole
// is not used: the file then starts again, which is always safe.
std::optional<KeptAnswer> parseKept(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kKeptHeading) return std::nullopt;
    KeptAnswer kept;
    bool ended = false;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "address") kept.address = value;
        else if (key == "etag") kept.etag = value;
        else if (key == "last-modified") kept.lastModified = value;
        else if (key == "if-range") kept.ifRange = value;
        else if (key == "total" && !value.empty()) {
            kept.total = numberOf(value);
            if (!kept.total) return std::nullopt;
        } else if (key == "end") ended = true;
        else if (!key.empty() || !value.empty()) return std::nullopt;
    }
    // Without the last line, the process died while writing it.
    if (!ended) return std::nullopt;
    return kept;
}

bool holdsLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

bool nameTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::unique_ptr<PartialFile> PartialFile::openFor(const std::string& finalPath, std::string* error) {
    const std::string folder = folderOf(finalPath);
    const std::string path = joined(folder, partialNameFor(nameOf(finalPath)));
    for (int attempt = 0; attempt < 4; ++attempt) {
        // O_NOFOLLOW: a link under the partial file's name is never written through.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == ELOOP || errno == EISDIR || errno == EACCES) break;
            if (error) *error = errorText("cannot create a file in the folder");
            return nullptr;
        }
        if (!holdsNameLocked(fd, path)) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            if (busy) break;  // a live save of the same target: this one goes its own way
            continue;         // swept meanwhile: open the name again
        }
        std::unique_ptr<PartialFile> file(new PartialFile(fd, path, keptPathOf(path)));
        struct stat st {};
        ::fstat(fd, &st);
        file->size_ = static_cast<std::uint64_t>(st.st_size);
        if (file->size_ > 0) {
            if (const auto text = readSmallFile(file->keptPath_)) file->kept_ = parseKept(*text);
        }
        if (::lseek(fd, 0, SEEK_END) < 0 || (!file->kept_ && !file->restart())) {
            if (error) *error = file->error_;
            return nullptr;
        }
        return file;
    }
    return createIn(folder, error);
}

std::unique_ptr<PartialFile> PartialFile::createIn(const std::string& folder, std::string* error, unsigned mode) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string path = joined(folder, randomPartialName());
        // O_EXCL: never an existing file, never through a link.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) {
            // Locked too, so that a sweep by another process leaves it alone.
            ::flock(fd, LOCK_EX | LOCK_NB);
            return std::unique_ptr<PartialFile>(new PartialFile(fd, path, {}));
        }
        if (errno != EEXIST) {
            if (error) *error = errorText("cannot create a file in the folder");
            return nullptr;
        }
    }
    if (error) *error = "cannot create a file in the folder";
    return nullptr;
}

PartialFile::PartialFile(int fd, std::string path, std::string keptPath)
    : fd_(fd), path_(std::move(path)), keptPath_(std::move(keptPath)) {}

PartialFile::~PartialFile() { discard(); }

bool PartialFile::fail(const char* what) {
    error_ = errorText(what);
    return false;
}

void PartialFile::keep(const KeptAnswer& answer) {
    kept_ = answer;
    if (keptPath_.empty()) return;
    // A value that would break the lines is not kept: such a file is
    // simply not continued.
    for (const std::string* value : {&answer.address, &answer.etag, &answer.lastModified, &answer.ifRange}) {
        if (holdsLineBreak(*value)) {
            ::unlink(keptPath_.c_str());
            return;
        }
    }
    std::string text = std::string(kKeptHeading) + "\naddress " + answer.address + "\netag " + answer.etag +
                       "\nlast-modified " + answer.lastModified + "\nif-range " + answer.ifRange + "\ntotal " +
                       (answer.total ? std::to_string(*answer.total) : std::string()) + "\nend\n";
    // Written beside the partial file, which this save holds locked, so no
    // other save writes it meanwhile.
    // Made anew: whatever stood under the name (a pipe would hold the open
    // for ever) is not written through.
    ::unlink(keptPath_.c_str());
    const int fd = ::open(keptPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return;
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

bool PartialFile::reserve(std::uint64_t bytes) {
    if (bytes == 0) return true;
    // KEEP_SIZE: the room is set aside while the file's length stays what
    // was written, so a download cut short never looks longer than it is.
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size_), static_cast<off_t>(bytes)) == 0) return true;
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
    kept_.reset();
    if (!keptPath_.empty()) ::unlink(keptPath_.c_str());
    // Truncating also gives back room an earlier reservation set aside.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return fail("cannot empty the file");
    size_ = writtenBack_ = 0;
    return true;
}

bool PartialFile::commit(const std::string& finalPath, bool replace, const std::function<bool()>& stopped) {
    if (finished_) return false;
    // A regular file that is replaced lends its permissions to the new one;
    // a link is replaced itself, never followed, so its target lends nothing.
    struct stat existing {};
    if (::lstat(finalPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(fd_, existing.st_mode & 0777);
    }
    // Room reserved past the end is given back before the file is placed.
    const bool synced = (::ftruncate(fd_, static_cast<off_t>(size_)) == 0 && ::fdatasync(fd_) == 0) ||
                        fail("cannot write the file to the disk");
    if (!synced) {
        discard();
        return false;
    }
    // A stop that came during the sync wins: nothing is placed.
    if (stopped && stopped()) {
        stoppedBeforePlacing_ = true;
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
    if (!keptPath_.empty()) ::unlink(keptPath_.c_str());
    ::close(fd_);
    fd_ = -1;
    // The rename itself reaches the disk with the folder.
    syncFolder(folderOf(finalPath));
    return true;
}

void PartialFile::discard() {
    if (!finished_) {
        // Unlinked while the lock is still held, so no other save can take
        // the name's file over in between.
        ::unlink(path_.c_str());
        if (!keptPath_.empty()) ::unlink(keptPath_.c_str());
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    finished_ = true;
}

void sweepStalePartialFiles(const std::string& folder, std::chrono::seconds olderThan) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        const bool partial = name.starts_with(kPrefix) && name.ends_with(kSuffix);
        const bool kept = name.starts_with(kPrefix) && name.ends_with(kKeptSuffix);
        if (!partial && !kept) continue;
        const std::string path = joined(folder, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < olderThan.count()) continue;
        if (kept) {
            // Kept beside a partial file that is gone (or left for the
            // partial file's own turn, which removes both).
            const std::string partialPath = path.substr(0, path.size() - kKeptSuffix.size()) + std::string(kSuffix);
            if (!nameTaken(partialPath)) ::unlink(path.c_str());
            continue;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        if (holdsNameLocked(fd, path)) {
            // What was kept goes first, while the lock still keeps a new save
            // of the same target from writing its own.
            ::unlink(keptPathOf(path).c_str());
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace vokari
