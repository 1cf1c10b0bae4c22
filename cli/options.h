// What the command line asks for, read by CLI11. A usage error is a value,
// with its one-line reason; --help and --version are answered by the parser.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>

namespace vokari::cli {

struct ListCommand {
    std::string member;
    bool json = false;
};

struct SaveCommand {
    std::string member;
    std::string dir = ".";
    std::optional<std::set<int>> only;  // 1-based positions; nothing: all
    bool overwrite = false;
    int jobs = 1;
};

// The parser printed help or the version; the program ends with `status`.
struct Answered {
    int status = 0;
};

struct UsageError {
    std::string reason;
    std::string usage;
};

using Command = std::variant<ListCommand, SaveCommand, Answered, UsageError>;

Command parseCommandLine(int argc, char** argv);

// "1,3,7-9" as positions; nothing when it is not such a list.
std::optional<std::set<int>> parsePositions(const std::string& text);

}  // namespace vokari::cli
