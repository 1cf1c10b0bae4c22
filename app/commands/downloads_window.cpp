/*
 * Shows every save of a main window in one window of its own. A SaveQueue held by the window keeps
 * the songs, DownloadsModel turns them into rows as the queue's signals arrive, and BarDelegate
 * paints the progress column from the permille role. The window is made once per owner as its
 * direct child (of, find), stays hidden until saves have run for kShowAfterMs, and enables its two
 * buttons from the state of the current row, checked again whenever the current row or any song
 * changes. The owner's closing stops all saves and hides the window.
 */
#include "app/commands/downloads_window.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "app/main_window.h"

namespace vokari {

namespace {

// How long saves run before the window shows: a quick save passes unseen.
constexpr int kShowAfterMs = 500;
// The bar's scale: progress is kept in thousandths.
constexpr int kPermilleWhole = 1000;
// Room between the main window and this one beside it.
constexpr int kGapBesideOwner = 8;

// Must stay in the order of the Column enum, since headerData indexes this array by section.
const char16_t* const kColumnTitles[] = {u"歌名", u"大小", u"进度", u"速度", u"状态"};

// Only these two states can be stopped; the cancel button follows this.
bool isUnderWayOrWaiting(SaveState state) { return state == SaveState::waiting || state == SaveState::underWay; }
// Only these two states enable opening the song's folder.
bool isFinished(SaveState state) { return state == SaveState::saved || state == SaveState::skipped; }

// A saved song is whole even without a declared length. With no length, an underway song gives -1
// (a bar with no known end) and any other state 0. Otherwise the clamped fraction: 3 MB of 4 MB
// gives 750.
int permilleOf(const QueuedSong& song) {
    if (song.state == SaveState::saved) return kPermilleWhole;
    if (!song.total || *song.total == 0) return song.state == SaveState::underWay ? -1 : 0;
    return static_cast<int>(std::min(song.received, *song.total) * kPermilleWhole / *song.total);
}

// A waiting song shows no bytes at all.
QString bytesText(const QueuedSong& song) {
    if (song.state == SaveState::waiting) return {};
    if (song.total && *song.total > 0) return byteSize(song.received) + QStringLiteral(" / ") + byteSize(*song.total);
    return byteSize(song.received);
}

QString rateText(const QueuedSong& song) {
    if (song.state != SaveState::underWay) return {};
    return byteSize(static_cast<std::uint64_t>(song.bytesPerSecond)) + QStringLiteral("/s");
}

// Dividing by 10 truncates, so 999 reads "99%" and only 1000 reads "100%"; -1 gives empty text.
QString percentText(int permille) { return permille < 0 ? QString() : QStringLiteral("%1%").arg(permille / 10); }

// The queue's songs as rows. Its count follows the queue's signals, so the
// view hears of every row before it asks for one.
class DownloadsModel : public QAbstractTableModel {
public:
    // The model keeps its own count in rows_ instead of asking the queue, so the count it reports
    // changes only between the begin and end calls the view is told of. Added songs are inserted
    // as a range; forgotten songs reset the whole model.
    explicit DownloadsModel(SaveQueue& queue, QObject* parent) : QAbstractTableModel(parent), queue_(queue) {
        connect(&queue, &SaveQueue::songsAdded, this, [this](int first, int last) {
            beginInsertRows({}, first, last);
            rows_ = queue_.size();
            endInsertRows();
        });
        connect(&queue, &SaveQueue::songChanged, this, [this](int row) {
            // Any column of a song can change, so the whole row is refreshed.
            emit dataChanged(index(row, 0), index(row, DownloadsWindow::columnCount - 1));
        });
        connect(&queue, &SaveQueue::songsForgotten, this, [this] {
            beginResetModel();
            rows_ = queue_.size();
            endResetModel();
        });
    }

