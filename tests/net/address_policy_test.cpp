// The address policy: how an address is classed, which ranges the service
// hosts open, and that a refused address is refused before any connection.
// Every connection here goes to loopback; other addresses are only classed.
#include "net/address_policy.h"

#include "net/fetch.h"
#include "net/transfer.h"
#include "tests/net/loopback_server.h"
#include "tests/support/case_table.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <stdexcept>
#include <tuple>

namespace vokari {

// gtest calls PrintTo to show an AddressRange by name in failure messages. kNames is indexed by
// the enumerator's numeric value, so its order has to follow the declaration order of
// AddressRange, and each new range needs its name added here.
void PrintTo(AddressRange range, std::ostream* os) {
    static constexpr const char* kNames[] = {"Public",    "Unspecified", "Loopback",  "Private",  "Shared",
                                             "LinkLocal", "UniqueLocal", "Multicast", "Reserved", "NotInternet"};
    *os << kNames[static_cast<unsigned>(range)];
}

namespace {

using testing_support::LoopbackServer;
using testing_support::Reply;
using Range = AddressRange;

// An IPv4 or IPv6 literal as the socket address libcurl would connect to.
struct SocketAddress {
    // Zero-initialised so the port, flow info and scope id are all zero. sockaddr_storage is large
    // enough for either family.
    sockaddr_storage storage{};
    // The byte count handed to the policy. Some tests pass less than this to check how a short
    // address is classed.
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

SocketAddress socketAddress(const char* literal) {
    SocketAddress a;
    // Both pointers view the same storage, and only the one whose parse succeeds is written.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    // inet_pton returns 1 only when the whole literal parses for that family.
    if (::inet_pton(AF_INET, literal, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        a.length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, literal, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        a.length = sizeof(sockaddr_in6);
    } else {
        throw std::invalid_argument(literal);
    }
    return a;
}

// Every test leaves the process-wide policy as it found it.
class AddressPolicy : public testing::Test {
protected:
    // The policy is process-wide, so without this reset a test that installs public-only would
    // make later loopback tests fail, whatever order they run in.
    void TearDown() override { allowEveryAddress(); }
};

// ---- classing ------------------------------------------------------------

struct RangeCase {
    VOKARI_PRINT_CASE_BY_NAME(RangeCase)
    const char* name;
    const char* address;
    Range expected;
};

class AddressRangeTest : public testing::TestWithParam<RangeCase> {};

// The literal is streamed into the failure message, so a failing row shows which address was
// misclassed.
TEST_P(AddressRangeTest, ClassesTheAddress) {
    const SocketAddress a = socketAddress(GetParam().address);
    EXPECT_EQ(addressRangeOf(a.get(), a.length), GetParam().expected) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressRangeTest,
    testing::Values(
        RangeCase{"v4ThisNetwork", "0.0.0.0", Range::Unspecified},
        RangeCase{"v4ThisNetworkEnd", "0.255.255.255", Range::Unspecified},
        RangeCase{"v4Loopback", "127.0.0.1", Range::Loopback},
        RangeCase{"v4LoopbackEnd", "127.255.255.254", Range::Loopback},
        RangeCase{"v4Ten", "10.0.0.1", Range::Private},
        RangeCase{"v4TenEnd", "10.255.255.255", Range::Private},
        RangeCase{"v4BelowTen", "9.255.255.255", Range::Public},
        RangeCase{"v4AboveTen", "11.0.0.0", Range::Public},
        RangeCase{"v4172Start", "172.16.0.1", Range::Private},
        RangeCase{"v4172End", "172.31.255.255", Range::Private},
        RangeCase{"v4Below172", "172.15.255.255", Range::Public},
        RangeCase{"v4Above172", "172.32.0.0", Range::Public},
        RangeCase{"v4Home", "192.168.1.1", Range::Private},
        RangeCase{"v4AboveHome", "192.169.0.1", Range::Public},
        RangeCase{"v4Shared", "100.64.0.1", Range::Shared},
        RangeCase{"v4SharedEnd", "100.127.255.255", Range::Shared},
        RangeCase{"v4AboveShared", "100.128.0.0", Range::Public},
        RangeCase{"v4LinkLocal", "169.254.169.254", Range::LinkLocal},
        RangeCase{"v4AboveLinkLocal", "169.255.0.1", Range::Public},
        RangeCase{"v4Multicast", "224.0.0.1", Range::Multicast},
        RangeCase{"v4MulticastEnd", "239.255.255.250", Range::Multicast},
        RangeCase{"v4Reserved", "240.0.0.1", Range::Reserved},
        RangeCase{"v4Broadcast", "255.255.255.255", Range::Reserved},
        RangeCase{"v4Public", "203.0.113.7", Range::Public},
        RangeCase{"v4PublicHigh", "223.255.255.255", Range::Public},
        RangeCase{"v6Unspecified", "::", Range::Unspecified},
        RangeCase{"v6Loopback", "::1", Range::Loopback},
        RangeCase{"v6IPv4Compatible", "::10.0.0.1", Range::Reserved},
        RangeCase{"v6LinkLocal", "fe80::1", Range::LinkLocal},
        RangeCase{"v6LinkLocalEnd", "febf:ffff::1", Range::LinkLocal},
        RangeCase{"v6SiteLocal", "fec0::1", Range::UniqueLocal},
        RangeCase{"v6UniqueLocal", "fc00::1", Range::UniqueLocal},
        RangeCase{"v6UniqueLocalEnd", "fdff:ffff::1", Range::UniqueLocal},
        RangeCase{"v6BelowUniqueLocal", "fbff::1", Range::Public},
        RangeCase{"v6Multicast", "ff02::1", Range::Multicast},
        RangeCase{"v6Public", "2001:db8::7", Range::Public},
        RangeCase{"v6JustAboveLoopback", "::2", Range::Reserved},
        RangeCase{"mappedPrivate", "::ffff:10.0.0.1", Range::Private},
        RangeCase{"mappedHome", "::ffff:192.168.0.1", Range::Private},
        RangeCase{"mappedLoopback", "::ffff:127.0.0.1", Range::Loopback},
        RangeCase{"mappedThisNetwork", "::ffff:0.0.0.0", Range::Unspecified},
        RangeCase{"mappedLinkLocal", "::ffff:169.254.1.1", Range::LinkLocal},
        RangeCase{"mappedPublic", "::ffff:203.0.113.7", Range::Public},
        RangeCase{"nat64Private", "64:ff9b::10.0.0.1", Range::Private},
        RangeCase{"nat64Public", "64:ff9b::203.0.113.7", Range::Public},
        RangeCase{"nat64PrefixOnlyAlike", "64:ff9b:0:0:1::10.0.0.1", Range::Public}),
    testing_support::caseName);

// Each case fails to give a whole address of its family: a Unix-domain address, an IPv4 address
// one byte short, an IPv6 address given only sizeof(sockaddr_in) bytes, and null with length zero.
TEST(AddressRangeOf, AnythingButAWholeIPv4OrIPv6AddressIsNotInternet) {
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    std::strcpy(local.sun_path, "/tmp/socket");
    EXPECT_EQ(addressRangeOf(reinterpret_cast<const sockaddr*>(&local), sizeof local), Range::NotInternet);

    const SocketAddress v4 = socketAddress("203.0.113.7");
    const SocketAddress v6 = socketAddress("2001:db8::7");
    EXPECT_EQ(addressRangeOf(v4.get(), v4.length - 1), Range::NotInternet);
    EXPECT_EQ(addressRangeOf(v6.get(), sizeof(sockaddr_in)), Range::NotInternet);
    EXPECT_EQ(addressRangeOf(nullptr, 0), Range::NotInternet);
}

// ---- the policy ------------------------------------------------------------

TEST_F(AddressPolicy, AllowsEverythingUntilOneIsInstalledAndAgainAfterReset) {
    // Only the first literal is public. The check below compares pointers, which works because
    // both loops walk the same array elements.
    const char* const everyKind[] = {"203.0.113.7", "127.0.0.1", "192.168.1.1", "::ffff:10.0.0.1", "fe80::1"};
    for (const char* literal : everyKind) {
        const SocketAddress a = socketAddress(literal);
        EXPECT_TRUE(addressAllowed(a.get(), a.length)) << literal;
    }

    // Once public-only is installed, every other kind in the list is refused.
    allowOnlyPublicAddresses();
    for (const char* literal : everyKind) {
        const SocketAddress a = socketAddress(literal);
        EXPECT_EQ(addressAllowed(a.get(), a.length), literal == everyKind[0]) << literal;
    }
    // A Unix-domain address classes NotInternet, and the expectation shows it is refused once a
    // policy is installed.
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    EXPECT_FALSE(addressAllowed(reinterpret_cast<const sockaddr*>(&local), sizeof local));

    // Resetting returns the policy to AddressRanges::every(), the state the first loop ran under.
    allowEveryAddress();
    EXPECT_EQ(allowedAddressRanges(), AddressRanges::every());
}

struct HostsCase {
    VOKARI_PRINT_CASE_BY_NAME(HostsCase)
    const char* name;
    // Service host strings as configured, optionally with a port, with IPv6 literals in brackets.
    std::vector<std::string> hosts;
    AddressRanges expected;
};

class ServiceHostsRangeTest : public testing::TestWithParam<HostsCase> {};

// Only literals and the name "localhost" (from the hosts file) are looked up:
// nothing here goes to a name server.
TEST_P(ServiceHostsRangeTest, OpensThePublicRangesAndTheHostsOwn) {
    // The result starts from the public ranges and adds the range of each host that is an address
    // literal or "localhost". Hosts that add no range leave the public set unchanged.
    EXPECT_EQ(publicAndRangesOf(GetParam().hosts), GetParam().expected);
}

// The base set of every row. with() yields a set with one more range and leaves the constexpr
// kPublic as it is, so with() calls can be chained to add several ranges.
constexpr AddressRanges kPublic = AddressRanges::publicOnly();

// Repeated hosts add their range once. A bare "::1" is read as a whole address, while a bracketed
// literal may carry a port. Empty strings and an unclosed bracket add nothing and leave public
// only.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceHostsRangeTest,
    testing::Values(
        HostsCase{"simulatorOnLoopback", {"127.0.0.1:47080", "127.0.0.1:47080", "127.0.0.1:47080"},
                  kPublic.with(Range::Loopback)},
        HostsCase{"localhostName", {"localhost"}, kPublic.with(Range::Loopback)},
        HostsCase{"localhostNameWithPort", {"localhost:47080"}, kPublic.with(Range::Loopback)},
        HostsCase{"bareIPv6Loopback", {"::1"}, kPublic.with(Range::Loopback)},
        HostsCase{"publicLiteral", {"203.0.113.7"}, kPublic},
        HostsCase{"publicLiteralsWithPorts", {"203.0.113.7:8080", "[2001:db8::7]:80"}, kPublic},
        HostsCase{"eachHostAddsItsRange",
                  {"203.0.113.7:8080", "10.1.2.3:80", "[fe80::1]:80"},
                  kPublic.with(Range::Private).with(Range::LinkLocal)},
        HostsCase{"mappedHostCountsAsItsIPv4", {"[::ffff:192.168.0.10]:8080"}, kPublic.with(Range::Private)},
        HostsCase{"emptyHostsAddNothing", {"", "", ""}, kPublic},
        HostsCase{"unclosedBracketAddsNothing", {"[::1:80"}, kPublic}),
    testing_support::caseName);

TEST_F(AddressPolicy, InstallsTheRangesOfTheHosts) {
    allowOnlyPublicAndRangesOf({"127.0.0.1:47080", "203.0.113.7", ""});
    EXPECT_EQ(allowedAddressRanges(), kPublic.with(Range::Loopback));
    const SocketAddress home = socketAddress("192.168.1.1");
    const SocketAddress loopback = socketAddress("::1");
    EXPECT_FALSE(addressAllowed(home.get(), home.length));
    EXPECT_TRUE(addressAllowed(loopback.get(), loopback.length));
}

// ---- on the wire ---------------------------------------------------------------

Reply picture(const std::string&) { return Reply::response("HTTP/1.1 200 OK", "", "picture"); }

// How a page's address reaches the server: directly, by a name that
// resolves to it, or as the proxy that carries an address on elsewhere
// (media.invalid is never looked up: the proxy is asked for it).
struct RouteCase {
    VOKARI_PRINT_CASE_BY_NAME(RouteCase)
    const char* name;
    // Resolves "localhost" instead of using the server's literal address.
    bool byName;
    // Sends the request to the server as a proxy for media.invalid. Checked before byName, so a
    // row with both set goes through the proxy.
    bool throughProxy;
};

class AddressPolicyRouteTest : public testing::TestWithParam<RouteCase> {
protected:
    // This fixture does not derive from AddressPolicy, so it repeats the reset of the process-wide
    // policy.
    void TearDown() override { allowEveryAddress(); }

