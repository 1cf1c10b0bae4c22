#include "app/commands/command_run.h"
#include "app/commands/commands.h"
#include "app/commands/message_box.h"
#include "app/commands/save_dialog.h"
#include "app/commands/save_progress.h"
#include "app/commands/work_resolution.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/song_grid.h"
#include "service/safe_file_name.h"

namespace vokari {

namespace {

const Text kSaved("\xB1\xA3\xB4\xE6\xB3\xC9\xB9\xA6");     // 保存成功
const Text kNotSaved("\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC");  // 保存失败

QString songNameAt(const SongGrid& grid, int row) { return toQString(grid.cellText(row, 0)); }

// The four settings of the dialog. The song name comes from the
// service, so it is made safe before it is proposed.
SaveDialog saveDialogFor(MainWindow& window) {
    SaveDialog dialog;
    dialog.type = SaveDialog::Type::save;
    const SongGrid& grid = *window.grid();
    dialog.fileName = QString::fromStdString(safeSongFileName(songNameAt(grid, grid.currentGridRow()).toStdString()));
    dialog.filter = QStringLiteral("*.mp3");
    dialog.initialFolder = proposedFolder();
    return dialog;
}

}  // namespace

void onSaveRequested(MainWindow& window) {
    CommandRun run(window, MainWindow::CommandKind::save, onSaveRequested);
    if (!run.claimed()) return;
    resolveWork(window);
    const int row = selectedSongRow(window);
    if (window.commandStopped() || row <= 0) return;

    SaveDialog dialog = saveDialogFor(window);
    if (!dialog.open(&window) || window.commandStopped()) return;

    // Straight to a file of its own in the chosen folder, beside the window
    // thread; it takes the chosen name only once it arrived whole. Nothing
    // is said of a save the user stopped, as of a cancelled dialog.
    // A play during the download may write the shared field; the save keeps
    // the address it resolved.
    const Text mp3Address = window.state().mp3Address;
    SaveProgress progress(window);
    const DownloadResult saved = progress.save(mp3Address, dialog.fileName, songNameAt(*window.grid(), row));
    if (saved.failure == DownloadFailure::Stopped) return;
    MessageBox::show(saved.ok() ? kSaved : kNotSaved);
}

}  // namespace vokari
