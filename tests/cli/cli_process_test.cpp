// vokari-cli as a program: its help and version, usage errors with status 2,
// and Ctrl+C and SIGTERM in the middle of a batch. This build of it talks to
// 127.0.0.1:47181, where the simulator is started for the signal cases.
#include "sim/catalogue.h"
#include "tests/support/files.h"
#include "tests/support/sim_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace vokari {
namespace {

namespace fs = std::filesystem;
using testing_support::SimLauncher;

constexpr const char* kTestPort = "47181";

struct Finished {
    int status = -1;  // exit code, or 128 + the signal
    std::string out;
    std::string err;
};

// Runs the program with `args`; `whileRunning` gets its pid and what it has
// written on stderr so far, every 20 ms, until the program ends.
Finished run(std::vector<std::string> args, const std::function<void(pid_t, const std::string&)>& whileRunning = {}) {
    std::vector<std::string> words{VOKARI_CLI_TEST};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Finished r;
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        poll(p, 2, 20);
        char buffer[4096];
        if (outOpen && (p[0].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) outOpen = false; else r.out.append(buffer, static_cast<std::size_t>(n));
        }
        if (errOpen && (p[1].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = read(err[0], buffer, sizeof buffer);
            if (n <= 0) errOpen = false; else r.err.append(buffer, static_cast<std::size_t>(n));
        }
        if (whileRunning) whileRunning(pid, r.err);
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

TEST(CliProgram, HelpDescribesEveryOptionAndVersionNamesTheProgram) {
    const Finished help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"list", "save", "MEMBER", "--json", "--dir", "--only", "--overwrite", "--jobs", "Exit status",
                             "--jsonl", "--batch-file", "-o,--output", "{artist}", "--archive", "--tag", "--dry-run",
                             "-q,--quiet", "--retries", "--limit-rate", "--proxy", "Output names", "Archive"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    const Finished saveHelp = run({"save", "--help"});
    EXPECT_EQ(saveHelp.status, 0);
    for (const char* word : {"--dir", "--only", "--overwrite", "--jobs", "--archive", "--limit-rate"}) {
        EXPECT_NE(saveHelp.out.find(word), std::string::npos) << word;
    }
    const Finished version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vokari-cli " VOKARI_VERSION "\n");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

TEST(CliProgram, UsageErrorsSayWhyInOneLineThenTheUsage) {
    for (const UsageCase& c : {UsageCase{"NoCommand", {}}, UsageCase{"UnknownCommand", {"play", "10001"}},
                               UsageCase{"UnknownOption", {"list", "10001", "--xml"}}, UsageCase{"NoMember", {"save"}},
                               UsageCase{"MalformedOnly", {"save", "10001", "--only", "3-1"}},
                               UsageCase{"OnlyNotNumbers", {"save", "10001", "--only", "a,b"}},
                               UsageCase{"NoJobs", {"save", "10001", "--jobs", "0"}},
                               UsageCase{"TooManyJobs", {"save", "10001", "--jobs", "9"}},
                               UsageCase{"RateZero", {"save", "10001", "--limit-rate", "0"}},
                               UsageCase{"RateNotANumber", {"save", "10001", "--limit-rate", "abc"}},
                               UsageCase{"RateInGigabytes", {"save", "10001", "--limit-rate", "1G"}},
                               UsageCase{"NegativeRetries", {"save", "10001", "--retries", "-1"}},
                               UsageCase{"ProxyNotHostAndPort", {"list", "10001", "--proxy", "http://proxy"}},
                               UsageCase{"TemplateClimbs", {"save", "10001", "-o", "{member}/../{name}.mp3"}},
                               UsageCase{"JsonAndJsonLines", {"list", "10001", "--json", "--jsonl"}}}) {
        SCOPED_TRACE(c.name);
        const Finished r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.starts_with("vokari-cli: ")) << r.err;
        EXPECT_NE(r.err.find("\nusage: vokari-cli list MEMBER "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Song 2 of member 10020 arrives at 1 KiB a second: the signal comes while
// it is under way, after song 1 was saved.
class CliStop : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const sim::Member m = *sim::findMember(sim::members::kOnePage);
        const std::string slow = "/userdata/userwork/" + std::to_string(sim::worksOf(m)[1].workId) + ".mp3";
        // The profile of member 10040 stays silent for the simulator's whole
        // stall: a `list` of it waits on the network when the signal comes.
        const std::string stalledProfile = "/u/" + std::string(sim::members::kTwoPages) + "=stall";
        // The profile of member 10021 is busy, and asks for a minute's wait
        // before it is asked again.
        const std::string busyProfile = "/u/" + std::string(sim::members::kOnePageAndOne) + "=503";
        sim_ = std::make_unique<SimLauncher>(std::vector<std::string>{
            "--port", kTestPort, "--slow-kbps", "1", "--fault", slow + "=slow", "--fault", stalledProfile, "--fault",
            busyProfile, "--retry-after", "60"});
    }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim_->started()) << "port " << kTestPort << " is taken";
        char pattern[] = "/tmp/vokari-cli-stop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    Finished saveAndSignal(int signal) {
        bool sent = false;
        return run({"save", std::string(sim::members::kOnePage), "--dir", dir_.string()}, [&](pid_t pid, const std::string& err) {
            if (!sent && err.find("saved ") != std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                kill(pid, signal);
                sent = true;
            }
        });
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }

    static inline std::unique_ptr<SimLauncher> sim_;
    fs::path dir_;
};

TEST_F(CliStop, CtrlCSigtermAndAClosedTerminalStopAtOnceKeepingWhatWasSaved) {
    const sim::Member m = *sim::findMember(sim::members::kOnePage);
    const sim::Work first = sim::worksOf(m)[0];
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
        SCOPED_TRACE(signal);
        fs::remove_all(dir_);
        const auto started = std::chrono::steady_clock::now();
        const Finished r = saveAndSignal(signal);
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));  // song 2 alone takes 4 s
        EXPECT_EQ(files(), std::vector<std::string>{first.name + ".mp3"});
        EXPECT_TRUE(r.err.ends_with("1 saved, 0 skipped, 0 failed\n")) << r.err;
    }
}

