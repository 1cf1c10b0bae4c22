// Output templates: what each field gives, how values are made safe so
// that no value adds a folder or climbs out of one, the templates refused,
// and the numbers a repeated path gets. The default template must name
// files exactly as the batch names of the window do.
#include "cli/output_template.h"

#include "service/batch_names.h"
#include "tests/support/case_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vokari::cli {
namespace {

const SongFields kSong{.name = "Rock & Roll 摇滚", .member = "10020", .artist = "小明", .index = 7, .count = 120, .id = "abcDEF12"};

std::string pathOf(std::string_view text, const SongFields& song = kSong) {
    std::string why;
    const std::optional<OutputTemplate> output = OutputTemplate::parse(text, why);
    EXPECT_TRUE(output) << text << ": " << why;
    return output ? output->pathFor(song).joined() : std::string();
}

struct FilledCase {
    const char* name;
    const char* text;
    SongFields song;
    std::string path;
    VOKARI_PRINT_CASE_BY_NAME(FilledCase)
};

class TemplateFills : public testing::TestWithParam<FilledCase> {};

TEST_P(TemplateFills, EveryValueMadeSafe) { EXPECT_EQ(pathOf(GetParam().text, GetParam().song), GetParam().path); }

SongFields with(void (*change)(SongFields&)) {
    SongFields song = kSong;
    change(song);
    return song;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TemplateFills,
    testing::Values(
        FilledCase{"Default", "{name}.mp3", kSong, "Rock & Roll 摇滚.mp3"},
        FilledCase{"EveryField", "{member}/{artist}/{index} of {count} {name} [{id}].mp3", kSong,
                   "10020/小明/007 of 120 Rock & Roll 摇滚 [abcDEF12].mp3"},
        FilledCase{"IndexPaddedToTheWidthOfTheCount", "{index}.mp3", with([](SongFields& s) { s.index = 3, s.count = 9; }), "3.mp3"},
        FilledCase{"IndexAsWideAsTheCount", "{index}.mp3", with([](SongFields& s) { s.index = 1000, s.count = 1000; }), "1000.mp3"},
        FilledCase{"EmptyAndDotFoldersAreNone", "a//./b/{index}.mp3", kSong, "a/b/007.mp3"},
        FilledCase{"NoExtension", "{name}", kSong, "Rock & Roll 摇滚"},
        // Values from the service or the user: a slash, a climb, a hidden
        // name and control bytes stay inside their one name.
        FilledCase{"SlashInTheArtist", "{artist}/{name}.mp3", with([](SongFields& s) { s.artist = "AC/DC"; }), "AC_DC/Rock & Roll 摇滚.mp3"},
        FilledCase{"ClimbingArtist", "{artist}/{name}.mp3", with([](SongFields& s) { s.artist = "../../etc"; }), "_.._etc/Rock & Roll 摇滚.mp3"},
        FilledCase{"ControlBytesInTheArtist", "{artist}.mp3", with([](SongFields& s) { s.artist = "a\nb\x1b[2Jc"; }), "a_b_[2Jc.mp3"},
        FilledCase{"HiddenName", "{member}/{name}.mp3", with([](SongFields& s) { s.name = ".profile"; }), "10020/profile.mp3"},
        FilledCase{"MemberWithASlash", "{member}/{index}.mp3", with([](SongFields& s) { s.member = "1/2"; }), "1_2/007.mp3"},
        FilledCase{"DeviceName", "{id}.mp3", with([](SongFields& s) { s.id = "aux"; }), "_aux.mp3"},
        // A value that leaves nothing; a nameless song keeps its old name.
        FilledCase{"EmptyArtist", "{artist}/{name}.mp3", with([](SongFields& s) { s.artist = ""; }), "_/Rock & Roll 摇滚.mp3"},
        FilledCase{"ArtistOfDotsAndSpaces", "{artist} - {id}.mp3", with([](SongFields& s) { s.artist = ". . "; }), "_ - abcDEF12.mp3"},
        FilledCase{"NoPageCode", "{id}.mp3", with([](SongFields& s) { s.id = ""; }), "_.mp3"},
        FilledCase{"EmptyName", "{name}.mp3", with([](SongFields& s) { s.name = ""; }), "未命名.mp3"}),
    testing_support::caseName);

struct RefusedCase {
    const char* name;
    const char* text;
    const char* reasonHolds;
    VOKARI_PRINT_CASE_BY_NAME(RefusedCase)
};

class TemplateRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(TemplateRefused, WithAReason) {
    std::string why;
    EXPECT_FALSE(OutputTemplate::parse(GetParam().text, why));
    EXPECT_NE(why.find(GetParam().reasonHolds), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateRefused,
                         testing::Values(RefusedCase{"Empty", "", "empty"},
                                         RefusedCase{"Absolute", "/music/{name}.mp3", "absolute"},
                                         RefusedCase{"ClimbAtTheStart", "../{name}.mp3", ".."},
                                         RefusedCase{"ClimbInTheMiddle", "{member}/../../{name}.mp3", ".."},
                                         RefusedCase{"ClimbAsTheFileName", "{member}/..", ".."},
                                         RefusedCase{"EndsInAFolder", "{member}/", "file name"},
                                         RefusedCase{"FileNameIsADot", "{member}/.", "file name"},
                                         RefusedCase{"UnknownField", "{title}.mp3", "{title}"},
                                         RefusedCase{"EmptyField", "{}.mp3", "{}"},
                                         RefusedCase{"FieldNamesAreExact", "{Name}.mp3", "{Name}"},
                                         RefusedCase{"LoneOpeningBrace", "{name.mp3", "'{'"},
                                         RefusedCase{"BraceOpenedTwice", "{na{me}.mp3", "'{'"},
                                         RefusedCase{"LoneClosingBrace", "name}.mp3", "'}'"},
                                         RefusedCase{"SlashInsideBraces", "{member/name}.mp3", "'{'"}),
                         testing_support::caseName);

TEST(TemplateNames, TwoDotsInsideANameAreNoClimb) {
    EXPECT_EQ(pathOf("..{name}.mp3"), "..Rock & Roll 摇滚.mp3");
    EXPECT_EQ(pathOf("{name}...mp3"), "Rock & Roll 摇滚...mp3");
}

// Every folder and the file name stay within 255 bytes, cut between
// characters, the extension kept.
TEST(TemplateNames, LongValuesAreCutToFitEachName) {
    SongFields song = kSong;
    song.artist = std::string(400, 'a');
    song.name.clear();
    for (int i = 0; i < 100; ++i) song.name += "长";
    std::string why;
    const SongPath path = OutputTemplate::parse("{artist}/{index} {name} {id}.mp3", why)->pathFor(song);
    ASSERT_EQ(path.folders.size(), 1u);
    EXPECT_EQ(path.folders[0], std::string(251, 'a'));  // the value's own cut, as a song name's
    EXPECT_LE(path.stem.size() + path.extension.size(), 255u);
    EXPECT_EQ(path.extension, ".mp3");
    EXPECT_TRUE(path.stem.starts_with("007 长长"));
    EXPECT_EQ(path.stem.size() % 3, 1u);  // "007 " and whole three-byte characters
}

// The default template and BatchFileNames give every song of a batch the
// same name, numbers for repeated names included: a run of this version
// finds the files an older one saved.
TEST(TemplatePaths, TheDefaultNamesFilesAsTheWindowsBatchDoes) {
    std::string longName;
    for (int i = 0; i < 100; ++i) longName += "长";
    const std::vector<std::string> names{"同名歌", "同名歌",  "同名歌*", "同名歌?", longName, longName,
                                         "",       "",        "ABC",     "abc",     ".隐藏",  "A/B\\Live: Why?"};
    std::string why;
    const OutputTemplate output = *OutputTemplate::parse(OutputTemplate::kDefault, why);
    OutputPaths paths;
    BatchFileNames batch;
    for (const std::string& name : names) {
        SongFields song = kSong;
        song.name = name;
        EXPECT_EQ(paths.next(output.pathFor(song)), batch.next(name)) << name;
    }
}

TEST(TemplatePaths, ARepeatedPathIsNumberedBeforeItsExtensionInAnyLetterCase) {
    std::string why;
    const OutputTemplate output = *OutputTemplate::parse("{artist}/{name}.mp3", why);
    OutputPaths paths;
    const auto next = [&](std::string artist, std::string name) {
        return paths.next(output.pathFor({.name = name, .artist = artist, .index = 1, .count = 1}));
    };
    EXPECT_EQ(next("Anna", "Song"), "Anna/Song.mp3");
    EXPECT_EQ(next("anna", "SONG"), "anna/SONG (2).mp3");
    EXPECT_EQ(next("Bert", "Song"), "Bert/Song.mp3");  // another folder: no number
    EXPECT_EQ(next("Anna", "Song"), "Anna/Song (3).mp3");
    const OutputTemplate bare = *OutputTemplate::parse("{artist}", why);
    EXPECT_EQ(paths.next(bare.pathFor({.artist = "x.y"})), "x.y");
    EXPECT_EQ(paths.next(bare.pathFor({.artist = "x.y"})), "x.y (2)");  // a value's dot is no extension
}

}  // namespace
}  // namespace vokari::cli
