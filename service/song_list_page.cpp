#include "service/song_list_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>

#include "service/addresses.h"
#include "text/unescape.h"

namespace vokari {

namespace {

struct Marker {
    const char* left;
    const char* right;
};

constexpr Marker kName{"songname\":\"", "\""};

// The five fields besides the name, in the order of the lists.
enum Field : std::size_t { kCode, kListens, kFlowers, kForwards, kComments, kFieldCount };
constexpr std::array<Marker, kFieldCount> kFields{{
    {"enworkid\":\"", "\""},
    {"listennum\":", ","},
    {"flowernum\":", ","},
    {"forwardnum\":", ","},
    {"commentnum\":", ","},
}};

// Letters match without regard to case, as the service's keys have been
// seen spelled either way.
constexpr bool kIgnoreCase = true;

Text trimmedBetween(const Text& page, int from, int to) {
    return Text(trimSpacesView(page.view().substr(static_cast<std::size_t>(from) - 1, static_cast<std::size_t>(to - from))));
}

// ---- the six lists ---------------------------------------------------------

SongListFields cutLists(const Text& page, const Text& prefix) {
    SongListFields f;
    allTextBetween(page, kName.left, kName.right, f.names);
    allTextBetween(page, kFields[kCode].left, kFields[kCode].right, f.addresses, {.prefix = prefix});
    allTextBetween(page, kFields[kListens].left, kFields[kListens].right, f.listens);
    allTextBetween(page, kFields[kFlowers].left, kFields[kFlowers].right, f.flowers);
    allTextBetween(page, kFields[kForwards].left, kFields[kForwards].right, f.forwards);
    allTextBetween(page, kFields[kComments].left, kFields[kComments].right, f.comments);
    return f;
}

bool listsAgree(const SongListFields& f) {
    const std::size_t n = f.names.size();
    return f.addresses.size() == n && f.listens.size() == n && f.flowers.size() == n && f.forwards.size() == n &&
           f.comments.size() == n;
}

// ---- one song at a time ----------------------------------------------------

// A name found as the list of names finds it: its marker, where its value
// ends, and the value trimmed of spaces. Empty names are kept: they are songs
// too, and their fields must not pass to a neighbour.
struct NameField {
    int left = 0;      // 1-based position of the marker
    int valueEnd = 0;  // position of the right marker after the value
    Text value;
};

std::vector<NameField> nameFields(const Text& page) {
    std::vector<NameField> names;
    const Text left(kName.left);
    const Text right(kName.right);
    const int leftLength = textLength(left);
    for (int pos = 1;;) {
        const int l = findText(page, left, pos, kIgnoreCase);
        if (l == -1) break;
        const int afterLeft = l + leftLength;
        const int r = findText(page, right, afterLeft, kIgnoreCase);
        if (r == -1) break;  // a name cut short is no song
        names.push_back({l, r, trimmedBetween(page, afterLeft, r)});
        pos = names.back().value.empty() ? afterLeft : r;
    }
    return names;
}

// One place where a field's key stands, outside every name's value.
struct Hit {
    int at = 0;         // 1-based position of the left marker
    int valueEnd = -1;  // its right marker; -1 when the value runs on past the next name
};

// Every key of `marker` in the page, in page order, with where its value
// ends. The right marker found for one key serves the keys after it until
// they pass it, so a page of keys without values costs what it is long.
std::vector<Hit> hitsOf(const Text& page, const Marker& marker, const std::vector<NameField>& names) {
    const Text left(marker.left);
    const Text right(marker.right);
    const int leftLength = textLength(left);
    const int end = textLength(page) + 1;
    std::vector<Hit> hits;
    std::size_t name = 0;  // the first name that does not end before the key
    bool searched = false;
    int rightAt = -1;
    for (int pos = 1;;) {
        const int l = findText(page, left, pos, kIgnoreCase);
        if (l == -1) break;
        pos = l + leftLength;
        while (name < names.size() && names[name].valueEnd <= l) ++name;
        if (name < names.size() && names[name].left < l) continue;  // words inside a name
        const int nextName = name < names.size() ? names[name].left : end;
        if (!searched || (rightAt != -1 && rightAt < pos)) {
            rightAt = findText(page, right, pos, kIgnoreCase);
            searched = true;
        }
        hits.push_back({l, rightAt != -1 && rightAt < nextName ? rightAt : -1});
    }
    return hits;
}

// The song's own key of each field, if it has one.
using SongHits = std::array<std::optional<Hit>, kFieldCount>;

// Where one song's fields are looked for: [begin, end) in 1-based positions.
// `closed` tells whether the page shows where the song ends.
struct Span {
    int begin = 0;
    int end = 0;
    bool closed = false;
};

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The song list is JSON: each song an object of its own, perhaps with inner
// objects holding some of its fields. A song's span is the largest object
// that holds its name and no other. Strings are walked over (with their
// escapes, and two-byte characters as one), so a brace inside a name is no
// brace; a quote opens a string only where JSON can have one (after a brace,
// bracket, comma or colon) and only if it ends as one, so a stray quote in
// the markup around the list opens none. Nothing when the page is not shaped
// so: a name outside any object, two names with no object of their own, or
// objects nested deeper than a song list has reason to.
std::optional<std::vector<Span>> objectSpans(const Text& page, const std::vector<NameField>& names) {
    constexpr std::size_t kMaxDepth = 64;
    const std::string_view bytes = page.view();
    const int end = textLength(page) + 1;
    struct Open {
        int at = 0;              // 1-based position of the brace
        std::size_t names = 0;   // names within, counted up to two
        std::size_t first = 0;   // the first of them
    };
    std::vector<Open> opened;  // innermost last
    std::vector<Span> spans(names.size());
    std::size_t next = 0;
    bool nameOutside = false;
    const auto nameAt = [&](std::size_t k) {
        if (opened.empty()) {
            nameOutside = true;
            return;
        }
        Open& o = opened.back();
        if (o.names == 0) o.first = k;
        o.names = std::min<std::size_t>(o.names + 1, 2);
    };
    // An object ends (or the page does): it is its name's song if it holds
    // only that one; an object around it that also does is a larger one.
    const auto settle = [&](int after, bool closed) {
        const Open o = opened.back();
        opened.pop_back();
        if (o.names == 1) spans[o.first] = {o.at, after, closed};
        if (opened.empty() || o.names == 0) return;
        Open& outer = opened.back();
        if (outer.names == 0) outer.first = o.first;
        outer.names = std::min<std::size_t>(outer.names + o.names, 2);
    };
    const auto closesString = [&](std::size_t quote) {
        std::size_t j = quote + 1;
        while (j < bytes.size() && isBlank(static_cast<unsigned char>(bytes[j]))) ++j;
        return j == bytes.size() || bytes[j] == ':' || bytes[j] == ',' || bytes[j] == '}' || bytes[j] == ']';
    };
    bool inString = false;
    std::size_t stringAt = 0;  // the quote that opened it
    unsigned char before = 0;  // the last byte outside strings that is no blank; 0 at the start
    for (std::size_t i = 0; i < bytes.size() && !nameOutside; ++i) {
        while (next < names.size() && static_cast<std::size_t>(names[next].left - 1) <= i) nameAt(next++);
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (inString) {
            if (c >= 0x80) {
                ++i;  // a two-byte character holds no quote and no brace
            } else if (c == '\\') {
                if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0x80) ++i;
                ++i;
            } else if (c == '"') {
                inString = false;
                before = c;
                // A JSON string ends before a colon, comma, brace or bracket.
                // One that does not was opened by a stray quote: what it
                // seemed to hold is read again as markup, as the stray
                // quote's string would otherwise swallow the brace of the
                // song after it. The quotes in there were escaped, so none
                // of them opens a string on the second reading: each part of
                // the page is read again at most once.
                if (!closesString(i)) i = stringAt;
            }
        } else if (c >= 0x80) {
            ++i;
            before = c;
        } else if (c == '"') {
            if (before == 0 || before == '{' || before == '[' || before == ',' || before == ':') {
                inString = true;
                stringAt = i;
            }
            before = c;
        } else if (!isBlank(c)) {
            before = c;
            if (c == '{') {
                if (opened.size() == kMaxDepth) return std::nullopt;
                opened.push_back({static_cast<int>(i) + 1});
            } else if (c == '}' && !opened.empty()) {
                settle(static_cast<int>(i) + 2, true);
            }
        }
    }
    while (!nameOutside && next < names.size()) nameAt(next++);
    if (nameOutside) return std::nullopt;
    while (!opened.empty()) settle(end, false);
    for (const Span& s : spans) {
        if (s.end == 0) return std::nullopt;
    }
    return spans;
}

// Of each field's keys within a song's span, the one nearest its name: an
// object around the song may hold keys of its own, and the song's are those
// beside its name.
std::vector<SongHits> hitsWithinObjects(const std::array<std::vector<Hit>, kFieldCount>& hits,
                                        const std::vector<NameField>& names, const std::vector<Span>& spans) {
    std::vector<SongHits> songs(names.size());
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        const std::vector<Hit>& h = hits[field];
        const int leftLength = textLength(kFields[field].left);
        std::size_t i = 0;
        for (std::size_t k = 0; k < names.size(); ++k) {
            const Span& span = spans[k];
            while (i < h.size() && h[i].at < span.begin) ++i;
            std::optional<Hit> before;
            for (; i < h.size() && h[i].at < names[k].left; ++i) before = h[i];
            std::optional<Hit> after;
            if (i < h.size() && h[i].at + leftLength <= span.end) after = h[i];
            if (before && after) {
                songs[k][field] = names[k].left - before->at <= after->at - names[k].left ? before : after;
            } else {
                songs[k][field] = before ? before : after;
            }
        }
    }
    return songs;
}

