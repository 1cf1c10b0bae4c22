// The web host's pages as the tool will meet them: fetched from the real
// vokari-sim process, checked for their markers, their declared charset and
// the bytes actually sent.
#include "sim/catalogue.h"
#include "tests/support/sim_launcher.h"
#include "tests/sim/http_get.h"
#include "tests/sim/page_reading.h"
#include "tests/support/case_table.h"

#include <gtest/gtest.h>

namespace vokari::sim {
namespace {

using testing::between;
using testing::decodeStrictly;
using testing::declaredCharset;
using testing::httpGet;
using testing::stripped;

// Fixture that runs one simulator per suite, like SimMedia. `url` only shortens calls that go
// through the static launcher.
class SimPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = new testing_support::SimLauncher(); }
    static void TearDownTestSuite() { delete sim; }
    static std::string url(const std::string& target) { return sim->url(target); }
    static testing_support::SimLauncher* sim;
};
testing_support::SimLauncher* SimPages::sim = nullptr;

// `label` is compared as an exact string, so "gbk" and "GBK" are separate cases and the page must
// keep the case it was given.
struct ProfileCase {
    VOKARI_PRINT_CASE_BY_NAME(ProfileCase)
    const char* name;
    std::string_view member;
    const char* label;  // what the meta element must declare
};

class SimProfilePages : public SimPages, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(SimProfilePages, CarryEveryFieldInTheDeclaredCharset) {
    const ProfileCase& c = GetParam();
    const Member member = *findMember(c.member);
    ASSERT_TRUE(sim->started());
    const auto answer = httpGet(url("/u/" + member.number));
    ASSERT_EQ(answer.code, CURLE_OK);
    EXPECT_EQ(answer.status, 200);

    // Declared in the head, and really sent in that charset: the Chinese in
    // the page is valid there (GBK bytes of Chinese are never valid UTF-8).
    EXPECT_EQ(declaredCharset(answer.body), c.label);
    // Decodes the raw body in the label the page declares. An empty result means the bytes are not
    // valid in that charset, and the case stops there.
    const auto text = decodeStrictly(answer.body, c.label);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find(member.nickname + "的个人主页 Vokari,音符随心飞"), std::string::npos);
    // For GBK pages the same bytes must fail as UTF-8. Without this, a page sent in UTF-8 but
    // labelled gbk could still pass when its text happened to decode both ways.
    if (std::string_view(c.label) != "utf-8") {
        EXPECT_FALSE(decodeStrictly(answer.body, "utf-8").has_value());
    }

    // The field reads below all work on this stripped copy; the raw-body check further down shows
    // the same read failing without it.
    const std::string page = stripped(answer.body);
    // The outer `between` keeps the text from the picture container's class to "username", and the
    // inner one takes the first quoted value in it, the picture's address.
    const std::string picture = between(between(page, "userPage-relative inline-block\"", "username"), "\"", "\"");
    EXPECT_EQ(picture, "http://" + sim->host() + picturePath(member));
    EXPECT_EQ(between(page, "var userid = '", "'"), member.userId);
    EXPECT_EQ(between(page, "var worknum = ", ";"), member.workCountText);
    // For an icon name such as "work", narrows to that icon's span and takes the text between `">`
    // and `<`, which is the count.
    auto count = [&](const char* icon) {
        return between(between(page, std::string("userPage-icons userPage-") + icon + "-icon\"", "</span>"), "\">", "<");
    };
    EXPECT_EQ(count("work"), std::to_string(member.works));
    EXPECT_EQ(count("follow"), std::to_string(member.follows));
    EXPECT_EQ(count("fans"), std::to_string(member.fans));

    // The line breaks and tabs sit inside the counts' markup: a reader that
    // does not strip them first finds no count at all.
    EXPECT_EQ(between(between(answer.body, "userPage-icons userPage-work-icon\"", "</span>"), "\">", "<"), "");
    EXPECT_NE(answer.body.find("\r\n\t"), std::string::npos);
}

