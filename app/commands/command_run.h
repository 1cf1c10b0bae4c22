// A command's claim on its window for as long as it runs (see
// MainWindow::claimCommand): a command that is refused does nothing.
#pragma once

#include "app/main_window.h"

namespace vokari {

class CommandRun {
public:
    // `self` is the command, to be started again when a newer one of its
    // kind stopped the running one.
    CommandRun(MainWindow& window, MainWindow::CommandKind kind, void (*self)(MainWindow&))
        : window_(window), claimed_(window.claimCommand(kind, self)) {}
    ~CommandRun() {
        if (claimed_) window_.releaseCommand();
    }
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;

    bool claimed() const { return claimed_; }

private:
    MainWindow& window_;
    bool claimed_;
};

}  // namespace vokari
