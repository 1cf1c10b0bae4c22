// Starting and stopping the simulator process: loopback only, clean exits on
// SIGTERM and SIGINT even with a reply stalled, clear failures otherwise.
#include "sim/request_log.h"
#include "tests/support/sim_launcher.h"
#include "tests/sim/http_get.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace vokari::sim {
namespace {

// Local addresses (hex, as /proc/net/tcp writes them) of listening sockets on `port`.
std::vector<std::string> listeningAddresses(int port) {
    std::vector<std::string> out;
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.substr(local.find(':') + 1) == portHex) out.push_back(local.substr(0, local.find(':')));
        }
    }
    return out;
}

// The exit code of a simulator given `arguments` it should refuse. One that
// took them by mistake is stopped like any other (and answers 0), so a
// regression fails the case instead of serving until the time-out.
int exitCodeWhenRefusing(std::vector<std::string> arguments) {
    testing_support::SimLauncher sim(std::move(arguments));
    return sim.stop(SIGTERM);
}

// A test process that ends without its destructors running (a crash, an
// _exit) takes its simulator with it.
TEST(SimLifecycle, DiesWithTheTestThatStartedIt) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        close(fds[0]);
        testing_support::SimLauncher sim;
        const int port = sim.port();
        if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    int port = 0;
    const bool told = read(fds[0], &port, sizeof port) == sizeof port;
    close(fds[0]);
    waitpid(test, nullptr, 0);
    ASSERT_TRUE(told && port > 0);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = listeningAddresses(port).empty();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "a simulator still listens on port " << port;
}

TEST(SimLifecycle, ListensOnLoopbackOnly) {
    testing_support::SimLauncher sim;
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(listeningAddresses(sim.port()), std::vector<std::string>{"0100007F"});
}

TEST(SimLifecycle, StopsCleanlyOnEitherSignalEvenWithAReplyStalled) {
    for (int signal : {SIGTERM, SIGINT}) {
        // Ten minutes of stall: if stopping waited for it, the test would time out.
        const std::string log = (std::filesystem::temp_directory_path() /
                                 ("vokari-sim-stop-" + std::to_string(getpid()) + ".log"))
                                    .string();
        std::filesystem::remove(log);
        testing_support::SimLauncher sim({"--stall-ms", "600000", "--fault", "/u/=stall", "--log", log});
        ASSERT_TRUE(sim.started());
        auto stalled = std::async(std::launch::async, [&] { return testing::httpGet(sim.url("/u/10001")); });
        // The log line is written before the stall begins: once it is there,
        // the stop meets the request mid-stall.
        while (readRequestLog(log).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(sim.stop(signal), 0) << "signal " << signal;
        EXPECT_NE(stalled.get().code, CURLE_OK);
        EXPECT_EQ(testing::httpGet(sim.url("/play/swf/03.swf")).code, CURLE_COULDNT_CONNECT);
        std::filesystem::remove(log);
    }
}

TEST(SimLifecycle, AStopRightAfterTheStartIsNotLost) {
    // The signal lands while the listener is still being set up; a stop that
    // got lost there left the process serving forever.
    for (int round = 0; round < 20; ++round) {
        testing_support::SimLauncher sim;
        ASSERT_TRUE(sim.started());
        ASSERT_EQ(sim.stop(SIGTERM), 0) << "round " << round;
    }
}

TEST(SimLifecycle, FailsClearlyOnABusyPortAndOnBadArguments) {
    testing_support::SimLauncher first;
    ASSERT_TRUE(first.started());
    testing_support::SimLauncher second({"--port", std::to_string(first.port())});
    EXPECT_FALSE(second.started());
    EXPECT_EQ(second.stop(SIGTERM), 1);

    EXPECT_EQ(exitCodeWhenRefusing({"--port", "70000"}), 2);
    EXPECT_EQ(exitCodeWhenRefusing({"--fault", "/u/=nonsense"}), 2);
    EXPECT_EQ(exitCodeWhenRefusing({"--fault", "no-slash=500"}), 2);
    EXPECT_EQ(exitCodeWhenRefusing({"--latency-ms"}), 2);
    EXPECT_EQ(exitCodeWhenRefusing({"--what", "1"}), 2);
}

TEST(SimLifecycle, LatencyIsAddedAndPortsAreIndependent) {
    // Two simulators side by side, one slow; both answer the same bytes.
    testing_support::SimLauncher fast;
    testing_support::SimLauncher slow({"--latency-ms", "200"});
    ASSERT_TRUE(fast.started());
    ASSERT_TRUE(slow.started());
    EXPECT_NE(fast.port(), slow.port());
    const std::string list = "/member/personcenter/loadmore.php?ver=1&pageNum=0&type=0&userid=510020&curuserid=-1";
    EXPECT_EQ(testing::httpGet(fast.url(list)).body, testing::httpGet(slow.url(list)).body);
    // A client that will not wait for the latency gets nothing.
    EXPECT_EQ(testing::httpGet(slow.url("/u/10001"), testing::HttpRequest{.timeoutMs = 50}).code,
              CURLE_OPERATION_TIMEDOUT);
}

}  // namespace
}  // namespace vokari::sim