    // A flat table: a valid parent has no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : DownloadsWindow::columnCount; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= DownloadsWindow::columnCount) return {};
        return QString::fromUtf16(kColumnTitles[section]);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Guards against a row the queue no longer has.
        if (!index.isValid() || index.row() >= queue_.size()) return {};
        const QueuedSong& song = queue_.song(index.row());
        // The permille value is given only for the progress column; other columns return nothing
        // under that role.
        if (role == DownloadsWindow::kPermilleRole && index.column() == DownloadsWindow::progressColumn) return permilleOf(song);
        if (role == Qt::AccessibleTextRole) return accessibleText(index, song);
        if (role == Qt::ToolTipRole && index.column() == DownloadsWindow::nameColumn) return song.path;
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
        case DownloadsWindow::nameColumn: return song.name;
        case DownloadsWindow::bytesColumn: return bytesText(song);
        // Waiting songs show no percentage, and an unknown length (-1) gives empty text.
        case DownloadsWindow::progressColumn: return song.state == SaveState::waiting ? QString() : percentText(permilleOf(song));
        case DownloadsWindow::rateColumn: return rateText(song);
        case DownloadsWindow::stateColumn: return stateText(song);
        default: return {};
        }
    }

private:
    // A screen reader hears the song with how it stands, and the bar as words.
    QString accessibleText(const QModelIndex& index, const QueuedSong& song) const {
        const int column = index.column();
        if (column == DownloadsWindow::nameColumn) return song.name + QStringLiteral("，") + stateText(song);
        if (column == DownloadsWindow::progressColumn) {
            const int permille = permilleOf(song);
            return permille < 0 ? QStringLiteral("进度未知") : QStringLiteral("已下载 ") + percentText(permille);
        }
        // Every other column is read out as it is shown.
        return data(index, Qt::DisplayRole).toString();
    }

    SaveQueue& queue_;
    int rows_ = 0;
};

// The progress column as a bar, the percentage written on it; a bar without
// a known length moves to and fro.
class BarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cell's own background, selection and focus are drawn first with the text cleared, so
        // the percentage is not drawn twice.
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        cell.text.clear();
        QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);

        const int permille = index.data(DownloadsWindow::kPermilleRole).toInt();
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.state = option.state | QStyle::State_Horizontal;
        bar.minimum = 0;
        // A maximum of 0 makes the style draw a bar that moves to and fro; progress is clamped so
        // -1 never reaches it.
        bar.maximum = permille < 0 ? 0 : kPermilleWhole;
        bar.progress = std::max(permille, 0);
        // The display text, which is empty while the song waits or its length is unknown.
        bar.text = index.data().toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, cell.widget);
    }
};

}  // namespace

// Below 1 MiB it rounds up to whole kilobytes (1 byte gives "1 KB", 1536 gives "2 KB", 0 gives "0
// KB"); from 1 MiB on it gives one decimal (13107200 gives "12.5 MB").
QString byteSize(std::uint64_t bytes) {
    constexpr std::uint64_t kKibibyte = 1024;
    constexpr std::uint64_t kMebibyte = 1024 * kKibibyte;
    if (bytes < kMebibyte) return QStringLiteral("%1 KB").arg((bytes + kKibibyte - 1) / kKibibyte);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / static_cast<double>(kMebibyte), 0, 'f', 1);
}

