// The song grid 高级表格1. The commands see it the way the original grid
// worked: row 0 is the header row and song rows are 1 and up, numbered in
// the order the query added them. Here the header row is Qt's horizontal
// header (so it stays put while the rows scroll), the rows live in SongRows,
// and what the grid shows of them (sorted by a header click, filtered by the
// find field) is SongRowsView: grid row r > 0 is SongRows row r - 1 wherever
// it shows.
#pragma once

#include <QTableView>

#include "app/song_rows.h"
#include "app/song_rows_view.h"
#include "text/text.h"

namespace vokari {

class SongGrid : public QTableView {
    Q_OBJECT
public:
    explicit SongGrid(QWidget* parent = nullptr);

    // Header row included, so an empty grid answers 1.
    int gridRowCount() const;
    // 1 (or less) leaves only the header row.
    void setGridRowCount(int n);
    void appendRow();
    // Row 0 is the header row. Cells outside the grid read as empty and
    // writes to them are ignored.
    Text cellText(int row, int column) const;
    void setCellText(int row, int column, const Text& text);
    // Grid row of the cursor cell; 0 or less means no song row is selected.
    int currentGridRow() const;
    // Puts the cursor (and the selection) on a grid row; 0 or less clears it.
    void setCurrentGridRow(int row);
    // The selected rows as grid rows, top to bottom as they show.
    QList<int> selectedGridRows() const;

    // Shows only the rows whose name holds `text`; empty shows them all.
    void setNameFilter(const QString& text);
    // The selected rows as `vokari-cli list` prints songs, one line each, top
    // to bottom as they show; empty when nothing is selected.
    QString selectedRowsText() const;

    SongRows& rows() { return rows_; }
    SongRowsView& shown() { return shown_; }

signals:
    // The grid was double-clicked anywhere: a song row, the header row or the
    // empty part below the rows. The play command then reads the current row.
    void songDoubleClicked();
    // The right mouse button went down on the grid, its header row included,
    // after the grid moved its cursor to the cell under the pointer.
    void rightButtonPressed();
    // Enter on a row: as a double-click.
    void songActivated();
    // The menu key: as the right mouse button, on the current row.
    void menuKeyPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int gridRowOf(const QModelIndex& shownIndex) const;

    SongRows rows_;
    SongRowsView shown_;
};

}  // namespace vokari
