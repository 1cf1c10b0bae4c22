// The GUI tests' main: one QApplication for the whole binary, on the
// offscreen platform unless the caller chose another, and the media backend
// the program itself uses.
//
// Each test process also gets a folder of its own, removed when it ends, that
// stands in for the user's runtime, cache and configuration folders. Without
// it, the PulseAudio client inside Qt Multimedia makes a new
// /tmp/pulse-XXXXXXXXXXXX in every process whose HOME a test has moved (its
// link to that folder lives in HOME, which the test then removes), Qt makes
// /tmp/runtime-<user>, and the program's sound and settings folders appear in
// the real home; all of it would outlive the run. The client is also told
// never to start a sound server of its own and keeps its cookie there: a test
// has no business with the user's sound server. Tests that care where these
// folders are set the variables themselves.
#include <QApplication>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/player_box.h"

namespace {

constexpr std::string_view kFolderPrefix = "vokari-qt-test-";

// A folder is "<prefix><pid>-XXXXXX"; one whose process has died without
// removing it (a crash, a time-out's SIGKILL) goes with the next test run.
void removeFoldersOfDeadTests(const std::filesystem::path& temp) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kFolderPrefix)) continue;
        const char* first = name.data() + kFolderPrefix.size();
        const char* last = name.data() + name.size();
        pid_t pid = 0;
        const auto [end, parsed] = std::from_chars(first, last, pid);
        if (parsed != std::errc() || end == last || *end != '-' || pid <= 0) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
            continue;
        std::filesystem::remove_all(entry.path(), error);
    }
}

class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() {
        std::error_code error;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        if (error) return;
        removeFoldersOfDeadTests(temp);
        std::string pattern = (temp / (std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) return;
        path_ = pattern;
        const std::string pulseConfig = path_ + "/pulse-client.conf";
        std::ofstream(pulseConfig) << "autospawn = no\ncookie-file = " << path_ << "/pulse-cookie\n";
        ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (path_ + "/cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
        // Tests move XDG_RUNTIME_DIR and HOME about; this holds whatever they do.
        ::setenv("PULSE_RUNTIME_PATH", (path_ + "/pulse").c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", pulseConfig.c_str(), 1);
    }
    ~PrivateRuntimeFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

private:
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    const PrivateRuntimeFolder runtime;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vokari::chooseMediaBackend();
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