// Ctrl+C pressed twice ends the program there and then; a name is never
// left holding anything but a whole song.
TEST_F(CliStop, ASecondCtrlCEndsAtOnce) {
    const sim::Member m = *sim::findMember(sim::members::kOnePage);
    bool sent = false;
    const auto started = std::chrono::steady_clock::now();
    const Finished r = run({"save", std::string(sim::members::kOnePage), "--dir", dir_.string()}, [&](pid_t pid, const std::string& err) {
        if (!sent && err.find("saved ") != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, SIGINT);
            kill(pid, SIGINT);
            sent = true;
        }
    });
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    for (const std::string& name : files()) {
        if (!name.starts_with(".")) EXPECT_EQ(name, sim::worksOf(m)[0].name + ".mp3");
    }
}

// A signal stops a fetch under way at once, not at the end of its time-out.
TEST_F(CliStop, ASignalStopsAListWaitingOnTheNetwork) {
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        const auto started = std::chrono::steady_clock::now();
        bool sent = false;
        const Finished r = run({"list", std::string(sim::members::kTwoPages)}, [&](pid_t pid, const std::string&) {
            if (!sent && std::chrono::steady_clock::now() - started > std::chrono::milliseconds(500)) {
                kill(pid, signal);
                sent = true;
            }
        });
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));  // the stall lasts 35 s
        EXPECT_EQ(r.out, "");
    }
}

// Ctrl+C ends the pause before a busy page is asked again, not the pause.
TEST_F(CliStop, CtrlCEndsAPauseBeforeATryAgain) {
    const auto started = std::chrono::steady_clock::now();
    const std::size_t mark = sim_->targets().size();
    bool sent = false;
    const Finished r = run({"list", std::string(sim::members::kOnePageAndOne)}, [&](pid_t pid, const std::string&) {
        if (!sent && sim_->targets().size() > mark) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, SIGINT);
            sent = true;
        }
    });
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));  // the server asked for 60 s
    EXPECT_EQ(sim_->targetsSince(mark), std::vector<std::string>{"/u/" + std::string(sim::members::kOnePageAndOne)});
}

