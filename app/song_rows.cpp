#include "app/song_rows.h"

#include <QCollator>
#include <QLocale>

#include <charconv>

#include "app/qt_text.h"

namespace vokari {

namespace {

// A count as a number; what is no number (empty, or text a page put there)
// sorts before every number, in the order of its text.
std::optional<long long> countOf(const Text& cell) {
    const std::string_view s = cell.view();
    long long value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

}  // namespace

struct SongRows::Collation {
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    std::vector<std::optional<QCollatorSortKey>> keys;  // one per row, made when first asked for
};

SongRows::SongRows(QObject* parent) : QAbstractTableModel(parent) {}

SongRows::~SongRows() = default;

int SongRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : size(); }

int SongRows::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kSongColumnCount; }

QVariant SongRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= size() || index.column() >= kSongColumnCount) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole) return {};
    // The name may be longer than its column: the whole of it as a tip.
    if (role == Qt::ToolTipRole && index.column() != columnIndex(SongColumn::Name)) return {};
    return toQString(row(index.row())[static_cast<std::size_t>(index.column())]);
}

QVariant SongRows::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kSongColumnCount) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    return toQString(header(section));
}

void SongRows::append() {
    beginInsertRows({}, size(), size());
    rows_.emplace_back();
    endInsertRows();
}

void SongRows::truncate(int rows) {
    rows = std::max(rows, 0);
    if (rows >= size()) return;
    if (rows == 0) {
        beginResetModel();
        rows_.clear();
        rows_.shrink_to_fit();
        if (collation_) collation_->keys.clear();
        endResetModel();
        return;
    }
    beginRemoveRows({}, rows, size() - 1);
    rows_.resize(static_cast<std::size_t>(rows));
    if (collation_ && collation_->keys.size() > rows_.size()) collation_->keys.resize(rows_.size());
    endRemoveRows();
}

void SongRows::setCell(int row, int column, const Text& text) {
    if (row < 0 || row >= size() || column < 0 || column >= kSongColumnCount) return;
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    if (column == columnIndex(SongColumn::Name) && collation_ && static_cast<std::size_t>(row) < collation_->keys.size()) {
        collation_->keys[static_cast<std::size_t>(row)].reset();
    }
    emit dataChanged(index(row, column), index(row, column));
}

void SongRows::setHeader(int column, const Text& text) {
    if (column < 0 || column >= kSongColumnCount) return;
    header_[static_cast<std::size_t>(column)] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

const QCollatorSortKey& SongRows::nameSortKey(int row) const {
    // Made on demand from a const sort: the keys are a cache, not the model's state.
    auto& self = const_cast<SongRows&>(*this);
    if (!self.collation_) self.collation_ = std::make_unique<Collation>();
    auto& keys = self.collation_->keys;
    if (keys.size() < rows_.size()) keys.resize(rows_.size());
    auto& key = keys[static_cast<std::size_t>(row)];
    if (!key) key = self.collation_->collator.sortKey(toQString(this->row(row)[columnIndex(SongColumn::Name)]));
    return *key;
}

SongRowsView::SongRowsView(SongRows& rows, QObject* parent) : QSortFilterProxyModel(parent), rows_(rows) {
    setSourceModel(&rows);
    // Rows the query adds while the grid is sorted go to their place.
    setDynamicSortFilter(true);
}

void SongRowsView::setNameFilter(const QString& text) {
    if (text == filterText_) return;
    filterText_ = text;
    filterGbk_ = toText(text);
    // The whole mapping anew, told as one layout change: telling the view of
    // every run of rows that goes or comes costs seconds at 100,000 rows.
    invalidate();
}

bool SongRowsView::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (filterGbk_.empty()) return true;
    // Searched in GBK, character by character, ASCII letters folded: no
    // conversion per row and per keystroke.
    return findText(rows_.row(sourceRow)[columnIndex(SongColumn::Name)], filterGbk_, 1, true) != -1;
}

bool SongRowsView::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const int column = left.column();
    if (column == columnIndex(SongColumn::Name)) {
        const int order = rows_.nameSortKey(left.row()).compare(rows_.nameSortKey(right.row()));
        return order != 0 ? order < 0 : left.row() < right.row();
    }
    const Text& a = rows_.row(left.row())[static_cast<std::size_t>(column)];
    const Text& b = rows_.row(right.row())[static_cast<std::size_t>(column)];
    const auto na = countOf(a);
    const auto nb = countOf(b);
    if (na && nb && *na != *nb) return *na < *nb;
    if (na.has_value() != nb.has_value()) return !na.has_value();
    if (!na && a.str() != b.str()) return a.str() < b.str();
    // Equal keys keep the query's order, so a sort is the same every time.
    return left.row() < right.row();
}

}  // namespace vokari
