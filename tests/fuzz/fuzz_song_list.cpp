// Song-list pages built from the input so that their six lists are equally
// long: any number of songs, each with all six fields, in any key order and
// letter case, with the name and page code or the counts in an inner object,
// no objects at all, spaces around values, names full of braces, escapes and
// two-byte characters, and markup full of quotes and braces around the list
// and between the songs. The rows read must be exactly those of the six
// lists; so must the song-by-song reading's, wherever the songs share one key
// order, which is all it goes by on a page without objects.
//
// VOKARI_FUZZ_PRINT=1 writes each page to stderr, to see what an input makes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "service/addresses.h"
#include "service/song_list_page.h"

using namespace vokari;

namespace {

class Source {
public:
    Source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }
    std::size_t upTo(std::size_t n) { return byte() % (n + 1); }  // 0..n
    bool flag() { return (byte() & 1) != 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

enum Kind : std::size_t { kName, kCode, kListens, kFlowers, kForwards, kComments, kKinds };
constexpr std::array<const char*, kKinds> kKeys{"songname", "enworkid", "listennum", "flowernum", "forwardnum",
                                                "commentnum"};

// The key in letters of either case, one bit of the input per letter.
std::string keyOf(Kind kind, Source& in) {
    std::string key = kKeys[kind];
    const unsigned mask = in.byte() | (static_cast<unsigned>(in.byte()) << 8);
    for (std::size_t i = 0; i < key.size(); ++i) {
        if ((mask >> i) & 1u) key[i] = static_cast<char>(key[i] - 'a' + 'A');
    }
    return key;
}

std::string spaces(Source& in) { return std::string(in.upTo(3) == 3 ? 1 + in.upTo(2) : 0, ' '); }

// A name as the service escapes it: never empty once trimmed, never a bare
// quote, but braces, escaped quotes, \u escapes and two-byte characters whose
// second byte is a brace or a backslash.
std::string nameValue(Source& in) {
    std::string s = spaces(in);
    const std::size_t units = 1 + in.upTo(7);
    for (std::size_t u = 0; u < units; ++u) {
        const std::size_t pick = in.upTo(15);
        if (u == 0 && pick <= 3) {
            s += static_cast<char>('A' + in.upTo(25));
            continue;
        }
        switch (pick) {
        case 0: s += static_cast<char>('a' + in.upTo(25)); break;
        case 1: s += static_cast<char>('0' + in.upTo(9)); break;
        case 2: s += "\\u4f60"; break;
        case 3: s += ' '; break;
        case 4: s += '{'; break;
        case 5: s += '}'; break;
        case 6: s += "[,:]"; break;
        case 7: s += "\\\""; break;
        case 8: s += "\\\\"; break;
        case 9: s += "\\/"; break;
        case 10: s += "\\\"listennum\\\":9,"; break;
        case 11: s += "\x81\x7B"; break;  // second byte "{"
        case 12: s += "\x81\x5C"; break;  // second byte "\"
        case 13: s += "\x81\x7D"; break;  // second byte "}"
        default: {
            const auto lead = static_cast<char>(0x81 + in.upTo(0x7D));
            auto trail = static_cast<char>(0x40 + in.upTo(0xBE));
            // Neither the gap in the trail bytes nor a full-width space,
            // which trimming takes off like any other space.
            if (trail == 0x7F || (lead == '\xA1' && trail == '\xA1')) trail = 0x40;
            s += lead;
            s += trail;
        }
        }
    }
    return s + spaces(in);
}

std::string codeValue(Source& in) {
    std::string s;
    const std::size_t n = 1 + in.upTo(7);
    for (std::size_t i = 0; i < n; ++i) s += "abcdefghijklmnopqrstuvwxyz0123456789"[in.upTo(35)];
    return spaces(in) + s + spaces(in);
}

std::string countValue(Source& in) {
    std::string digits = std::to_string(in.byte() * 257 + in.byte());
    if (in.upTo(7) == 0) digits = "\"" + digits + "\"";
    return spaces(in) + digits + spaces(in);
}

// Markup between the songs and around the list: quotes, braces, brackets,
// commas, colons and backslashes, but no key.
std::string filler(Source& in, std::size_t most) {
    static constexpr std::array<const char*, 14> kBits{
        "\"", "{", "}", "[", "]", ",", ":", " ", "\\", "<!-- it\"s -->", "a", "x", "<br/>", "\t"};
    std::string s;
    const std::size_t n = in.upTo(most);
    for (std::size_t i = 0; i < n; ++i) s += kBits[in.upTo(kBits.size() - 1)];
    return s;
}

std::array<std::size_t, kKinds> permutation(Source& in) {
    std::array<std::size_t, kKinds> order{};
    std::iota(order.begin(), order.end(), 0);
    for (std::size_t i = kKinds - 1; i > 0; --i) std::swap(order[i], order[in.upTo(i)]);
    return order;
}

struct Song {
    std::string name;
    std::string code;
    std::array<std::string, 4> counts;
};

// One field as the page writes it; a count always has its comma after it,
// as the lists are cut up to the comma.
std::string field(Kind kind, const Song& song, Source& in) {
    const std::string key = "\"" + keyOf(kind, in) + "\":";
    switch (kind) {
    case kName: return key + "\"" + song.name + "\"";
    case kCode: return key + "\"" + song.code + "\"";
    default: return key + song.counts[kind - kListens];
    }
}

std::string joined(const std::vector<std::string>& items, Source& in) {
    std::string s;
    for (const std::string& item : items) s += (s.empty() ? "" : in.flag() ? ", " : ",") + item;
    return s;
}

std::vector<std::vector<Text>> rowsOf(const SongListFields& f) {
    std::vector<std::vector<Text>> rows;
    for (std::size_t i = 0; i < f.names.size(); ++i) {
        rows.push_back({f.names[i], itemOf(f.addresses, static_cast<std::int32_t>(i) + 1),
                        itemOf(f.listens, static_cast<std::int32_t>(i) + 1),
                        itemOf(f.flowers, static_cast<std::int32_t>(i) + 1),
                        itemOf(f.forwards, static_cast<std::int32_t>(i) + 1),
                        itemOf(f.comments, static_cast<std::int32_t>(i) + 1)});
    }
    return rows;
}

// Aborts, saying which row differs, when a reading's rows are not the lists'.
void check(const char* reading, const SongListFields& got, const SongListFields& lists) {
    if (got.names == lists.names && got.addresses == lists.addresses && got.listens == lists.listens &&
        got.flowers == lists.flowers && got.forwards == lists.forwards && got.comments == lists.comments) {
        return;
    }
    const auto gotRows = rowsOf(got);
    const auto wanted = rowsOf(lists);
    std::fprintf(stderr, "%s: %zu rows, the lists %zu\n", reading, gotRows.size(), wanted.size());
    for (std::size_t i = 0; i < std::max(gotRows.size(), wanted.size()); ++i) {
        for (const auto* rows : {&gotRows, &wanted}) {
            std::fprintf(stderr, "%s %zu:", rows == &gotRows ? "got " : "want", i + 1);
            if (i < rows->size()) {
                for (const Text& cell : (*rows)[i]) std::fprintf(stderr, " [%s]", cell.c_str());
            }
            std::fprintf(stderr, "\n");
        }
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Source in(data, size);
    const std::uint8_t shape = in.byte();
    const bool objects = (shape & 3) != 0;
    const std::size_t wrapper = (shape >> 2) % 3;  // none, a bare array, an object with the list in it
    const bool inner = objects && (shape & 0x10) != 0;
    const bool oneOrder = (shape & 0xC0) != 0xC0;
    const bool whole = (shape & 0x20) == 0;
    const std::size_t songCount = in.upTo(24);
    const std::array<std::size_t, kKinds> pageOrder = permutation(in);
    // The inner object holds the keys from `innerFrom` up to `innerTo` of the order.
    const std::size_t innerFrom = in.upTo(kKinds - 1);
    const std::size_t innerTo = innerFrom + 1 + in.upTo(kKinds - 1 - innerFrom);

    std::string songs;
    for (std::size_t k = 0; k < songCount; ++k) {
        Song song{nameValue(in), codeValue(in), {countValue(in), countValue(in), countValue(in), countValue(in)}};
        const std::array<std::size_t, kKinds> order = oneOrder ? pageOrder : permutation(in);
        std::vector<std::string> items;
        if (in.flag()) items.push_back(R"("workid":")" + std::to_string(k) + "\"");
        std::vector<std::string> nested;
        for (std::size_t i = 0; i < kKinds; ++i) {
            std::vector<std::string>& to = inner && i >= innerFrom && i < innerTo ? nested : items;
            to.push_back(field(static_cast<Kind>(order[i]), song, in));
            if (inner && i + 1 == innerTo) items.push_back(R"("work":{)" + joined(nested, in) + R"(,"x":0})");
            if (in.upTo(7) == 0) items.push_back(R"("cover":"http:\/\/img\/1.jpg")");
        }
        std::string text = objects ? "{" + joined(items, in) + R"(,"ishq":0})" : joined(items, in) + ",";
        if (k > 0) songs += objects ? "," : "";
        songs += filler(in, 6) + text;
    }
    std::string page = filler(in, 4);
    switch (wrapper) {
    case 0: page += songs; break;
    case 1: page += "[" + songs + "]"; break;
    default: page += R"({"status":1,"list":[)" + songs + "]}"; break;
    }
    page += filler(in, 3);
    if (std::getenv("VOKARI_FUZZ_PRINT")) std::fprintf(stderr, "%s\n", page.c_str());

    const ServiceHosts hosts{"web.test", "media.test", "player.test"};
    const Text text(page);
    // The six lists, cut as they always were.
    SongListFields lists;
    allTextBetween(text, "songname\":\"", "\"", lists.names);
    allTextBetween(text, "enworkid\":\"", "\"", lists.addresses, {.prefix = songPagePrefix(hosts)});
    allTextBetween(text, "listennum\":", ",", lists.listens);
    allTextBetween(text, "flowernum\":", ",", lists.flowers);
    allTextBetween(text, "forwardnum\":", ",", lists.forwards);
    allTextBetween(text, "commentnum\":", ",", lists.comments);
    for (const TextList* list :
         {&lists.names, &lists.addresses, &lists.listens, &lists.flowers, &lists.forwards, &lists.comments}) {
        if (list->size() != songCount) {  // the page is not what it was built to be
            std::fprintf(stderr, "%zu songs built, a list of %zu\n", songCount, list->size());
            std::abort();
        }
    }

    check("read", readSongListFields(text, hosts, whole), lists);
    if (oneOrder) check("read song by song", readSongBySong(text, hosts, whole), lists);
    return 0;
}
