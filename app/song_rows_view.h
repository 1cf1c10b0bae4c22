// What the grid shows of SongRows: sorted by a column (counts as numbers,
// names in Chinese order; equal cells keep the order the rows were added in,
// either way round) and only the rows whose name holds the find text.
//
// The order is a list of row numbers sorted over the keys SongRows made as
// the cells were written. A header click sorts it once; a second click on
// the same column turns it round; a row the query adds or fills goes to its
// place by binary search, so the chosen sort and find hold while rows
// arrive, at the cost of one move per changed row rather than a new sort.
#pragma once

#include <QAbstractProxyModel>

#include <cstddef>
#include <vector>

#include "app/song_rows.h"
#include "text/text.h"

namespace vokari {

class SongRowsView : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit SongRowsView(SongRows& rows, QObject* parent = nullptr);

    // Latin letters match without regard to case; empty shows every row.
    void setNameFilter(const QString& text);
    const QString& nameFilter() const { return filterText_; }

    // A column below 0 shows the rows in the order they were added.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex mapToSource(const QModelIndex& shownIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

private:
    using Order = std::vector<int>;

    bool accepts(int row) const;
    // The shown order: by the sort column's cells, then by the row number.
    bool before(int a, int b) const;
    int cellOrder(int a, int b) const;
    void sortAllRows(int column, Qt::SortOrder order);
    void turnRound();
    void showAcceptedRows();
    template <typename Change, typename Renumber>
    void relayout(QAbstractItemModel::LayoutChangeHint hint, Change change, Renumber renumber);
    template <typename Change>
    void relayout(QAbstractItemModel::LayoutChangeHint hint, Change change) {
        relayout(hint, change, [](int row) { return row; });
    }
    std::size_t placeOf(const Order& order, int row) const;
    std::size_t placeAfterChange(const Order& order, std::size_t from, int row) const;

    void addRows(int first, int last);
    void dropRows(int first, int last);
    void takeCellChange(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void replaceRow(int row, bool keyChanged);
    void rebuild();
    void restart();

    SongRows& rows_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    Order sorted_;               // every row, in the shown order
    Order shown_;                // sorted_ less the rows the find leaves out
    std::vector<char> accepted_; // per row: its name holds the find text
    QString filterText_;
    Text filterGbk_;
};

}  // namespace vokari
