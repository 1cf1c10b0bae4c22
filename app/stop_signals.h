// SIGINT, SIGTERM and SIGHUP end the window program the way the user's close
// does: the main window closes, so a running save stops and leaves nothing
// under the chosen name or beside it, the player lets go of its sound, and
// the program returns from its event loop with status 0. A session that ends
// asks its programs to quit this way; a quit it asked for is no failure, and
// a service manager would log 128 + the signal as one.
//
// A signal handler may do next to nothing: it writes the signal's number into
// a socket, and the window thread reads it from whichever event loop runs
// (the program's, a save's, a dialog's) and closes the windows there.
#pragma once

#include <csignal>

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace vokari {

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Catches the three signals from now on. Needs the application object;
    // one at a time. Made before the main window, it outlives it, so a
    // signal during the window's teardown does not cut that short.
    StopSignals();
    // Puts back the handlers it replaced.
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Once a signal came: closes `window` as the user's close does, then any
    // window still open (a message box) that would keep the program running.
    void closeOnSignal(QWidget& window);
    // The first signal that came; 0 while none did.
    int received() const { return received_; }

signals:
    // The first signal only: the program is already on its way out after it.
    void stopRequested(int signal);

private:
    void readSignals();

    int sockets_[2] = {-1, -1};  // [0] the handler writes, [1] the window thread reads
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previous_[3] {};
    int received_ = 0;
};

}  // namespace vokari