// The last two rows use plain member numbers, not named constants. findMember must still return a
// member for them, or dereferencing its result fails the case.
INSTANTIATE_TEST_SUITE_P(Members, SimProfilePages,
                         ::testing::Values(ProfileCase{"Utf8", members::kOnePageAndOne, "utf-8"},
                                           ProfileCase{"LowerGbk", members::kOneWork, "gbk"},
                                           ProfileCase{"UpperGbk", members::kOnePage, "GBK"},
                                           ProfileCase{"NoWorks", members::kNoWorks, "utf-8"},
                                           ProfileCase{"TrailingText", members::kTrailingWorkCount, "gbk"},
                                           ProfileCase{"Synthetic", "2000250", "gbk"},
                                           ProfileCase{"FaultMemberItself", "40034", "gbk"}),
                         testing_support::caseName);

// The username element holds the nickname as the member's row writes it:
// escaped markup, entities, raw control bytes, all in the page's charset.
TEST_F(SimPages, AwkwardNamesStandInTheUsernameElementAsWritten) {
    for (std::string_view number : {members::kSlashName, members::kControlName, members::kEntityName, members::kLongName}) {
        const Member member = *findMember(number);
        SCOPED_TRACE(member.number);
        const auto answer = httpGet(url("/u/" + member.number));
        ASSERT_EQ(answer.code, CURLE_OK);
        // Each page is decoded in the charset it declares itself, so the comparison holds whatever
        // charset the member's row uses.
        const auto text = decodeStrictly(answer.body, declaredCharset(answer.body));
        ASSERT_TRUE(text.has_value());
        // Compared with the HTML form of the nickname, which keeps escapes and entities as
        // written, not with the plain nickname.
        EXPECT_EQ(between(*text, "<p class=\"username\">", "</p>"), member.nicknameHtml);
    }
    // These checks are on the catalogue itself: the names really are awkward (600 bytes long, a
    // raw control byte, a numeric character entity), so the loop above tests something.
    EXPECT_EQ(findMember(members::kLongName)->nickname.size(), 600u);
    EXPECT_NE(findMember(members::kControlName)->nicknameHtml.find('\x1b'), std::string::npos);
    EXPECT_NE(findMember(members::kEntityName)->nicknameHtml.find("&#x4F60;"), std::string::npos);
}

TEST_F(SimPages, AnUnknownMemberGetsTheSitesPageWithoutFields) {
    // A missing member, an empty number, letters and a number with a leading zero must each get
    // the generic page.
    for (const std::string& number : {std::string(members::kMissing), std::string(""), std::string("abc"),
                                     std::string("010001")}) {
        const auto answer = httpGet(url("/u/" + number));
        ASSERT_EQ(answer.code, CURLE_OK);
        EXPECT_EQ(answer.status, 200) << number;
        // Neither the userid field nor the picture block may appear, and the page must still
        // decode in the charset it declares.
        EXPECT_EQ(between(answer.body, "var userid = '", "'"), "") << number;
        EXPECT_EQ(answer.body.find("userPage-relative inline-block"), std::string::npos) << number;
        EXPECT_TRUE(decodeStrictly(answer.body, declaredCharset(answer.body)).has_value()) << number;
    }
    // What the path holds is shown on the page, never obeyed.
    const auto tricky = httpGet(url("/u/%3Cscript%3E"));
    EXPECT_EQ(tricky.body.find("<script>"), std::string::npos);
}

// One page of a member's song list: where it starts in the member's works and how many songs it
// must hold.
struct ListCase {
    VOKARI_PRINT_CASE_BY_NAME(ListCase)
    const char* name;
    std::string_view member;
    int page;
    int firstIndex;  // of the first song on the page
    int songs;
};

