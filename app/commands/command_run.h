// A command's claim on its window for as long as it runs (see
// MainWindow::claimCommand): a command that is refused does nothing.
#pragma once

#include "app/main_window.h"

namespace vokari {

class CommandRun {
public:
    explicit CommandRun(MainWindow& window) : window_(window), claim_(window.claimCommand()) {}
    ~CommandRun() { window_.releaseCommand(claim_); }
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;

    bool claimed() const { return claim_ != MainWindow::Claim::refused; }

private:
    MainWindow& window_;
    MainWindow::Claim claim_;
};

}  // namespace vokari
