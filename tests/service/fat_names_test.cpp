// The names a batch gives, saved for real into a FAT or exFAT folder: a small
// image made in a temporary folder and mounted there. Those file systems
// refuse some characters and do not tell letter case apart, which no
// comparison of strings alone shows. Mounting needs root and a loop device,
// and the file system either in the kernel or through FUSE (Debian's
// exfat-fuse); where none of that is at hand the test says so and skips.
#include "service/batch_names.h"

#include "tests/support/case_table.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vokari {
namespace {

namespace fs = std::filesystem;

// mkfs and mount live in sbin, which a test's PATH may leave out.
std::optional<std::string> findProgram(const std::string& name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream in(dirs);
    for (std::string dir; std::getline(in, dir, ':');) {
        if (dir.empty()) continue;
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

struct RunResult {
    bool ok = false;
    std::string said;  // "program: " and its stdout and stderr, or why it did not start
    std::string output;
};

// Runs a program with its output in `log`, a file rather than a pipe: a FUSE
// driver stays in the background after its mount and would hold a pipe open.
RunResult run(const std::vector<std::string>& argv, const fs::path& log) {
    const std::optional<std::string> program = findProgram(argv.front());
    if (!program) return {false, argv.front() + " is not installed", ""};
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program->c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {false, argv.front() + ": " + std::strerror(spawned), ""};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream in(log);
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!output.empty() && output.back() == '\n') output.pop_back();
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Most of these programs already start what they say with their name.
    if (output.starts_with(argv.front() + ":")) return {ok, output, output};
    return {ok, argv.front() + ": " + output, output};
}

struct FileSystem {
    VOKARI_PRINT_CASE_BY_NAME(FileSystem)
    const char* name;
    const char* mkfs;           // makes the file system in the image
    const char* kernelType;     // mount -t, with kernelOptions
    const char* kernelOptions;
    const char* fuseDriver;     // mounts a block device through FUSE, or null
    const char* debianPackages; // where mkfs and the driver come from
};

// A ~4 MB image in a fresh temporary folder, mounted below it; everything
// goes again when it goes, mounted or not.
class Volume {
public:
    explicit Volume(const FileSystem& fileSystem) : fileSystem_(fileSystem) {
        std::string pattern = (fs::temp_directory_path() / "vokari-fat-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            problem_ = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        dir_ = pattern;
        image_ = dir_ / "volume.img";
        folder_ = dir_ / "mnt";
        log_ = dir_ / "command.log";
        fs::create_directory(folder_);
        std::ofstream(image_).close();
        fs::resize_file(image_, 4 << 20);
        const RunResult made = run({fileSystem_.mkfs, image_.string()}, log_);
        if (made.ok)
            made_ = true;
        else
            problem_ = made.said + " (from Debian's " + fileSystem_.debianPackages + ")";
    }

    ~Volume() {
        unmount();
        if (!loopDevice_.empty()) run({"losetup", "-d", loopDevice_}, log_);
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // Why the volume could not be made or mounted.
    const std::string& problem() const { return problem_; }
    const fs::path& folder() const { return folder_; }

    // Through the kernel's driver if it has one, else through FUSE on a loop
    // device; false with problem() saying why each way failed.
    bool mount() {
        if (!made_) return false;
        if (!viaFuse_) {
            const RunResult kernel = run({"mount", "-t", fileSystem_.kernelType, "-o", fileSystem_.kernelOptions,
                                          image_.string(), folder_.string()},
                                         log_);
            if (kernel.ok) return mounted_ = true;
            problem_ = kernel.said;
            if (fileSystem_.fuseDriver == nullptr) return false;
        }
        if (loopDevice_.empty()) {
            const RunResult loop = run({"losetup", "-f", "--show", image_.string()}, log_);
            if (!loop.ok) {
                problem_ += "; " + loop.said;
                return false;
            }
            loopDevice_ = loop.output;
        }
        const RunResult fuse = run({fileSystem_.fuseDriver, loopDevice_, folder_.string()}, log_);
        if (fuse.ok) return viaFuse_ = mounted_ = true;
        problem_ += "; " + fuse.said + " (from Debian's " + fileSystem_.debianPackages + ")";
        return false;
    }

    // A FUSE block-device mount has written everything out when umount
    // returns, like the kernel's.
    void unmount() {
        if (!mounted_) return;
        if (!run({"umount", folder_.string()}, log_).ok) run({"umount", "-l", folder_.string()}, log_);
        mounted_ = false;
    }

private:
    FileSystem fileSystem_;
    fs::path dir_, image_, folder_, log_;
    std::string loopDevice_;
    std::string problem_;
    bool made_ = false;
    bool viaFuse_ = false;
    bool mounted_ = false;
};

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FatFolderTest : public testing::TestWithParam<FileSystem> {};

TEST_P(FatFolderTest, EveryBatchNameIsSavedAsAFileOfItsOwn) {
    Volume volume(GetParam());
    if (!volume.mount()) GTEST_SKIP() << "cannot mount " << GetParam().name << " here: " << volume.problem();

    const std::vector<std::string> songNames{
        "CON", "con", "AUX.txt", "aux.TXT", "Com1.tar", "LPT¹", "nul .txt", "CONSOLE", "COM0",
        "a:b?c", "a_b_c", "a<b>c|d*e\"f\\g/h", "a\tb",
        "Song", "song", "SONG", "Song (2)", "É", "é", "Café", "CAFÉ", "ı", "I",
        "abc.", "abc. ", "abc", "abc...", ".hidden", "", "   ", "...",
        repeated("你", 100), repeated("你", 100), repeated("你", 99) + "好",
        repeated("a", 300), repeated("A", 300), "A" + repeated("a", 299) + ".",
        "歌", "歌"};
    BatchFileNames batch;
    std::vector<std::string> names;
    for (const std::string& songName : songNames) names.push_back(batch.next(songName));

    // O_EXCL: a name the folder takes for one written before fails here
    // instead of overwriting it.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const fs::path path = volume.folder() / names[i];
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << names[i] << ": " << std::strerror(errno);
        const std::string content = std::to_string(i) + " " + names[i];
        const auto written = ::write(fd, content.data(), content.size());
        ::close(fd);
        ASSERT_EQ(written, static_cast<ssize_t>(content.size())) << names[i];
    }

    // Read back from the image itself, not from what the driver still holds.
    volume.unmount();
    ASSERT_TRUE(volume.mount()) << volume.problem();
    std::set<std::string> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(volume.folder()))
        listed.insert(entry.path().filename().string());
    EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(readFile(volume.folder() / names[i]), std::to_string(i) + " " + names[i]) << names[i];
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FatFolderTest,
                         testing::Values(FileSystem{"vfat", "mkfs.vfat", "vfat", "loop,utf8", nullptr, "dosfstools"},
                                         FileSystem{"exfat", "mkfs.exfat", "exfat", "loop", "mount.exfat-fuse",
                                                    "exfatprogs and exfat-fuse"}),
                         testing_support::caseName);

}  // namespace
}  // namespace vokari