QString stateText(const QueuedSong& song) {
    switch (song.state) {
    case SaveState::waiting: return QStringLiteral("等待");
    case SaveState::underWay: return QStringLiteral("下载中");
    case SaveState::saved: return QStringLiteral("已保存");
    case SaveState::skipped: return QStringLiteral("已跳过");
    case SaveState::stopped: return QStringLiteral("已取消");
    case SaveState::failed: return QStringLiteral("失败：") + song.reason;
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// Reuses the window the owner already has; a new one is the owner's child, so it goes with the
// owner.
DownloadsWindow& DownloadsWindow::of(MainWindow& owner) {
    if (DownloadsWindow* window = find(owner)) return *window;
    return *new DownloadsWindow(owner);
}

DownloadsWindow* DownloadsWindow::find(const MainWindow& owner) {
    // Direct children only, so a window of the same type deeper in the owner's tree is never
    // taken.
    return owner.findChild<DownloadsWindow*>(QString(), Qt::FindDirectChildrenOnly);
}

// Qt::Window makes it a separate top-level window while the main window stays its parent. The
// default opener hands the folder to the desktop; setFolderOpener replaces it.
DownloadsWindow::DownloadsWindow(MainWindow& owner)
    : QWidget(&owner, Qt::Window),
      owner_(owner),
      queue_(owner.hosts(), this),
      openFolderWith_([](const QUrl& folder) { QDesktopServices::openUrl(folder); }) {
    setObjectName(QStringLiteral("downloadsWindow"));
    setWindowTitle(QStringLiteral("下载中"));
    createControls();
    // Stopping every save when the owner begins closing keeps downloads from running behind a
    // closing window.
    connect(&owner, &MainWindow::closingStarted, this, &DownloadsWindow::onOwnerClosing);
    connect(&queue_, &SaveQueue::songChanged, this, &DownloadsWindow::enableButtons);
    connect(&queue_, &SaveQueue::songsAdded, this, [this](int first) {
        // Makes the first new row current when nothing is, so the buttons have a song to act on.
        if (!list_->currentIndex().isValid()) list_->setCurrentIndex(list_->model()->index(first, nameColumn));
        enableButtons();
    });
}

void DownloadsWindow::createControls() {
    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("downloads"));
    list_->setAccessibleName(QStringLiteral("下载列表"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The model and the delegate are children of the list and go with it.
    list_->setModel(new DownloadsModel(queue_, list_));
    list_->setItemDelegateForColumn(progressColumn, new BarDelegate(list_));
    list_->header()->setStretchLastSection(false);
    // Only the name column stretches; the others keep the fixed widths below.
    list_->header()->setSectionResizeMode(nameColumn, QHeaderView::Stretch);
    list_->setColumnWidth(bytesColumn, 130);
    list_->setColumnWidth(progressColumn, 90);
    list_->setColumnWidth(rateColumn, 80);
    list_->setColumnWidth(stateColumn, 120);
    // Lets eventFilter take Escape before the list does.
    list_->installEventFilter(this);
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &DownloadsWindow::enableButtons);
    // Activating a row opens its folder, as the button does.
    connect(list_, &QTreeView::activated, this, &DownloadsWindow::openSelectedFolder);

    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAccessibleName(QStringLiteral("取消所选下载"));
    openFolder_ = new QPushButton(QStringLiteral("打开文件夹"), this);
    openFolder_->setObjectName(QStringLiteral("openFolder"));
    openFolder_->setAccessibleName(QStringLiteral("打开所选歌曲所在的文件夹"));
    // Enter on a button that has the focus presses it, as in a dialog.
    for (QPushButton* button : {cancel_, openFolder_}) button->setAutoDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &DownloadsWindow::stopSelected);
    connect(openFolder_, &QPushButton::clicked, this, &DownloadsWindow::openSelectedFolder);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(openFolder_);
    auto* column = new QVBoxLayout(this);
    column->addWidget(list_, 1);
    column->addLayout(buttons);
    setTabOrder(list_, cancel_);
    setTabOrder(cancel_, openFolder_);
    resize(560, 260);
    // Starts with both buttons disabled, since no row is current yet.
    enableButtons();
}

void DownloadsWindow::add(std::vector<SaveQueue::Song> songs, bool replace, SaveQueue::GroupEnded ended) {
    // The list starts afresh when it was put away with nothing left to do.
    if (!isVisible()) queue_.forgetEnded();
    queue_.add(std::move(songs), replace, std::move(ended));
    // After the delay the window shows only if saves are still running, it is still hidden and the
    // owner is not closing, so a group that ends sooner is never seen. The timer is bound to this
    // window and does not fire once it is gone.
    QTimer::singleShot(kShowAfterMs, this, [this] {
        if (queue_.busy() && !isVisible() && !owner_.closing()) showBesideOwner();
    });
}

int DownloadsWindow::selectedSong() const {
    const QModelIndex current = list_->currentIndex();
    // -1 when no row is current.
    return current.isValid() ? current.row() : -1;
}

void DownloadsWindow::stopSelected() { queue_.stop(selectedSong()); }

void DownloadsWindow::openSelectedFolder() {
    const int song = selectedSong();
    // Only a saved or skipped song opens its folder.
    if (song < 0 || !isFinished(queue_.song(song).state)) return;
    // Opens the folder holding the file, not the file itself.
    openFolderWith_(QUrl::fromLocalFile(QFileInfo(queue_.song(song).path).absolutePath()));
}

void DownloadsWindow::enableButtons() {
    const int song = selectedSong();
    // A row outside the queue counts as stopped, which disables both buttons.
    const SaveState state = song >= 0 && song < queue_.size() ? queue_.song(song).state : SaveState::stopped;
    cancel_->setEnabled(song >= 0 && isUnderWayOrWaiting(state));
    openFolder_->setEnabled(song >= 0 && isFinished(state));
}

void DownloadsWindow::showBesideOwner() {
    const QRect owner = owner_.frameGeometry();
    // Just right of the owner's frame, decorations included, at the same top.
    move(owner.right() + kGapBesideOwner, owner.top());
    show();
}

void DownloadsWindow::onOwnerClosing() {
    // Saves are stopped before the window hides.
    queue_.stopAll();
    hide();
}

// Escape stops the selected song instead of reaching the default handling; other keys pass on.
void DownloadsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        stopSelected();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Escape in the list stops its song before the list takes the key for a
// search of its own.
bool DownloadsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        stopSelected();
        // Returning true consumes the key, so the list never sees this Escape.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vokari
