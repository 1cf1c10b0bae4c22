// A song-list page gives the rows of its six lists, cut apart as the page
// has always been read, whenever they are equally long, whatever its key
// order, nesting or markup. When a song lacks a field the lists slide apart,
// and the page is read one song at a time: that song's cell stays empty and
// the songs after it keep their own fields.
#include "service/song_list_page.h"

#include "tests/support/case_table.h"

#include <gtest/gtest.h>

#include <utility>

namespace vokari {
namespace {

const ServiceHosts kHosts{"web.test", "media.test", "player.test"};
const std::string kPrefix = "http://web.test/s/";

using Row = std::vector<std::string>;  // name (escaped), address, four counts

std::vector<Row> rowsOf(const SongListFields& f) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < f.names.size(); ++i) {
        rows.push_back({f.names[i].str(), f.addresses[i].str(), f.listens[i].str(), f.flowers[i].str(),
                        f.forwards[i].str(), f.comments[i].str()});
    }
    return rows;
}

// One song entry as the service writes it, the page code first.
std::string entry(const std::string& code, const std::string& name, int n) {
    return R"({"workid":"1","enworkid":")" + code + R"(","songname":")" + name + R"(","userid":"7","listennum":)" +
           std::to_string(n) + R"(,"flowernum":)" + std::to_string(n + 1) + R"(,"forwardnum":)" +
           std::to_string(n + 2) + R"(,"commentnum":)" + std::to_string(n + 3) + R"(,"addtime":"x","ishq":0})";
}

std::string page(const std::vector<std::string>& entries) {
    std::string list;
    for (const std::string& e : entries) list += (list.empty() ? "" : ",") + e;
    return R"({"status":1,"list":[)" + list + "]}";
}

// The same entry without one key and its value.
std::string without(std::string entry, const std::string& key) {
    const std::size_t at = entry.find("\"" + key + "\":");
    entry.erase(at, entry.find(',', at) + 1 - at);
    return entry;
}

// A song whose name and page code stand in an inner object.
std::string nested(const std::string& code, const std::string& name, int n) {
    return R"({"work":{"songname":")" + name + R"(","enworkid":")" + code + R"("},"listennum":)" + std::to_string(n) +
           R"(,"flowernum":)" + std::to_string(n + 1) + R"(,"forwardnum":)" + std::to_string(n + 2) +
           R"(,"commentnum":)" + std::to_string(n + 3) + R"(,"ishq":0})";
}

// A song with no object around it, its page code ahead of its name.
std::string bare(const std::string& code, const std::string& name, int n) {
    return R"("enworkid":")" + code + R"(","songname":")" + name + R"(","listennum":)" + std::to_string(n) +
           R"(,"flowernum":)" + std::to_string(n + 1) + R"(,"forwardnum":)" + std::to_string(n + 2) +
           R"(,"commentnum":)" + std::to_string(n + 3) + ",";
}

std::string array(const std::vector<std::string>& entries) {
    std::string list;
    for (const std::string& e : entries) list += (list.empty() ? "" : ",") + e;
    return "[" + list + "]";
}

Row row(const std::string& code, const std::string& name, int n) {
    return {name, kPrefix + code, std::to_string(n), std::to_string(n + 1), std::to_string(n + 2), std::to_string(n + 3)};
}

struct PageCase {
    VOKARI_PRINT_CASE_BY_NAME(PageCase)
    const char* name;
    std::string page;
    bool whole;
    std::vector<Row> rows;
};

class SongListPageTest : public testing::TestWithParam<PageCase> {};

TEST_P(SongListPageTest, GivesEachSongItsOwnFields) {
    const PageCase& c = GetParam();
    EXPECT_EQ(rowsOf(readSongListFields(Text(c.page), kHosts, c.whole)), c.rows);
}

const std::string kThree = page({entry("a", "A", 10), entry("b", "B", 20), entry("c", "C", 30)});

