// The media and player hosts: MP3 files byte for byte as the catalogue says,
// Range answers as a seeking player needs them, pictures and the player.
#include "sim/catalogue.h"
#include "tests/support/sim_launcher.h"
#include "tests/sim/http_get.h"
#include "tests/sim/page_reading.h"
#include "tests/support/case_table.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>

namespace vokari::sim {
namespace {

using testing::headerValue;
using testing::httpGet;
using testing::HttpRequest;

// Test fixture that keeps one simulator in a static pointer. gtest runs SetUpTestSuite and
// TearDownTestSuite once per suite that uses this fixture. SimMedia and each parameterized suite
// derived from it below (SimRanges, SimIfRange, SimPictures) therefore start their own simulator
// through the inherited hooks and delete it when the suite ends.
class SimMedia : public ::testing::Test {
protected:
    // Runs before the first test of the suite, so tests may dereference `sim` without a null
    // check. The ASSERT on started() in the first test is what reports a launch that failed.
    static void SetUpTestSuite() { sim = new testing_support::SimLauncher(); }
    static void TearDownTestSuite() { delete sim; }
    // Builds the media-host address of a work's file from its numeric id alone. A work with workId
    // 42 gives the launcher's URL for "/userdata/userwork/42.mp3", the same form the song pages
    // give for AudioKind::MediaHost.
    static std::string mediaUrl(const Work& work) {
        return sim->url("/userdata/userwork/" + std::to_string(work.workId) + ".mp3");
    }
    static testing_support::SimLauncher* sim;
};
// Holds nullptr only until SetUpTestSuite runs. Every suite sharing the fixture sets it again for
// itself.
testing_support::SimLauncher* SimMedia::sim = nullptr;

// Fetches the first and last work of three members and checks each answer against the catalogue's
// bytes. It then checks the MP3 framing and that no two works share the same bytes.
TEST_F(SimMedia, ServesEachWorksOwnRecording) {
    ASSERT_TRUE(sim->started());
    std::set<std::string> seen;
    std::size_t fetched = 0;
    for (std::string_view number : {members::kOneWork, members::kSpecial, members::kThousand}) {
        const Member member = *findMember(number);
        // The set removes duplicate indices. For a member with one work, {0, 0} becomes {0}, so
        // that work is fetched and counted once, and the distinctness check at the end still
        // compares like with like.
        for (int index : std::set<int>{0, member.works - 1}) {
            const Work work = workAt(member, index);
            const auto answer = httpGet(mediaUrl(work));
            ASSERT_EQ(answer.code, CURLE_OK);
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(headerValue(answer.headers, "Content-Type"), "audio/mpeg");
            EXPECT_EQ(answer.body, mp3Bytes(member, work));
            // A real MP3: an ID3v2 tag, then an MPEG audio frame sync.
            ASSERT_GT(answer.body.size(), 2000u);
            ASSERT_EQ(answer.body.substr(0, 3), "ID3");
            // The ID3v2 size is a syncsafe integer: bytes 6 to 9 each give 7 bits, and the 10-byte
            // header is added. For example, size bytes 00 00 02 01 give 2*128+1 = 257, so the
            // audio should start at offset 267. The & 0x7F also removes the sign that a char above
            // 0x7F would carry.
            const std::size_t tagSize = 10 + ((answer.body[6] & 0x7F) << 21) + ((answer.body[7] & 0x7F) << 14) +
                                        ((answer.body[8] & 0x7F) << 7) + (answer.body[9] & 0x7F);
            // Makes sure both bytes read next lie inside the body before they are indexed.
            ASSERT_LT(tagSize + 1, answer.body.size());
            EXPECT_EQ(static_cast<unsigned char>(answer.body[tagSize]), 0xFF);
            // An MPEG frame sync is 11 set bits: the whole first byte and the top three bits of
            // the second.
            EXPECT_EQ(static_cast<unsigned char>(answer.body[tagSize + 1]) & 0xE0, 0xE0);
            // Whole bodies go into the set, so two works with identical bytes would collapse to
            // one entry and fail the size comparison below.
            seen.insert(answer.body);
            ++fetched;
        }
    }
    EXPECT_EQ(seen.size(), fetched) << "every work must have bytes of its own";
}

// Covers only the works of the special member whose audio lives on the other host address. Each is
// fetched by the path its song page gives and compared with the member's MP3 bytes.
TEST_F(SimMedia, TheOtherHostAddressServesTheSameRecording) {
    const Member member = *findMember(members::kSpecial);
    for (const Work& work : worksOf(member)) {
        if (work.audio != AudioKind::OtherHostWithId) continue;
        // "localhost" may resolve to ::1 first; the server is on 127.0.0.1 only.
        const std::string address = pageAudioAddress(work, sim->host());
        // The connection still goes to the launcher's IPv4 address; only the Host header says
        // "localhost". The server routes by that header, and the client is never made to resolve
        // the name.
        const auto answer = httpGet(sim->url(otherHostAudioPath(work)), HttpRequest{.headers = {"Host: localhost"}});
        EXPECT_EQ(answer.status, 200) << address;
        EXPECT_EQ(answer.body, mp3Bytes(member, work));
        // Shows that the address written in the song page points at the same path this request
        // fetched.
        EXPECT_NE(address.find(otherHostAudioPath(work)), std::string::npos);
    }
}

// One Range header and what the answer must be. `first` and `length` matter only for 206 rows; 416
// and 200 rows leave them as zero.
struct RangeCase {
    VOKARI_PRINT_CASE_BY_NAME(RangeCase)
    const char* name;
    const char* range;
    long status;
    long first;  // expected first byte offset, -1 for "from the end"
    long length;  // -1: to the end
};

class SimRanges : public SimMedia, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(SimRanges, AreAnsweredAsAPlayerExpects) {
    const RangeCase& c = GetParam();
    const Member member = *findMember(members::kOneWork);
    const Work work = workAt(member, 0);
    const std::string whole = mp3Bytes(member, work);
    // Converted to a signed long so the arithmetic below can mix the size with the -1 markers
    // without unsigned wrap-around.
    const auto size = static_cast<long>(whole.size());
    const auto answer = httpGet(mediaUrl(work), HttpRequest{.range = c.range});
    ASSERT_EQ(answer.code, CURLE_OK);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(headerValue(answer.headers, "Accept-Ranges"), "bytes");
    // An unsatisfiable range gets no body and a Content-Range that names only the full size.
    if (c.status == 416) {
        EXPECT_EQ(headerValue(answer.headers, "Content-Range"), "bytes */" + std::to_string(size));
        EXPECT_EQ(answer.body, "");
        return;
    }
    // A 200 (several ranges in one header) must carry the whole file, and there is no
    // Content-Range to check.
    if (c.status == 200) {
        EXPECT_EQ(answer.body, whole);
        return;
    }
    // Derives the expected slice. Suffix "-100" gives first = size-100 and length = min(100, 100)
    // = 100. "100-999999" gives first 100 and length size-100, so the part past the end is
    // clipped.
    const long first = c.first >= 0 ? c.first : size - c.length;
    const long length = c.length >= 0 ? std::min(c.length, size - first) : size - first;
    EXPECT_EQ(answer.body, whole.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(length)));
    // Content-Range names the last byte inclusively. FirstHundred expects "bytes 0-99/<size>".
    EXPECT_EQ(headerValue(answer.headers, "Content-Range"),
              "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" + std::to_string(size));
}

// caseName names each instance after the row's `name`, so a failure reads as
// SimRanges/Table.Suffix and not as a bare index.
INSTANTIATE_TEST_SUITE_P(Table, SimRanges,
                         ::testing::Values(RangeCase{"FirstHundred", "0-99", 206, 0, 100},
                                           RangeCase{"Middle", "1000-1999", 206, 1000, 1000},
                                           RangeCase{"OpenEnded", "3000-", 206, 3000, -1},
                                           RangeCase{"Suffix", "-100", 206, -1, 100},
                                           RangeCase{"EndPastTheEnd", "100-999999", 206, 100, -1},
                                           RangeCase{"StartPastTheEnd", "999999-", 416, 0, 0},
                                           RangeCase{"EmptySuffix", "-0", 416, 0, 0},
                                           RangeCase{"SeveralGetTheWhole", "0-1,5-9", 200, 0, 0}),
                         testing_support::caseName);

// The two validators must be the same on both addresses of one file, for full and partial answers
// alike. Every answer, including a page, needs a Date near the test's clock.
TEST_F(SimMedia, Mp3AnswersCarryTheFilesValidatorsAndEveryAnswerADate) {
    const Member member = *findMember(members::kOneWork);
    const Work work = workAt(member, 0);
    const Mp3Version file = mp3Version(member, work);
    // Read once before the requests. Each Date may differ from it by up to a minute, which absorbs
    // slow requests.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    for (const std::string& path : {"/userdata/userwork/" + std::to_string(work.workId) + ".mp3", otherHostAudioPath(work)}) {
        // An empty range expects 200 and the other two expect 206, so the validators are checked
        // on each kind of answer.
        for (const std::string range : {"", "0-99", "100-"}) {
            SCOPED_TRACE(path + " " + range);
            const auto answer = httpGet(sim->url(path), HttpRequest{.range = range});
            EXPECT_EQ(answer.status, range.empty() ? 200 : 206);
            EXPECT_EQ(headerValue(answer.headers, "ETag"), file.etag);
            EXPECT_EQ(headerValue(answer.headers, "Last-Modified"), file.lastModified);
            EXPECT_NEAR(testing::secondsOfHttpDate(headerValue(answer.headers, "Date")), now, 60);
        }
    }
    // A profile page answer must also carry a Date, not only the MP3 answers.
    EXPECT_NEAR(testing::secondsOfHttpDate(headerValue(httpGet(sim->url("/u/" + member.number)).headers, "Date")), now, 60);

