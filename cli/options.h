// What the command line asks for, read by CLI11. A usage error is a value,
// with its one-line reason; --help and --version are answered by the parser.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "cli/output_template.h"

namespace vokari::cli {

// How both commands reach the service.
struct NetworkOptions {
    std::string proxy;  // host:port of an HTTP proxy; empty: direct
    int retries = 3;    // tries again after a busy or broken answer
    std::optional<std::uint64_t> limitRate;  // bytes a second over all downloads; nothing: no limit
};

struct ListCommand {
    std::string member;
    bool json = false;
    bool jsonl = false;  // one song a line, printed as each page arrives
    int jobs = 1;        // song-list pages asked for at once
    NetworkOptions network;
};

struct SaveCommand {
    std::vector<std::string> members;
    std::string dir = ".";
    std::optional<std::set<int>> only;  // 1-based positions; nothing: all
    bool overwrite = false;
    int jobs = 1;
    // More members, one number a line; "-": standard input.
    std::optional<std::string> batchFile;
    std::string output{OutputTemplate::kDefault};  // checked by the parser
    std::optional<std::string> archive;
    bool dryRun = false;
    bool quiet = false;
    bool tag = false;
    NetworkOptions network;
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

// "500K", "2M" or plain bytes as bytes a second (K is 1024, M 1024 * 1024);
// nothing, with `why`, for anything else, 0 and G included.
std::optional<std::uint64_t> parseRate(const std::string& text, std::string& why);

// "host:port", "1.2.3.4:port" or "[v6 address]:port", port 1 to 65535.
bool isHostAndPort(const std::string& text);

}  // namespace vokari::cli
