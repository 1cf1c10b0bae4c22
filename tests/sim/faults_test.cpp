// Fault modes, reached both ways the hardening tests can ask for them: a
// fault member (whose number names mode and resource) and --fault PREFIX=MODE.
#include "sim/catalogue.h"
#include "tests/support/sim_launcher.h"
#include "tests/sim/http_get.h"
#include "tests/sim/page_reading.h"
#include "tests/sim/raw_client.h"

#include <gtest/gtest.h>

#include <ctime>

namespace vokari::sim {
namespace {

using testing::headerValue;
using testing::httpGet;
using testing::HttpRequest;

std::string mp3Path(const Work& work) { return "/userdata/userwork/" + std::to_string(work.workId) + ".mp3"; }

// Which version of a changing file holds `bytes` at `offset`: 0 when none of
// the first few does.
int versionHolding(const Member& member, const Work& work, std::uint64_t offset, const std::string& bytes) {
    for (int k = 1; k <= 40; ++k)
        if (changingVersion(member, work, k).recording.read(offset, bytes.size()) == bytes) return k;
    return 0;
}

class SimFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A short stall and a small huge page keep the suite quick; the
        // defaults (35 s, 40 MB) are for the real tool's tests.
        sim = new testing_support::SimLauncher({"--stall-ms", "3000", "--huge-mb", "3", "--fault", "/u/10001=500", "--fault",
                              "/u/1000=garbage", "--fault", "/play/=redirect-loop"});
    }
    static void TearDownTestSuite() { delete sim; }
    static std::string profileOf(FaultMode mode) { return sim->url("/u/" + faultMemberNumber(mode, FaultTarget::Profile)); }
    static testing_support::SimLauncher* sim;
};
testing_support::SimLauncher* SimFaults::sim = nullptr;

TEST_F(SimFaults, ResetCutsTheBodyInHalf) {
    ASSERT_TRUE(sim->started());
    const auto answer = httpGet(profileOf(FaultMode::Reset));
    EXPECT_NE(answer.code, CURLE_OK);
    EXPECT_EQ(answer.status, 200);
    const auto announced = std::stoul(testing::headerValue(answer.headers, "Content-Length"));
    EXPECT_EQ(answer.body.size(), announced / 2);

    // On the media host too: the file a client saves from this is short.
    const Member member = *findMember(faultMemberNumber(FaultMode::Reset, FaultTarget::Mp3));
    const Work work = workAt(member, 0);
    const auto mp3 = httpGet(sim->url("/userdata/userwork/" + std::to_string(work.workId) + ".mp3"));
    EXPECT_NE(mp3.code, CURLE_OK);
    EXPECT_EQ(mp3.body, mp3Bytes(member, work).substr(0, mp3Bytes(member, work).size() / 2));
}

