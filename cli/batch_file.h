// The members a batch file names: one number a line; blank lines and
// everything from a '#' on are passed over.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vokari::cli {

struct BatchMembers {
    std::vector<std::string> numbers;
    // One line each, ready to print: "vokari-cli: FILE:LINE: not a member number: TEXT".
    std::vector<std::string> errors;
    // The stream failed before its end (a folder, an I/O error): what was
    // read is not the whole file.
    bool unreadable = false;
};

// `shownName` names the file in the errors.
BatchMembers readBatchMembers(std::istream& in, const std::string& shownName);

}  // namespace vokari::cli
