// The download against answers no simulator mode gives, from a scripted
// loopback server: what a 206 must say to continue a file, and that a part
// is never taken for the whole.
#include "service/song_download.h"

#include "tests/net/loopback_server.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vokari {
namespace {

namespace fs = std::filesystem;
using testing_support::fileContents;
using testing_support::fileNamesIn;
using testing_support::LoopbackServer;
using testing_support::Reply;

const std::string kSong = "0123456789";

class DownloadAnswers : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vokari-answers-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    DownloadResult download(const LoopbackServer& server) {
        return downloadToFile(Text(server.url("/song.mp3")), (folder_ / "song.mp3").string(),
                              {.pauseBetweenTries = std::chrono::milliseconds(10)});
    }
    static bool asksForRange(const std::string& request, const std::string& range) {
        return request.find("\r\nRange: bytes=" + range + "\r\n") != std::string::npos;
    }
    fs::path folder_;
};

TEST_F(DownloadAnswers, APartIsNeverTakenForTheWholeFile) {
    LoopbackServer server([](const std::string&) {
        return Reply::response("HTTP/1.1 206 Partial Content", "Content-Range: bytes 0-3/10\r\n", "0123");
    });
    const DownloadResult result = download(server);
    EXPECT_EQ(result.failure, DownloadFailure::HttpStatus);
    EXPECT_EQ(result.status, 206);
    EXPECT_TRUE(fileNamesIn(folder_).empty());
}

// A 206 continues the file only when it runs from where the file broke off
// to the end of a file of the same length; any other rest starts the file
// again: three requests, the cut one, the rest, the whole again.
TEST_F(DownloadAnswers, ARestThatDoesNotContinueTheFileStartsItAgain) {
    struct Case {
        const char* name;
        std::string contentRange;
        std::string body;
    };
    for (const Case& c : {Case{"StopsShortOfTheEnd", "bytes 4-6/10", "456"},
                          Case{"BelongsToAFileOfAnotherLength", "bytes 4-11/12", "456789ab"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        int requests = 0;
        LoopbackServer server([&](const std::string& request) {
            ++requests;
            if (asksForRange(request, "4-")) {
                return Reply::response("HTTP/1.1 206 Partial Content", "Content-Range: " + c.contentRange + "\r\n", c.body);
            }
            if (requests == 1) return Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123");
            return Reply::response("HTTP/1.1 200 OK", "", kSong);
        });
        const DownloadResult result = download(server);
        ASSERT_TRUE(result.ok()) << describe(result);
        EXPECT_EQ(fileContents(folder_ / "song.mp3"), kSong);
        EXPECT_EQ(requests, 3);
    }
}

// The bound holds for a body that declares no length, and for the rest of
// one: neither may grow the file past it. The first answer is chunked (no
// length) and breaks after "0123", or runs on to twelve bytes.
TEST_F(DownloadAnswers, AnUndeclaredLengthMeetsTheBoundToo) {
    struct Case {
        const char* name;
        bool firstRunsOn;       // the first answer brings twelve bytes
        std::string restRange;  // Content-Range of the answer to "Range: bytes=4-"
        std::string restBody;
        std::uint64_t bound;
        DownloadFailure expected;
    };
    for (const Case& c : {Case{"BodyRunsOnPastTheBound", true, "", "", 10, DownloadFailure::TooLarge},
                          Case{"RestOfAFileLongerThanTheBound", false, "bytes 4-11/12", "456789ab", 10, DownloadFailure::TooLarge},
                          Case{"RestThatEndsAtTheBound", false, "bytes 4-9/10", "456789", 10, DownloadFailure::None}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        LoopbackServer server([&](const std::string& request) {
            if (asksForRange(request, "4-")) {
                return Reply::response("HTTP/1.1 206 Partial Content", "Content-Range: " + c.restRange + "\r\n", c.restBody);
            }
            if (c.firstRunsOn) {
                return Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nc\r\n0123456789ab\r\n0\r\n\r\n");
            }
            return Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n0123\r\n");
        });
        const DownloadResult result =
            downloadToFile(Text(server.url("/song.mp3")), (folder_ / "song.mp3").string(),
                           {.pauseBetweenTries = std::chrono::milliseconds(10), .maxBytes = c.bound});
        EXPECT_EQ(result.failure, c.expected) << describe(result);
        if (c.expected == DownloadFailure::None) {
            EXPECT_EQ(fileContents(folder_ / "song.mp3"), kSong);
        } else {
            EXPECT_TRUE(fileNamesIn(folder_).empty());
        }
    }
}

TEST_F(DownloadAnswers, AChunkedFileTakesItsLengthFromTheRest) {
    LoopbackServer server([&](const std::string& request) {
        if (asksForRange(request, "4-")) {
            return Reply::response("HTTP/1.1 206 Partial Content", "Content-Range: bytes 4-9/10\r\n", "456789");
        }
        // Chunked: no length; the connection breaks after four bytes.
        return Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n0123\r\n");
    });
    const DownloadResult result = download(server);
    ASSERT_TRUE(result.ok()) << describe(result);
    EXPECT_EQ(fileContents(folder_ / "song.mp3"), kSong);
}

}  // namespace
}  // namespace vokari
