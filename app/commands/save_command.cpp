#include <QFile>
#include <QFileInfo>

#include "app/commands/command_run.h"
#include "app/commands/commands.h"
#include "app/commands/downloads_window.h"
#include "app/commands/message_box.h"
#include "app/commands/save_dialog.h"
#include "app/commands/work_resolution.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/song_grid.h"
#include "app/window_settings.h"
#include "service/batch_names.h"
#include "service/safe_file_name.h"
#include "service/song_save.h"

namespace vokari {

namespace {

const Text kSaved("\xB1\xA3\xB4\xE6\xB3\xC9\xB9\xA6");     // 保存成功
const Text kNotSaved("\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC");  // 保存失败

// The names of failed songs a batch's summary lists at most.
constexpr int kFailedNamesShown = 10;

// A chosen name in the bytes the file system takes.
std::string fileSystemName(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString songNameAt(const SongGrid& grid, int row) { return toQString(grid.cellText(row, columnIndex(SongColumn::Name))); }

// The selected rows that are songs with a page, top to bottom.
QList<int> selectedSongRows(const SongGrid& grid) {
    QList<int> rows;
    for (const int row : grid.selectedGridRows()) {
        if (!grid.cellText(row, columnIndex(SongColumn::Address)).empty()) rows << row;
    }
    return rows;
}

// The four settings of the dialog. The song name comes from the
// service, so it is made safe before it is proposed.
SaveDialog saveDialogFor(const QString& songName) {
    SaveDialog dialog;
    dialog.type = SaveDialog::Type::save;
    dialog.fileName = QString::fromStdString(safeSongFileName(songName.toStdString()));
    dialog.filter = QStringLiteral("*.mp3");
    dialog.initialFolder = proposedFolder();
    return dialog;
}

void saveOneSong(MainWindow& window) {
    // The name goes with the page that is resolved: the user may select
    // another row, or a query may fill the grid anew, while the page arrives.
    const int resolvedRow = selectedSongRow(window);
    const QString songName = resolvedRow > 0 ? songNameAt(*window.grid(), resolvedRow) : QString();
    resolveWork(window);
    const int row = selectedSongRow(window);
    if (window.commandStopped() || row <= 0) return;

    SaveDialog dialog = saveDialogFor(songName);
    if (!dialog.open(&window) || window.commandStopped()) return;
    WindowSettings::setLastSaveFolder(QFileInfo(dialog.fileName).absolutePath());

    // Straight to a file of its own in the chosen folder, beside the window
    // thread; it takes the chosen name only once it arrived whole. The box
    // tells how it ended once it has; nothing is said of a save the user
    // stopped, as of a cancelled dialog. A play meanwhile may write the
    // shared field; the save keeps the address it resolved.
    SaveQueue::Song song{.name = songName,
                         .save = {.mp3Address = window.state().mp3Address, .path = fileSystemName(dialog.fileName)}};
    DownloadsWindow::of(window).add({std::move(song)}, true, [](const std::vector<SongSaveResult>& results) {
        const SongSaveOutcome outcome = results.front().outcome;
        if (outcome == SongSaveOutcome::Stopped) return;
        MessageBox::showWithoutWaiting(outcome == SongSaveOutcome::Saved ? kSaved : kNotSaved);
    });
}

// "保存成功 N 首，跳过 K 首（已存在），失败 M 首：名、名…"
QString batchSummary(int saved, int skipped, const QStringList& failed) {
    QString text = QStringLiteral("保存成功 %1 首").arg(saved);
    if (skipped > 0) text += QStringLiteral("，跳过 %1 首（已存在）").arg(skipped);
    if (!failed.isEmpty()) {
        text += QStringLiteral("，失败 %1 首：").arg(failed.size()) + failed.mid(0, kFailedNamesShown).join(u'、');
        if (failed.size() > kFailedNamesShown) text += QStringLiteral("…");
    }
    return text;
}

// One summary of a batch once its last song ended; none when the user
// stopped every song of it.
void tellHowTheBatchEnded(const std::vector<SongSaveResult>& results, const QStringList& songNames) {
    int saved = 0;
    int skipped = 0;
    int stopped = 0;
    QStringList failed;
    for (std::size_t i = 0; i < results.size(); ++i) {
        switch (results[i].outcome) {
        case SongSaveOutcome::Saved: ++saved; break;
        case SongSaveOutcome::Skipped: ++skipped; break;
        case SongSaveOutcome::Stopped: ++stopped; break;
        case SongSaveOutcome::Failed: failed << songNames[static_cast<qsizetype>(i)]; break;
        }
    }
    if (stopped == static_cast<int>(results.size())) return;
    MessageBox::showWithoutWaiting(toText(batchSummary(saved, skipped, failed)));
}

// Every selected song into one folder, in grid order, each saved as
// vokari-cli saves it: its page resolved as the play command resolves it, a
// name taken twice in the batch numbered, a file already there (a dangling
// link included) skipped and never replaced.
void saveSongs(MainWindow& window, const QList<int>& rows) {
    SaveDialog dialog;
    dialog.type = SaveDialog::Type::folder;
    dialog.initialFolder = proposedFolder();
    if (!dialog.open(&window) || window.commandStopped()) return;
    const QString folder = dialog.fileName.endsWith(u'/') ? dialog.fileName : dialog.fileName + u'/';
    WindowSettings::setLastSaveFolder(folder);

    // The songs as they were chosen, each under its name in the folder: a
    // query meanwhile may fill the grid anew.
    BatchFileNames fileNames;
    std::vector<SaveQueue::Song> songs;
    QStringList songNames;
    for (const int row : rows) {
        const QString songName = songNameAt(*window.grid(), row);
        songNames << songName;
        const QString path = folder + QString::fromStdString(fileNames.next(songName.toStdString()));
        songs.push_back({.name = songName,
                         .save = {.songPage = window.grid()->cellText(row, columnIndex(SongColumn::Address)),
                                  .path = fileSystemName(path)}});
    }
    DownloadsWindow::of(window).add(std::move(songs), false, [songNames](const std::vector<SongSaveResult>& results) {
        tellHowTheBatchEnded(results, songNames);
    });
}

}  // namespace

void onSaveRequested(MainWindow& window) {
    CommandRun run(window, MainWindow::CommandKind::save, onSaveRequested);
    if (!run.claimed()) return;
    const QList<int> rows = selectedSongRows(*window.grid());
    if (rows.size() >= 2) {
        saveSongs(window, rows);
    } else {
        saveOneSong(window);
    }
}

}  // namespace vokari
