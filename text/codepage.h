// Conversion between GBK text and UTF-16, and the hexadecimal code values the
// escape decoding (text/unescape.h) builds on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

namespace vokari {

// UTF-16 little-endian code units, with a terminating NUL unit unless
// dropTerminator is set; empty Bytes for an empty text. Always code page 936
// (ICU's windows-936), never the system locale. Bytes that are not valid GBK
// (a lead byte at the end, a lead byte without its trail) become U+FFFD.
Bytes ansiToWide(const Text& text, bool dropTerminator = false);

// UTF-16 little-endian units (a trailing odd byte ignored) to GBK, ending at
// the first NUL unit. As Windows does, a letter and the combining mark after
// it are first composed when GBK holds the result, and a character GBK lacks
// becomes its best-fit stand-in where there is one (À as à), else '?'; so does
// an unpaired surrogate.
Text wideToAnsi(const Bytes& utf16);

// The last sixteen bytes as hexadecimal digits, two 32-bit words, each summed
// modulo 2^32. Bytes that are no digits are not rejected: G is 16, a space -16.
std::int64_t hexToNumber(const Text& digits);

// One decoded code value as text: its eight bytes, least significant first,
// read as four UTF-16 units and ending at the first NUL unit (0 gives "").
Text codeValueToText(std::int64_t value);

// GBK text as UTF-8 and back, by way of the two conversions above: what
// leaves the program for a terminal or a file name, and what comes in from one.
std::string textToUtf8(const Text& text);
Text utf8ToText(std::string_view utf8);

}  // namespace vokari