    // nginx's rule, worked out here apart from the server's code: the tag is
    // the modification time and the size in hex, the date that same time.
    std::smatch parts;
    // Captures the two hex fields inside the quotes. A tag without quotes or with capital hex
    // digits fails here.
    ASSERT_TRUE(std::regex_match(file.etag, parts, std::regex("\"([0-9a-f]+)-([0-9a-f]+)\"")));
    const std::int64_t modified = testing::secondsOfHttpDate(file.lastModified);
    EXPECT_EQ(std::stoll(parts[1].str(), nullptr, 16), modified);
    // The second field is the byte count. For example, a tag ending "-1f40\"" stands for 8000
    // bytes and must match the size of mp3Bytes.
    EXPECT_EQ(std::stoull(parts[2].str(), nullptr, 16), mp3Bytes(member, work).size());
    EXPECT_GE(modified, 1704067200) << "in 2024";
    EXPECT_LT(modified, 1735689600) << "in 2024";

    // Each work was written at a moment of its own.
    std::set<std::string> dates;
    // The one-page member has 20 works. Twenty distinct Last-Modified strings mean no two of its
    // files share a second.
    const Member twenty = *findMember(members::kOnePage);
    for (const Work& w : worksOf(twenty)) dates.insert(mp3Version(twenty, w).lastModified);
    EXPECT_EQ(dates.size(), 20u);
}

