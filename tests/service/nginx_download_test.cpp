// Downloads against a real web server: Debian's nginx, started on a free
// loopback port from a small configuration written here, serving the
// simulator's MP3 files from a folder. A relay in front of it breaks the
// first connection half-way, so the download meets nginx's own answers to
// Range and If-Range: 206 for the rest, 200 when the file changed, 416 when
// the rest is past the end of a file that shrank.
#include "service/song_download.h"

#include "sim/catalogue.h"
#include "tests/support/files.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace vokari {
namespace {

namespace fs = std::filesystem;
using testing_support::fileContents;
using testing_support::fileNamesIn;

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// nginx in the foreground, one process, everything it writes in `folder`.
class Nginx {
public:
    explicit Nginx(const fs::path& folder) : folder_(folder) {
        int port = 0;
        ::close(listenOnLoopback(port));
        port_ = port;
        for (const char* sub : {"www/plain", "www/noetag", "www/slow", "temp"}) fs::create_directories(folder_ / sub);
        const std::string f = folder_.string();
        std::ofstream(folder_ / "nginx.conf")
            << "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log " << f << "/error.log;\npid " << f
            << "/nginx.pid;\nevents { worker_connections 64; }\nhttp {\n  access_log " << f << "/access.log;\n"
            << "  log_format ranges escape=none '$http_range|$http_if_range|$sent_http_etag|$sent_http_last_modified';\n"
            << "  access_log " << f << "/ranges.log ranges;\n"
            << "  client_body_temp_path " << f << "/temp/body;\n  proxy_temp_path " << f << "/temp/proxy;\n"
            << "  fastcgi_temp_path " << f << "/temp/fastcgi;\n  uwsgi_temp_path " << f << "/temp/uwsgi;\n"
            << "  scgi_temp_path " << f << "/temp/scgi;\n  types { audio/mpeg mp3; }\n"
            << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << f << "/www;\n"
            << "    location /noetag/ { etag off; }\n    location /slow/ { limit_rate 16m; }\n  }\n}\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execl("/usr/sbin/nginx", "nginx", "-p", f.c_str(), "-c", (f + "/nginx.conf").c_str(), nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ~Nginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const {
        const int fd = connectTo(port_);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    }
    int port() const { return port_; }
    fs::path www() const { return folder_ / "www"; }
    std::string log() const { return fileContents(folder_ / "access.log") + fileContents(folder_ / "error.log"); }

private:
    fs::path folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Passes connections on to nginx; the first answer is cut after `cutAfter`
// bytes with a reset, and `onCut` runs before the relay takes the next.
class CuttingRelay {
public:
    CuttingRelay(int target, std::size_t cutAfter, std::function<void()> onCut = {})
        : target_(target), cutAfter_(cutAfter), onCut_(std::move(onCut)) {
        listen_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~CuttingRelay() {
        stopping_ = true;
        thread_.join();
        ::close(listen_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void serve() {
        bool first = true;
        while (!stopping_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            relay(client, first);
            first = false;
        }
    }
    void relay(int client, bool cut) {
        const int server = connectTo(target_);
        std::size_t answered = 0;
        char buffer[64 * 1024];
        bool open = server >= 0;
        while (open && !stopping_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                std::size_t room = sizeof buffer;
                if (i == 1 && cut) room = std::min(room, cutAfter_ - answered);
                const ssize_t n = ::recv(p[i].fd, buffer, room, 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                ::send(i == 0 ? server : client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                if (i == 1) answered += static_cast<std::size_t>(n);
                if (cut && answered >= cutAfter_) {
                    const linger reset{1, 0};
                    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    if (onCut_) onCut_();
                    open = false;
                }
            }
        }
        if (server >= 0) ::close(server);
        ::close(client);
    }

    int target_;
    std::size_t cutAfter_;
    std::function<void()> onCut_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class NginxDownload : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vokari-nginx-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        nginx_ = std::make_unique<Nginx>(folder_ / "server");
        ASSERT_TRUE(nginx_->running()) << "nginx did not start: " << nginx_->log();
        fs::create_directories(folder_ / "saved");
        const sim::Member big = *sim::findMember(sim::members::kBigMedia);
        song_ = sim::mp3Bytes(big, sim::worksOf(big)[0]);
        for (const char* where : {"plain", "noetag", "slow"}) writeFile(nginx_->www() / where / "song.mp3", song_);
        // A date is proof of the file only when it lies well before the
        // answer: the song without an ETag was last changed long ago.
        const timespec longAgo{1704067200, 0};  // 2024-01-01
        const timespec times[2] = {longAgo, longAgo};
        ::utimensat(AT_FDCWD, (nginx_->www() / "noetag" / "song.mp3").c_str(), times, 0);
    }
    void TearDown() override {
        nginx_.reset();
        fs::remove_all(folder_);
    }
    fs::path saved() const { return folder_ / "saved" / "song.mp3"; }
    std::vector<std::string> savedFolder() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_ / "saved")) names.push_back(e.path().filename().string());
        return names;
    }
    // The status codes nginx answered with, in order.
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        std::istringstream lines(fileContents(folder_ / "server" / "access.log"));
        for (std::string line; std::getline(lines, line);) {
            const auto quote = line.find("\" ", line.find("\"GET "));
            if (quote != std::string::npos) out.push_back(line.substr(quote + 2, 3));
        }
        return out;
    }
    // Per request: its Range and If-Range lines, and the ETag and
    // Last-Modified of the answer ("" where there was none).
    struct RangeLine {
        std::string range, ifRange, etag, lastModified;
    };
    std::vector<RangeLine> rangeLines() const {
        std::vector<RangeLine> out;
        std::istringstream lines(fileContents(folder_ / "server" / "ranges.log"));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '|');) fields.push_back(field == "-" ? "" : field);
            fields.resize(4);
            out.push_back({fields[0], fields[1], fields[2], fields[3]});
        }
        return out;
    }
    static DownloadOptions quick() { return {.pauseBetweenTries = std::chrono::milliseconds(10)}; }

    fs::path folder_;
    std::unique_ptr<Nginx> nginx_;
    std::string song_;
};

