// The grid's rows as a model of their own: the cells as the query wrote them
// (GBK, as the core holds them), in the order the query added them, with
// each cell's sort key made as the cell is written. The grid shows them
// through SongRowsView, which sorts and filters without copying a cell; the
// commands read and write them here, by the row's place in the query's
// order, whatever the grid shows.
#pragma once

#include <QAbstractTableModel>

#include <array>
#include <cstdint>
#include <vector>

#include "app/song_sort_keys.h"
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

    // How two rows' cells of a column sort: negative when row a's goes
    // first, 0 when they tie. Counts sort as numbers, after every cell that
    // holds no number; names in Chinese order; the address as bytes.
    int compareCells(int column, int a, int b) const;
    // The first 64 bits of the cell's key: rows whose prefixes differ sort
    // as their prefixes do, so a sort compares whole keys only on a match.
    std::uint64_t sortPrefix(int column, int row) const;

private:
    std::vector<Cells> rows_;
    Cells header_;
    SongSortKeys keys_;
};

}  // namespace vokari
