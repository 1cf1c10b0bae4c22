#include "app/song_rows_view.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "app/qt_text.h"

namespace vokari {

namespace {

// Puts the element at `from` at `to`, the ones between moving one place.
void moveWithin(std::vector<int>& order, std::size_t from, std::size_t to) {
    const auto at = [&](std::size_t i) { return order.begin() + static_cast<std::ptrdiff_t>(i); };
    if (to < from) std::rotate(at(to), at(from), at(from + 1));
    if (to > from) std::rotate(at(from), at(from + 1), at(to + 1));
}

std::size_t placeOfValue(const std::vector<int>& order, int row) {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), row) - order.begin());
}

}  // namespace

SongRowsView::SongRowsView(SongRows& rows, QObject* parent) : QAbstractProxyModel(parent), rows_(rows) {
    setSourceModel(&rows);
    connect(&rows, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) { addRows(first, last); });
    connect(&rows, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) { dropRows(first, last); });
    connect(&rows, &QAbstractItemModel::dataChanged, this, &SongRowsView::takeCellChange);
    connect(&rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&rows, &QAbstractItemModel::modelReset, this, [this] {
        rebuild();
        endResetModel();
    });
    connect(&rows, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    rebuild();
}

// ---- the order -------------------------------------------------------------

bool SongRowsView::accepts(int row) const {
    if (filterGbk_.empty()) return true;
    // Searched in GBK, character by character, ASCII letters folded: no
    // conversion per row and per keystroke.
    return findText(rows_.row(row)[columnIndex(SongColumn::Name)], filterGbk_, 1, true) != -1;
}

int SongRowsView::cellOrder(int a, int b) const {
    if (sortColumn_ < 0) return 0;
    const int order = rows_.compareCells(sortColumn_, a, b);
    return sortOrder_ == Qt::DescendingOrder ? -order : order;
}

bool SongRowsView::before(int a, int b) const {
    const int order = cellOrder(a, b);
    // Equal cells keep the order the rows came in, so a sort is the same
    // every time and either way round.
    return order != 0 ? order < 0 : a < b;
}

void SongRowsView::sortAllRows(int column, Qt::SortOrder order) {
    sorted_.resize(static_cast<std::size_t>(rows_.size()));
    if (column < 0) {
        std::iota(sorted_.begin(), sorted_.end(), 0);
        return;
    }
    // Each row's key prefix beside its number, in one block: most
    // comparisons end there without touching the rows or their keys.
    struct Entry {
        std::uint64_t prefix;
        int row;
    };
    std::vector<Entry> entries(sorted_.size());
    for (int row = 0; row < rows_.size(); ++row) entries[static_cast<std::size_t>(row)] = {rows_.sortPrefix(column, row), row};
    const bool descending = order == Qt::DescendingOrder;
    std::sort(entries.begin(), entries.end(), [&](const Entry& x, const Entry& y) {
        if (x.prefix != y.prefix) return descending ? x.prefix > y.prefix : x.prefix < y.prefix;
        const int cells = rows_.compareCells(column, x.row, y.row);
        if (cells != 0) return descending ? cells > 0 : cells < 0;
        return x.row < y.row;
    });
    std::transform(entries.begin(), entries.end(), sorted_.begin(), [](const Entry& entry) { return entry.row; });
}

void SongRowsView::turnRound() {
    std::reverse(sorted_.begin(), sorted_.end());
    // Rows of equal cells came out last-added first: put each run of them
    // back in the order the rows came in.
    auto run = sorted_.begin();
    while (run != sorted_.end()) {
        auto end = run + 1;
        while (end != sorted_.end() && rows_.compareCells(sortColumn_, *run, *end) == 0) ++end;
        std::reverse(run, end);
        run = end;
    }
}

void SongRowsView::showAcceptedRows() {
    if (filterGbk_.empty()) {
        shown_ = sorted_;
        return;
    }
    shown_.clear();
    std::copy_if(sorted_.begin(), sorted_.end(), std::back_inserter(shown_),
                 [this](int row) { return accepted_[static_cast<std::size_t>(row)] != 0; });
    shown_.shrink_to_fit();
}

