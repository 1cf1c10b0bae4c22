// The exchange every fetcher shares: what goes on the wire, which response
// head is kept, and how each way of failing is reported.
#include "net/transfer.h"

#include "net/fetch.h"
#include "net/network_wait.h"
#include "tests/net/expected_lines.h"
#include "tests/net/loopback_server.h"
#include "tests/support/case_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace vokari {
namespace {

using testing_support::headLinesWithoutHost;
using testing_support::LoopbackServer;
using testing_support::Reply;
namespace wire = testing_support::wire;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

// Generous: only a hang, never a slow machine, should pass it.
constexpr auto kHangBound = std::chrono::seconds(8);

// A short reply with a Content-Length; the default body "hello" is what later address tests expect
// back.
Reply ok(std::string_view body = "hello") { return Reply::response("HTTP/1.1 200 OK", "", body); }

// Both time-outs are 2 s, so a failing exchange ends well inside kHangBound. Tests change the
// other fields after calling this.
TransferRequest requestFor(std::string address) {
    TransferRequest r;
    r.address = std::move(address);
    r.connectTimeoutMs = r.stallTimeoutMs = 2000;
    return r;
}

// performTransfer adds nothing of its own beyond Host and Content-Length. "X-Empty:" is kept
// because it has a colon, while "no colon here" is dropped. The three-byte body with a zero
// arrives whole.
TEST(TransferWire, SendsOnlyTheCallersLinesBesideHostAndLength) {
    LoopbackServer server([](const std::string&) { return ok(); });
    TransferRequest r = requestFor(server.url("/p?q=1"));
    r.method = "POST";
    r.sendBody = true;
    r.body = Bytes("a\0b", 3);
    r.headerLines = {"X-One: 1", "X-Empty:", "no colon here", "x-two: 2"};
    const TransferResult result = performTransfer(r);
    ASSERT_EQ(result.failure, TransferFailure::None);
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string wire = server.requests()[0];
    EXPECT_EQ(headLinesWithoutHost(wire),
              (Lines{"POST /p?q=1 HTTP/1.1", "X-One: 1", "X-Empty:", "x-two: 2", "Content-Length: 3"}));
    EXPECT_EQ(wire.substr(wire.size() - 3), std::string("a\0b", 3));
}

TEST(TransferWire, SendsALargeBodyWithoutAskingToContinue) {
    LoopbackServer server([](const std::string&) { return ok(); });
    TransferRequest r = requestFor(server.url("/up"));
    r.method = "POST";
    r.sendBody = true;
    // 3 << 19 is 1572864 bytes. No Expect line is sent, and the header line holding a bare LF is
    // left out entirely rather than split in two.
    r.body = Bytes(3u << 19, 'b');
    r.headerLines = {"X-Split: a\nInjected: 1"};
    ASSERT_EQ(performTransfer(r).failure, TransferFailure::None);
    const std::string wire = server.requests().at(0);
    EXPECT_EQ(headLinesWithoutHost(wire), (Lines{"POST /up HTTP/1.1", "Content-Length: 1572864"}));
    EXPECT_EQ(wire.size() - wire.find("\r\n\r\n") - 4, r.body.size());
}

// userAgent becomes a User-Agent line. A GET without sendBody gets no Content-Length.
TEST(TransferWire, AddsNoBodyLinesToAPlainGet) {
    LoopbackServer server([](const std::string&) { return ok(); });
    TransferRequest r = requestFor(server.url("/"));
    r.userAgent = "Agent/1";
    ASSERT_EQ(performTransfer(r).failure, TransferFailure::None);
    EXPECT_EQ(headLinesWithoutHost(server.requests().at(0)), (Lines{"GET / HTTP/1.1", "User-Agent: Agent/1"}));
}

// The space, the control byte and each high byte are written as %XX in both the path and the
// query; "?" and "=" stay as they are.
TEST(TransferWire, PercentEncodesWhatCannotStandRawInTheRequestLine) {
    LoopbackServer server([](const std::string&) { return ok(); });
    // 中 is D6 D0, 文 is CE C4.
    const TransferRequest r = requestFor(server.url("/a b\x01\xD6\xD0?q=\xCE\xC4"));
    ASSERT_EQ(performTransfer(r).failure, TransferFailure::None);
    EXPECT_EQ(headLinesWithoutHost(server.requests().at(0)).at(0), "GET /a%20b%01%D6%D0?q=%CE%C4 HTTP/1.1");
}

// The HEAD still sends its three-byte body, and the Content-Length of 100 in the answer is not
// waited for. The call therefore returns within 4 s, although the stall time-out is 5 s.
TEST(TransferWire, SendsTheBodyOfAHeadAndStopsAtItsHead) {
    // The head announces a body that never comes, as HEAD answers do.
    LoopbackServer server([](const std::string&) {
        return Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", Reply::Then::WaitForClientEnd);
    });
    TransferRequest r = requestFor(server.url("/h"));
    r.method = "HEAD";
    r.sendBody = true;
    r.body = "x=1";
    r.stallTimeoutMs = 5000;
    const auto started = std::chrono::steady_clock::now();
    const TransferResult result = performTransfer(r);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(result.failure, TransferFailure::None);
    EXPECT_EQ(result.statusCode, 200);
    const std::string wire = server.requests().at(0);
    EXPECT_EQ(headLinesWithoutHost(wire), (Lines{"HEAD /h HTTP/1.1", "Content-Length: 3"}));
    EXPECT_EQ(wire.substr(wire.size() - 3), "x=1");
}

// A line break in the path, an empty address, a missing host, an ftp or file scheme, or no scheme
// at all each give BadAddress, and the server never hears a request.
TEST(TransferAddress, RefusesBeforeSendingAnything) {
    LoopbackServer server([](const std::string&) { return ok(); });
    const std::string base = server.url("/");
    for (const std::string& address : {server.url("/a\r\nX-Injected: 1"), server.url("/a\nb"), std::string(),
                                       std::string("http://"), "ftp://" + server.hostPort() + "/f",
                                       std::string("file:///etc/passwd"), server.hostPort() + "/no-scheme"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(performTransfer(requestFor(address)).failure, TransferFailure::BadAddress);
    }
    EXPECT_TRUE(server.requests().empty());
}

// The 302 head and its X-Hop line are dropped; headerBlock is only the final head, with bare LF
// line ends turned into CR LF. Chunk framing is removed but the gzip encoding is not undone, so
// "ab\0" and "cd" come back as five raw bytes.
TEST(TransferResponse, KeepsTheFinalHeadOnlyAndUndoesChunkingOnly) {
    LoopbackServer server([](const std::string& request) {
        if (request.starts_with("GET /first ")) return Reply::response("HTTP/1.1 302 Found", "Location: /second\r\nX-Hop: 1\r\n", "");
        // Bare LF line ends and an encoded body: the head comes back in CR LF
        // lines, the body as it was sent, without its chunk framing.
        return Reply::raw("HTTP/1.1 200 OK\nContent-Encoding: gzip\nTransfer-Encoding: chunked\nConnection: close\n\n"
                          "3\r\nab\0\r\n2\r\ncd\r\n0\r\n\r\n"s);
    });
    const TransferResult result = performTransfer(requestFor(server.url("/first")));
    ASSERT_EQ(result.failure, TransferFailure::None);
    EXPECT_EQ(result.headerBlock,
              "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(result.body, Bytes("ab\0cd", 5));
    EXPECT_EQ(server.requests().size(), 2u);
}

// A doubled space between the version and the code still parses as 200.
TEST(TransferResponse, ReadsTheStatusAsLibcurlDoes) {
    LoopbackServer server([](const std::string&) { return Reply::raw("HTTP/1.1  200 OK\r\nContent-Length: 2\r\n\r\nok"); });
    const TransferResult result = performTransfer(requestFor(server.url("/")));
    EXPECT_EQ(result.failure, TransferFailure::None);
    EXPECT_EQ(result.statusCode, 200);
    EXPECT_EQ(result.body, "ok");
}

// The interim 100 Continue head is discarded, and headerBlock holds only the 201 head.
TEST(TransferResponse, DropsAnInterimHead) {
    LoopbackServer server([](const std::string&) {
        return Reply::raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
    });
    TransferRequest r = requestFor(server.url("/"));
    r.method = "POST";
    r.sendBody = true;
    const TransferResult result = performTransfer(r);
    EXPECT_EQ(result.failure, TransferFailure::None);
    EXPECT_EQ(result.headerBlock, "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
}

// A redirect that always points back is followed kMaxRedirects times, so the server sees one more
// request than that before the exchange fails with NoResponseHead. A Location with a file scheme
// is not followed at all.
TEST(TransferRedirects, StopAtTenAndAtOtherSchemes) {
    LoopbackServer loop([](const std::string&) { return Reply::response("HTTP/1.1 302 Found", "Location: /again\r\n", ""); });
    const TransferResult looped = performTransfer(requestFor(loop.url("/")));
    EXPECT_EQ(looped.failure, TransferFailure::NoResponseHead);
    EXPECT_EQ(loop.requests().size(), static_cast<std::size_t>(kMaxRedirects + 1));

    LoopbackServer other([](const std::string&) {
        return Reply::response("HTTP/1.1 301 Moved", "Location: file:///etc/passwd\r\n", "");
    });
    EXPECT_EQ(performTransfer(requestFor(other.url("/"))).failure, TransferFailure::NoResponseHead);
    EXPECT_EQ(other.requests().size(), 1u);
}

// With followRedirects off, the 302 is a complete response: failure None, its status and its body.
TEST(TransferRedirects, AreNotFollowedWhenSwitchedOff) {
    LoopbackServer server([](const std::string&) { return Reply::response("HTTP/1.1 302 Found", "Location: /next\r\n", "moved"); });
    TransferRequest r = requestFor(server.url("/"));
    r.followRedirects = false;
    const TransferResult result = performTransfer(r);
    EXPECT_EQ(result.failure, TransferFailure::None);
    EXPECT_EQ(result.statusCode, 302);
    EXPECT_EQ(result.body, "moved");
    EXPECT_EQ(server.requests().size(), 1u);
}

// Each way an exchange can end early, named by the step that failed.
struct FailureCase {
    VOKARI_PRINT_CASE_BY_NAME(FailureCase)
    const char* name;
    Reply reply;
    TransferFailure expected;
    // These are the bytes left in result.body when the exchange ends, so a failure after part of
    // the body still hands back what arrived.
    Bytes bodySoFar;
};

class TransferFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(TransferFailureTest, NamesTheStepAndKeepsTheBytesSoFar) {
    const FailureCase& c = GetParam();
    LoopbackServer server([&c](const std::string&) { return c.reply; });
    TransferRequest r = requestFor(server.url("/"));
    // A 1 s stall limit and a 16-byte body bound keep every case short, and both are exercised by
    // the cases below.
    r.stallTimeoutMs = 1000;
    r.maxBodyBytes = 16;
    const auto started = std::chrono::steady_clock::now();
    const TransferResult result = performTransfer(r);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kHangBound);
    EXPECT_EQ(result.failure, c.expected);
    EXPECT_EQ(result.body, c.bodySoFar);
}

using Then = Reply::Then;
// This head announces 10 body bytes; the cases send only four, which leaves the read incomplete.
const std::string kHead10 = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";

// Anything before a full head is NoResponseHead, including bytes that are not HTTP. Failures after
// the head are BodyRead and keep what arrived: "zz" is not a chunk size, so "ab" is kept. A body
// of 40 bytes with no length passes the 16-byte bound and is kept as empty.
INSTANTIATE_TEST_SUITE_P(
    Table, TransferFailureTest,
    testing::Values(FailureCase{"ClosedWithoutAnswer", Reply{{}, Then::Close}, TransferFailure::NoResponseHead, ""},
                    FailureCase{"SilentServer", Reply{{}, Then::WaitForClientEnd}, TransferFailure::NoResponseHead, ""},
                    FailureCase{"HalfAHead", Reply::raw("HTTP/1.1 200 OK\r\nX-A", Then::WaitForClientEnd),
                                TransferFailure::NoResponseHead, ""},
                    FailureCase{"NotHttp", Reply::raw("garbage\r\n\r\n"), TransferFailure::NoResponseHead, ""},
                    FailureCase{"ClosedInBody", Reply::raw(kHead10 + "abcd"), TransferFailure::BodyRead, "abcd"},
                    FailureCase{"StalledInBody", Reply::raw(kHead10 + "abcd", Then::WaitForClientEnd),
                                TransferFailure::BodyRead, "abcd"},
                    FailureCase{"BadChunk", Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\nzz\r\n"),
                                TransferFailure::BodyRead, "ab"},
                    // The declared length is the server's word: it sizes the buffer
                    // only up to the bound, and the bytes that came are kept.
                    FailureCase{"DeclaresFarMoreThanItSends",
                                Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 4611686018427387904\r\n\r\nabcd"),
                                TransferFailure::BodyRead, "abcd"},
                    FailureCase{"BodyBeyondTheBound",
                                Reply::raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(40, 'x')),
                                TransferFailure::BodyRead, ""}),
    testing_support::caseName);

// A refused connection fails at Connect and leaves headerBlock empty.
TEST(TransferFailure, RefusedConnectionIsAConnectFailure) {
    const TransferResult result = performTransfer(requestFor("http://127.0.0.1:" + std::to_string(testing_support::unusedPort()) + "/"));
    EXPECT_EQ(result.failure, TransferFailure::Connect);
    EXPECT_TRUE(result.headerBlock.empty());
}

TEST(TransferTimeouts, ASteadyTrickleSlowerThanTheTimeoutOverallIsNotCut) {
    // Five pieces 500 ms apart: 2.5 s in all against a 1 s time-out, but never
    // a second without a byte.
    Reply trickle{{{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", 500}}, Then::Close};
    // After the head, each of the four bytes waits 500 ms. The stall limit measures the gap
    // between bytes, not the whole transfer.
    for (const char* piece : {"a", "b", "c", "d"}) trickle.pieces.push_back({piece, 500});
    LoopbackServer server([&](const std::string&) { return trickle; });
    TransferRequest r = requestFor(server.url("/"));
    r.connectTimeoutMs = r.stallTimeoutMs = 1000;
    const TransferResult result = performTransfer(r);
    EXPECT_EQ(result.failure, TransferFailure::None);
    EXPECT_EQ(result.body, "abcd");
}

TEST(TransferWaitHook, RunsWhileWaitingAndStopsTheExchange) {
    int calls = 0;
    {
        ScopedNetworkWaitHook scope([&calls] { return ++calls, true; });
        // The body comes 600 ms after connecting, and the hook is called on each wait slice while
        // it is awaited.
        LoopbackServer server([](const std::string&) { return Reply{{{kHead10 + "0123456789", 600}}, Then::Close}; });
        EXPECT_EQ(performTransfer(requestFor(server.url("/"))).failure, TransferFailure::None);
    }
    // A 600 ms wait in slices of at most 50 ms.
    EXPECT_GE(calls, 6);

    // A hook that returns false ends the exchange as Stopped, long before the 20 s stall limit.
    ScopedNetworkWaitHook scope([] { return false; });
    LoopbackServer stalled([](const std::string&) { return Reply{{}, Then::WaitForClientEnd}; });
    TransferRequest r = requestFor(stalled.url("/"));
    r.stallTimeoutMs = 20000;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(performTransfer(r).failure, TransferFailure::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kHangBound);
}

// ---- redirects, followed hop by hop ------------------------------------------------

TEST(TransferRedirects, NeverWaitForTheBodyOfARedirect) {
    // The redirect announces a body and stops after three bytes of it.
    LoopbackServer server([](const std::string& request) {
        if (request.starts_with("GET /next ")) return ok("there");
        return Reply::raw("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 100\r\n\r\nabc", Then::WaitForClientEnd);
    });
    TransferRequest r = requestFor(server.url("/"));
    // With a 30 s stall limit, finishing within 5 s shows the three bytes of the redirect body
    // were never waited on.
    r.stallTimeoutMs = 30000;
    const auto started = std::chrono::steady_clock::now();
    const TransferResult result = performTransfer(r);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(result.failure, TransferFailure::None);
    EXPECT_EQ(result.body, "there");

    // Not followed, the redirect is the response, and its stalled body is
    // under the stall rule like any other.
    r.followRedirects = false;
    r.stallTimeoutMs = 1000;
    const auto again = std::chrono::steady_clock::now();
    const TransferResult kept = performTransfer(r);
    EXPECT_LT(std::chrono::steady_clock::now() - again, kHangBound);
    // The not-followed redirect is read like any response, so its stall ends in BodyRead with
    // status 302.
    EXPECT_EQ(kept.failure, TransferFailure::BodyRead);
    EXPECT_EQ(kept.statusCode, 302);
}

TEST(TransferResponse, AnEndlessRunOfInterimHeadsIsSilence) {
    // A fresh interim head every 50 ms for ten seconds: bytes keep coming,
    // but none of a response.
    Reply endless{{}, Then::WaitForClientEnd};
    // 200 interim heads, 50 ms apart, make 10 s in all. Ending within 4 s at a 1 s stall limit
    // shows the interim heads do not count as progress.
    for (int i = 0; i < 200; ++i) endless.pieces.push_back({"HTTP/1.1 102 Processing\r\n\r\n", 50});
    LoopbackServer server([&](const std::string&) { return endless; });
    TransferRequest r = requestFor(server.url("/"));
    r.stallTimeoutMs = 1000;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(performTransfer(r).failure, TransferFailure::NoResponseHead);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

struct RedirectCase {
    VOKARI_PRINT_CASE_BY_NAME(RedirectCase)
    const char* name;
    const char* status;
    const char* method;
    Lines secondRequest;  // without Host; empty: no second request
    std::string secondBody;
};

class TransferRedirectMethodTest : public testing::TestWithParam<RedirectCase> {};

// The first request is always the given method with body "a=1" and X-Kept, so the second request
// shows what the redirect kept.
TEST_P(TransferRedirectMethodTest, ChoosesTheNextRequestByStatusAndMethod) {
    const RedirectCase& c = GetParam();
    LoopbackServer server([&c](const std::string& request) {
        if (request.find(" /next ") != std::string::npos) return ok("next");
        return Reply::response(std::string("HTTP/1.1 ") + c.status, "Location: /next\r\n", "");
    });
    TransferRequest r = requestFor(server.url("/first"));
    r.method = c.method;
    r.sendBody = true;
    r.body = "a=1";
    r.headerLines = {"X-Kept: 1"};
    performTransfer(r);
    const std::vector<std::string> requests = server.requests();
    if (c.secondRequest.empty()) {
        EXPECT_EQ(requests.size(), 1u);
        return;
    }
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(headLinesWithoutHost(requests[1]), c.secondRequest);
    EXPECT_EQ(requests[1].substr(requests[1].find("\r\n\r\n") + 4), c.secondBody);
}

// 303, and 302 or 301 after a POST, turn the request into a GET with no body but keep the caller's
// lines. 302 keeps a PUT with its body. 307 and 308 repeat the POST. 300 and 304 are final answers
// even with a Location line.
INSTANTIATE_TEST_SUITE_P(
    Table, TransferRedirectMethodTest,
    testing::Values(
        RedirectCase{"SeeOtherAsksWithGet", "303 See Other", "POST", {"GET /next HTTP/1.1", "X-Kept: 1"}, ""},
        RedirectCase{"FoundTurnsAPostIntoAGet", "302 Found", "POST", {"GET /next HTTP/1.1", "X-Kept: 1"}, ""},
        RedirectCase{"MovedTurnsAPostIntoAGet", "301 Moved Permanently", "POST", {"GET /next HTTP/1.1", "X-Kept: 1"}, ""},
        RedirectCase{"FoundKeepsAPut", "302 Found", "PUT", {"PUT /next HTTP/1.1", "X-Kept: 1", "Content-Length: 3"}, "a=1"},
        RedirectCase{"TemporaryRepeatsThePost", "307 Temporary Redirect", "POST",
                     {"POST /next HTTP/1.1", "X-Kept: 1", "Content-Length: 3"}, "a=1"},
        RedirectCase{"PermanentRepeatsThePost", "308 Permanent Redirect", "POST",
                     {"POST /next HTTP/1.1", "X-Kept: 1", "Content-Length: 3"}, "a=1"},
        // Other 3xx answers are responses, Location or not.
        RedirectCase{"MultipleChoicesIsAnAnswer", "300 Multiple Choices", "GET", {}, ""},
        RedirectCase{"NotModifiedIsAnAnswer", "304 Not Modified", "GET", {}, ""}),
    testing_support::caseName);

// A hop to a port with no listener is reported as a missing response, not as a Connect failure.
TEST(TransferRedirects, AFailedHopIsAFailedResponse) {
    const std::string dead = "http://127.0.0.1:" + std::to_string(testing_support::unusedPort()) + "/";
    LoopbackServer server([&](const std::string&) { return Reply::response("HTTP/1.1 302 Found", "Location: " + dead + "\r\n", ""); });
    EXPECT_EQ(performTransfer(requestFor(server.url("/"))).failure, TransferFailure::NoResponseHead);
}

// The hop within the same host keeps the Authorization and the caller's Cookie line. The hop to
// the other server drops both but keeps X-Kept.
TEST(TransferRedirects, ServerCredentialsStayWithTheirOrigin) {
    LoopbackServer other([](const std::string&) { return ok("elsewhere"); });
    LoopbackServer server([&](const std::string& request) {
        if (request.starts_with("GET /same ")) return Reply::response("HTTP/1.1 302 Found", "Location: " + other.url("/away") + "\r\n", "");
        return Reply::response("HTTP/1.1 302 Found", "Location: /same\r\n", "");
    });
    TransferRequest r = requestFor(server.url("/"));
    r.server = {"u", "p"};
    r.headerLines = {"Cookie: a=1", "X-Kept: 1"};
    const TransferResult result = performTransfer(r);
    EXPECT_EQ(result.body, "elsewhere");
    EXPECT_NE(server.requests()[1].find("\r\nCookie: a=1\r\n"), std::string::npos);
    EXPECT_EQ(other.requests()[0].find("Cookie"), std::string::npos);
    EXPECT_NE(other.requests()[0].find("\r\nX-Kept: 1\r\n"), std::string::npos);
    const auto hasAuthorization = [](const std::string& request) {
        return request.find("\r\nAuthorization: Basic dTpw\r\n") != std::string::npos;
    };
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(hasAuthorization(server.requests()[0]));
    EXPECT_TRUE(hasAuthorization(server.requests()[1]));
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(hasAuthorization(other.requests()[0]));
}

TEST(TransferRedirects, AnHttpOnlyProxyLetsAnHttpsHopGoDirect) {
    // The proxy answers the http request with a redirect to an https address
    // where nothing listens; only a proxy for every scheme is asked to tunnel there.
    const std::string https = "https://127.0.0.1:" + std::to_string(testing_support::unusedPort()) + "/";
    // Each scope gets its own proxy, so that proxy's request count shows whether the https hop was
    // tunnelled through it or went direct.
    for (const ProxyScope scope : {ProxyScope::HttpOnly, ProxyScope::AllSchemes}) {
        LoopbackServer proxy([&](const std::string& request) {
            if (request.starts_with("CONNECT ")) return Reply::raw("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return Reply::response("HTTP/1.1 302 Found", "Location: " + https + "\r\n", "");
        });
        TransferRequest r = requestFor("http://web.invalid/page");
        r.proxy = proxy.hostPort();
        r.proxyScope = scope;
        EXPECT_EQ(performTransfer(r).failure, TransferFailure::NoResponseHead);
        const std::vector<std::string> requests = proxy.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_TRUE(requests[0].starts_with("GET http://web.invalid/page HTTP/1.1\r\n"));
        // With HttpOnly there is no CONNECT, so the proxy sees one request. With AllSchemes it
        // also sees the CONNECT it refuses.
        EXPECT_EQ(requests.size(), scope == ProxyScope::HttpOnly ? 1u : 2u);
    }
}

// ---- what the environment and an address may not change ------------------------

// Sets an environment variable for as long as it lives.
class EnvironmentScope {
public:
    // The earlier value is copied before setenv overwrites it, because the pointer getenv returns
    // may not stay valid after that.
    EnvironmentScope(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Restores the earlier value, or removes the variable if there was none, so later tests see
    // the environment unchanged.
    ~EnvironmentScope() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    // An empty optional means the variable was unset, which is not the same as set to an empty
    // string.
    std::optional<std::string> previous_;
};

TEST(TransferEnvironment, ProxyVariablesChangeNothing) {
    LoopbackServer environmentProxy([](const std::string&) { return ok("from the environment's proxy"); });
    LoopbackServer server([](const std::string&) { return ok("direct"); });
    LoopbackServer givenProxy([](const std::string&) { return ok("through the given proxy"); });
    const std::string proxyUrl = "http://" + environmentProxy.hostPort();
    // NO_PROXY of "*" would normally send every host direct. Setting both spellings of each name
    // covers either lookup.
    EnvironmentScope http("http_proxy", proxyUrl), httpUpper("HTTP_PROXY", proxyUrl), all("ALL_PROXY", proxyUrl),
        allLower("all_proxy", proxyUrl), noProxy("NO_PROXY", "*"), noProxyLower("no_proxy", "*");

    // Without a proxy of its own, every fetcher goes direct...
    EXPECT_EQ(performTransfer(requestFor(server.url("/"))).body, "direct");
    EXPECT_EQ(fetchText(server.url("/")), Text("direct"));
    EXPECT_EQ(fetchBytes(server.url("/")), "direct");
    EXPECT_EQ(requestBytes(server.url("/")), "direct");
    EXPECT_TRUE(environmentProxy.requests().empty());

    // ...and with one, no host bypasses it, whatever NO_PROXY says.
    EXPECT_EQ(fetchText(server.url("/"), {.proxy = Text(givenProxy.hostPort())}), Text("through the given proxy"));
    EXPECT_EQ(fetchBytes(server.url("/"), {.proxy = Text(givenProxy.hostPort())}), "through the given proxy");
    EXPECT_EQ(requestBytes(server.url("/"), {.proxy = Text(givenProxy.hostPort())}), "through the given proxy");
    EXPECT_EQ(givenProxy.requests().size(), 3u);
    // The server counts the four direct calls; the three calls given a proxy reached the given
    // proxy instead.
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_TRUE(environmentProxy.requests().empty());
}

TEST(TransferAddress, CredentialsInAnAddressAreNeverSent) {
    LoopbackServer server([](const std::string&) { return ok(); });
    const std::string address = "http://user:secret@" + server.hostPort() + "/with-credentials";
    EXPECT_EQ(performTransfer(requestFor(address)).failure, TransferFailure::None);
    EXPECT_EQ(fetchText(address), Text("hello"));
    EXPECT_EQ(requestBytes(address), "hello");
    // The picture fetch splits the address itself and takes "user:secret@…"
    // for no host at all.
    EXPECT_EQ(fetchBytes(address), "");
    // fetchBytes sends nothing, so only three requests arrive. Each has the user part removed from
    // the address and carries no Authorization line.
    ASSERT_EQ(server.requests().size(), 3u);
    for (const std::string& request : server.requests()) {
        EXPECT_TRUE(request.starts_with("GET /with-credentials HTTP/1.1\r\nHost: " + server.hostPort() + "\r\n"))
            << request;
        EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
    }
}

TEST(TransferWire, AUserAgentWithALineBreakIsLeftOut) {
    LoopbackServer server([](const std::string&) { return ok(); });
    TransferRequest r = requestFor(server.url("/"));
    r.userAgent = "Agent/1\r\nX-Injected: 1";
    ASSERT_EQ(performTransfer(r).failure, TransferFailure::None);
    // A user agent holding CR LF is left out entirely, so only the request line remains.
    EXPECT_EQ(headLinesWithoutHost(server.requests().at(0)), (Lines{"GET / HTTP/1.1"}));
    // fetchBytes takes its user agent from the caller's header lines.
    Text headers("User-Agent: A\nX-Injected: 1");
    fetchBytes(server.url("/"), {.headers = &headers});
    EXPECT_EQ(server.requests().at(1).find("X-Injected"), std::string::npos);
    // A cookie list is a value of one line too, in both fetchers that send one.
    Text bytesCookies("a=1\r\nX-Injected: 1");
    Text textCookies = bytesCookies;
    fetchBytes(server.url("/"), {.cookies = &bytesCookies});
    fetchText(server.url("/"), {.cookies = &textCookies});
    // Requests 2 and 3 are the fetchBytes and fetchText calls with cookies. Each cookie list with
    // a line break is dropped whole, with no Cookie line at all.
    for (const std::size_t i : {2u, 3u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(server.requests().at(i).find("X-Injected"), std::string::npos);
        EXPECT_EQ(server.requests().at(i).find("Cookie"), std::string::npos);
    }
}

TEST(TransferSignals, ABrokenPipeDoesNotEndTheProgram) {
    // After the broken-pipe signal is set to be ignored, raising SIGPIPE returns 0 instead of
    // ending the process.
    ignoreBrokenPipeSignals();
    EXPECT_EQ(std::raise(SIGPIPE), 0);
    SUCCEED() << "still running";
}

// ---- a body sink ---------------------------------------------------------------

// Keeps what it hears; refuses at the piece it is told to, or throws there.
class RecordingSink final : public BodySink {
public:
    // Take accepts, Refuse makes the call return false, and Throw raises an exception from inside
    // the sink.
    enum class Then { Take, Refuse, Throw };
    explicit RecordingSink(Then atStart = Then::Take, Then atPiece = Then::Take) : atStart_(atStart), atPiece_(atPiece) {}
    // Records status, declared length and a copy of the head, then answers as atStart_ says.
    bool begin(const ResponseStart& start) override {
        status = start.status;
        declared = start.declaredLength;
        head = std::string(start.head);
        return act(atStart_);
    }
    // Appends every piece before deciding, so a refused or failing piece is still recorded and
    // counted.
    bool write(std::string_view piece) override {
        body += piece;
        ++pieces;
        return act(atPiece_);
    }
    long status = 0;
    std::optional<std::uint64_t> declared;
    std::string head;
    std::string body;
    int pieces = 0;

private:
    // Throw throws before any return value, Refuse gives false, and only Take gives true.
    static bool act(Then then) {
        if (then == Then::Throw) throw std::runtime_error("sink failed");
        return then == Then::Take;
    }
    Then atStart_;
    Then atPiece_;
};

// The sink hears only the head after the redirect. result.body stays empty, while bodyBytes still
// counts 10. The second half comes 100 ms later, so there are at least two pieces.
TEST(TransferSink, HearsTheFinalHeadFirstThenTheBodyInPieces) {
    LoopbackServer server([](const std::string& request) {
        if (request.starts_with("GET /first ")) return Reply::response("HTTP/1.1 302 Found", "Location: /file\r\n", "not this");
        return Reply{{{kHead10 + "01234", 0}, {"56789", 100}}, Then::Close};
    });
    RecordingSink sink;
    TransferRequest r = requestFor(server.url("/first"));
    r.sink = &sink;
    const TransferResult result = performTransfer(r);
    EXPECT_EQ(result.failure, TransferFailure::None);
    EXPECT_EQ(result.body, "");  // the sink took it
    EXPECT_EQ(result.bodyBytes, 10u);
    EXPECT_EQ(sink.status, 200);
    EXPECT_EQ(sink.declared, 10u);
    EXPECT_EQ(sink.head, result.headerBlock);
    EXPECT_EQ(sink.body, "0123456789");
    EXPECT_GE(sink.pieces, 2);
}

// A refusal or throw at the head or at the first piece both end as BodyRead, with status 200 kept
// and no more than one piece delivered.
TEST(TransferSink, ARefusalOrAnExceptionEndsTheTransferAsAFailedRead) {
    LoopbackServer server([](const std::string&) { return Reply::raw(kHead10 + "0123456789"); });
    for (const auto& [atStart, atPiece] : {std::pair{RecordingSink::Then::Refuse, RecordingSink::Then::Take},
                                           std::pair{RecordingSink::Then::Take, RecordingSink::Then::Refuse},
                                           std::pair{RecordingSink::Then::Throw, RecordingSink::Then::Take},
                                           std::pair{RecordingSink::Then::Take, RecordingSink::Then::Throw}}) {
        RecordingSink sink(atStart, atPiece);
        TransferRequest r = requestFor(server.url("/"));
        r.sink = &sink;
        const TransferResult result = performTransfer(r);
        EXPECT_EQ(result.failure, TransferFailure::BodyRead);
        EXPECT_EQ(result.statusCode, 200);
        EXPECT_LE(sink.pieces, 1);
    }
}

// With a sink, requestBytes returns no bytes, but the numeric status is still set. The sink
// receives the 404 body and the head, including the ETag.
TEST(TransferSink, RequestBytesHandsItTheBodyAndReportsTheRestAsEver) {
    LoopbackServer server([](const std::string&) { return Reply::response("HTTP/1.1 404 Not Found", "ETag: \"v1\"\r\n", "gone"); });
    RecordingSink sink;
    int status = 0;
    Text headers;
    EXPECT_EQ(requestBytes(server.url("/song.mp3"), {.headers = &headers, .statusCode = &status, .sink = &sink}), "");
    EXPECT_EQ(status, 404);
    EXPECT_EQ(sink.status, 404);
    EXPECT_EQ(sink.body, "gone");
    EXPECT_NE(sink.head.find("ETag: \"v1\""), std::string::npos);
    // The request is requestBytes' own, sink or not.
    EXPECT_EQ(headLinesWithoutHost(server.requests().at(0)),
              (Lines{"GET /song.mp3 HTTP/1.1", "Accept: */*", "Referer: " + server.url("/song.mp3"), wire::kLanguage,
                     wire::kAgent, wire::kContentType}));
}

}  // namespace
}  // namespace vokari