// Output into a pipe that closes early ends the program by no signal.
TEST_F(CliStop, AClosedOutputPipeIsNoCrash) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(VOKARI_CLI_TEST, VOKARI_CLI_TEST, "list", std::string(sim::members::kThousand).c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    char first[16];
    ASSERT_GT(read(out[0], first, sizeof first), 0);
    close(out[0]);  // like `| head -c 16`
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
}

// A batch killed outright (SIGKILL: no handler, no destructor) three times
// in the middle of a song, then run to its end: every file is the served
// song, nothing hidden is left, and each killed song was continued from
// where it broke off rather than fetched again whole.
class CliKilled : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Every song arrives slowly enough to be killed half-way.
        sim_ = std::make_unique<SimLauncher>(std::vector<std::string>{"--port", kTestPort, "--slow-kbps", "8", "--fault",
                                                                      "/userdata/userwork/=slow"});
    }
    static void TearDownTestSuite() { sim_.reset(); }
    static inline std::unique_ptr<SimLauncher> sim_;
};

TEST_F(CliKilled, ABatchKilledThreeTimesEndsWithEveryFileWholeAndLittleFetchedTwice) {
    ASSERT_TRUE(sim_->started()) << "port " << kTestPort << " is taken";
    char pattern[] = "/tmp/vokari-cli-killed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const sim::Member m = *sim::findMember(sim::members::kOnePage);
    const std::vector<sim::Work> works = sim::worksOf(m);
    const std::vector<std::string> save{"save", std::string(sim::members::kOnePage), "--dir", dir.string(), "--only", "1-8"};
    for (int kill = 1; kill <= 3; ++kill) {
        SCOPED_TRACE(kill);
        // Killed while the next song arrives: a quarter of a second into it.
        bool killed = false;
        const Finished r = run(save, [&](pid_t pid, const std::string& err) {
            std::size_t lines = 0;
            for (std::size_t at = 0; (at = err.find("saved ", at)) != std::string::npos; ++at) ++lines;
            if (!killed && lines >= 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                ::kill(pid, SIGKILL);
                killed = true;
            }
        });
        ASSERT_TRUE(killed) << r.err;
        EXPECT_EQ(r.status, 128 + SIGKILL);
    }
    const Finished last = run(save);
    EXPECT_EQ(last.status, 0) << last.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 8u);
    for (const std::string& name : names) EXPECT_FALSE(name.starts_with(".")) << "left behind: " << name;
    std::uint64_t songBytes = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(testing_support::fileContents(dir / (works[i].name + ".mp3")), sim::mp3Bytes(m, works[i])) << works[i].name;
        songBytes += sim::mp3Bytes(m, works[i]).size();
    }
    // What the server was asked to send over all four runs: a request for the
    // rest asks only for the rest.
    std::uint64_t asked = 0;
    std::size_t continued = 0;
    const std::vector<sim::LoggedRequest> all = sim_->requests();
    for (const sim::LoggedRequest& request : all) {
        if (!request.target.starts_with("/userdata/userwork/")) continue;
        const auto work = std::find_if(works.begin(), works.end(), [&](const sim::Work& w) {
            return request.target == "/userdata/userwork/" + std::to_string(w.workId) + ".mp3";
        });
        ASSERT_NE(work, works.end());
        std::uint64_t from = 0;
        for (const std::string& line : request.headerLines) {
            if (line.starts_with("Range: bytes=")) {
                from = std::stoull(line.substr(13));
                ++continued;
            }
        }
        asked += sim::mp3Bytes(m, *work).size() - from;
    }
    EXPECT_GE(continued, 3u) << "each killed song was continued";
    EXPECT_LT(asked, songBytes * 3 / 2) << asked << " bytes asked for " << songBytes << " bytes of songs";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vokari