TEST_F(SimFaults, StallOutlastsTheClientsTimeOut) {
    const auto answer = httpGet(profileOf(FaultMode::Stall), HttpRequest{.timeoutMs = 500});
    EXPECT_EQ(answer.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(answer.headers, "");
}

TEST_F(SimFaults, ServerErrorBinaryAndGarbage) {
    const auto error = httpGet(profileOf(FaultMode::ServerError));
    EXPECT_EQ(error.status, 500);
    EXPECT_NE(error.body.find("500 Internal Server Error"), std::string::npos);

    const auto binary = httpGet(profileOf(FaultMode::Binary));
    EXPECT_EQ(binary.status, 200);
    EXPECT_EQ(binary.body.size(), 65536u);
    EXPECT_NE(binary.body.find('\0'), std::string::npos);
    EXPECT_FALSE(testing::decodeStrictly(binary.body, "utf-8").has_value());

    // Garbage is not even a status line.
    const auto garbage = testing::rawExchange(sim->port(), "GET /u/" + faultMemberNumber(FaultMode::Garbage, FaultTarget::Profile) +
                                                               " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(garbage.received.size(), 4096u);
    EXPECT_NE(garbage.received.rfind("HTTP/", 0), 0u);
    EXPECT_NE(httpGet(profileOf(FaultMode::Garbage)).code, CURLE_OK);
}

TEST_F(SimFaults, PagesWithAZeroByteAnUnknownCharsetOrHugeFiller) {
    const Member member = *findMember(faultMemberNumber(FaultMode::ZeroByte, FaultTarget::Profile));
    const auto zero = httpGet(profileOf(FaultMode::ZeroByte));
    const auto nul = zero.body.find('\0');
    ASSERT_NE(nul, std::string::npos);
    EXPECT_LT(nul, zero.body.find("userPage-relative inline-block"));
    EXPECT_EQ(testing::between(zero.body.substr(0, nul), "var userid = '", "'"), member.userId);

    const auto unknown = httpGet(profileOf(FaultMode::UnknownCharset));
    EXPECT_EQ(testing::declaredCharset(unknown.body), "x-vokari-unknown");
    EXPECT_TRUE(testing::decodeStrictly(unknown.body, "gbk").has_value());

    const auto huge = httpGet(profileOf(FaultMode::Huge));
    EXPECT_EQ(huge.code, CURLE_OK);
    EXPECT_EQ(huge.body.size(), 3u * 1024 * 1024);
    EXPECT_EQ(testing::between(testing::stripped(huge.body), "var userid = '", "'"),
              findMember(faultMemberNumber(FaultMode::Huge, FaultTarget::Profile))->userId);
    EXPECT_NE(huge.body.find("<!-- ", huge.body.size() - 200), std::string::npos);
}

TEST_F(SimFaults, RedirectLoopNeverEnds) {
    const auto answer = httpGet(profileOf(FaultMode::RedirectLoop), HttpRequest{.followRedirects = true});
    EXPECT_EQ(answer.code, CURLE_TOO_MANY_REDIRECTS);
    const auto once = httpGet(profileOf(FaultMode::RedirectLoop));
    EXPECT_EQ(once.status, 302);
    EXPECT_EQ(testing::headerValue(once.headers, "Location"),
              profileOf(FaultMode::RedirectLoop));
}

TEST_F(SimFaults, AFaultMembersOtherResourcesAreSound) {
    const Member member = *findMember(faultMemberNumber(FaultMode::ServerError, FaultTarget::SongPage));
    EXPECT_EQ(httpGet(sim->url("/u/" + member.number)).status, 200);
    EXPECT_EQ(httpGet(sim->url("/s/" + workAt(member, 0).enWorkId)).status, 500);
    EXPECT_EQ(httpGet(sim->url(picturePath(member))).status, 200);
}

TEST_F(SimFaults, CommandLineRulesMatchByPrefixAndTheLongestWins) {
    EXPECT_EQ(httpGet(sim->url("/u/10001")).status, 500);
    EXPECT_EQ(httpGet(sim->url("/u/100012")).status, 500);  // a prefix, not a path
    EXPECT_EQ(httpGet(sim->url("/u/10020")).status, 200);
    // "/u/1000" is garbage, but "/u/10001" is longer and says 500.
    EXPECT_NE(httpGet(sim->url("/u/10000")).code, CURLE_OK);
    const auto player = httpGet(sim->url("/play/swf/03.swf?soundFile=x"));
    EXPECT_EQ(player.status, 302);
}

// The download faults: a plain request is cut half-way; what a request for
// the rest gets depends on the mode.
TEST_F(SimFaults, ResetModesAnswerARangeEachTheirOwnWay) {
    struct Case {
        FaultMode mode;
        long status;
        const char* contentRange;  // for a request from byte 100
        bool wholeBody;
    };
    for (const Case c : {Case{FaultMode::ResetResumable, 206, "bytes 100-", false},
                         Case{FaultMode::ResetNoRanges, 200, "", true},
                         Case{FaultMode::ResetBadRange, 206, "bytes 0-", true}}) {
        SCOPED_TRACE(std::string(faultModeName(c.mode)));
        const Member member = *findMember(faultMemberNumber(c.mode, FaultTarget::Mp3));
        const Work work = workAt(member, 0);
        const std::string bytes = mp3Bytes(member, work);
        const std::string mp3 = sim->url("/userdata/userwork/" + std::to_string(work.workId) + ".mp3");
        const auto plain = httpGet(mp3);
        EXPECT_NE(plain.code, CURLE_OK);
        EXPECT_EQ(plain.body, bytes.substr(0, bytes.size() / 2));
        // The cut answer names the file, so a client can resume with If-Range.
        EXPECT_EQ(headerValue(plain.headers, "ETag"), mp3Version(member, work).etag);
        const auto rest = httpGet(mp3, HttpRequest{.range = "100-"});
        EXPECT_EQ(rest.code, CURLE_OK);
        EXPECT_EQ(rest.status, c.status);
        EXPECT_TRUE(testing::headerValue(rest.headers, "Content-Range").starts_with(c.contentRange));
        EXPECT_EQ(rest.body, c.wholeBody ? bytes : bytes.substr(100));
    }
}

TEST_F(SimFaults, NotFoundAndTheAnswersThatNeverEnd) {
    const auto missing = httpGet(profileOf(FaultMode::NotFound));
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("404 Not Found"), std::string::npos);

    // A 2 GiB body is announced, a few bytes come, then nothing.
    const Member member = *findMember(faultMemberNumber(FaultMode::HugeDeclared, FaultTarget::Mp3));
    const Work work = workAt(member, 0);
    const auto huge = httpGet(sim->url("/userdata/userwork/" + std::to_string(work.workId) + ".mp3"), HttpRequest{.timeoutMs = 800});
    EXPECT_EQ(huge.status, 200);
    EXPECT_EQ(testing::headerValue(huge.headers, "Content-Length"), "2147483648");
    EXPECT_EQ(huge.body, mp3Bytes(member, work).substr(0, 4096));

    // A redirect back to itself whose body stops after three bytes.
    const auto redirect = httpGet(profileOf(FaultMode::RedirectStall), HttpRequest{.timeoutMs = 800});
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(testing::headerValue(redirect.headers, "Location"), profileOf(FaultMode::RedirectStall));
    EXPECT_EQ(redirect.body, "abc");

    // Interim heads only, never a response.
    const auto interim = httpGet(profileOf(FaultMode::EndlessInterim), HttpRequest{.timeoutMs = 800});
    EXPECT_EQ(interim.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(interim.body, "");
}

TEST_F(SimFaults, SlowAndDrippingRepliesAreTheNormalBytes) {
    const Member member = *findMember(faultMemberNumber(FaultMode::Slow, FaultTarget::Mp3));
    const Work work = workAt(member, 0);
    EXPECT_EQ(httpGet(sim->url("/userdata/userwork/" + std::to_string(work.workId) + ".mp3")).body, mp3Bytes(member, work));
    // One byte a second: in 1.5 s the start of the status line.
    const auto drip = httpGet(profileOf(FaultMode::Drip), HttpRequest{.timeoutMs = 1500});
    EXPECT_EQ(drip.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(drip.status, 0);
}

// Files that change under the client. Every request gets the work's next
// version; a plain one is cut half-way. What a request for the rest gets shows
// whether resuming on the mode's validators is safe.
TEST_F(SimFaults, ChangingFilesServeAnotherVersionOnEveryRequest) {
    enum class Tag { Strong, Weak, None };
    enum class Stamp { OwnDate, AnswersDate, None };
    struct Case {
        FaultMode mode;
        Tag tag;
        Stamp stamp;
        bool honoursIfRange;  // a stale If-Range gets the whole new version with 200
    };
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    for (const Case c : {Case{FaultMode::Changing, Tag::Strong, Stamp::OwnDate, true},
                         Case{FaultMode::WeakEtag, Tag::Weak, Stamp::None, false},
                         Case{FaultMode::SameSecond, Tag::None, Stamp::AnswersDate, false},
                         Case{FaultMode::NoValidators, Tag::None, Stamp::None, false},
                         Case{FaultMode::OtherVersion206, Tag::Strong, Stamp::OwnDate, false}}) {
        SCOPED_TRACE(std::string(faultModeName(c.mode)));
        const Member member = *findMember(faultMemberNumber(c.mode, FaultTarget::Mp3));
        const Work work = workAt(member, 0);
        const auto expectValidatorsOf = [&](const testing::HttpAnswer& answer, int k) {
            const Mp3Version version = changingVersion(member, work, k);
            const std::string tag = headerValue(answer.headers, "ETag");
            const std::string stamp = headerValue(answer.headers, "Last-Modified");
            EXPECT_EQ(tag, c.tag == Tag::Strong ? version.etag : c.tag == Tag::Weak ? "W/" + version.etag : "");
            if (c.stamp == Stamp::OwnDate) {
                EXPECT_EQ(stamp, version.lastModified);
                EXPECT_LT(testing::secondsOfHttpDate(stamp), now - 86400);
            } else if (c.stamp == Stamp::AnswersDate) {
                EXPECT_EQ(stamp, headerValue(answer.headers, "Date"));
                EXPECT_NEAR(testing::secondsOfHttpDate(stamp), now, 60);
            } else {
                EXPECT_EQ(stamp, "");
            }
        };

        const auto plain = httpGet(sim->url(mp3Path(work)));
        EXPECT_NE(plain.code, CURLE_OK);
        EXPECT_EQ(plain.status, 200);
        const int first = versionHolding(member, work, 0, plain.body);
        ASSERT_NE(first, 0) << "the cut answer is the start of no version";
        const std::string firstBytes = changingVersion(member, work, first).recording.all();
        EXPECT_EQ(plain.body.size(), firstBytes.size() / 2);
        EXPECT_EQ(headerValue(plain.headers, "Content-Length"), std::to_string(firstBytes.size()));
        EXPECT_NE(firstBytes, mp3Bytes(member, work));
        expectValidatorsOf(plain, first);

        // The rest, asked for under the validator the cut answer gave.
        const std::string validator = headerValue(plain.headers, "ETag").empty() ? headerValue(plain.headers, "Last-Modified")
                                                                                   : headerValue(plain.headers, "ETag");
        HttpRequest resume{.range = std::to_string(plain.body.size()) + "-"};
        if (!validator.empty()) resume.headers.push_back("If-Range: " + validator);
        const auto rest = httpGet(sim->url(mp3Path(work)), resume);
        EXPECT_EQ(rest.code, CURLE_OK);
        EXPECT_EQ(rest.status, c.honoursIfRange ? 200 : 206);
        const std::uint64_t from = c.honoursIfRange ? 0 : plain.body.size();
        const int second = versionHolding(member, work, from, rest.body);
        EXPECT_NE(second, 0);
        EXPECT_NE(second, first);
        const std::string secondBytes = changingVersion(member, work, second).recording.all();
        EXPECT_EQ(from + rest.body.size(), secondBytes.size());
        if (!c.honoursIfRange) {
            EXPECT_EQ(headerValue(rest.headers, "Content-Range"),
                      "bytes " + std::to_string(from) + "-" + std::to_string(secondBytes.size() - 1) + "/" +
                          std::to_string(secondBytes.size()));
            // Same length, wrong bytes: only the validators could have told.
            EXPECT_NE(plain.body + rest.body, firstBytes);
            EXPECT_NE(plain.body + rest.body, secondBytes);
        }
        expectValidatorsOf(rest, second);

        // A range without If-Range, by the other host's address of the same
        // file: a 206 of yet another version, whatever the mode.
        const auto blind = httpGet(sim->url(otherHostAudioPath(work)), HttpRequest{.range = "100-"});
        EXPECT_EQ(blind.status, 206);
        const int third = versionHolding(member, work, 100, blind.body);
        EXPECT_NE(third, 0);
        EXPECT_NE(third, first);
        EXPECT_NE(third, second);
        expectValidatorsOf(blind, third);
    }
}

TEST(SimChangingVersions, AreRepeatableAndNoSpliceOfTwoIsAVersion) {
    const Member member = *findMember(faultMemberNumber(FaultMode::Changing, FaultTarget::Mp3));
    const Work work = workAt(member, 1);
    const Mp3Version one = changingVersion(member, work, 1);
    const Mp3Version two = changingVersion(member, work, 2);
    EXPECT_EQ(one.recording.all(), changingVersion(member, work, 1).recording.all());
    EXPECT_EQ(one.etag, changingVersion(member, work, 1).etag);
    EXPECT_EQ(one.recording.size(), two.recording.size());
    EXPECT_NE(one.etag, two.etag);
    EXPECT_NE(one.lastModified, two.lastModified);
    EXPECT_NE(one.etag, mp3Version(member, work).etag);
    // Past the tag the audio differs too, so a file made of the start of one
    // version and the rest of another matches none of them.
    const std::size_t half = static_cast<std::size_t>(one.recording.size() / 2);
    const std::string splice = one.recording.read(0, half) + two.recording.read(half, 1 << 20);
    for (int k = 1; k <= 5; ++k) EXPECT_NE(splice, changingVersion(member, work, k).recording.all()) << k;
    EXPECT_NE(splice, mp3Bytes(member, work));
}

TEST_F(SimFaults, MediaHostsThatAnswerWithTheWrongBody) {
    // A page where the file should be, with status 200, whatever was asked.
    const Work missing = workAt(*findMember(faultMemberNumber(FaultMode::Html200, FaultTarget::Mp3)), 0);
    for (const std::string range : {"", "100-"}) {
        const auto page = httpGet(sim->url(mp3Path(missing)), HttpRequest{.range = range});
        EXPECT_EQ(page.status, 200) << range;
        EXPECT_EQ(headerValue(page.headers, "Content-Type"), "text/html");
        EXPECT_NE(page.body.find("File not found"), std::string::npos);
        EXPECT_EQ(page.body.find("ID3"), std::string::npos);
    }

    // No length announced, and the body runs on past the huge size (3 MB here).
    const Member member = *findMember(faultMemberNumber(FaultMode::UndeclaredHuge, FaultTarget::Mp3));
    const Work work = workAt(member, 0);
    const auto huge = httpGet(sim->url(mp3Path(work)));
    EXPECT_EQ(huge.code, CURLE_OK);
    EXPECT_EQ(huge.status, 200);
    EXPECT_EQ(headerValue(huge.headers, "Content-Length"), "");
    EXPECT_EQ(headerValue(huge.headers, "Transfer-Encoding"), "chunked");
    EXPECT_EQ(huge.body.size(), 2u * 3 * 1024 * 1024);
    EXPECT_TRUE(huge.body.starts_with(mp3Bytes(member, work)));
}

}  // namespace
}  // namespace vokari::sim
