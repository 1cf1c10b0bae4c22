// The request header lines the byte fetchers send by default, as the tests
// expect them on the wire, defined once for every test of this folder.
#pragma once

#include <string>
#include <vector>

namespace vokari::testing_support::wire {

using Lines = std::vector<std::string>;

inline constexpr const char* kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
inline constexpr const char* kLanguage = "Accept-Language: zh-cn";
inline constexpr const char* kContentType = "Content-Type: application/x-www-form-urlencoded";
// Stands for the Referer line in expected lines: it carries the fetched
// address, whose port changes from run to run.
inline constexpr const char* kReferer = "Referer: @";

// The expected lines with the stand-in replaced by the real Referer line.
inline Lines withRefererOf(Lines lines, const std::string& address) {
    for (std::string& line : lines) {
        if (line == kReferer) line = "Referer: " + address;
    }
    return lines;
}

}  // namespace vokari::testing_support::wire
