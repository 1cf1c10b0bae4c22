#include "service/safe_file_name.h"
#include "service/batch_names.h"

#include "tests/support/case_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vokari {
namespace {

struct NameCase {
    VOKARI_PRINT_CASE_BY_NAME(NameCase)
    const char* name;
    std::string songName;
    std::string expected;
};

class SafeFileNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(SafeFileNameTest, ProposesAPlainFileName) {
    const NameCase& c = GetParam();
    EXPECT_EQ(safeSongFileName(c.songName), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SafeFileNameTest,
    testing::Values(
        NameCase{"Chinese", "你好 世界", "你好 世界.mp3"},
        NameCase{"Separators", "a/b\\c", "a_b_c.mp3"},
        // Neither a parent folder nor a hidden file can come out of it.
        NameCase{"ParentFolder", "../../etc/passwd", "_.._etc_passwd.mp3"},
        NameCase{"LeadingDot", ".hidden", "hidden.mp3"},
        NameCase{"Controls", "a\tb\nc\x7F" "d\xC2\x85", "a_b_c_d_.mp3"},
        NameCase{"RefusedByFileSystems", "a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h.mp3"},
        NameCase{"Empty", "", "未命名.mp3"}, NameCase{"OnlyDots", "...", "未命名.mp3"},
        // Bytes that are no UTF-8 cannot make an invalid name either.
        NameCase{"NotUtf8", "a\xFF" "b", "a\xEF\xBF\xBD" "b.mp3"}),
    testing_support::caseName);

// Windows opens a device, not a file, for these names whatever follows the
// first dot; near misses stay as they are.
INSTANTIATE_TEST_SUITE_P(
    DeviceNames, SafeFileNameTest,
    testing::Values(NameCase{"Con", "CON", "_CON.mp3"}, NameCase{"ConLower", "con", "_con.mp3"},
                    NameCase{"Prn", "Prn", "_Prn.mp3"}, NameCase{"Nul", "nUL", "_nUL.mp3"},
                    NameCase{"AuxWithExtension", "aux.txt", "_aux.txt.mp3"},
                    NameCase{"Com1WithExtension", "Com1.tar", "_Com1.tar.mp3"},
                    NameCase{"Com9", "COM9", "_COM9.mp3"}, NameCase{"Lpt1", "lpt1", "_lpt1.mp3"},
                    NameCase{"SpacesBeforeTheDot", "CON  .txt", "_CON  .txt.mp3"},
                    NameCase{"TrailingDotsTrimmedFirst", "nul. .", "_nul.mp3"},
                    NameCase{"SuperscriptOne", "COM¹", "_COM¹.mp3"}, NameCase{"SuperscriptThree", "lpt³.x", "_lpt³.x.mp3"},
                    // Left alone.
                    NameCase{"Console", "CONSOLE", "CONSOLE.mp3"}, NameCase{"Com0", "COM0", "COM0.mp3"},
                    NameCase{"Lpt10", "LPT10", "LPT10.mp3"}, NameCase{"ComAlone", "COM", "COM.mp3"},
                    NameCase{"SuperscriptFour", "COM⁴", "COM⁴.mp3"}, NameCase{"NulWithWord", "NUL song", "NUL song.mp3"},
                    NameCase{"ConInTheMiddle", "a.CON", "a.CON.mp3"}, NameCase{"FullWidth", "ＣＯＮ", "ＣＯＮ.mp3"},
                    // The colon becomes '_' before the check.
                    NameCase{"ConColon", "CON:", "CON_.mp3"}),
    testing_support::caseName);

// Windows drops trailing dots and spaces from a name, so the part before
// ".mp3" never ends in one.
INSTANTIATE_TEST_SUITE_P(
    TrailingDotsAndSpaces, SafeFileNameTest,
    testing::Values(NameCase{"Dot", "abc.", "abc.mp3"}, NameCase{"DotAndSpace", "abc. ", "abc.mp3"},
                    NameCase{"Mixed", "abc . .  ", "abc.mp3"}, NameCase{"Inner", "a. b", "a. b.mp3"},
                    NameCase{"LeadingSpaceKept", " abc", " abc.mp3"}, NameCase{"OnlySpaces", "   ", "未命名.mp3"},
                    NameCase{"DotsAndSpaces", ". . .", "未命名.mp3"}, NameCase{"Chinese", "你好。 ", "你好。.mp3"}),
    testing_support::caseName);

TEST(SafeFileName, StaysWithin255BytesCutBetweenCharacters) {
    // 251 bytes of name leave room for ".mp3".
    EXPECT_EQ(safeSongFileName(std::string(300, 'a')), std::string(251, 'a') + ".mp3");

    // Three bytes each in UTF-8: 83 of them fit in 251 bytes, 84 would not.
    std::string threeByteNames;
    for (int i = 0; i < 300; ++i) threeByteNames += "你";
    std::string expected;
    for (int i = 0; i < 83; ++i) expected += "你";
    EXPECT_EQ(safeSongFileName(threeByteNames), expected + ".mp3");

    // Four bytes each: the cut never splits one.
    std::string wide = "a";
    for (int i = 0; i < 100; ++i) wide += "\xF0\x9F\x98\x80";  // U+1F600
    const std::string cut = safeSongFileName(wide);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(cut.size(), 1 + 62 * 4 + 4u);
}

// The cut to 255 bytes comes before the trailing trim and the device check,
// which both look at the name as saved.
TEST(SafeFileName, TrimsAndChecksTheNameAfterTheCut) {
    // The cut leaves a space at the end, which goes.
    EXPECT_EQ(safeSongFileName(std::string(250, 'a') + "  xyz"), std::string(250, 'a') + ".mp3");
    // Cut and trimmed, it is "CON" and gets its '_'.
    EXPECT_EQ(safeSongFileName("CON" + std::string(260, ' ') + "x"), "_CON.mp3");
    // The '_' makes room for itself by cutting the end.
    EXPECT_EQ(safeSongFileName("CON." + std::string(300, 'b')), "_CON." + std::string(246, 'b') + ".mp3");
}

// A batch numbers a name it already gave, and names that came out alike
// once made safe count as the same name.
TEST(BatchFileNames, NumbersRepeatsWithinTheBatch) {
    BatchFileNames names;
    const std::vector<std::string> given{names.next("歌"), names.next("歌"), names.next("a/b"), names.next("歌"),
                                         names.next("a_b"), names.next("歌 (2)")};
    EXPECT_EQ(given, (std::vector<std::string>{"歌.mp3", "歌 (2).mp3", "a_b.mp3", "歌 (3).mp3", "a_b (2).mp3",
                                               "歌 (2) (2).mp3"}));
}

struct BatchCase {
    VOKARI_PRINT_CASE_BY_NAME(BatchCase)
    const char* name;
    std::vector<std::string> songNames;
    std::vector<std::string> expected;
};

class BatchLetterCaseTest : public testing::TestWithParam<BatchCase> {};

// A case-insensitive folder would keep one file for names that differ only
// in letter case, so the batch numbers them, keeping each one's spelling.
TEST_P(BatchLetterCaseTest, NumbersNamesThatDifferOnlyInLetterCase) {
    const BatchCase& c = GetParam();
    BatchFileNames names;
    std::vector<std::string> given;
    for (const std::string& songName : c.songNames) given.push_back(names.next(songName));
    EXPECT_EQ(given, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BatchLetterCaseTest,
    testing::Values(
        BatchCase{"Latin", {"Song", "song", "SONG"}, {"Song.mp3", "song (2).mp3", "SONG (3).mp3"}},
        BatchCase{"Accents",
                  {"É", "é", "Café", "CAFÉ", "cafe"},
                  {"É.mp3", "é (2).mp3", "Café.mp3", "CAFÉ (2).mp3", "cafe.mp3"}},
        BatchCase{"Greek", {"ΣΟΦΊΑ", "σοφία", "σοφίας", "ΣΟΦΊΑΣ"},
                  {"ΣΟΦΊΑ.mp3", "σοφία (2).mp3", "σοφίας.mp3", "ΣΟΦΊΑΣ (2).mp3"}},
        // NTFS upper-cases dotless ı to I.
        BatchCase{"DotlessI", {"ı", "I", "i"}, {"ı.mp3", "I (2).mp3", "i (3).mp3"}},
        BatchCase{"Chinese", {"你好", "您好", "你好"}, {"你好.mp3", "您好.mp3", "你好 (2).mp3"}},
        // A number already in a name taken in another case.
        BatchCase{"NumberedAlready", {"Song (2)", "song", "SONG"}, {"Song (2).mp3", "song.mp3", "SONG (3).mp3"}},
        BatchCase{"DeviceNames", {"CON", "_con", "Aux.txt", "_AUX.TXT"},
                  {"_CON.mp3", "_con (2).mp3", "_Aux.txt.mp3", "_AUX.TXT (2).mp3"}},
        BatchCase{"TrimmedAlike", {"abc.", "ABC ", "Abc"}, {"abc.mp3", "ABC (2).mp3", "Abc (3).mp3"}}),
    testing_support::caseName);

// The number still fits a name already at the 255-byte bound, cut between
// characters.
TEST(BatchFileNames, ANumberedLongNameStaysWithinTheBound) {
    std::string longName;
    for (int i = 0; i < 300; ++i) longName += "你";
    BatchFileNames names;
    const std::string first = names.next(longName);
    const std::string second = names.next(longName);
    ASSERT_EQ(first.size(), 83 * 3 + 4u);
    EXPECT_LE(second.size(), 255u);
    EXPECT_TRUE(second.ends_with(" (2).mp3")) << second;
    EXPECT_EQ(second.size(), 82 * 3 + 4 + 4u);  // 82 characters, " (2)", ".mp3"
    EXPECT_EQ(second.substr(0, 82 * 3), first.substr(0, 82 * 3));
}

}  // namespace
}  // namespace vokari
