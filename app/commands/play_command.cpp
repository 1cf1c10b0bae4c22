#include <QComboBox>

#include "app/commands/command_run.h"
#include "app/commands/commands.h"
#include "app/commands/work_resolution.h"
#include "app/main_window.h"
#include "app/player_box.h"
#include "app/qt_text.h"
#include "app/song_grid.h"
#include "service/addresses.h"
#include "service/song_page.h"

namespace vokari {

namespace {

constexpr int kPlayOnce = 0;
constexpr int kPlayInLoop = 1;

}  // namespace

void playSelectedWork(MainWindow& window) {
    CommandRun run(window, MainWindow::CommandKind::play, playSelectedWork);
    if (!run.claimed()) return;
    if (selectedSongRow(window) <= 0) return;
    resolveWork(window);
    // A newer double-click or play-mode pick stopped this one: the player is
    // left to it.
    if (window.commandStopped()) return;

    const ProgramState& state = window.state();
    // Set even when empty: a page without the title shows an empty caption.
    window.setCaption(songTitleOf(state.workPage));
    // Any other index (no item selected) leaves the player as it is.
    if (window.playModeBox()->currentIndex() == kPlayOnce) {
        window.player()->setAddress(toQString(playerAddress(window.hosts(), state.mp3Address, false)));
    }
    if (window.playModeBox()->currentIndex() == kPlayInLoop) {
        window.player()->setAddress(toQString(playerAddress(window.hosts(), state.mp3Address, true)));
    }
}

}  // namespace vokari
