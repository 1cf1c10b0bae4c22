/*
 * Reads a batch file line by line into member numbers and printable error lines. Each line is cut
 * at its first '#', trimmed of blanks and skipped when nothing is left. It is kept when it is all
 * ASCII digits; otherwise it is reported with its 1-based line number and a shortened,
 * control-byte-free copy of its text.
 */
#include "cli/batch_file.h"

#include <istream>
#include <string_view>

namespace vokari::cli {

namespace {

// Garbage is shown, not echoed: a control byte from a binary file must not
// reach the terminal, nor a megabyte of one line.
constexpr std::size_t kLongestShownGarbage = 60;

// Answers an empty view for a line of blanks only; otherwise the span from the first to the last
// non-blank, e.g. "  42\r" gives "42", so files with CRLF line ends read the same.
std::string_view trimmed(std::string_view line) {
    constexpr std::string_view kBlanks = " \t\r\v\f";
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

bool isMemberNumber(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string shown(std::string_view garbage) {
    std::string text;
    for (const char c : garbage.substr(0, kLongestShownGarbage)) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL become '?'; bytes from 0x80 up pass as they are.
        text += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    if (garbage.size() > kLongestShownGarbage) text += "...";
    return text;
}

}  // namespace

BatchMembers readBatchMembers(std::istream& in, const std::string& shownName) {
    BatchMembers batch;
    std::size_t lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        const std::string_view number = trimmed(std::string_view(line).substr(0, line.find('#')));
        if (number.empty()) continue;
        if (isMemberNumber(number)) {
            batch.numbers.emplace_back(number);
        } else {
            batch.errors.push_back("vokari-cli: " + shownName + ":" + std::to_string(lineNumber) +
                                   ": not a member number: " + shown(number));
        }
    }
    // bad() rather than fail(): getline sets failbit at the normal end of the stream, so only
    // badbit tells a stream that broke off.
    batch.unreadable = in.bad();
    return batch;
}

}  // namespace vokari::cli