// Without objects to go by, the keys between two names are the end of the
// one song and the start of the next. A page writes its keys in one order,
// so each field stands either before its song's name (a head field) or after
// it (a tail field): between two names the tail keys of the one song come
// first, then the head keys of the next. Of the 32 ways to tell the five
// fields apart, the one taken fits the most keys into that pattern (each
// song one key of a field, none before the first name that is no head, none
// after the last that is no tail); of equally good ones, the one nearest the
// service's own order: the page code ahead of the name, the counts after it.
// The keys that fit no song, such as those of an entry without a name, are
// left out.
class OrderReading {
public:
    OrderReading(const std::array<std::vector<Hit>, kFieldCount>& hits, const std::vector<NameField>& names)
        : songs_(names.size()) {
        for (std::size_t field = 0; field < kFieldCount; ++field) {
            std::size_t gap = 0;
            for (const Hit& h : hits[field]) {
                while (gap < names.size() && names[gap].left < h.at) ++gap;
                placed_.push_back({h, field, gap});
            }
        }
        std::sort(placed_.begin(), placed_.end(), [](const Placed& a, const Placed& b) { return a.hit.at < b.hit.at; });
        suffixHeads_.resize(placed_.size() + 1);
    }

    std::vector<SongHits> songs() {
        if (songs_ == 0) return {};
        constexpr unsigned kServiceOrder = 1u << kCode;
        unsigned best = kServiceOrder;
        std::size_t bestKept = kept(best);
        for (unsigned heads = 0; heads < (1u << kFieldCount); ++heads) {
            const std::size_t k = kept(heads);
            if (k > bestKept ||
                (k == bestKept && std::popcount(heads ^ kServiceOrder) < std::popcount(best ^ kServiceOrder))) {
                best = heads;
                bestKept = k;
            }
        }
        // A song's field is its key nearest the name: the first tail key
        // after it, the last head key before the next.
        std::vector<SongHits> result(songs_);
        forEachGap(best, [&](std::size_t gap, std::size_t begin, std::size_t split, std::size_t end) {
            for (std::size_t i = begin; i < split && gap >= 1; ++i) {
                std::optional<Hit>& slot = result[gap - 1][placed_[i].field];
                if (!isHead(best, placed_[i]) && !slot) slot = placed_[i].hit;
            }
            for (std::size_t i = split; i < end && gap < songs_; ++i) {
                if (isHead(best, placed_[i])) result[gap][placed_[i].field] = placed_[i].hit;
            }
        });
        return result;
    }

private:
    struct Placed {
        Hit hit;
        std::size_t field = 0;
        std::size_t gap = 0;  // the names before it
    };