// One If-Range header value and the answer it must draw. `ifRange` builds the value from the
// file's real version at run time, so each row can be the exact tag or date, or a near miss of it.
struct IfRangeCase {
    VOKARI_PRINT_CASE_BY_NAME(IfRangeCase)
    const char* name;
    std::string (*ifRange)(const Mp3Version& file);
    const char* range;
    long status;  // 206: from byte 100; 200: the whole file; 416: nothing
};

class SimIfRange : public SimMedia, public ::testing::WithParamInterface<IfRangeCase> {};

// A range under If-Range is answered only while the file is the one the
// client names, by its ETag or its date exactly; otherwise the whole file.
TEST_P(SimIfRange, AnswersTheRangeOnlyForTheSameFile) {
    const IfRangeCase& c = GetParam();
    const Member member = *findMember(members::kOnePage);
    const Work work = workAt(member, 3);
    const Mp3Version file = mp3Version(member, work);
    // The whole recording is what a 200 must return and what the 206 slice is cut from.
    const std::string whole = file.recording.all();
    const auto answer = httpGet(sim->url(otherHostAudioPath(work)),
                                HttpRequest{.headers = {"If-Range: " + c.ifRange(file)}, .range = c.range});
    ASSERT_EQ(answer.code, CURLE_OK);
    EXPECT_EQ(answer.status, c.status);
    const std::string size = std::to_string(whole.size());
    // A 416 arises only when the validator matches: a row naming another file with the same
    // unsatisfiable range expects 200.
    if (c.status == 416) {
        EXPECT_EQ(headerValue(answer.headers, "Content-Range"), "bytes */" + size);
        EXPECT_EQ(answer.body, "");
        return;
    }
    // Both 200 and 206 answers carry the tag, so the client can learn which file it got.
    EXPECT_EQ(headerValue(answer.headers, "ETag"), file.etag);
    if (c.status == 206) {
        EXPECT_EQ(headerValue(answer.headers, "Content-Range"), "bytes 100-" + std::to_string(whole.size() - 1) + "/" + size);
        EXPECT_EQ(answer.body, whole.substr(100));
    } else {
        // A 200 here must not carry a Content-Range left over from the ignored range.
        EXPECT_EQ(headerValue(answer.headers, "Content-Range"), "");
        EXPECT_EQ(answer.body, whole);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimIfRange,
    ::testing::Values(
        IfRangeCase{"SameTag", [](const Mp3Version& f) { return f.etag; }, "100-", 206},
        IfRangeCase{"SameDate", [](const Mp3Version& f) { return f.lastModified; }, "100-", 206},
        IfRangeCase{"SameTagPastTheEnd", [](const Mp3Version& f) { return f.etag; }, "999999-", 416},
        IfRangeCase{"WeakFormOfTheTag", [](const Mp3Version& f) { return "W/" + f.etag; }, "100-", 200},
        IfRangeCase{"TagWithoutQuotes", [](const Mp3Version& f) { return f.etag.substr(1, f.etag.size() - 2); }, "100-", 200},
        IfRangeCase{"TagOneDigitOff",
                    [](const Mp3Version& f) {
                        // Flips the last hex digit of the tag, the one just before the closing
                        // quote, to '0' or '1', whichever differs. A tag ending "f40\"" becomes
                        // one ending "f41\"", which must not match.
                        std::string tag = f.etag;
                        char& digit = tag[tag.size() - 2];
                        digit = digit == '0' ? '1' : '0';
                        return tag;
                    },
                    "100-", 200},
        // A later date is no match: If-Range is not If-Unmodified-Since.
        IfRangeCase{"ASecondLater", [](const Mp3Version& f) { return httpDate(f.modified + 1); }, "100-", 200},
        IfRangeCase{"DateInAnotherFormat", [](const Mp3Version& f) { return std::to_string(f.modified); }, "100-", 200},
        IfRangeCase{"OtherFilePastTheEnd", [](const Mp3Version&) { return std::string("\"0-0\""); }, "999999-", 200}),
    testing_support::caseName);

// Reads a recording of at least 50 MiB only in 1000-byte pieces after a HEAD request, so the test
// never downloads the whole file.
TEST_F(SimMedia, TheBigRecordingIsServedInPiecesAsDescribed) {
    const Member member = *findMember(members::kBigMedia);
    const Work work = workAt(member, 0);
    const Mp3Recording recording = mp3Recording(member, work);
    ASSERT_GE(recording.size(), 50ull * 1024 * 1024);
    // The HEAD answer gives the full Content-Length with no body to fetch.
    const auto head = httpGet(mediaUrl(work), HttpRequest{.headOnly = true});
    EXPECT_EQ(headerValue(head.headers, "Content-Length"), std::to_string(recording.size()));
    // Three pieces: the start, an arbitrary middle offset and the last 1000 bytes. For the last
    // one, offset+999 equals size-1, so the range ends exactly on the final byte.
    for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{12345678}, recording.size() - 1000}) {
        const std::string range = std::to_string(offset) + "-" + std::to_string(offset + 999);
        const auto piece = httpGet(mediaUrl(work), HttpRequest{.range = range});
        EXPECT_EQ(piece.status, 206) << range;
        EXPECT_EQ(piece.body, recording.read(offset, 1000)) << range;
    }
}

