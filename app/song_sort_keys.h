// What the grid sorts by, made once per cell as the cell is written, so that
// sorting 100,000 rows compares integers and bytes rather than converting
// and collating texts on every comparison:
//  - a count is parsed into a number (what is no number gets a marker that
//    sorts before every number),
//  - a name gets its ICU collation key for Chinese order (the same order as
//    QCollator for zh_CN), all keys held end to end in one block of bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/icu_converter.h"
#include "text/text.h"

struct UCollator;

namespace vokari {

// The columns a key is kept for. The song page address has none: it is
// hidden and compared as text on the rare sort by it.
enum class SortKeyColumn : int { Name, Listens, Gifts, Forwards, Comments };

// A count as a number; nothing when the cell holds no plain decimal number
// (empty, or text a page put there).
std::optional<long long> countOf(const Text& cell);

class SongSortKeys {
public:
    // Stands for a count that is no number: below every parsed count. A real
    // count of this value is possible, so a tie at it is settled from the text.
    static constexpr std::int64_t kNoNumber = INT64_MIN;

    SongSortKeys();
    ~SongSortKeys();
    SongSortKeys(const SongSortKeys&) = delete;
    SongSortKeys& operator=(const SongSortKeys&) = delete;

    // A row of empty cells at the end.
    void appendRow();
    // Keeps the first `rows` rows.
    void truncate(std::size_t rows);
    void setName(std::size_t row, const Text& name);
    void setCount(SortKeyColumn column, std::size_t row, const Text& count);

    std::int64_t count(SortKeyColumn column, std::size_t row) const {
        return counts_[countSlot(column)][row];
    }
    // NUL-terminated collation key bytes; strcmp orders them as the names.
    const char* nameKey(std::size_t row) const { return nameBytes_.data() + nameOffsets_[row]; }

private:
    static constexpr int kCountColumns = 4;
    static std::size_t countSlot(SortKeyColumn column) { return static_cast<std::size_t>(column) - 1; }
    std::string collationKey(const Text& name);
    void compactNameKeys();

    struct CollatorCloser {
        void operator()(UCollator* collator) const;
    };
    std::unique_ptr<UCollator, CollatorCloser> collator_;
    std::optional<IcuConverter> gbk_;
    std::vector<std::int64_t> counts_[kCountColumns];
    // Every row's key, each ending in NUL; a row's offset says where its key
    // starts. Offset 0 is the empty name's key, shared by every new row.
    std::string nameBytes_;
    std::vector<std::uint32_t> nameOffsets_;
    std::size_t droppedNameBytes_ = 0;  // keys of names written over since
};

}  // namespace vokari
