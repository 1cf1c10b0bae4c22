#include "app/song_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

#include "app/qt_text.h"
#include "service/song_line.h"

namespace vokari {

namespace {

constexpr int kRowHeight = 22;

}  // namespace

SongGrid::SongGrid(QWidget* parent) : QTableView(parent), shown_(rows_) {
    setModel(&shown_);
    verticalHeader()->setVisible(false);
    // One height for every row: a list of 100,000 songs lays out at once.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    // Widths are set column by column when the window is created; a hidden
    // column must be allowed to shrink to nothing.
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Ctrl-click, Shift-click and Ctrl+A choose several songs for one save.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    // A header click sorts by its column, a second one the other way; until
    // then the rows show in the order the query added them.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this] { emit songDoubleClicked(); });
}

int SongGrid::gridRowCount() const { return rows_.size() + 1; }

void SongGrid::setGridRowCount(int n) { rows_.truncate(n > 1 ? n - 1 : 0); }

void SongGrid::appendRow() { rows_.append(); }

Text SongGrid::cellText(int row, int column) const {
    if (column < 0 || column >= kSongColumnCount || row < 0 || row >= gridRowCount()) return {};
    return row == 0 ? rows_.header(column) : rows_.row(row - 1)[static_cast<std::size_t>(column)];
}

void SongGrid::setCellText(int row, int column, const Text& text) {
    if (row < 0 || row >= gridRowCount() || column < 0 || column >= kSongColumnCount) return;
    if (row == 0) {
        rows_.setHeader(column, text);
    } else {
        rows_.setCell(row - 1, column, text);
    }
}

int SongGrid::gridRowOf(const QModelIndex& shownIndex) const {
    if (!shownIndex.isValid()) return 0;
    return shown_.mapToSource(shownIndex).row() + 1;
}

int SongGrid::currentGridRow() const { return gridRowOf(currentIndex()); }

void SongGrid::setCurrentGridRow(int row) {
    if (row <= 0 || row >= gridRowCount()) {
        setCurrentIndex({});
        clearSelection();
        return;
    }
    const QModelIndex shownIndex = shown_.mapFromSource(rows_.index(row - 1, columnIndex(SongColumn::Name)));
    if (!shownIndex.isValid()) return;
    selectionModel()->setCurrentIndex(shownIndex, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QList<int> SongGrid::selectedGridRows() const {
    QModelIndexList selected = selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<int> rows;
    for (const QModelIndex& index : selected) rows << gridRowOf(index);
    return rows;
}

void SongGrid::setNameFilter(const QString& text) { shown_.setNameFilter(text); }

QString SongGrid::selectedRowsText() const {
    QString text;
    for (const int row : selectedGridRows()) {
        text += QString::fromStdString(songLine(rows_.row(row - 1))) + u'\n';
    }
    return text;
}

bool SongGrid::eventFilter(QObject* watched, QEvent* event) {
    // The right button on the header row reaches the save command as it
    // does on a song row; the header itself has no use for it.
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        emit rightButtonPressed();
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void SongGrid::mousePressEvent(QMouseEvent* event) {
    // Qt's handling first, so the cursor moves to the row under the pointer
    // before the save command reads it.
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::RightButton) emit rightButtonPressed();
}

void SongGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (currentGridRow() > 0) emit songActivated();
        return;
    }
    if (event->key() == Qt::Key_Menu) {
        emit menuKeyPressed();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        const QString text = selectedRowsText();
        if (!text.isEmpty()) QApplication::clipboard()->setText(text);
        return;
    }
    QTableView::keyPressEvent(event);
}

void SongGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit songDoubleClicked();
}

}  // namespace vokari
