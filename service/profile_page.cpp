#include "service/profile_page.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "text/codepage.h"

namespace vokari {

namespace {

// Entities stand for at most this many bytes between "&" and ";".
constexpr std::size_t kLongestEntity = 10;
constexpr std::uint32_t kLastCodePoint = 0x10FFFF;

bool isControlCode(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool isSpaceCode(std::uint32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One code point as GBK text; a control character as a space or nothing,
// one GBK lacks as its stand-in (wideToAnsi's rule).
std::string codePointText(std::uint32_t c) {
    if (isSpaceCode(c)) return " ";
    if (isControlCode(c) || c > kLastCodePoint || (c >= 0xD800 && c <= 0xDFFF)) return {};
    Bytes utf16;
    const auto unit = [&utf16](std::uint32_t u) {
        utf16.push_back(static_cast<char>(u & 0xFF));
        utf16.push_back(static_cast<char>(u >> 8));
    };
    if (c >= 0x10000) {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        unit(c);
    }
    return wideToAnsi(utf16).str();
}

std::optional<std::uint32_t> numericEntity(std::string_view body) {
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// What the entity whose name (or number) is `body` stands for; nothing for
// one this page would not write, which then stays as written.
std::optional<std::string> entityText(std::string_view body) {
    if (const auto code = numericEntity(body)) return codePointText(*code);
    if (body == "amp") return "&";
    if (body == "lt") return "<";
    if (body == "gt") return ">";
    if (body == "quot") return "\"";
    if (body == "apos") return "'";
    if (body == "nbsp") return " ";
    return std::nullopt;
}

// Entities decoded and control bytes dealt with in one walk. Every byte it
// looks for is below 0x40, so none can be the second byte of a GBK character.
std::string decodedName(std::string_view written) {
    std::string out;
    for (std::size_t at = 0; at < written.size(); ++at) {
        const auto byte = static_cast<unsigned char>(written[at]);
        if (byte == '&') {
            const auto semicolon = written.find(';', at + 1);
            if (semicolon != std::string_view::npos && semicolon - at - 1 <= kLongestEntity) {
                if (const auto text = entityText(written.substr(at + 1, semicolon - at - 1))) {
                    out += *text;
                    at = semicolon;
                    continue;
                }
            }
        }
        if (isControlCode(byte) && byte < 0x80) {
            if (isSpaceCode(byte)) out.push_back(' ');
            continue;
        }
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

// Runs of spaces as one, none at either end, as a browser shows the name.
std::string collapsedSpaces(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

Text profilePageOf(const Text& fetchedPage) { return replaceMany(fetchedPage, {{"\r\n", ""}, {charFromCode(9), ""}}); }

Text pictureAddressOf(const Text& profilePage) {
    return textBetween(textBetween(profilePage, "userPage-relative inline-block\"", "username"), "\"", "\"");
}

Text profileCount(const Text& profilePage, const Text& iconClass) {
    return textBetween(textBetween(profilePage, iconClass, "</span>"), "\">", "<");
}

Text userIdOf(const Text& profilePage) { return textBetween(profilePage, "var userid = '", "'"); }

Text workCountOf(const Text& profilePage) { return textBetween(profilePage, "var worknum = ", ";"); }

Text displayNameOf(const Text& profilePage) {
    // The text ends at the next markup: a page that escapes "<" in names
    // holds none of its own, and a missing "</p>" takes nothing beyond.
    const Text written = textBetween(profilePage, "<p class=\"username\">", "<");
    return Text(collapsedSpaces(decodedName(written.view())));
}

Profile readProfile(const Text& fetchedPage) {
    Profile p;
    p.page = profilePageOf(fetchedPage);
    p.pictureAddress = pictureAddressOf(p.page);
    p.works = profileCount(p.page, kWorksIcon);
    p.follows = profileCount(p.page, kFollowsIcon);
    p.fans = profileCount(p.page, kFansIcon);
    p.userId = userIdOf(p.page);
    p.workCount = workCountOf(p.page);
    p.displayName = displayNameOf(p.page);
    return p;
}

}  // namespace vokari
