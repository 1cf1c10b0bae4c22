// The downloads window "下载中": every save of the main window, one row per
// song with its name, the bytes against the whole length, a bar, the rate and
// how it stands. It shows once saves have run for half a second and never
// holds the main window. "取消" (or Escape) stops the selected song;
// "打开文件夹" (or Enter on the row) opens the folder of a finished one.
// Closing the main window stops every save.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/commands/save_queue.h"

class QPushButton;
class QTreeView;
class QUrl;

namespace vokari {

class MainWindow;

class DownloadsWindow : public QWidget {
    Q_OBJECT
public:
    // The columns of the list.
    enum Column { nameColumn, bytesColumn, progressColumn, rateColumn, stateColumn, columnCount };
    // The progress column's bar in thousandths under this role; -1 while
    // the whole length is not known.
    static constexpr int kPermilleRole = Qt::UserRole;

    // The downloads window of `owner`, made with its first save.
    static DownloadsWindow& of(MainWindow& owner);
    // The one `owner` has, or nothing before its first save.
    static DownloadsWindow* find(const MainWindow& owner);

    // Adds songs to the saves as one group (see SaveQueue::add).
    void add(std::vector<SaveQueue::Song> songs, bool replace, SaveQueue::GroupEnded ended);

    SaveQueue& queue() { return queue_; }
    QTreeView* list() const { return list_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* openFolderButton() const { return openFolder_; }

    // What opens a folder for the user; tests look at the address instead.
    using FolderOpener = std::function<void(const QUrl&)>;
    void setFolderOpener(FolderOpener opener) { openFolderWith_ = std::move(opener); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DownloadsWindow(MainWindow& owner);
    void createControls();
    int selectedSong() const;
    void stopSelected();
    void openSelectedFolder();
    void enableButtons();
    void showBesideOwner();
    void onOwnerClosing();

    MainWindow& owner_;
    SaveQueue queue_;
    QTreeView* list_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    FolderOpener openFolderWith_;
};

// "12.5 MB" in binary megabytes with one decimal, or below one of them
// "37 KB", in whole binary kilobytes rounded up.
QString byteSize(std::uint64_t bytes);

// How a song stands, in the list's words: "等待", "下载中", "已保存",
// "失败：REASON", "已跳过", "已取消".
QString stateText(const QueuedSong& song);

}  // namespace vokari