INSTANTIATE_TEST_SUITE_P(
    Table, SongListPageTest,
    testing::Values(
        PageCase{"WellFormed", kThree, true, {row("a", "A", 10), row("b", "B", 20), row("c", "C", 30)}},
        PageCase{"EmptyName",
                 page({entry("a", "A", 10), entry("b", "", 20), entry("c", "C", 30)}),
                 true,
                 {row("a", "A", 10), row("b", "", 20), row("c", "C", 30)}},
        PageCase{"MissingCount",
                 page({entry("a", "A", 10), R"({"enworkid":"b","songname":"B","flowernum":21,"forwardnum":22,"commentnum":23,})",
                       entry("c", "C", 30)}),
                 true,
                 {row("a", "A", 10), {"B", kPrefix + "b", "", "21", "22", "23"}, row("c", "C", 30)}},
        // Without a page code the row has no address: it is no song to play.
        PageCase{"MissingPageCode",
                 page({entry("a", "A", 10), R"({"songname":"B","listennum":20,"flowernum":21,"forwardnum":22,"commentnum":23,})",
                       entry("c", "C", 30)}),
                 true,
                 {row("a", "A", 10), {"B", "", "20", "21", "22", "23"}, row("c", "C", 30)}},
        // An empty page code is an item of the addresses all the same.
        PageCase{"EmptyPageCode", page({entry("", "A", 10)}), true, {{"A", kPrefix, "10", "11", "12", "13"}}},
        // A song without a name is no song; its fields go with it.
        PageCase{"MissingName",
                 page({entry("a", "A", 10), without(entry("b", "B", 20), "songname"), entry("c", "C", 30)}),
                 true,
                 {row("a", "A", 10), row("c", "C", 30)}},
        PageCase{"MissingNameWithoutObjects", bare("a", "A", 10) + without(bare("b", "B", 20), "songname") + bare("c", "C", 30),
                 true, {row("a", "A", 10), row("c", "C", 30)}},
        // Shapes whose lists agree: the rows are the lists' items, one by one.
        PageCase{"StrayQuoteAheadOfTheList", R"(<!-- it"s --> )" + array({entry("a", "A", 10), entry("b", "B", 20)}),
                 true, {row("a", "A", 10), row("b", "B", 20)}},
        PageCase{"CodeBeforeNameWithoutObjects", bare("a", "A", 10) + bare("b", "B", 20), true,
                 {row("a", "A", 10), row("b", "B", 20)}},
        PageCase{"NameAndCodeInAnInnerObject", array({nested("a", "A", 10), nested("b", "B", 20)}), true,
                 {row("a", "A", 10), row("b", "B", 20)}},
        // The same shapes with a song that lacks a field.
        PageCase{"StrayQuoteAheadAndAMissingCount",
                 R"(<!-- it"s --> )" +
                     array({entry("a", "A", 10), without(entry("b", "B", 20), "listennum"), entry("c", "C", 30)}),
                 true,
                 {row("a", "A", 10), {"B", kPrefix + "b", "", "21", "22", "23"}, row("c", "C", 30)}},
        // A quote after a comma could open a string, but what follows it
        // ends none: it swallows no brace of the songs after it.
        PageCase{"StrayQuoteAfterACommaAndAMissingCode",
                 R"(<p>a, "b</p>)" + array({entry("a", "A", 10), without(entry("b", "B", 20), "enworkid")}),
                 true,
                 {row("a", "A", 10), {"B", "", "20", "21", "22", "23"}}},
        PageCase{"StrayQuoteBetweenSongsAndAMissingCount",
                 "[" + nested("a", "A", 10) + R"(,"x)" + nested("b", "B", 20) + "," +
                     without(nested("c", "C", 30), "flowernum") + "]",
                 true,
                 {row("a", "A", 10), row("b", "B", 20), {"C", kPrefix + "c", "30", "", "32", "33"}}},
        PageCase{"CodeBeforeNameWithoutObjectsAndAMissingCount",
                 bare("a", "A", 10) + without(bare("b", "B", 20), "listennum") + bare("c", "C", 30),
                 true,
                 {row("a", "A", 10), {"B", kPrefix + "b", "", "21", "22", "23"}, row("c", "C", 30)}},
        // The page code missing from the first song belongs to no one before
        // the second, whose code it is.
        PageCase{"CodeBeforeNameWithoutObjectsAndTheFirstCodeMissing",
                 without(bare("a", "A", 10), "enworkid") + bare("b", "B", 20),
                 true,
                 {{"A", "", "10", "11", "12", "13"}, row("b", "B", 20)}},
        PageCase{"CodeBeforeNameWithoutObjectsAndTheLastCodeMissing",
                 bare("a", "A", 10) + without(bare("b", "B", 20), "enworkid"),
                 true,
                 {row("a", "A", 10), {"B", "", "20", "21", "22", "23"}}},
        PageCase{"InnerObjectAndAMissingCount",
                 array({nested("a", "A", 10), without(nested("b", "B", 20), "flowernum"), nested("c", "C", 30)}),
                 true,
                 {row("a", "A", 10), {"B", kPrefix + "b", "20", "", "22", "23"}, row("c", "C", 30)}},
        PageCase{"InnerObjectAndAMissingCode",
                 array({nested("a", "A", 10), R"({"work":{"songname":"B"},"listennum":20,"flowernum":21,"forwardnum":22,"commentnum":23,"ishq":0})",
                        nested("c", "C", 30)}),
                 true,
                 {row("a", "A", 10), {"B", "", "20", "21", "22", "23"}, row("c", "C", 30)}},
        // Letters of the keys in any case, spaces around values trimmed, \u
        // escapes kept for the name decoding.
        PageCase{"KeysInOtherCaseAndSpaces", R"([{"EnWorkId":" a ","SongName":" \u4f60 ","ListenNum": 1 ,"flowernum":2,"forwardnum":3,"commentnum":4,}])",
                 true, {{"\\u4f60", kPrefix + "a", "1", "2", "3", "4"}}},
        // Braces and markers inside a name belong to the name.
        PageCase{"MarkupInsideAName",
                 page({entry("a", R"(x} \"listennum\":9, {y)", 10), entry("b", "B", 20)}),
                 true,
                 {row("a", R"(x} \)", 10), row("b", "B", 20)}},
        // A page that broke off: the song it broke into is dropped, the
        // songs before it stay; one that ended whole stays too.
        PageCase{"CutInsideTheLastSong", kThree.substr(0, kThree.find("\"forwardnum\":32")), false,
                 {row("a", "A", 10), row("b", "B", 20)}},
        PageCase{"CutAfterTheLastSong", kThree.substr(0, kThree.size() - 2), false,
                 {row("a", "A", 10), row("b", "B", 20), row("c", "C", 30)}},
        PageCase{"CutInsideAName", kThree.substr(0, kThree.find("\"songname\":\"C") + 13), false,
                 {row("a", "A", 10), row("b", "B", 20)}},
        // Not JSON at all: a song runs from its name to the next name.
        PageCase{"NoObjects",
                 R"("songname":"A","enworkid":"a","listennum":1,"flowernum":2,"forwardnum":3,"commentnum":4,)"
                 R"("songname":"B","listennum":5,)",
                 true,
                 {{"A", kPrefix + "a", "1", "2", "3", "4"}, {"B", "", "5", "", "", ""}}},
        PageCase{"NoSongs", R"({"status":0})", true, {}}),
    testing_support::caseName);

