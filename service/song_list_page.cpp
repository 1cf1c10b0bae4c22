#include "service/song_list_page.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <functional>
#include <optional>

#include "service/addresses.h"
#include "text/pending_events.h"
#include "text/unescape.h"

namespace vokari {

namespace {

struct Marker {
    const char* left;
    const char* right;
};

constexpr Marker kName{"songname\":\"", "\""};
constexpr Marker kPageCode{"enworkid\":\"", "\""};
constexpr Marker kListens{"listennum\":", ","};
constexpr Marker kFlowers{"flowernum\":", ","};
constexpr Marker kForwards{"forwardnum\":", ","};
constexpr Marker kComments{"commentnum\":", ","};

// Letters match without regard to case, as the service's keys have been
// seen spelled either way.
constexpr bool kIgnoreCase = true;

// A name found as a list of names is read: its marker, where its value
// ends, and the value trimmed of spaces (empty names included: they are
// songs too).
struct NameField {
    int left = 0;      // 1-based position of the marker
    int valueEnd = 0;  // position of the right marker after the value
    Text value;
};

Text trimmedBetween(const Text& page, int from, int to) {
    return Text(trimSpacesView(page.view().substr(static_cast<std::size_t>(from) - 1, static_cast<std::size_t>(to - from))));
}

std::vector<NameField> nameFields(const Text& page) {
    std::vector<NameField> names;
    const int leftLength = textLength(kName.left);
    for (int pos = 1;;) {
        const int l = findText(page, kName.left, pos, kIgnoreCase);
        if (l == -1) break;
        const int afterLeft = l + leftLength;
        const int r = findText(page, kName.right, afterLeft, kIgnoreCase);
        if (r == -1) break;  // a name cut short is no song
        names.push_back({l, r, trimmedBetween(page, afterLeft, r)});
        pos = names.back().value.empty() ? afterLeft : r;
    }
    return names;
}

// Where one song's fields are looked for: [begin, end) in 1-based positions.
// `closed` tells whether the page shows where the song ends.
struct Span {
    int begin = 0;
    int end = 0;
    bool closed = true;
};

// The song list is JSON: each song an object of its own. A song's fields are
// those of the object its name stands in, whatever their order. Strings are
// walked over (with their escapes, and two-byte characters as one), so a
// brace inside a name is no brace. Nothing when the page is not shaped so:
// a name outside any object, two names in one, or objects nested deeper than
// a song list has reason to.
std::optional<std::vector<Span>> objectSpans(const Text& page, const std::vector<NameField>& names) {
    constexpr std::size_t kMaxDepth = 64;
    const std::string_view bytes = page.view();
    struct Open {
        int at = 0;                 // 0-based position of the brace
        std::ptrdiff_t name = -1;   // the name standing in this object, if any
    };
    std::vector<Open> opened;  // innermost last
    std::vector<Span> spans(names.size());
    std::size_t next = 0;
    bool shaped = true;
    // Only objects that hold a name are remembered, so memory follows the
    // songs, not the braces.
    const auto nameAt = [&](std::size_t k) {
        if (opened.empty() || opened.back().name >= 0) {
            shaped = false;
            return;
        }
        opened.back().name = static_cast<std::ptrdiff_t>(k);
        spans[k] = {opened.back().at + 1, textLength(page) + 1, false};
    };
    bool inString = false;
    for (std::size_t i = 0; i < bytes.size() && shaped; ++i) {
        while (next < names.size() && static_cast<std::size_t>(names[next].left - 1) <= i) nameAt(next++);
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            ++i;  // a two-byte character holds no quote and no brace
        } else if (inString) {
            if (c == '\\') {
                if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0x80) ++i;
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            if (opened.size() == kMaxDepth) return std::nullopt;
            opened.push_back({static_cast<int>(i)});
        } else if (c == '}' && !opened.empty()) {
            if (const std::ptrdiff_t k = opened.back().name; k >= 0) {
                spans[static_cast<std::size_t>(k)].end = static_cast<int>(i) + 2;
                spans[static_cast<std::size_t>(k)].closed = true;
            }
            opened.pop_back();
        }
    }
    while (shaped && next < names.size()) nameAt(next++);
    if (!shaped) return std::nullopt;
    return spans;
}

// A page that is no JSON of objects: a song runs from its name marker to
// the next song's. Where the last one ends cannot be seen.
std::vector<Span> markerSpans(const Text& page, const std::vector<NameField>& names) {
    std::vector<Span> spans;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const bool last = k + 1 == names.size();
        spans.push_back({names[k].left, last ? textLength(page) + 1 : names[k + 1].left, !last});
    }
    return spans;
}

