#include "service/song_list_page.h"

#include <algorithm>
#include <cstddef>
#include <limits>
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
// a name outside any object, or two names in one.
std::optional<std::vector<Span>> objectSpans(const Text& page, const std::vector<NameField>& names) {
    const std::string_view bytes = page.view();
    struct Object {
        int open = 0;    // 0-based positions of its braces
        int close = -1;  // -1: the page ends inside it
    };
    std::vector<Object> objects;
    std::vector<std::size_t> opened;  // indexes into objects, innermost last
    std::vector<std::optional<std::size_t>> objectOfName(names.size());
    std::size_t next = 0;
    const auto innermost = [&]() -> std::optional<std::size_t> {
        if (opened.empty()) return std::nullopt;
        return opened.back();
    };
    bool inString = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        while (next < names.size() && static_cast<std::size_t>(names[next].left - 1) <= i) objectOfName[next++] = innermost();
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
            opened.push_back(objects.size());
            objects.push_back({static_cast<int>(i)});
        } else if (c == '}' && !opened.empty()) {
            objects[opened.back()].close = static_cast<int>(i);
            opened.pop_back();
        }
    }
    while (next < names.size()) objectOfName[next++] = innermost();

    std::vector<Span> spans;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (!objectOfName[k] || (k > 0 && objectOfName[k] == objectOfName[k - 1])) return std::nullopt;
        const Object& o = objects[*objectOfName[k]];
        spans.push_back({o.open + 1, o.close < 0 ? textLength(page) + 1 : o.close + 2, o.close >= 0});
    }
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

// The first field of `marker` whose left marker lies in the song's span,
// outside its name's value; cut as a list of such fields is cut: up to the
// first right marker after it, trimmed. Empty when the song lacks it.
Text fieldOf(const Text& page, const Marker& marker, const Span& span, const NameField& name) {
    const int leftLength = textLength(marker.left);
    for (int from = span.begin;;) {
        const int l = findText(page, marker.left, from, kIgnoreCase);
        if (l == -1 || l + leftLength > span.end) return {};
        if (l > name.left && l < name.valueEnd) {
            from = name.valueEnd;
            continue;
        }
        const int r = findText(page, marker.right, l + leftLength, kIgnoreCase);
        return r == -1 ? Text() : trimmedBetween(page, l + leftLength, r);
    }
}

// The window may run its events while a long page is read, as it did while
// each list was cut: three turns for every field found.
void yieldForFields(int fields) {
    for (int i = 0; i < 3 * fields; ++i) processPendingEvents();
}

}  // namespace

SongListFields readSongListFields(const Text& page, const ServiceHosts& hosts, bool whole) {
    SongListFields f;
    const std::vector<NameField> names = nameFields(page);
    const std::vector<Span> spans = objectSpans(page, names).value_or(markerSpans(page, names));
    std::size_t songs = names.size();
    // Of a page that broke off, the last song stands whole only when its end shows.
    if (!whole && songs > 0 && !spans.back().closed) --songs;
    const Text prefix = songPagePrefix(hosts);
    for (std::size_t k = 0; k < songs; ++k) {
        const Text code = fieldOf(page, kPageCode, spans[k], names[k]);
        f.names.push_back(names[k].value);
        f.addresses.push_back(code.empty() ? Text() : prefix + code);
        f.listens.push_back(fieldOf(page, kListens, spans[k], names[k]));
        f.flowers.push_back(fieldOf(page, kFlowers, spans[k], names[k]));
        f.forwards.push_back(fieldOf(page, kForwards, spans[k], names[k]));
        f.comments.push_back(fieldOf(page, kComments, spans[k], names[k]));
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
