#include "service/batch_names.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "service/safe_file_name.h"

namespace vokari {

namespace {

constexpr std::string_view kExtension = ".mp3";
constexpr std::size_t kMaxNameBytes = 255;

// The stem cut back, between characters, until `suffix` and the extension
// fit beside it.
std::string withSuffix(std::string_view stem, const std::string& suffix) {
    const std::size_t room = kMaxNameBytes - kExtension.size() - suffix.size();
    std::size_t cut = 0;
    const auto length = static_cast<std::int32_t>(stem.size());
    for (std::int32_t at = 0; at < length;) {
        std::int32_t next = at;
        U8_FWD_1(stem.data(), next, length);
        if (static_cast<std::size_t>(next) > room) break;
        at = next;
        cut = static_cast<std::size_t>(at);
    }
    return std::string(stem.substr(0, cut)) + suffix + std::string(kExtension);
}

// What a case-insensitive folder (FAT, exFAT, NTFS, macOS by default) sees
// of a name. Those folders compare through upper-case tables, and NTFS's
// takes dotless ı to I, which case folding alone keeps apart from i; folding
// the upper case joins both ways. It also joins a few names those folders
// keep apart (ß and ss): a needless number is harmless, a missing one
// overwrites a song.
std::string folded(const std::string& name) {
    std::string key;
    icu::UnicodeString::fromUTF8(name).toUpper(icu::Locale::getRoot()).foldCase().toUTF8String(key);
    return key;
}

}  // namespace

std::string BatchFileNames::next(std::string_view songName) {
    const std::string safe = safeSongFileName(songName);
    const std::string_view stem = std::string_view(safe).substr(0, safe.size() - kExtension.size());
    std::string name = safe;
    for (int n = 2; taken_.count(folded(name)) > 0; ++n) name = withSuffix(stem, " (" + std::to_string(n) + ")");
    taken_.insert(folded(name));
    return name;
}

}  // namespace vokari