TEST_F(SimMedia, PicturesAndThePlayerAreServed) {
    const Member member = *findMember(members::kOneWork);
    const auto picture = httpGet(sim->url(picturePath(member)));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(headerValue(picture.headers, "Content-Type"), "image/png");
    EXPECT_EQ(picture.body, pictureBytes(member));
    EXPECT_EQ(picture.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Two members must have different pictures; a shared default image would fail here.
    EXPECT_NE(pictureBytes(member), pictureBytes(*findMember(members::kOnePage)));

    // The player takes any query: the tool appends its own.
    for (const char* target : {"/play/swf/03.swf", "/play/swf/03.swf?soundFile=http://a/b.mp3&autostart=yes&loop=no"}) {
        const auto player = httpGet(sim->url(target));
        EXPECT_EQ(player.status, 200) << target;
        EXPECT_EQ(headerValue(player.headers, "Content-Type"), "application/x-shockwave-flash");
        EXPECT_EQ(player.body.substr(0, 3), "FWS");
        ASSERT_GE(player.body.size(), 8u);
        // Bytes 4 to 7 of an SWF header hold the file length, little-endian. Comparing only byte 4
        // with the body size also requires the player to be shorter than 256 bytes.
        EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char>(player.body[4])), player.body.size());
    }
}