    static bool isHead(unsigned heads, const Placed& p) { return ((heads >> p.field) & 1u) != 0; }
    static unsigned bit(const Placed& p) { return 1u << p.field; }

    std::size_t kept(unsigned heads) {
        std::size_t total = 0;
        forEachGap(heads, [&](std::size_t, std::size_t, std::size_t, std::size_t) {}, &total);
        return total;
    }

    // Cuts each gap's keys where the most fit: the distinct tail fields
    // before the cut and the distinct head fields after it. Before the first
    // name there is no tail to end, after the last no head to begin.
    template <typename Visit>
    void forEachGap(unsigned heads, Visit visit, std::size_t* keptTotal = nullptr) {
        for (std::size_t begin = 0; begin < placed_.size();) {
            const std::size_t gap = placed_[begin].gap;
            std::size_t end = begin;
            while (end < placed_.size() && placed_[end].gap == gap) ++end;
            unsigned mask = 0;
            suffixHeads_[end - begin] = 0;
            for (std::size_t i = end; i-- > begin;) {
                if (isHead(heads, placed_[i])) mask |= bit(placed_[i]);
                suffixHeads_[i - begin] = static_cast<unsigned char>(std::popcount(mask));
            }
            const bool firstGap = gap == 0;
            const bool lastGap = gap == songs_;
            std::size_t split = begin;
            std::size_t most = 0;
            bool cut = false;
            mask = 0;  // the tail fields before i
            for (std::size_t i = begin; i <= end; ++i) {
                if (firstGap ? i == begin : !lastGap || i == end) {
                    const std::size_t fit = static_cast<std::size_t>(std::popcount(mask)) + suffixHeads_[i - begin];
                    if (!cut || fit > most) {
                        split = i;
                        most = fit;
                        cut = true;
                    }
                }
                if (i < end && !isHead(heads, placed_[i])) mask |= bit(placed_[i]);
            }
            if (keptTotal) *keptTotal += most;
            visit(gap, begin, split, end);
            begin = end;
        }
    }

