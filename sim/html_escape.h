// Text put into the simulator's HTML. Titles keep their quotes, as the site
// writes them (only "&", "<" and ">" are markup there); text that came from a
// request and lands inside an attribute escapes quotes too.
#pragma once

#include <string>
#include <string_view>

namespace vokari::sim {

enum class HtmlQuotes { Kept, Escaped };

inline std::string escapeHtml(std::string_view text, HtmlQuotes quotes) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (quotes == HtmlQuotes::Escaped) {
                out += "&quot;";
                break;
            }
            [[fallthrough]];
        default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace vokari::sim
