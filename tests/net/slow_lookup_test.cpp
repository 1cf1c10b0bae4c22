// A name lookup that takes its time must not hold a transfer that was told to
// stop, nor one whose connect time-out has passed: cleaning up does not wait
// for the resolver's thread. The lookup of one host name is made slow here
// by standing in for the C library's getaddrinfo in this test binary.
#include "net/network_wait.h"
#include "net/transfer.h"

#include <dlfcn.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr const char* kSlowHost = "slow-lookup.invalid";
constexpr auto kLookupTime = std::chrono::seconds(4);

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
    if (node && std::strcmp(node, kSlowHost) == 0) {
        std::this_thread::sleep_for(kLookupTime);
        return EAI_NONAME;
    }
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, res);
}

namespace vokari {
namespace {

using Clock = std::chrono::steady_clock;

TransferRequest slowLookup() {
    TransferRequest r;
    r.address = std::string("http://") + kSlowHost + "/";
    return r;
}

TEST(SlowLookup, AConnectTimeOutReturnsWithoutWaitingForTheLookup) {
    TransferRequest r = slowLookup();
    r.connectTimeoutMs = 300;
    const auto started = Clock::now();
    EXPECT_EQ(performTransfer(r).failure, TransferFailure::Connect);
    EXPECT_LT(Clock::now() - started, kLookupTime / 2);
}

TEST(SlowLookup, AStopReturnsWithoutWaitingForTheLookup) {
    const auto started = Clock::now();
    TransferFailure failure{};
    {
        const ScopedNetworkWaitHook stopSoon([&] { return Clock::now() - started < std::chrono::milliseconds(200); });
        failure = performTransfer(slowLookup()).failure;
    }
    EXPECT_EQ(failure, TransferFailure::Stopped);
    EXPECT_LT(Clock::now() - started, kLookupTime / 2);
}

}  // namespace
}  // namespace vokari
