#include "app/sound_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace vokari {

namespace {

const QString kFolderName = QStringLiteral("vokari-tool");

// Creates what is missing of `path`, every folder on the way with mode 0700
// as the XDG base directory rules ask of a cache folder that is not there
// yet; a folder already there keeps its mode here.
bool makeFoldersTo(const QByteArray& path) {
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return false;
        if (slash < 0) return true;
    }
}

// `folder`, made when missing, as a folder of this user's that only this
// user can enter; false when it cannot be that.
bool makePrivateFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (!path.startsWith('/') || !makeFoldersTo(path)) return false;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    const bool private_ = ours && ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return private_;
}

}  // namespace

QString privateSoundFolder() {
    for (const auto location : {QStandardPaths::GenericCacheLocation, QStandardPaths::RuntimeLocation}) {
        const QString base = QStandardPaths::writableLocation(location);
        if (base.isEmpty()) continue;
        const QString folder = QDir::cleanPath(base + u'/' + kFolderName);
        if (makePrivateFolder(folder)) return folder;
    }
    return {};
}

int sweepStaleSoundFiles(const QString& folder, std::chrono::seconds age) {
    if (folder.isEmpty()) return 0;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral(".vokari-*.part")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        // NONBLOCK: a pipe under that name must not hold up the start.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= age.count();
        // A download of another running player holds its file locked. One
        // that has arrived whole is no longer written to and may be old, yet
        // still plays: it is read through a descriptor of its own, which
        // outlives the name even where no lock is taken.
        if (stale && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

}  // namespace vokari