class SimSongLists : public SimPages, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SimSongLists, HoldTwentySongsAPageInListOrder) {
    const ListCase& c = GetParam();
    const Member member = *findMember(c.member);
    // pageNum counts from zero, and the list is found by userId, not by the member number.
    const auto answer = httpGet(url("/member/personcenter/loadmore.php?ver=1&pageNum=" + std::to_string(c.page) +
                                    "&type=0&userid=" + member.userId + "&curuserid=-1"));
    ASSERT_EQ(answer.code, CURLE_OK);
    EXPECT_EQ(answer.status, 200);
    // allBetween returns every match in document order, so the lists line up song by song.
    const auto names = testing::allBetween(answer.body, "songname\":\"", "\"");
    const auto codes = testing::allBetween(answer.body, "enworkid\":\"", "\"");
    ASSERT_EQ(static_cast<int>(names.size()), c.songs);
    ASSERT_EQ(codes.size(), names.size());
    // The four counts are bare numbers, each ended by a comma.
    const auto listens = testing::allBetween(answer.body, "listennum\":", ",");
    const auto flowers = testing::allBetween(answer.body, "flowernum\":", ",");
    const auto forwards = testing::allBetween(answer.body, "forwardnum\":", ",");
    const auto comments = testing::allBetween(answer.body, "commentnum\":", ",");
    ASSERT_EQ(listens.size(), names.size());
    ASSERT_EQ(flowers.size(), names.size());
    ASSERT_EQ(forwards.size(), names.size());
    ASSERT_EQ(comments.size(), names.size());
    for (int i = 0; i < c.songs; ++i) {
        // A page starts at firstIndex. LastOfAThousand reads page 49 from index 980 and expects
        // works 980 to 999.
        const Work work = workAt(member, c.firstIndex + i);
        const auto at = static_cast<std::size_t>(i);
        EXPECT_EQ(names[at], work.escapedName);
        EXPECT_EQ(testing::decodeListString(names[at]), work.name);
        EXPECT_EQ(codes[at], work.enWorkId);
        EXPECT_EQ(listens[at], std::to_string(work.listens));
        EXPECT_EQ(flowers[at], std::to_string(work.flowers));
        EXPECT_EQ(forwards[at], std::to_string(work.forwards));
        EXPECT_EQ(comments[at], std::to_string(work.comments));
    }
    // The whole response is ASCII: names travel as \u escapes.
    for (unsigned char byte : answer.body) ASSERT_LT(byte, 0x80);
}

// TrailingText expects 15 songs on page 1 from index 20; PastTheEnd expects page 1 of a 20-work
// member to be empty.
INSTANTIATE_TEST_SUITE_P(Pages, SimSongLists,
                         ::testing::Values(ListCase{"NoWorks", members::kNoWorks, 0, 0, 0},
                                           ListCase{"OneWork", members::kOneWork, 0, 0, 1},
                                           ListCase{"FullPage", members::kOnePage, 0, 0, 20},
                                           ListCase{"PastTheEnd", members::kOnePage, 1, 0, 0},
                                           ListCase{"SecondPageOfOne", members::kOnePageAndOne, 1, 20, 1},
                                           ListCase{"SecondFullPage", members::kTwoPages, 1, 20, 20},
                                           ListCase{"ThirdPageOfOne", members::kTwoPagesAndOne, 2, 40, 1},
                                           ListCase{"TrailingText", members::kTrailingWorkCount, 1, 20, 15},
                                           ListCase{"AwkwardNames", members::kSpecial, 0, 0, 9},
                                           ListCase{"LastOfAThousand", members::kThousand, 49, 980, 20},
                                           ListCase{"Synthetic", "2000045", 2, 40, 5}),
                         testing_support::caseName);

// An unknown userid gives an empty list. A missing, non-numeric or negative pageNum gives
// "status":0 and no songs, still with HTTP status 200.
TEST_F(SimPages, SongListsForNobodyAreEmptyAndBadQueriesSaySo) {
    const std::string path = "/member/personcenter/loadmore.php?ver=1&type=0&curuserid=-1";
    const auto nobody = httpGet(url(path + "&pageNum=0&userid=1"));
    EXPECT_EQ(nobody.status, 200);
    EXPECT_NE(nobody.body.find("\"list\":[]"), std::string::npos);
    for (const char* query : {"&userid=510001", "&pageNum=x&userid=510001", "&pageNum=-1&userid=510001"}) {
        const auto bad = httpGet(url(path + query));
        EXPECT_EQ(bad.status, 200) << query;
        EXPECT_NE(bad.body.find("\"status\":0"), std::string::npos) << query;
        EXPECT_EQ(bad.body.find("songname"), std::string::npos) << query;
    }
}

