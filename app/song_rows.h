// The grid's rows as a model of their own: the cells as the query wrote them
// (GBK, as the core holds them), in the order the query added them. The grid
// shows them through SongRowsView, which sorts and filters without copying
// a cell; the commands read and write them here, by the row's place in that
// order, whatever the grid shows.
#pragma once

#include <QAbstractTableModel>
#include <QCollatorSortKey>
#include <QSortFilterProxyModel>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "text/text.h"

namespace vokari {

// The grid's columns, as the query fills them.
enum class SongColumn : int {
    Name = 0,
    Address = 1,  // the song page, kept out of sight
    Listens = 2,
    Gifts = 3,
    Forwards = 4,
    Comments = 5,
};
inline constexpr int kSongColumnCount = 6;

inline constexpr int columnIndex(SongColumn column) { return static_cast<int>(column); }

class SongRows : public QAbstractTableModel {
    Q_OBJECT
public:
    using Cells = std::array<Text, kSongColumnCount>;

    explicit SongRows(QObject* parent = nullptr);
    ~SongRows() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rows counted from 0, in the order they were added.
    int size() const { return static_cast<int>(rows_.size()); }
    const Cells& row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    void append();
    // Keeps the first `rows` rows.
    void truncate(int rows);
    void setCell(int row, int column, const Text& text);
    const Text& header(int column) const { return header_[static_cast<std::size_t>(column)]; }
    void setHeader(int column, const Text& text);

    // The name's place in Chinese order, made once per row and only when the
    // grid is sorted by name: a comparison then costs a byte compare.
    const QCollatorSortKey& nameSortKey(int row) const;

private:
    std::vector<Cells> rows_;
    Cells header_;
    struct Collation;
    std::unique_ptr<Collation> collation_;  // made on the first sort by name
};

// What the grid shows of SongRows: sorted by a column (counts as numbers,
// names in Chinese order), and only the rows whose name holds the find text.
class SongRowsView : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit SongRowsView(SongRows& rows, QObject* parent = nullptr);

    // Latin letters match without regard to case; empty shows every row.
    void setNameFilter(const QString& text);
    const QString& nameFilter() const { return filterText_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    SongRows& rows_;
    QString filterText_;
    Text filterGbk_;
};

}  // namespace vokari
