#include "app/growing_sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <chrono>

#include "service/background_download.h"

namespace vokari {

namespace {
// A reader off the window thread checks this often whether it was aborted.
constexpr std::chrono::milliseconds kWaitSlice{50};

bool onWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}
}  // namespace

std::uint64_t id3TagEnd(const char* head, std::size_t size) {
    if (size < 10 || head[0] != 'I' || head[1] != 'D' || head[2] != '3') return 0;
    std::uint64_t length = 0;
    for (int i = 6; i < 10; ++i) length = (length << 7) | (static_cast<unsigned char>(head[i]) & 0x7F);  // syncsafe
    return 10 + length;
}

GrowingSound::GrowingSound(const BackgroundDownload& download, QObject* parent) : QIODevice(parent), download_(download) {}

GrowingSound::~GrowingSound() {
    if (fd_ >= 0) ::close(fd_);
}

bool GrowingSound::openForPlayer() {
    fd_ = ::open(QFile::encodeName(QString::fromStdString(download_.temporaryPath())).constData(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0 && open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void GrowingSound::abort() { aborted_ = true; }

qint64 GrowingSound::size() const {
    if (download_.finished()) return static_cast<qint64>(download_.received());
    const auto total = download_.total();
    return static_cast<qint64>(total ? *total : download_.received());
}

bool GrowingSound::seek(qint64 position) {
    // Anywhere within the song, arrived or not: a read there waits (or, on
    // the window thread, finds nothing yet).
    return position >= 0 && position <= size() && QIODevice::seek(position);
}

qint64 GrowingSound::readData(char* data, qint64 maxSize) {
    const auto at = static_cast<std::uint64_t>(pos());
    const bool mayWait = !onWindowThread();
    for (;;) {
        if (mayWait) {
            while (!aborted_ && !download_.waitForBytesBeyond(at, kWaitSlice) && !download_.finished()) {
            }
        }
        if (aborted_) return -1;
        const bool finished = download_.finished();
        const std::uint64_t arrived = download_.received();
        if (arrived <= at) return finished ? -1 : 0;
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(maxSize), arrived - at));
        const ssize_t n = ::pread(fd_, data, wanted, static_cast<off_t>(at));
        if (n < 0) return -1;
        // Nothing where bytes were said to be: the download started the file
        // again. Wait for them once more rather than end the song.
        if (n > 0 || finished || !mayWait) return n;
    }
}

}  // namespace vokari
