// The download against answers no simulator mode gives, from a scripted
// loopback server: what proves that a rest belongs to the file, what a 206
// must say to continue it, that a part is never taken for the whole, that a
// page is never saved as a song, and what a process that died leaves for
// the next save.
#include "service/song_download.h"

#include "tests/net/loopback_server.h"
#include "tests/support/case_table.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace vokari {
namespace {

namespace fs = std::filesystem;
using testing_support::caseName;
using testing_support::fileContents;
using testing_support::fileNamesIn;
using testing_support::LoopbackServer;
using testing_support::Reply;

const std::string kSong = "0123456789";
const std::string kOldDate = "Mon, 01 Jan 2024 00:00:00 GMT";
const std::string kLaterDate = "Sat, 01 Jun 2024 00:00:00 GMT";

bool asksForRange(const std::string& request, const std::string& range) {
    return request.find("\r\nRange: bytes=" + range + "\r\n") != std::string::npos;
}

std::string lineNamed(const std::string& request, const std::string& name) {
    const auto at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const auto start = at + 2;
    return request.substr(start, request.find("\r\n", start) - start);
}

class DownloadAnswers : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vokari-answers-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string target() const { return (folder_ / "song.mp3").string(); }
    DownloadResult download(const LoopbackServer& server, DownloadOptions options = {}) {
        options.pauseBetweenTries = std::chrono::milliseconds(10);
        return downloadToFile(Text(server.url("/song.mp3")), target(), options);
    }
    void expectOnlyTheSong(const std::string& bytes = kSong) {
        EXPECT_EQ(fileContents(folder_ / "song.mp3"), bytes);
        EXPECT_EQ(fileNamesIn(folder_), std::vector<std::string>{"song.mp3"});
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

// The first answer breaks after "0123". What it said of the file decides
// whether the rest is asked for (and with which If-Range), and what the
// answer to that says decides whether it is appended: every row ends with
// the whole song and nothing else, in `requests` requests.
struct ResumeCase {
    const char* name;
    std::string firstHeaders;  // header lines of the first (and of every whole) answer
    std::string ifRange;       // the If-Range the second request carries; empty: it asks for the whole file
    std::string restHead;      // status line and header lines of the answer to the range request
    std::string restBody;
    int requests;
    VOKARI_PRINT_CASE_BY_NAME(ResumeCase)
};

class DownloadResume : public DownloadAnswers, public testing::WithParamInterface<ResumeCase> {};

TEST_P(DownloadResume, ContinuesOnlyByProof) {
    const ResumeCase& c = GetParam();
    int requests = 0;
    LoopbackServer server([&](const std::string& request) {
        ++requests;
        if (asksForRange(request, "4-")) return Reply::raw(c.restHead + "Content-Length: " + std::to_string(c.restBody.size()) + "\r\n\r\n" + c.restBody);
        if (requests == 1) return Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n" + c.firstHeaders + "\r\n0123");
        return Reply::response("HTTP/1.1 200 OK", c.firstHeaders, kSong);
    });
    const DownloadResult result = download(server);
    ASSERT_TRUE(result.ok()) << describe(result);
    expectOnlyTheSong();
    EXPECT_EQ(requests, c.requests);
    const auto sent = server.requests();
    ASSERT_GE(sent.size(), 2u);
    if (c.ifRange.empty()) {
        EXPECT_EQ(lineNamed(sent[1], "Range"), "");
        EXPECT_EQ(lineNamed(sent[1], "If-Range"), "");
    } else {
        EXPECT_EQ(lineNamed(sent[1], "Range"), "Range: bytes=4-");
        EXPECT_EQ(lineNamed(sent[1], "If-Range"), "If-Range: " + c.ifRange);
    }
}

const std::string kStrongTag = "ETag: \"v1\"\r\n";
const std::string kStrongDates = "Last-Modified: " + kOldDate + "\r\nDate: " + kLaterDate + "\r\n";
const std::string kRest = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 4-9/10\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, DownloadResume,
    testing::Values(
        ResumeCase{"StrongETag", kStrongTag, "\"v1\"", kRest + kStrongTag, "456789", 2},
        ResumeCase{"DateAMinuteBeforeTheAnswer", kStrongDates, kOldDate, kRest + "Last-Modified: " + kOldDate + "\r\n", "456789", 2},
        ResumeCase{"RestWithoutValidatorsOfItsOwn", kStrongTag, "\"v1\"", kRest, "456789", 2},
        ResumeCase{"WeakETag", "ETag: W/\"v1\"\r\n", "", kRest, "456789", 2},
        ResumeCase{"WeakETagBesideAStrongDate", "ETag: W/\"v1\"\r\n" + kStrongDates, "", kRest, "456789", 2},
        ResumeCase{"DateOfTheAnswersOwnSecond", "Last-Modified: " + kOldDate + "\r\nDate: " + kOldDate + "\r\n", "", kRest, "456789", 2},
        ResumeCase{"DateHalfAMinuteBefore", "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\nDate: Mon, 01 Jan 2024 00:00:30 GMT\r\n", "", kRest, "456789", 2},
        ResumeCase{"DateWithoutTheAnswersDate", "Last-Modified: " + kOldDate + "\r\n", "", kRest, "456789", 2},
        ResumeCase{"NoValidators", "", "", kRest, "456789", 2},
        ResumeCase{"RestOfAnotherVersion", kStrongTag, "\"v1\"", kRest + "ETag: \"v2\"\r\n", "ABCDEF", 3},
        ResumeCase{"RestOfAnotherDate", kStrongDates, kOldDate, kRest + "Last-Modified: " + kLaterDate + "\r\n", "ABCDEF", 3},
        ResumeCase{"RestThatStopsShortOfTheEnd", kStrongTag, "\"v1\"", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 4-6/10\r\n" + kStrongTag, "456", 3},
        ResumeCase{"RestOfAFileOfAnotherLength", kStrongTag, "\"v1\"", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 4-11/12\r\n" + kStrongTag, "456789ab", 3},
        ResumeCase{"RestFromAnotherPlace", kStrongTag, "\"v1\"", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 3-9/10\r\n" + kStrongTag, "3456789", 3},
        ResumeCase{"WholeFileForTheRange", kStrongTag, "\"v1\"", "HTTP/1.1 200 OK\r\n" + kStrongTag, kSong, 2}),
    caseName);

// Ten bytes arrived and the answer broke off before it ended: the request for
// the rest is answered 416, and only one naming the file's own length, which
// is also the length the first answer gave, completes it.
TEST_F(DownloadAnswers, ARangePastTheEndCompletesOnlyAFileOfThatLength) {
    const std::string chunkedCut = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + kStrongTag + "\r\na\r\n" + kSong + "\r\n";
    struct Case {
        const char* name;
        std::string first;  // the first answer, raw: ten bytes, then the connection closes
        std::string contentRange;
        int requests;
    };
    for (const Case& c : {Case{"SameLength", chunkedCut, "bytes */10", 2}, Case{"AnotherLength", chunkedCut, "bytes */12", 3},
                          // A server that ignores If-Range names its new, shorter file.
                          Case{"ShorterThanTheFirstAnswerSaid",
                               "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n" + kStrongTag + "\r\n" + kSong, "bytes */10", 3}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        int requests = 0;
        LoopbackServer server([&](const std::string& request) {
            ++requests;
            if (asksForRange(request, "10-")) {
                return Reply::response("HTTP/1.1 416 Range Not Satisfiable", "Content-Range: " + c.contentRange + "\r\n" + kStrongTag, "");
            }
            if (requests == 1) return Reply::raw(c.first);
            return Reply::response("HTTP/1.1 200 OK", kStrongTag, kSong);
        });
        const DownloadResult result = download(server);
        ASSERT_TRUE(result.ok()) << describe(result);
        expectOnlyTheSong();
        EXPECT_EQ(requests, c.requests);
    }
}

// A server's error page is no song, whatever its status; a body that is
// audio is saved whatever the server calls it, and so is anything not
// labelled as a page.
TEST_F(DownloadAnswers, APageIsNeverSavedAsASong) {
    const std::string mp3Frame("\xFF\xFB\x90\x64\x00\x00", 6);
    const std::string bigPage = "<html><body>" + std::string(2000, 'x') + "</body></html>";
    struct Case {
        const char* name;
        std::string type;
        std::string body;
        std::string reason;  // empty: saved
    };
    for (const Case& c : {Case{"HtmlErrorPage", "text/html; charset=utf-8", "<html>file not found</html>", "not an MP3 (text/html)"},
                          Case{"LongHtmlPage", "text/html", bigPage, "not an MP3 (text/html)"},
                          Case{"JsonError", "application/json", "{\"error\":404}", "not an MP3 (application/json)"},
                          Case{"ProblemJson", "application/problem+json", "{}", "not an MP3 (application/problem+json)"},
                          Case{"PlainTextPage", "TEXT/PLAIN", "gone", "not an MP3 (text/plain)"},
                          // UTF-16 text begins with FF FE: no frame sync of an MP3.
                          Case{"Utf16TextPage", "text/plain", std::string("\xFF\xFE{\0}\0", 6), "not an MP3 (text/plain)"},
                          // Not a byte: no song, whatever the type says.
                          Case{"EmptyBody", "audio/mpeg", "", "not an MP3 (empty)"},
                          Case{"AudioLabelledHtml", "text/html", "ID3\x04" + std::string(20, '\0'), ""},
                          Case{"FrameSyncLabelledText", "text/plain", mp3Frame + std::string(600, '\0'), ""},
                          Case{"OctetStream", "application/octet-stream", "<html>", ""},
                          Case{"NoType", "", "<html>", ""}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        LoopbackServer server([&](const std::string&) {
            return Reply::response("HTTP/1.1 200 OK", c.type.empty() ? "" : "Content-Type: " + c.type + "\r\n", c.body);
        });
        const DownloadResult result = download(server);
        if (c.reason.empty()) {
            ASSERT_TRUE(result.ok()) << describe(result);
            expectOnlyTheSong(c.body);
        } else {
            EXPECT_EQ(result.failure, DownloadFailure::NotAnMp3);
            EXPECT_EQ(describe(result), c.reason);
            EXPECT_TRUE(fileNamesIn(folder_).empty());
        }
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

// The bound holds for a body that declares no length, for one that
// declares too much, and for the rest of one: neither may grow the file
// past it, and the save says so in one request, without a try for the
// rest, leaving nothing.
TEST_F(DownloadAnswers, ABodyPastTheBoundIsSaidToBeTooLarge) {
    struct Case {
        const char* name;
        std::string first;      // the first answer, raw
        std::string restRange;  // Content-Range of the answer to "Range: bytes=4-"
        std::string restBody;
        DownloadFailure expected;
        int requests;
    };
    const std::string chunkedCut = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + kStrongTag + "\r\n4\r\n0123\r\n";
    for (const Case& c :
         {Case{"BodyRunsOnPastTheBound", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nc\r\n0123456789ab\r\n0\r\n\r\n", "", "",
               DownloadFailure::TooLarge, 1},
          Case{"DeclaredPastTheBound", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n0123456789a", "", "", DownloadFailure::TooLarge, 1},
          Case{"RestOfAFileLongerThanTheBound", chunkedCut, "bytes 4-11/12", "456789ab", DownloadFailure::TooLarge, 2},
          Case{"RestThatEndsAtTheBound", chunkedCut, "bytes 4-9/10", "456789", DownloadFailure::None, 2}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        LoopbackServer server([&](const std::string& request) {
            if (asksForRange(request, "4-")) {
                return Reply::response("HTTP/1.1 206 Partial Content", "Content-Range: " + c.restRange + "\r\n" + kStrongTag, c.restBody);
            }
            return Reply::raw(c.first);
        });
        const DownloadResult result = download(server, {.maxBytes = 10});
        EXPECT_EQ(result.failure, c.expected) << describe(result);
        EXPECT_EQ(static_cast<int>(server.requests().size()), c.requests);
        if (c.expected == DownloadFailure::None) {
            expectOnlyTheSong();
        } else {
            EXPECT_EQ(describe(result), "larger than 10 bytes");
            EXPECT_TRUE(fileNamesIn(folder_).empty());
        }
    }
}

TEST(DownloadDescription, NamesTheBoundAsAPersonReadsIt) {
    EXPECT_EQ(describe({.failure = DownloadFailure::TooLarge}), "larger than 1 GiB");
    EXPECT_EQ(describe({.failure = DownloadFailure::TooLarge, .detail = "500 MiB"}), "larger than 500 MiB");
}

TEST_F(DownloadAnswers, AChunkedFileTakesItsLengthFromTheRest) {
    LoopbackServer server([&](const std::string& request) {
        if (asksForRange(request, "4-")) {
            return Reply::response("HTTP/1.1 206 Partial Content", "Content-Range: bytes 4-9/10\r\n" + kStrongTag, "456789");
        }
        // Chunked: no length; the connection breaks after four bytes.
        return Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + kStrongTag + "\r\n4\r\n0123\r\n");
    });
    const DownloadResult result = download(server);
    ASSERT_TRUE(result.ok()) << describe(result);
    expectOnlyTheSong();
}

// A save whose process died: a child process begins the partial file for
// the target and ends without a word (no destructor runs, as under
// SIGKILL). The next save of the same target continues it when what was
// kept proves it may, and starts over otherwise.
class DownloadAfterADeath : public DownloadAnswers {
protected:
    void dieWhileSaving(const std::function<void(PartialFile&)>& work) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto file = PartialFile::openFor(target());
            if (file) work(*file);
            ::_exit(file ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

TEST_F(DownloadAfterADeath, ContinuesWhatTheServerProvesTheSameFile) {
    LoopbackServer server([&](const std::string& request) {
        if (asksForRange(request, "4-") && request.find("\r\nIf-Range: \"v1\"\r\n") != std::string::npos) {
            return Reply::response("HTTP/1.1 206 Partial Content", "Content-Range: bytes 4-9/10\r\n" + kStrongTag, "456789");
        }
        return Reply::response("HTTP/1.1 200 OK", "ETag: \"v2\"\r\n", "ABCDEFGHIJ");
    });
    const std::string address = server.url("/song.mp3");
    struct Case {
        const char* name;
        std::string keptAddress;
        std::string ifRange;
        std::string expected;
    };
    for (const Case& c : {Case{"SameFile", address, "\"v1\"", kSong},
                          Case{"FileChangedSince", address, "\"v0\"", "ABCDEFGHIJ"},
                          Case{"AnotherSongsAddress", server.url("/other.mp3"), "\"v1\"", "ABCDEFGHIJ"},
                          Case{"NoProofKept", address, "", "ABCDEFGHIJ"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        dieWhileSaving([&](PartialFile& file) {
            file.keep({c.keptAddress, c.ifRange, "", c.ifRange, 10});
            file.append("0123");
        });
        ASSERT_EQ(fileNamesIn(folder_).size(), 2u) << "the partial file and what was kept beside it";
        const std::size_t before = server.requests().size();
        const DownloadResult result = download(server);
        ASSERT_TRUE(result.ok()) << describe(result);
        expectOnlyTheSong(c.expected);
        EXPECT_EQ(server.requests().size(), before + 1);
    }
}

TEST_F(DownloadAfterADeath, WhatWasKeptHalfWrittenStartsTheFileAgain) {
    LoopbackServer server([&](const std::string&) { return Reply::response("HTTP/1.1 200 OK", kStrongTag, kSong); });
    dieWhileSaving([&](PartialFile& file) {
        file.keep({server.url("/song.mp3"), "\"v1\"", "", "\"v1\"", 10});
        file.append("XXXX");
    });
    // The kept answer as a process dying in the middle of writing it leaves it.
    for (const auto& name : fileNamesIn(folder_)) {
        if (name.ends_with(".kept")) fs::resize_file(folder_ / name, 20);
    }
    const DownloadResult result = download(server);
    ASSERT_TRUE(result.ok()) << describe(result);
    expectOnlyTheSong();
    EXPECT_EQ(lineNamed(server.requests().at(0), "Range"), "");
}

}  // namespace
}  // namespace vokari