// A change of the whole order, told as one layout change: telling the view
// of every run of rows that moves, goes or comes costs seconds at 100,000
// rows. What the view holds on to (its cursor, the selection) follows its
// rows to their new places. `renumber` gives a row's number after the change
// for one before it, or -1 for a row that is gone.
template <typename Change, typename Renumber>
void SongRowsView::relayout(QAbstractItemModel::LayoutChangeHint hint, Change change, Renumber renumber) {
    emit layoutAboutToBeChanged({}, hint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<int, int>> cells;
    cells.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) {
        const bool inside = index.isValid() && static_cast<std::size_t>(index.row()) < shown_.size();
        cells.emplace_back(inside ? renumber(shown_[static_cast<std::size_t>(index.row())]) : -1, index.column());
    }
    change();
    if (!before.isEmpty()) {
        std::vector<int> place(static_cast<std::size_t>(rows_.size()), -1);
        for (std::size_t i = 0; i < shown_.size(); ++i) place[static_cast<std::size_t>(shown_[i])] = static_cast<int>(i);
        QModelIndexList after;
        after.reserve(before.size());
        for (const auto& [row, column] : cells) {
            const bool shown = row >= 0 && row < rows_.size() && place[static_cast<std::size_t>(row)] >= 0;
            after << (shown ? index(place[static_cast<std::size_t>(row)], column) : QModelIndex());
        }
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, hint);
}

void SongRowsView::rebuild() {
    accepted_.resize(static_cast<std::size_t>(rows_.size()));
    accepted_.shrink_to_fit();
    for (int row = 0; row < rows_.size(); ++row) accepted_[static_cast<std::size_t>(row)] = accepts(row);
    sortAllRows(sortColumn_, sortOrder_);
    showAcceptedRows();
}

// The view told to forget all it knew: for what the rows never do.
void SongRowsView::restart() {
    beginResetModel();
    rebuild();
    endResetModel();
}

void SongRowsView::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kSongColumnCount) {
        column = -1;
        order = Qt::AscendingOrder;
    }
    if (column == sortColumn_ && order == sortOrder_) return;
    relayout(QAbstractItemModel::VerticalSortHint, [&] {
        if (column == sortColumn_) {
            turnRound();
        } else {
            sortAllRows(column, order);
        }
        sortColumn_ = column;
        sortOrder_ = order;
        showAcceptedRows();
    });
}

void SongRowsView::setNameFilter(const QString& text) {
    if (text == filterText_) return;
    relayout(QAbstractItemModel::NoLayoutChangeHint, [&] {
        filterText_ = text;
        filterGbk_ = toText(text);
        for (int row = 0; row < rows_.size(); ++row) accepted_[static_cast<std::size_t>(row)] = accepts(row);
        showAcceptedRows();
    });
}

// ---- rows that come, go and change -------------------------------------------

// Where a row not in `order` goes.
std::size_t SongRowsView::placeOf(const Order& order, int row) const {
    const auto place = std::lower_bound(order.begin(), order.end(), row, [this](int a, int b) { return before(a, b); });
    return static_cast<std::size_t>(place - order.begin());
}

// Where the row at `from` goes now that its cells changed: the place it
// ends at, the others around it sorted as before.
std::size_t SongRowsView::placeAfterChange(const Order& order, std::size_t from, int row) const {
    const auto less = [this](int a, int b) { return before(a, b); };
    const auto at = order.begin() + static_cast<std::ptrdiff_t>(from);
    const auto up = std::lower_bound(order.begin(), at, row, less);
    if (up != at) return static_cast<std::size_t>(up - order.begin());
    return static_cast<std::size_t>(std::lower_bound(at + 1, order.end(), row, less) - order.begin()) - 1;
}

void SongRowsView::addRows(int first, int last) {
    // Rows only ever come at the end; anything else is counted anew.
    if (static_cast<std::size_t>(first) != accepted_.size()) {
        restart();
        return;
    }
    for (int row = first; row <= last; ++row) {
        accepted_.push_back(accepts(row));
        sorted_.insert(sorted_.begin() + static_cast<std::ptrdiff_t>(placeOf(sorted_, row)), row);
        if (!accepted_.back()) continue;
        const auto place = placeOf(shown_, row);
        beginInsertRows({}, static_cast<int>(place), static_cast<int>(place));
        shown_.insert(shown_.begin() + static_cast<std::ptrdiff_t>(place), row);
        endInsertRows();
    }
}

