#include "app/stop_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

namespace vokari {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> handlerSocket{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

extern "C" void onStopSignal(int signal) {
    const int savedErrno = errno;
    const int socket = handlerSocket.load();
    if (socket >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // Never waits: a full socket already holds more signals than matter.
        [[maybe_unused]] const ssize_t written = ::send(socket, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sockets_) != 0) {
        // Without the socket the signals keep their usual effect: the program
        // ends at once, as it did before it caught them.
        sockets_[0] = sockets_[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(sockets_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::readSignals);
    handlerSocket.store(sockets_[0]);

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The window thread and the download threads go on where the signal
    // found them; none of them is to see an interrupted call.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
}

StopSignals::~StopSignals() {
    if (sockets_[0] < 0) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    handlerSocket.store(-1);
    delete notifier_;
    ::close(sockets_[0]);
    ::close(sockets_[1]);
}

void StopSignals::readSignals() {
    unsigned char bytes[16];
    ssize_t n = 0;
    while ((n = ::read(sockets_[1], bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR)) {
        if (n <= 0 || received_ != 0) continue;
        received_ = bytes[0];
        emit stopRequested(received_);
    }
}

void StopSignals::closeOnSignal(QWidget& window) {
    connect(this, &StopSignals::stopRequested, &window, [&window] {
        // The main window first: its close is what stops the commands and
        // the player. Then a message box of no owner, which would otherwise
        // wait for a click nobody gives with the main window gone.
        window.close();
        QApplication::closeAllWindows();
    });
}

}  // namespace vokari