TEST_F(SimPages, SongPagesGiveWorkIdAudioAddressAndTitle) {
    // All of the special member's works plus one whose audio address has credentials, so every
    // AudioKind branch below is reached.
    std::vector<Work> works = worksOf(*findMember(members::kSpecial));
    works.push_back(workAt(*findMember(members::kCredentialsAudio), 0));
    for (const Work& work : works) {
        SCOPED_TRACE(work.name);
        const auto answer = httpGet(url("/s/" + work.enWorkId));
        ASSERT_EQ(answer.code, CURLE_OK);
        ASSERT_EQ(answer.status, 200);
        const auto text = decodeStrictly(answer.body, declaredCharset(answer.body));
        ASSERT_TRUE(text.has_value());
        // The title is the text before the fixed site suffix, read from the decoded page.
        EXPECT_EQ(between(*text, "<title>", " Vokari,音符随心飞"), work.title);
        const std::string id = std::to_string(work.workId);
        EXPECT_EQ(between(*text, "data-workid=\"", "\""), id);
        // Holds an empty string when the page has no audio variable; the None branch then checks
        // that the variable is really absent.
        const std::string audio = between(*text, "var a=\"", "\"");
        EXPECT_EQ(audio, pageAudioAddress(work, sim->host()));
        switch (work.audio) {
        case AudioKind::MediaHost: EXPECT_EQ(audio, "http://" + sim->host() + "/userdata/userwork/" + id + ".mp3"); break;
        case AudioKind::OtherHostWithId:
            EXPECT_NE(audio.find(id), std::string::npos);
            // rfind with position 0 only tests the start, so this checks that the address begins
            // with the localhost prefix.
            EXPECT_EQ(audio.rfind("http://localhost:", 0), 0u);
            break;
        // An address without the work id must still be present; an empty one would be the None
        // case.
        case AudioKind::WithoutId: EXPECT_EQ(audio.find(id), std::string::npos); EXPECT_FALSE(audio.empty()); break;
        case AudioKind::None: EXPECT_EQ(text->find("var a=\""), std::string::npos); break;
        case AudioKind::WithCredentials:
            // The user name and password sit in the userinfo part, in front of the launcher's
            // host.
            EXPECT_EQ(audio, "http://listener:secret@" + sim->host() + "/userdata/userwork/" + id + ".mp3");
            break;
        }
    }
}

TEST_F(SimPages, SongPagesAreSentInTheirMembersCharset) {
    // Three members chosen so that all three PageCharset values are covered.
    for (std::string_view number : {members::kOneWork, members::kOnePage, members::kOnePageAndOne}) {
        const Member member = *findMember(number);
        const Work work = workAt(member, 0);
        const auto answer = httpGet(url("/s/" + work.enWorkId));
        const std::string label = declaredCharset(answer.body);
        // Each enum value has its own label; the third one is declared in upper case.
        EXPECT_EQ(label, std::string(member.charset == PageCharset::Utf8  ? "utf-8"
                                     : member.charset == PageCharset::Gbk ? "gbk"
                                                                          : "GBK"));
        const auto text = decodeStrictly(answer.body, label);
        ASSERT_TRUE(text.has_value()) << number;
        EXPECT_EQ(between(*text, "<title>", " Vokari,音符随心飞"), work.title);
    }
}

TEST_F(SimPages, UnknownSongCodesAndPathsGetThePlain404) {
    // Unknown and empty song codes, characters no code uses, an unknown path, an extra segment
    // after a member, the MP3 of an unknown work, a preview path and a player file that is not
    // served must all get the 404 page.
    for (const char* target : {"/s/000000000", "/s/", "/s/!!!!!!!!!", "/nothing", "/u/1/2", "/userdata/userwork/1.mp3",
                               "/userdata/userwork/preview/listen.mp3", "/play/swf/04.swf"}) {
        const auto answer = httpGet(url(target));
        ASSERT_EQ(answer.code, CURLE_OK) << target;
        EXPECT_EQ(answer.status, 404) << target;
        EXPECT_NE(answer.body.find("404 Not Found"), std::string::npos) << target;
    }
}

}  // namespace
}  // namespace vokari::sim