TEST_F(NginxDownload, ABrokenConnectionResumesToTheServedBytes) {
    CuttingRelay relay(nginx_->port(), song_.size() / 2);
    const DownloadResult result = downloadToFile(Text(relay.url("/plain/song.mp3")), saved().string(), quick());
    ASSERT_TRUE(result.ok()) << describe(result) << "\n" << nginx_->log();
    EXPECT_TRUE(fileContents(saved()) == song_);
    EXPECT_EQ(savedFolder(), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(statuses(), (std::vector<std::string>{"200", "206"}));
    // The rest is asked for from where the file broke off, and only if the
    // file is still the one whose first half arrived.
    const std::vector<RangeLine> asked = rangeLines();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].range, "");
    EXPECT_FALSE(asked[0].etag.empty());
    // Where it broke off depends on what the reset discarded on its way.
    std::uint64_t from = 0;
    char end = 0;
    ASSERT_EQ(std::sscanf(asked[1].range.c_str(), "bytes=%" SCNu64 "%c", &from, &end), 2) << asked[1].range;
    EXPECT_EQ(end, '-');
    EXPECT_GT(from, 0u);
    EXPECT_LE(from, song_.size() / 2);
    EXPECT_EQ(asked[1].ifRange, asked[0].etag);
}

TEST_F(NginxDownload, AFileThatChangedMeanwhileIsFetchedAgainWhole) {
    std::string changed = song_;
    changed[changed.size() - 1] ^= 0x5A;
    changed += "tail";
    CuttingRelay relay(nginx_->port(), song_.size() / 2, [&] { writeFile(nginx_->www() / "plain" / "song.mp3", changed); });
    const DownloadResult result = downloadToFile(Text(relay.url("/plain/song.mp3")), saved().string(), quick());
    ASSERT_TRUE(result.ok()) << describe(result);
    // If-Range no longer matches: the answer is the whole new file, never
    // the old half spliced to the new rest.
    EXPECT_TRUE(fileContents(saved()) == changed);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"200", "200"}));
}

TEST_F(NginxDownload, ARestPastTheEndStartsTheFileAgain) {
    // Without an ETag, If-Range carries the date; the file shrinks and keeps
    // its date, so the range past its new end gets 416.
    const fs::path file = nginx_->www() / "noetag" / "song.mp3";
    const std::string shorter = song_.substr(0, song_.size() / 4);
    CuttingRelay relay(nginx_->port(), song_.size() / 2, [&] {
        struct stat before {};
        ::stat(file.c_str(), &before);
        writeFile(file, shorter);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    });
    const DownloadResult result = downloadToFile(Text(relay.url("/noetag/song.mp3")), saved().string(), quick());
    ASSERT_TRUE(result.ok()) << describe(result);
    EXPECT_TRUE(fileContents(saved()) == shorter);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"200", "416", "200"}));
    // Without an ETag the first answer's date stands in If-Range.
    const std::vector<RangeLine> asked = rangeLines();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].etag, "");
    EXPECT_FALSE(asked[0].lastModified.empty());
    EXPECT_EQ(asked[1].ifRange, asked[0].lastModified);
}

TEST_F(NginxDownload, AStopAtTenOrNinetyNinePercentLeavesNothing) {
    for (const int percent : {10, 99}) {
        SCOPED_TRACE(percent);
        std::atomic<bool> stop = false;
        DownloadOptions options = quick();
        options.onProgress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
            if (received >= song_.size() * static_cast<std::uint64_t>(percent) / 100) stop = true;
        };
        options.stopRequested = [&] { return stop.load(); };
        const auto url = "http://127.0.0.1:" + std::to_string(nginx_->port()) + "/slow/song.mp3";
        writeFile(saved(), "old contents");
        const DownloadResult result = downloadToFile(Text(url), saved().string(), options);
        EXPECT_EQ(result.failure, DownloadFailure::Stopped);
        EXPECT_EQ(fileContents(saved()), "old contents");
        EXPECT_EQ(savedFolder(), std::vector<std::string>{"song.mp3"});
    }
}

}  // namespace
}  // namespace vokari
