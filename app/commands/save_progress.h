// Waiting for a save while the window runs on: the download goes beside the
// window thread; once the save has run for half a second the progress window
// shows (the main window taking no input meanwhile), and its "取消", Escape
// or the main window closing stop the download at once. One SaveProgress
// serves a whole batch of songs.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>
#include <utility>

#include "service/song_save.h"

namespace vokari {

class BackgroundDownload;
class DownloadWindow;
class MainWindow;

class SaveProgress {
public:
    explicit SaveProgress(MainWindow& window);
    ~SaveProgress();
    SaveProgress(const SaveProgress&) = delete;
    SaveProgress& operator=(const SaveProgress&) = delete;

    // Saves `song` as every save of a song is saved, beside the window
    // thread, its page fetch included, and returns how it ended; `place` is
    // the song's place in a batch ("3/23"), empty for a single save. A file
    // already under the song's name is replaced unless `replace` is false.
    SongSaveResult save(const SongToSave& song, const QString& songName, const QString& place = {}, bool replace = true);
    // The user stopped the save (取消, Escape) or closed the main window.
    bool stopped() const { return stopped_; }
    // Takes the progress window away, before the outcome is told.
    void close();

private:
    void showWindowIfDue(const QString& songName, const QString& place);
    double rate(std::uint64_t received);

    MainWindow& window_;
    std::unique_ptr<QObject> inputHold_;  // the main window takes no input while progress_ shows
    QElapsedTimer clock_;
    QPointer<DownloadWindow> progress_;
    BackgroundDownload* current_ = nullptr;
    bool stopped_ = false;
    std::deque<std::pair<qint64, std::uint64_t>> samples_;  // (ms, bytes) of the last seconds
};

// Where the save dialog opens and batch saves go by default: the folder the
// last save went to, else the desktop folder when there is one, else the
// home folder; ends in '/'.
QString proposedFolder();

}  // namespace vokari
