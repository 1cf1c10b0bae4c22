#include "app/song_sort_keys.h"

#include <unicode/ucol.h>

#include <charconv>
#include <cstring>
#include <limits>

namespace vokari {

namespace {

// A name is ordered by its first this many UTF-16 units: past them no two
// real names differ, and a hostile name of a megabyte costs no more.
constexpr std::size_t kNameKeyUnits = 512;
// Keys of names written over are dropped once they are half of the bytes.
constexpr std::size_t kCompactAtDroppedBytes = 1 << 16;

}  // namespace

std::optional<long long> countOf(const Text& cell) {
    const std::string_view s = cell.view();
    long long value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

void SongSortKeys::CollatorCloser::operator()(UCollator* collator) const { ucol_close(collator); }

SongSortKeys::SongSortKeys() : gbk_(IcuConverter::gbk()) {
    UErrorCode error = U_ZERO_ERROR;
    collator_.reset(ucol_open("zh_CN", &error));
    if (U_FAILURE(error)) collator_.reset();
    if (collator_) {
        // The attributes QCollator gives a zh_CN collator, so the grid sorts
        // exactly as a QCollator compares: canonically equal texts equal,
        // case and accents counted, punctuation not ignored, digits as text.
        ucol_setAttribute(collator_.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &error);
        ucol_setAttribute(collator_.get(), UCOL_STRENGTH, UCOL_TERTIARY, &error);
        ucol_setAttribute(collator_.get(), UCOL_NUMERIC_COLLATION, UCOL_OFF, &error);
        ucol_setAttribute(collator_.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &error);
    }
    nameBytes_ = collationKey(Text());
}

SongSortKeys::~SongSortKeys() = default;

void SongSortKeys::appendRow() {
    for (auto& column : counts_) column.push_back(kNoNumber);
    nameOffsets_.push_back(0);
}

void SongSortKeys::truncate(std::size_t rows) {
    if (rows >= nameOffsets_.size()) return;
    for (auto& column : counts_) column.resize(rows);
    for (std::size_t row = rows; row < nameOffsets_.size(); ++row) {
        if (nameOffsets_[row] != 0) droppedNameBytes_ += std::strlen(nameKey(row)) + 1;
    }
    nameOffsets_.resize(rows);
    if (rows == 0) {
        // A new query: the block goes back to the empty name's key alone.
        nameBytes_.resize(std::strlen(nameBytes_.data()) + 1);
        nameBytes_.shrink_to_fit();
        for (auto& column : counts_) column.shrink_to_fit();
        nameOffsets_.shrink_to_fit();
        droppedNameBytes_ = 0;
    }
}

void SongSortKeys::setCount(SortKeyColumn column, std::size_t row, const Text& count) {
    const std::optional<long long> value = countOf(count);
    counts_[countSlot(column)][row] = value ? static_cast<std::int64_t>(*value) : kNoNumber;
}

void SongSortKeys::setName(std::size_t row, const Text& name) {
    std::uint32_t& offset = nameOffsets_[row];
    if (offset != 0) droppedNameBytes_ += std::strlen(nameKey(row)) + 1;
    offset = 0;
    if (droppedNameBytes_ >= kCompactAtDroppedBytes && droppedNameBytes_ * 2 >= nameBytes_.size()) compactNameKeys();
    if (name.empty()) return;
    const std::string key = collationKey(name);
    // Offsets are 32 bits: past 4 GiB of keys a name sorts as an empty one.
    if (nameBytes_.size() + key.size() > std::numeric_limits<std::uint32_t>::max()) return;
    offset = static_cast<std::uint32_t>(nameBytes_.size());
    nameBytes_ += key;
}

std::string SongSortKeys::collationKey(const Text& name) {
    if (!collator_ || !gbk_) return std::string(1, '\0');
    std::u16string units = gbk_->toUtf16(name.view());
    if (units.size() > kNameKeyUnits) {
        units.resize(kNameKeyUnits);
        // Half a surrogate pair would collate as an unpaired one.
        if (U16_IS_LEAD(units.back())) units.pop_back();
    }
    const auto length = static_cast<int32_t>(units.size());
    std::string key(units.size() * 4 + 16, '\0');
    auto* out = reinterpret_cast<uint8_t*>(key.data());
    int32_t needed = ucol_getSortKey(collator_.get(), units.data(), length, out, static_cast<int32_t>(key.size()));
    if (needed > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(needed));
        out = reinterpret_cast<uint8_t*>(key.data());
        needed = ucol_getSortKey(collator_.get(), units.data(), length, out, needed);
    }
    if (needed <= 0) return std::string(1, '\0');
    // The length counts the key's own terminating NUL.
    key.resize(static_cast<std::size_t>(needed));
    return key;
}

void SongSortKeys::compactNameKeys() {
    std::string kept(nameBytes_.data(), std::strlen(nameBytes_.data()) + 1);
    kept.reserve(nameBytes_.size() - droppedNameBytes_);
    for (std::size_t row = 0; row < nameOffsets_.size(); ++row) {
        if (nameOffsets_[row] == 0) continue;
        const char* key = nameKey(row);
        const std::size_t size = std::strlen(key) + 1;
        nameOffsets_[row] = static_cast<std::uint32_t>(kept.size());
        kept.append(key, size);
    }
    nameBytes_ = std::move(kept);
    droppedNameBytes_ = 0;
}

}  // namespace vokari
