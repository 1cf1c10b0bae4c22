/*
 * Joins a song's six fields into one tab-separated line, each passed through textToUtf8 and then
 * escaped so a tab, line break or backslash in a value stays inside its own field.
 */
#include "service/song_line.h"

#include "text/codepage.h"

namespace vokari {

std::string tsvField(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

std::string songLine(const std::array<Text, 6>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += '\t';
        line += tsvField(textToUtf8(fields[i]));
    }
    return line;
}

}  // namespace vokari
