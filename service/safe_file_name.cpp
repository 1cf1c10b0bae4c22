#include "service/safe_file_name.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace vokari {

namespace {

constexpr std::string_view kExtension = ".mp3";
// The longest name most Linux file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxStemBytes = kMaxNameBytes - kExtension.size();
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

// Cut back to `room` bytes, between characters.
void cutToFit(std::string& stem, std::size_t room) {
    if (stem.size() <= room) return;
    // Back from the byte that no longer fits to the start of its character.
    std::size_t end = room;
    while (end > 0 && U8_IS_TRAIL(stem[end])) --end;
    stem.resize(end);
}

// Windows drops trailing dots and spaces, so a stem ending in them would not
// be saved under the name we chose.
void trimTrailingDotsAndSpaces(std::string& stem) {
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens the device instead of a file for CON, PRN, AUX, NUL, COM1–9
// and LPT1–9 in any letter case, whatever follows the first dot and with
// spaces before it; superscript ¹²³ count as digits there too.
bool isDeviceName(std::string_view stem) {
    std::string_view base = stem.substr(0, stem.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string upper;
    for (char c : base.substr(0, 3)) upper += asciiUpper(c);
    if (base.size() == 3) return upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL";
    if (upper != "COM" && upper != "LPT") return false;
    static constexpr std::array<std::string_view, 3> kSuperscripts{"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};  // ¹ ² ³
    const std::string_view digit = base.substr(3);
    if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
    for (std::string_view superscript : kSuperscripts)
        if (digit == superscript) return true;
    return false;
}

}  // namespace

std::string safeSongFileName(std::string_view songName) {
    std::string stem;
    bool leading = true;
    const auto length = static_cast<std::int32_t>(songName.size());
    // Reading stops once past the bound; cutToFit then drops the overflow.
    for (std::int32_t at = 0; at < length && stem.size() <= kMaxStemBytes;) {
        UChar32 decoded = 0;
        U8_NEXT(songName.data(), at, length, decoded);
        char32_t c = decoded < 0 ? U'\uFFFD' : static_cast<char32_t>(decoded);
        if (refusedInNames(c)) c = U'_';
        if (leading && c == U'.') continue;
        leading = false;
        appendUtf8(stem, c);
    }
    // Trimming after the cut, since the cut may leave a space or dot at the
    // end; the device check after both, since together they may leave "CON".
    cutToFit(stem, kMaxStemBytes);
    trimTrailingDotsAndSpaces(stem);
    if (isDeviceName(stem)) {
        stem.insert(0, "_");
        cutToFit(stem, kMaxStemBytes);
        trimTrailingDotsAndSpaces(stem);
    }
    if (stem.empty()) stem = kFallbackName;
    return stem + std::string(kExtension);
}

}  // namespace vokari
