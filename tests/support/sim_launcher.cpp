#include "tests/support/sim_launcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

namespace vokari::testing_support {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The first line of output, waiting at most ten seconds for it: a loaded
// machine may be slow, and a process that never answers must not hang a test.
std::string firstLine(int fd) {
    std::string line;
    char c = 0;
    while (line.size() < 32) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        if (read(fd, &c, 1) != 1 || c == '\n') break;
        line.push_back(c);
    }
    return line;
}

// A file only this process holds: no name in any folder, so it goes when the
// last descriptor on it closes, however the test ends. The simulator reaches
// it through /proc/self/fd. Where the file system knows no O_TMPFILE, a named
// file is unlinked the moment it exists.
int anonymousFile() {
    const std::string folder = std::filesystem::temp_directory_path().string();
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = folder + "/vokari-sim-XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(pattern.c_str());
    return named;
}

bool someTestFailed() {
    const testing::UnitTest* unit = testing::UnitTest::GetInstance();
    if (testing::Test::HasFailure()) return true;
    if (const testing::TestSuite* suite = unit->current_test_suite(); suite && suite->failed_test_count() > 0) {
        return true;
    }
    return unit->failed_test_count() > 0;
}

}  // namespace

std::string SimLauncher::executable() { return VOKARI_SIM_EXECUTABLE; }

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
}

SimLauncher::SimLauncher(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)), logFd_(anonymousFile()), errorFd_(anonymousFile()) {
    if (logFd_ < 0 || errorFd_ < 0) return;
    logPath_ = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(logFd_);
    start(0);
}

SimLauncher::~SimLauncher() {
    stop(SIGTERM);
    if (someTestFailed()) {
        const std::string errors = errorOutput();
        if (!errors.empty()) std::cerr << "---- vokari-sim's standard error ----\n" << errors << "----\n";
    }
    if (logFd_ >= 0) ::close(logFd_);
    if (errorFd_ >= 0) ::close(errorFd_);
}

// fork and exec rather than posix_spawn: the child must ask for a signal when
// the test process ends, which only it can do, between the two. It opens the
// log by its own descriptor: the same number, kept open across the exec.
void SimLauncher::start(int port) {
    std::vector<std::string> words{executable(), "--port", std::to_string(port), "--log",
                                   "/proc/self/fd/" + std::to_string(logFd_)};
    words.insert(words.end(), arguments_.begin(), arguments_.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(writeEnd.get(), STDOUT_FILENO);
        dup2(errorFd_, STDERR_FILENO);
        fcntl(logFd_, F_SETFD, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    pid_ = pid;
    writeEnd.reset();
    const std::string line = firstLine(readEnd.get());
    int served = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), served);
    if (error == std::errc() && end == line.data() + line.size()) port_ = served;
}

std::string SimLauncher::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string SimLauncher::url(std::string_view target) const { return "http://" + host() + std::string(target); }

int SimLauncher::stop(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool SimLauncher::restart() {
    if (running()) return true;
    const int port = port_;
    // The old listener is gone; the kernel may take a moment to let go of it.
    for (int attempt = 0; attempt < 50; ++attempt) {
        port_ = 0;
        start(port);
        if (running()) return true;
        stop(SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    port_ = port;
    return false;
}

std::vector<sim::LoggedRequest> SimLauncher::requests() const { return sim::readRequestLog(logPath_); }

std::vector<std::string> SimLauncher::targets() const {
    std::vector<std::string> out;
    for (const sim::LoggedRequest& r : requests()) out.push_back(r.target);
    return out;
}

std::vector<std::string> SimLauncher::targetsSince(std::size_t mark) const {
    std::vector<std::string> all = targets();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
}

std::size_t SimLauncher::countSince(std::size_t mark, std::string_view targetPrefix) const {
    return countStartingWith(targetsSince(mark), targetPrefix);
}

std::string SimLauncher::errorOutput() const {
    std::string out;
    char buffer[4096];
    for (off_t at = 0; errorFd_ >= 0;) {
        const ssize_t n = ::pread(errorFd_, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return out;
}

}  // namespace vokari::testing_support
