/*
 * Finds the grid row of the chosen song and resolves its work from the fetched song page into the
 * window's ProgramState. resolveWork fetches the page and then stores the resolved fields;
 * resolveSelectedWork does the same under a play-kind CommandRun claim.
 */
#include "app/commands/work_resolution.h"

#include "app/commands/command_run.h"
#include "app/commands/commands.h"
#include "app/main_window.h"
#include "app/song_grid.h"
#include "net/fetch.h"
#include "service/song_page.h"

namespace vokari {

int selectedSongRow(MainWindow& window) {
    const int row = window.grid()->currentGridRow();
    // Rows below 1, and rows whose address cell is empty, both give 0.
    if (row < 1 || window.grid()->cellText(row, columnIndex(SongColumn::Address)).empty()) return 0;
    return row;
}

void resolveWork(MainWindow& window) {
    const int row = selectedSongRow(window);
    if (row < 1) return;
    const Text songPageAddress = window.grid()->cellText(row, columnIndex(SongColumn::Address));
    Text workPage = fetchText(songPageAddress);
    // A stopped command leaves the earlier state untouched.
    if (window.commandStopped()) return;

    ProgramState& state = window.state();
    // Stored first because resolveWorkPage reads it from the state.
    state.workPage = std::move(workPage);
    WorkResolution work = resolveWorkPage(state.workPage, window.hosts());
    state.workId = std::move(work.workId);
    state.pageAudioAddress = std::move(work.pageAudioAddress);
    state.mp3Address = std::move(work.mp3Address);
}

void resolveSelectedWork(MainWindow& window) {
    CommandRun run(window, MainWindow::CommandKind::play, resolveSelectedWork);
    // Resolves only when the run has claimed its turn.
    if (run.claimed()) resolveWork(window);
}

}  // namespace vokari