void SongRowsView::dropRows(int first, int last) {
    const int count = last - first + 1;
    const auto renumber = [=](int row) { return row < first ? row : row > last ? row - count : -1; };
    relayout(
        QAbstractItemModel::NoLayoutChangeHint,
        [&] {
            for (Order* order : {&sorted_, &shown_}) {
                std::erase_if(*order, [&](int row) { return renumber(row) < 0; });
                for (int& row : *order) row = renumber(row);
            }
            accepted_.erase(accepted_.begin() + first, accepted_.begin() + last + 1);
        },
        renumber);
}

void SongRowsView::takeCellChange(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    const auto holds = [&](int column) { return column >= topLeft.column() && column <= bottomRight.column(); };
    const bool keyChanged = sortColumn_ >= 0 && holds(sortColumn_);
    const bool findChanged = !filterGbk_.empty() && holds(columnIndex(SongColumn::Name));
    for (int row = topLeft.row(); row <= bottomRight.row() && static_cast<std::size_t>(row) < accepted_.size(); ++row) {
        if (keyChanged || findChanged) replaceRow(row, keyChanged);
        const QModelIndex left = mapFromSource(rows_.index(row, topLeft.column()));
        if (left.isValid()) emit dataChanged(left, index(left.row(), bottomRight.column()));
    }
}

// A row whose sort cell or name changed: moved to its new place, shown or
// hidden as its name now holds the find text or not.
void SongRowsView::replaceRow(int row, bool keyChanged) {
    if (keyChanged) {
        const std::size_t from = placeOfValue(sorted_, row);
        if (from == sorted_.size()) {
            restart();
            return;
        }
        moveWithin(sorted_, from, placeAfterChange(sorted_, from, row));
    }
    char& accepted = accepted_[static_cast<std::size_t>(row)];
    const bool wasShown = accepted != 0;
    accepted = accepts(row);
    if (!wasShown && accepted) {
        const auto place = static_cast<int>(placeOf(shown_, row));
        beginInsertRows({}, place, place);
        shown_.insert(shown_.begin() + place, row);
        endInsertRows();
        return;
    }
    if (!wasShown) return;
    const std::size_t from = placeOfValue(shown_, row);
    if (from == shown_.size()) {
        restart();
        return;
    }
    const int shownFrom = static_cast<int>(from);
    if (!accepted) {
        beginRemoveRows({}, shownFrom, shownFrom);
        shown_.erase(shown_.begin() + shownFrom);
        endRemoveRows();
        return;
    }
    if (!keyChanged) return;
    const std::size_t to = placeAfterChange(shown_, from, row);
    if (to == from) return;
    // Qt counts the destination before the move: one further when moving down.
    beginMoveRows({}, shownFrom, shownFrom, {}, static_cast<int>(to > from ? to + 1 : to));
    moveWithin(shown_, from, to);
    endMoveRows();
}

// ---- the model Qt sees ---------------------------------------------------------

QModelIndex SongRowsView::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= kSongColumnCount) return {};
    return createIndex(row, column);
}

QModelIndex SongRowsView::parent(const QModelIndex&) const { return {}; }

int SongRowsView::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int SongRowsView::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kSongColumnCount; }

bool SongRowsView::hasChildren(const QModelIndex& parent) const { return !parent.isValid() && !shown_.empty(); }

QVariant SongRowsView::headerData(int section, Qt::Orientation orientation, int role) const {
    // The columns are the rows' own, shown or not.
    return rows_.headerData(section, orientation, role);
}

QModelIndex SongRowsView::mapToSource(const QModelIndex& shownIndex) const {
    if (!shownIndex.isValid() || static_cast<std::size_t>(shownIndex.row()) >= shown_.size()) return {};
    return rows_.index(shown_[static_cast<std::size_t>(shownIndex.row())], shownIndex.column());
}

QModelIndex SongRowsView::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid() || sourceIndex.model() != &rows_) return {};
    const int row = sourceIndex.row();
    if (static_cast<std::size_t>(row) >= accepted_.size() || !accepted_[static_cast<std::size_t>(row)]) return {};
    std::size_t place = placeOf(shown_, row);
    if (place >= shown_.size() || shown_[place] != row) place = placeOfValue(shown_, row);
    if (place >= shown_.size()) return {};
    return index(static_cast<int>(place), sourceIndex.column());
}

}  // namespace vokari
