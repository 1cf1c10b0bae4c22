// Decoding of the escaped song names the service sends (\u4f60\u597d,
// %u4F60, %41) into GBK text.
#pragma once

#include "text/text.h"

namespace vokari {

// Decodes %uXXXX and %XX escapes byte by byte. A %u escape needs four hex
// digits, otherwise its "%" stays as text; %XX takes any two bytes; a "%"
// among the last two bytes stays.
Text decodePercentU(const Text& text);

// Decodes a song name: resolves it as the content of a single-quoted script
// string literal, then unescapes %u and %XX escapes (after \u became %u).
// Where the literal would be rejected, or decodes to nothing, decodePercentU
// takes over. CR LF and apostrophes come back as they went in.
Text unescapeUnicode(const Text& text);

}  // namespace vokari
