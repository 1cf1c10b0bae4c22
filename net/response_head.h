// Reading a response head: its status line and its header lines, as the
// transfer hands it over (each line ending CR LF, then the empty line).
// The transfer reads redirects with it, and a download its validators and
// ranges, so every reader agrees on what a header says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vokari {

// ASCII letters compared without regard to case, as header names are.
bool startsWithFolded(std::string_view text, std::string_view prefix);

// The status code of a status line read as libcurl reads it: after the
// version, spaces, then up to three digits; 0 when there is none.
long statusOfLine(std::string_view line);

// The value of one header line when it is named `name` (any letter case),
// without the spaces and tabs around it.
std::optional<std::string> headerLineValue(std::string_view line, std::string_view name);

// The value of the first header line named `name` (any letter case) in a
// head, without the spaces and tabs around it. The status line is no header.
std::optional<std::string> headerIn(std::string_view head, std::string_view name);

// "bytes FIRST-LAST/TOTAL" of a 206.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
};
std::optional<ContentRange> contentRangeIn(std::string_view head);

// The complete length a 416 names in "bytes */TOTAL".
std::optional<std::uint64_t> unsatisfiedRangeTotalIn(std::string_view head);

// An HTTP date (IMF-fixdate, and the two obsolete forms RFC 9110 asks a
// recipient to read) as seconds since 1970; nothing for anything else.
std::optional<std::int64_t> httpDateSeconds(std::string_view date);

}  // namespace vokari