// The first occurrence of `marker` in [from, limit) of the page, walking
// whole characters from `from` as findText does; -1 when there is none. Only
// that part is searched, so a hostile page costs what it is long.
int findWithin(const Text& page, const char* marker, int from, int limit) {
    if (from >= limit) return -1;
    const Text part(page.view().substr(static_cast<std::size_t>(from) - 1, static_cast<std::size_t>(limit - from)));
    const int at = findText(part, marker, 1, kIgnoreCase);
    return at == -1 ? -1 : at + from - 1;
}

// The first field of `marker` whose left marker lies in the song's span,
// outside its name's value; cut as a list of such fields is cut: up to the
// first right marker after it (before the next song's name), trimmed. Empty
// when the song lacks it.
Text fieldOf(const Text& page, const Marker& marker, const Span& span, const NameField& name, int nextName) {
    const int leftLength = textLength(marker.left);
    for (int from = span.begin;;) {
        const int l = findWithin(page, marker.left, from, span.end);
        if (l == -1 || l + leftLength > span.end) return {};
        if (l > name.left && l < name.valueEnd) {
            from = name.valueEnd;
            continue;
        }
        const int r = findWithin(page, marker.right, l + leftLength, std::max(nextName, span.end));
        return r == -1 ? Text() : trimmedBetween(page, l + leftLength, r);
    }
}

// The window may run its events while a long page is read, as it did while
// each list was cut: three turns for every field found.
void yieldForFields(int fields) {
    for (int i = 0; i < 3 * fields; ++i) processPendingEvents();
}

}  // namespace

SongListFields readSongListFields(const Text& page, const ServiceHosts& hosts, bool whole,
                                  const std::function<bool()>& stopRequested) {
    SongListFields f;
    const std::vector<NameField> names = nameFields(page);
    const std::vector<Span> spans = objectSpans(page, names).value_or(markerSpans(page, names));
    std::size_t songs = names.size();
    // Of a page that broke off, the last song stands whole only when its end shows.
    if (!whole && songs > 0 && !spans.back().closed) --songs;
    const Text prefix = songPagePrefix(hosts);
    const int end = textLength(page) + 1;
    for (std::size_t k = 0; k < songs && !(stopRequested && stopRequested()); ++k) {
        const int nextName = k + 1 < names.size() ? names[k + 1].left : end;
        const auto field = [&](const Marker& marker) { return fieldOf(page, marker, spans[k], names[k], nextName); };
        const Text code = field(kPageCode);
        f.names.push_back(names[k].value);
        f.addresses.push_back(code.empty() ? Text() : prefix + code);
        f.listens.push_back(field(kListens));
        f.flowers.push_back(field(kFlowers));
        f.forwards.push_back(field(kForwards));
        f.comments.push_back(field(kComments));
        yieldForFields(6);
    }
    return f;
}

Text itemOf(const TextList& list, std::int32_t index) {
    if (index < 1 || static_cast<std::size_t>(index) > list.size()) return {};
    return list[static_cast<std::size_t>(index) - 1];
}

SongRow songRowOf(const SongListFields& f, std::int32_t i) {
    return {unescapeUnicode(itemOf(f.names, i)), itemOf(f.addresses, i), itemOf(f.listens, i),
            itemOf(f.flowers, i),                itemOf(f.forwards, i),  itemOf(f.comments, i)};
}

std::vector<SongRow> songRowsOf(const SongListFields& fields) {
    const auto songs = static_cast<std::int32_t>(
        std::min<std::size_t>(fields.names.size(), std::numeric_limits<std::int32_t>::max()));
    std::vector<SongRow> rows;
    rows.reserve(static_cast<std::size_t>(songs));
    for (std::int32_t i = 1; i <= songs; ++i) rows.push_back(songRowOf(fields, i));
    return rows;
}

}  // namespace vokari
