// vokari-sim as a child process of a test: started on a free port, its
// request log kept in a file of its own, restartable on the same port, and
// ended with the test, even when the test crashes. Its standard error is
// shown only when a test has failed. The log and the standard error are files
// with no name in any folder, so a test leaves nothing behind on any path,
// a crash or a SIGKILL included.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "sim/request_log.h"

namespace vokari::testing_support {

class SimLauncher {
public:
    // Starts `vokari-sim --port 0 --log <the log> <arguments>`; later
    // arguments win, so `--port N` among them picks the port.
    explicit SimLauncher(std::vector<std::string> arguments = {});
    ~SimLauncher();
    SimLauncher(const SimLauncher&) = delete;
    SimLauncher& operator=(const SimLauncher&) = delete;

    // False when the process could not start or printed no port.
    bool started() const { return pid_ > 0 && port_ > 0; }
    bool running() const { return started(); }
    int port() const { return port_; }
    std::string host() const;                          // "127.0.0.1:<port>"
    std::string url(std::string_view target) const;   // "http://127.0.0.1:<port>" + target

    // Sends `signal` and waits for the process: its exit code, 128 + the
    // signal that ended it, or -1 when none runs.
    int stop(int signal = SIGTERM);
    // Starts again on the port it had: a stopped simulator is a refused
    // connection at the same address until then.
    bool restart();

    // What the simulator received, oldest first.
    std::vector<sim::LoggedRequest> requests() const;
    std::vector<std::string> targets() const;
    std::vector<std::string> targetsSince(std::size_t mark) const;
    std::size_t countSince(std::size_t mark, std::string_view targetPrefix) const;
    // "/proc/<this process>/fd/<n>": readable while this launcher lives.
    const std::string& logPath() const { return logPath_; }

    // Everything the simulator wrote to its standard error so far.
    std::string errorOutput() const;

    static std::string executable();

private:
    void start(int port);

    std::vector<std::string> arguments_;
    int logFd_ = -1;
    int errorFd_ = -1;
    std::string logPath_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A loopback port on which nothing listens: bound once, then let go.
int freeLoopbackPort();

inline std::size_t countStartingWith(const std::vector<std::string>& targets, std::string_view prefix) {
    std::size_t n = 0;
    for (const std::string& t : targets) n += t.starts_with(prefix) ? 1 : 0;
    return n;
}

}  // namespace vokari::testing_support