// A two-byte character whose second byte is a brace or a backslash cannot
// open an object or escape a quote: 亄 is 81 7B ("{"), 乗 is 81 5C ("\").
TEST(SongListPage, TwoByteCharactersHideNoMarkup) {
    const std::string tricky = "\x81\x7B\x81\x5C";
    const std::string text = page({entry("a", tricky, 10), entry("b", "B", 20)});
    EXPECT_EQ(rowsOf(readSongListFields(Text(text), kHosts)), (std::vector<Row>{row("a", tricky, 10), row("b", "B", 20)}));
}

// The six lists cut apart give the rows of a page whose every song is
// whole, and so does the song-by-song reading on its own.
TEST(SongListPage, AWellFormedPageGivesTheRowsOfSixIndependentLists) {
    std::vector<std::string> entries;
    for (int i = 0; i < 20; ++i) entries.push_back(entry("code" + std::to_string(i), "\\u6b4c" + std::to_string(i), i * 7));
    const Text text(page(entries));
    TextList names, addresses, listens, flowers, forwards, comments;
    allTextBetween(text, "songname\":\"", "\"", names);
    allTextBetween(text, "enworkid\":\"", "\"", addresses, {.prefix = Text(kPrefix)});
    allTextBetween(text, "listennum\":", ",", listens);
    allTextBetween(text, "flowernum\":", ",", flowers);
    allTextBetween(text, "forwardnum\":", ",", forwards);
    allTextBetween(text, "commentnum\":", ",", comments);
    for (const SongListFields& f : {readSongListFields(text, kHosts), readSongBySong(text, kHosts)}) {
        EXPECT_EQ(f.names, names);
        EXPECT_EQ(f.addresses, addresses);
        EXPECT_EQ(f.listens, listens);
        EXPECT_EQ(f.flowers, flowers);
        EXPECT_EQ(f.forwards, forwards);
        EXPECT_EQ(f.comments, comments);
    }
}

// A page the size of a page's bound made of songs that lack every field is
// read in one pass: a field is looked for in its own song only.
TEST(SongListPage, AHostilePageCostsWhatItIsLong) {
    std::string text;
    for (int i = 0; i < 200'000; ++i) text += R"({"songname":"a"},)";
    const SongListFields f = readSongListFields(Text(text), kHosts);
    ASSERT_EQ(f.names.size(), 200'000u);
    EXPECT_EQ(f.listens.back(), Text());
    // Braces nested past any reason give the song-by-song reading between names.
    const std::string deep = std::string(100'000, '{') + R"("songname":"a","listennum":1,)";
    EXPECT_EQ(rowsOf(readSongListFields(Text(deep), kHosts)), (std::vector<Row>{{"a", "", "1", "", "", ""}}));
    // Without objects, and keys whose values never end.
    std::string bareNames;
    for (int i = 0; i < 100'000; ++i) bareNames += R"("songname":"a","listennum":1,)";
    EXPECT_EQ(readSongListFields(Text(bareNames), kHosts).listens.back(), Text("1"));
    std::string endless = R"("songname":"a",)";
    for (int i = 0; i < 200'000; ++i) endless += R"("listennum":1)";
    EXPECT_EQ(readSongListFields(Text(endless), kHosts).listens, TextList{Text()});
}

TEST(SongListPage, AStopEndsTheReadingWithTheSongsSoFar) {
    // The lists' reading and, when a song lacks a count, the song-by-song one.
    const std::vector<std::pair<std::string, std::vector<Row>>> pages{
        {kThree, {row("a", "A", 10), row("b", "B", 20)}},
        {page({entry("a", "A", 10), without(entry("b", "B", 20), "listennum"), entry("c", "C", 30)}),
         {row("a", "A", 10), {"B", kPrefix + "b", "", "21", "22", "23"}}},
    };
    for (const auto& [text, rows] : pages) {
        int asked = 0;
        EXPECT_EQ(rowsOf(readSongListFields(Text(text), kHosts, true, [&] { return ++asked > 2; })), rows);
    }
}

}  // namespace
}  // namespace vokari