    std::size_t songs_;
    std::vector<Placed> placed_;
    std::vector<unsigned char> suffixHeads_;
};

bool complete(const SongHits& song) {
    return std::all_of(song.begin(), song.end(), [](const std::optional<Hit>& h) { return h && h->valueEnd != -1; });
}

SongListFields readEachSong(const Text& page, const ServiceHosts& hosts, bool whole,
                            const std::function<bool()>& stopRequested) {
    SongListFields f;
    const std::vector<NameField> names = nameFields(page);
    std::array<std::vector<Hit>, kFieldCount> hits;
    for (std::size_t field = 0; field < kFieldCount; ++field) hits[field] = hitsOf(page, kFields[field], names);
    const std::optional<std::vector<Span>> spans = objectSpans(page, names);
    const std::vector<SongHits> songHits =
        spans ? hitsWithinObjects(hits, names, *spans) : OrderReading(hits, names).songs();

    std::size_t songs = names.size();
    // Of a page that broke off, the last song stands when its end shows, or
    // when every one of its fields arrived up to the mark that ends it.
    if (!whole && songs > 0 && !(spans && spans->back().closed) && !complete(songHits.back())) --songs;
    const Text prefix = songPagePrefix(hosts);
    const auto value = [&](const SongHits& song, Field field) {
        const std::optional<Hit>& h = song[field];
        if (!h || h->valueEnd == -1) return Text();
        return trimmedBetween(page, h->at + textLength(kFields[field].left), h->valueEnd);
    };
    for (std::size_t k = 0; k < songs && !(stopRequested && stopRequested()); ++k) {
        const SongHits& song = songHits[k];
        const bool hasCode = song[kCode] && song[kCode]->valueEnd != -1;
        f.names.push_back(names[k].value);
        f.addresses.push_back(hasCode ? prefix + value(song, kCode) : Text());
        f.listens.push_back(value(song, kListens));
        f.flowers.push_back(value(song, kFlowers));
        f.forwards.push_back(value(song, kForwards));
        f.comments.push_back(value(song, kComments));
    }
    return f;
}

}  // namespace

SongListFields readSongListFields(const Text& page, const ServiceHosts& hosts, bool whole,
                                  const std::function<bool()>& stopRequested) {
    SongListFields lists = cutLists(page, songPagePrefix(hosts));
    // Equally long lists are read as they always were, item by item, whatever
    // the page's key order, nesting or markup: a page whose songs are whole
    // shows exactly the rows it always showed. A page that broke off yet has
    // equally long lists lost nothing of its last song that a row shows.
    if (!listsAgree(lists)) return readEachSong(page, hosts, whole, stopRequested);
    std::size_t songs = 0;
    while (songs < lists.names.size() && !(stopRequested && stopRequested())) ++songs;
    for (TextList* list : {&lists.names, &lists.addresses, &lists.listens, &lists.flowers, &lists.forwards,
                           &lists.comments}) {
        list->resize(songs);
    }
    return lists;
}

SongListFields readSongBySong(const Text& page, const ServiceHosts& hosts, bool whole) {
    return readEachSong(page, hosts, whole, {});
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
