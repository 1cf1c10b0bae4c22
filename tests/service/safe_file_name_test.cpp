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

// A batch numbers a name it already gave, and names that came out alike
// once made safe count as the same name.
TEST(BatchFileNames, NumbersRepeatsWithinTheBatch) {
    BatchFileNames names;
    const std::vector<std::string> given{names.next("歌"), names.next("歌"), names.next("a/b"), names.next("歌"),
                                         names.next("a_b"), names.next("歌 (2)")};
    EXPECT_EQ(given, (std::vector<std::string>{"歌.mp3", "歌 (2).mp3", "a_b.mp3", "歌 (3).mp3", "a_b (2).mp3",
                                               "歌 (2) (2).mp3"}));
}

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
