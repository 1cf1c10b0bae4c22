/*
 * Keeps the grid's cells in query order and serves them to Qt as a flat table model. Each name or
 * count cell written is also copied into SongSortKeys, so sorting need not parse the text again.
 * compareCells gives the full order of two rows in one column. sortPrefix gives a 64-bit summary
 * that orders the same way wherever two summaries differ, so a sorter compares integers first and
 * calls compareCells only on a tie. Appends, truncation and cell or header writes each emit the
 * matching Qt model signals.
 */
#include "app/song_rows.h"

#include <cstring>

#include "app/qt_text.h"

namespace vokari {

namespace {

// Maps a grid column to the key column that holds its sort key; the address column has none and
// sorts by its raw bytes.
std::optional<SortKeyColumn> keyColumnOf(int column) {
    switch (static_cast<SongColumn>(column)) {
        case SongColumn::Name: return SortKeyColumn::Name;
        case SongColumn::Listens: return SortKeyColumn::Listens;
        case SongColumn::Gifts: return SortKeyColumn::Gifts;
        case SongColumn::Forwards: return SortKeyColumn::Forwards;
        case SongColumn::Comments: return SortKeyColumn::Comments;
        case SongColumn::Address: break;
    }
    return std::nullopt;
}

// Gives -1, 0 or 1; for example, -7 gives 0 - 1 = -1.
int signOf(int value) { return (value > 0) - (value < 0); }

template <typename T>
int threeWay(const T& a, const T& b) {
    // Needs only operator<; a = 3, b = 5 gives 0 - 1 = -1.
    return (b < a) - (a < b);
}

// Up to eight bytes, the first one highest, zeros after the end: for texts
// without NUL bytes this orders as the texts' byte order does.
std::uint64_t bigEndianPrefix(const char* bytes, std::size_t size) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < sizeof prefix; ++i) {
        // Shifts each byte in from the right; "ab" ends as 0x6162000000000000.
        prefix = prefix << 8 | (i < size ? static_cast<unsigned char>(bytes[i]) : 0u);
    }
    return prefix;
}

// Two counts that both hold the marker of no number: a real count of that
// value still sorts after a cell that is no number, two of either kind by
// their text.
int compareUnparsedCounts(const Text& a, const Text& b) {
    const bool aIsNumber = countOf(a).has_value();
    const bool bIsNumber = countOf(b).has_value();
    // A cell that parses as the marker value sorts after one that holds no number.
    if (aIsNumber != bIsNumber) return aIsNumber ? 1 : -1;
    return aIsNumber ? 0 : signOf(a.str().compare(b.str()));
}

}  // namespace

SongRows::SongRows(QObject* parent) : QAbstractTableModel(parent) {}

SongRows::~SongRows() = default;

// A flat table: any valid parent has no children.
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
    // The new row's index is the current size; keys_ grows in step so both stay numbered alike.
    beginInsertRows({}, size(), size());
    rows_.emplace_back();
    keys_.appendRow();
    endInsertRows();
}

void SongRows::truncate(int rows) {
    rows = std::max(rows, 0);
    if (rows >= size()) return;
    // Dropping every row is reported as a reset and also frees the vector's memory.
    if (rows == 0) {
        beginResetModel();
        rows_.clear();
        rows_.shrink_to_fit();
        keys_.truncate(0);
        endResetModel();
        return;
    }
    // Otherwise the tail from `rows` to the last row goes as one removed range.
    beginRemoveRows({}, rows, size() - 1);
    rows_.resize(static_cast<std::size_t>(rows));
    keys_.truncate(static_cast<std::size_t>(rows));
    endRemoveRows();
}

void SongRows::setCell(int row, int column, const Text& text) {
    if (row < 0 || row >= size() || column < 0 || column >= kSongColumnCount) return;
    const auto at = static_cast<std::size_t>(row);
    rows_[at][static_cast<std::size_t>(column)] = text;
    // Only name and count columns keep a key; the address lives in rows_ alone.
    if (const auto keyColumn = keyColumnOf(column)) {
        if (*keyColumn == SortKeyColumn::Name) {
            keys_.setName(at, text);
        } else {
            keys_.setCount(*keyColumn, at, text);
        }
    }
    emit dataChanged(index(row, column), index(row, column));
}

void SongRows::setHeader(int column, const Text& text) {
    if (column < 0 || column >= kSongColumnCount) return;
    header_[static_cast<std::size_t>(column)] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int SongRows::compareCells(int column, int a, int b) const {
    const auto rowA = static_cast<std::size_t>(a);
    const auto rowB = static_cast<std::size_t>(b);
    const auto keyColumn = keyColumnOf(column);
    if (!keyColumn) return signOf(rows_[rowA][static_cast<std::size_t>(column)].str().compare(rows_[rowB][static_cast<std::size_t>(column)].str()));
    if (*keyColumn == SortKeyColumn::Name) return signOf(std::strcmp(keys_.nameKey(rowA), keys_.nameKey(rowB)));
    const std::int64_t countA = keys_.count(*keyColumn, rowA);
    const std::int64_t countB = keys_.count(*keyColumn, rowB);
    // Counts compare as integers unless both hold kNoNumber; then the cells' text decides.
    if (countA != countB || countA != SongSortKeys::kNoNumber) return threeWay(countA, countB);
    return compareUnparsedCounts(rows_[rowA][static_cast<std::size_t>(column)], rows_[rowB][static_cast<std::size_t>(column)]);
}

std::uint64_t SongRows::sortPrefix(int column, int row) const {
    const auto at = static_cast<std::size_t>(row);
    const auto keyColumn = keyColumnOf(column);
    if (!keyColumn) {
        const Text& cell = rows_[at][static_cast<std::size_t>(column)];
        return bigEndianPrefix(cell.c_str(), cell.size());
    }
    if (*keyColumn == SortKeyColumn::Name) {
        const char* key = keys_.nameKey(at);
        // strnlen reads at most eight bytes of the terminated name key.
        return bigEndianPrefix(key, strnlen(key, sizeof(std::uint64_t)));
    }
    // Two's complement with the sign bit flipped orders as the signed value.
    return static_cast<std::uint64_t>(keys_.count(*keyColumn, at)) ^ (std::uint64_t{1} << 63);
}

}  // namespace vokari
