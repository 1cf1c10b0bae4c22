/*
 * Reads what the transfer and downloads need from a response head: the status code of a status
 * line, a header value found by case-folded name, the Content-Range of a 206 or 416, and HTTP
 * dates. headerIn walks the CR LF lines through headerLineValue, and the range readers build on
 * it.
 */
#include "net/response_head.h"

#include <curl/curl.h>

#include <cinttypes>
#include <cstdio>

namespace vokari {

namespace {

// Only ASCII A to Z fold: adding 32 maps 'A' (65) to 'a' (97), while other bytes, non-ASCII ones
// included, compare as they are.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// sscanf reads digits into a number without telling an overflow apart, so
// every number is checked to be digits of a sane length first.
bool plainNumber(std::string_view s) {
    // Nineteen digits at most: the largest, 9999999999999999999, stays below 2^64 (about 1.8e19),
    // so numberOf's sum cannot wrap.
    return !s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> numberOf(std::string_view s) {
    if (!plainNumber(s)) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : s) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    return n;
}

}  // namespace

bool startsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (foldAscii(text[i]) != foldAscii(prefix[i])) return false;
    }
    return true;
}

long statusOfLine(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    std::size_t at = line.find_first_not_of(' ', space);
    long status = 0;
    // If the line ends after its spaces, at is npos and nothing is read, giving 0; a fourth digit
    // is left unread, so "HTTP/1.1 2000" gives 200.
    for (int digits = 0; at < line.size() && digits < 3 && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
        status = status * 10 + (line[at] - '0');
    }
    return status;
}

std::optional<std::string> headerLineValue(std::string_view line, std::string_view name) {
    // The colon must follow the name directly, so "Location :" does not match; a line no longer
    // than the name, such as the empty closing line, is refused before it is indexed.
    if (line.size() <= name.size() || line[name.size()] != ':' || !startsWithFolded(line, name)) return std::nullopt;
    return std::string(trimmed(line.substr(name.size() + 1)));
}

std::optional<std::string> headerIn(std::string_view head, std::string_view name) {
    std::size_t at = 0;
    // Starting from the first CR LF skips the status line; on the last line the inner find gives
    // npos, and substr takes the rest.
    while ((at = head.find("\r\n", at)) != std::string_view::npos) {
        at += 2;
        if (auto value = headerLineValue(head.substr(at, head.find("\r\n", at) - at), name)) return value;
    }
    return std::nullopt;
}

std::optional<ContentRange> contentRangeIn(std::string_view head) {
    const auto value = headerIn(head, "Content-Range");
    if (!value) return std::nullopt;
    std::string_view v = *value;
    if (!startsWithFolded(v, "bytes ")) return std::nullopt;
    v.remove_prefix(6);
    const auto dash = v.find('-');
    const auto slash = v.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
    const auto first = numberOf(v.substr(0, dash));
    const auto last = numberOf(v.substr(dash + 1, slash - dash - 1));
    const auto total = numberOf(v.substr(slash + 1));
    // "bytes 0-499/1234" yields first 0, last 499 and total 1234; a first above last, or a last at
    // or past the total, is refused.
    if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
    return ContentRange{*first, *last, *total};
}

std::optional<std::uint64_t> unsatisfiedRangeTotalIn(std::string_view head) {
    const auto value = headerIn(head, "Content-Range");
    if (!value || !startsWithFolded(*value, "bytes */")) return std::nullopt;
    return numberOf(std::string_view(*value).substr(8));
}

std::optional<std::int64_t> httpDateSeconds(std::string_view date) {
    if (date.empty() || date.size() > 64) return std::nullopt;
    const std::string text(date);
    const time_t seconds = curl_getdate(text.c_str(), nullptr);
    if (seconds == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

}  // namespace vokari
