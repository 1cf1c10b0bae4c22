#include "service/safe_file_name.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace vokari {

namespace {

constexpr std::string_view kExtension = ".mp3";
// The longest name most Linux file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kFallbackName = "\xE6\x9C\xAA\xE5\x91\xBD\xE5\x90\x8D";  // 未命名

bool refusedInNames(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL and C1 controls
    // '/' and '\\' would reach another folder; the rest are refused by the
    // file systems a saved song may be copied to.
    return c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
           c == '|';
}

void appendUtf8(std::string& out, char32_t c) {
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
    out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string safeSongFileName(std::string_view songName) {
    std::string stem;
    bool leading = true;
    const auto length = static_cast<std::int32_t>(songName.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 decoded = 0;
        U8_NEXT(songName.data(), at, length, decoded);
        char32_t c = decoded < 0 ? U'\uFFFD' : static_cast<char32_t>(decoded);
        if (refusedInNames(c)) c = U'_';
        if (leading && c == U'.') continue;
        leading = false;
        std::string piece;
        appendUtf8(piece, c);
        // Whole characters only: the first that does not fit ends the name.
        if (stem.size() + piece.size() > kMaxNameBytes - kExtension.size()) break;
        stem += piece;
    }
    if (stem.empty()) stem = kFallbackName;
    return stem + std::string(kExtension);
}

}  // namespace vokari
