// The pattern language of the classic script engines, translated into
// PCRE2's where the two differ, so the regex object can hand PCRE2 a pattern
// written for the script engines.
#pragma once

#include <string>
#include <string_view>

namespace vokari {

// Capturing groups as PCRE2 numbers them (named groups included), so a
// back reference \N can be told from an octal escape.
int countCaptureGroups(std::u16string_view pattern);

// The pattern in PCRE2's syntax. With multiline, "^" and "$" also take a
// carriage return for a line end.
std::u16string engineSyntax(std::u16string_view pattern, bool multiline);

}  // namespace vokari