    // The 5000 ms connect and stall limits keep a transfer that never gets an answer from hanging
    // the test.
    TransferRequest requestTo(const LoopbackServer& server) const {
        TransferRequest r;
        r.connectTimeoutMs = 5000;
        r.stallTimeoutMs = 5000;
        if (GetParam().throughProxy) {
            r.address = "http://media.invalid/cover.jpg";
            r.proxy = server.hostPort();
        } else if (GetParam().byName) {
            // "localhost" resolves to loopback, and the first phase expects that address to be
            // refused too.
            r.address = "http://localhost:" + std::to_string(server.port()) + "/cover.jpg";
        } else {
            r.address = server.url("/cover.jpg");
        }
        return r;
    }
};

// The three phases share one server, and its request count is cumulative (0, then 1, then 2), so
// they must run in this order. On the proxy route the loopback address being refused or reached is
// the proxy's own.
TEST_P(AddressPolicyRouteTest, LoopbackIsRefusedForAPublicServiceAndReachedOtherwise) {
    LoopbackServer server(picture);
    const TransferRequest request = requestTo(server);

    allowOnlyPublicAddresses();
    // A refused transfer fails as Connect with no header block, and the server never sees a
    // request.
    const TransferResult refused = performTransfer(request);
    EXPECT_EQ(refused.failure, TransferFailure::Connect);
    EXPECT_TRUE(refused.headerBlock.empty());
    EXPECT_TRUE(server.requests().empty());

    // The simulator's case: the service itself is on loopback.
    allowOnlyPublicAndRangesOf({server.hostPort()});
    const TransferResult fromHosts = performTransfer(request);
    EXPECT_EQ(fromHosts.failure, TransferFailure::None);
    EXPECT_EQ(fromHosts.body, "picture");
    EXPECT_EQ(server.requests().size(), 1u);

    allowEveryAddress();
    const TransferResult unguarded = performTransfer(request);
    EXPECT_EQ(unguarded.failure, TransferFailure::None);
    EXPECT_EQ(unguarded.body, "picture");
    EXPECT_EQ(server.requests().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Routes, AddressPolicyRouteTest,
                         testing::Values(RouteCase{"direct", false, false}, RouteCase{"byName", true, false},
                                         RouteCase{"throughProxy", false, true}),
                         testing_support::caseName);

// A listening socket nobody accepts on: a connection that reached it waits
// in its queue, where poll sees it.
class SilentListener {
public:
    // sin_port is left 0, so bind picks a free port, and getsockname reads it back. Any failing
    // step throws, with a backlog of 4 pending connections.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            throw std::runtime_error("listen");
        }
        // getsockname gives the port in network byte order.
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // A zero timeout makes poll return at once. A listening socket reports POLLIN while a
    // completed connection waits to be accepted, so 1 means some transfer actually connected.
    bool connectionWaiting() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Shows the refusal happens before connect(). When refused, nothing is queued. When allowed, the
// connection is queued but never answered, so the transfer ends with NoResponseHead after the
// stall limit.
TEST_F(AddressPolicy, ARefusedAddressIsNeverConnectedTo) {
    SilentListener listener;
    TransferRequest r;
    r.address = listener.url();
    // Nothing ever answers, so the 300 ms stall limit keeps the allowed transfer short.
    r.stallTimeoutMs = 300;

    allowOnlyPublicAddresses();
    EXPECT_EQ(performTransfer(r).failure, TransferFailure::Connect);
    EXPECT_FALSE(listener.connectionWaiting());

    // The same probe does see a connection that was made.
    allowEveryAddress();
    EXPECT_EQ(performTransfer(r).failure, TransferFailure::NoResponseHead);
    EXPECT_TRUE(listener.connectionWaiting());
}

TEST_F(AddressPolicy, ARefusalReadsLikeAPortNobodyListensOn) {
    LoopbackServer server(picture);
    // Built from a port nobody listens on, so fetching it is a real failed connection.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::unusedPort()) + "/cover.jpg";
    // The headers variable starts as "unchanged", so whether each fetcher clears it or leaves it
    // is compared as well as the status and bytes.
    const auto outcome = [](const std::string& address) {
        Text status;
        Text headers = "unchanged";
        fetchText(address, {.status = &status});
        const Bytes bytes = fetchBytes(address, {.responseHeaders = &headers});
        return std::tuple(status, bytes, headers);
    };
    // Measured before any policy is installed, while every address is still allowed.
    const auto nobodyListening = outcome(closed);

    allowOnlyPublicAddresses();
    // The status text, bytes and response headers of a refusal all match those of a closed port,
    // and the refused server sees no request.
    EXPECT_EQ(outcome(server.url("/cover.jpg")), nobodyListening);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vokari
