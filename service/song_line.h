// A song as one line of tab-separated text, the way `vokari-cli list`
// prints it and the window copies it: name, address, listens, gifts,
// forwards, comments, in UTF-8, each field escaped so that a tab, line break
// or backslash inside a value cannot start another field or line.
#pragma once

#include <array>
#include <string>

#include "text/text.h"

namespace vokari {

// A tab, CR, LF or backslash written as \t, \r, \n or \\.
std::string tsvField(const std::string& value);

// The six fields (GBK, as the grid and the song list hold them), escaped
// and joined by tabs, without a line end.
std::string songLine(const std::array<Text, 6>& fields);

}  // namespace vokari