// One member's picture: the Content-Type it must be served with and the bytes it must start with.
struct PictureCase {
    VOKARI_PRINT_CASE_BY_NAME(PictureCase)
    const char* name;
    std::string_view member;
    const char* contentType;
    std::string_view signature;  // the first bytes; empty: neither PNG nor JPEG
};

class SimPictures : public SimMedia, public ::testing::WithParamInterface<PictureCase> {};

// A picture is what its first bytes say, whatever it is labelled: the cover
// of a tagged song is told apart by them.
TEST_P(SimPictures, AreServedAsTheirKind) {
    const PictureCase& c = GetParam();
    const Member member = *findMember(c.member);
    const auto picture = httpGet(sim->url(picturePath(member)));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(headerValue(picture.headers, "Content-Type"), c.contentType);
    EXPECT_EQ(picture.body, pictureBytes(member));
    if (c.signature.empty()) {
        // Rows without a signature must start with neither the PNG nor the JPEG marker, even
        // though the table still expects them labelled image/png.
        EXPECT_FALSE(picture.body.starts_with(std::string_view("\x89PNG", 4)));
        EXPECT_FALSE(picture.body.starts_with(std::string_view("\xFF\xD8", 2)));
    } else {
        EXPECT_TRUE(picture.body.starts_with(c.signature));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SimPictures,
    ::testing::Values(PictureCase{"Png", members::kEntityName, "image/png", std::string_view("\x89PNG\r\n\x1a\n", 8)},
                      PictureCase{"Jpeg", members::kSlashName, "image/jpeg", std::string_view("\xFF\xD8\xFF", 3)},
                      PictureCase{"LongNameJpeg", members::kLongName, "image/jpeg", std::string_view("\xFF\xD8\xFF", 3)},
                      PictureCase{"NotAnImage", members::kControlName, "image/png", {}}),
    testing_support::caseName);

}  // namespace
}  // namespace vokari::sim
