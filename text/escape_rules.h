// Small rules of the escape languages that several parts of the toolkit
// read: the quote marker, hexadecimal digits and legacy octal escapes.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace vokari {

// "#引号" in GBK: a caller writes it in a marker or a pattern where it wants a
// double quote, which would otherwise need quoting in the caller's language.
inline const Text kQuoteMarker("#\xD2\xFD\xBA\xC5");

// The value of an ASCII hexadecimal digit, -1 for anything else. Not
// isxdigit: the window layer switches the C locale to the user's.
constexpr int hexDigitValue(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
    return -1;
}

constexpr bool isOctalDigit(char32_t c) { return c >= U'0' && c <= U'7'; }

// A legacy octal escape read from `at`, its first digit: up to three digits
// while the value stays within 0377, so 101 is A, 08 is NUL (then a plain
// 8) and 400 is 040 (then a plain 0).
struct OctalEscape {
    unsigned value = 0;
    std::size_t digits = 0;
};

inline OctalEscape readOctalEscape(std::u16string_view s, std::size_t at) {
    OctalEscape escape{static_cast<unsigned>(s[at] - u'0'), 1};
    const std::size_t maxDigits = s[at] <= u'3' ? 3 : 2;
    while (escape.digits < maxDigits && at + escape.digits < s.size() && isOctalDigit(s[at + escape.digits])) {
        escape.value = escape.value * 8 + static_cast<unsigned>(s[at + escape.digits] - u'0');
        ++escape.digits;
    }
    return escape;
}

}  // namespace vokari
