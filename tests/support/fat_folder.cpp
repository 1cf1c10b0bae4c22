/*
 * Makes a small FAT or exFAT image in a fresh temporary folder and mounts it on a folder beside
 * it. The constructor writes a 4 MiB image and formats it, and sets made_ only if that works.
 * mount() tries the kernel driver first. If that fails, it falls back to a loop device and the
 * FUSE driver. Each external program goes through run(), which writes its output into one shared
 * log file. problem_ collects the reasons for each failure, joined by "; ".
 */
#include "tests/support/fat_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

// Passed to posix_spawn so each program inherits this process's environment.
extern char** environ;

namespace vokari::testing_support {
namespace {

namespace fs = std::filesystem;

// mkfs and mount live in sbin, which a test's PATH may leave out.
std::optional<std::string> findProgram(const std::string& name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH's own entries are tried first, so a program found there wins over the system folders.
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream in(dirs);
    for (std::string dir; std::getline(in, dir, ':');) {
        // An unset PATH leaves a leading ':', and "::" gives an empty entry; both are skipped.
        if (dir.empty()) continue;
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

struct RunResult {
    bool ok = false;
    std::string said;  // "program: " and its stdout and stderr, or why it did not start
    // The output alone with trailing newlines cut, so losetup's device name can be used as an
    // argument.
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
    // stdin reads /dev/null and stderr joins stdout in the log, which each run truncates, so the
    // log holds only the latest command.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program->c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {false, argv.front() + ": " + std::strerror(spawned), ""};
    int status = 0;
    // Retries only while waitpid is interrupted by a signal.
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

}  // namespace

FatFolder::FatFolder(const FatFileSystem& fileSystem) : fileSystem_(fileSystem) {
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
    // 4 << 20 is 4194304 bytes; the empty file is extended to that size.
    fs::resize_file(image_, 4 << 20);
    const RunResult made = run({fileSystem_.mkfs, image_.string()}, log_);
    if (made.ok)
        made_ = true;
    else
        problem_ = made.said + " (from Debian's " + fileSystem_.debianPackages + ")";
}

FatFolder::~FatFolder() {
    unmount();
    // A loop device exists only after the FUSE path was taken, and it is detached after the
    // unmount.
    if (!loopDevice_.empty()) run({"losetup", "-d", loopDevice_}, log_);
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

bool FatFolder::mount() {
    if (!made_) return false;
    // Once FUSE has worked, later mounts skip the kernel attempt.
    if (!viaFuse_) {
        const RunResult kernel = run({"mount", "-t", fileSystem_.kernelType, "-o", fileSystem_.kernelOptions,
                                      image_.string(), folder_.string()},
                                     log_);
        if (kernel.ok) return mounted_ = true;
        problem_ = kernel.said;
        // The vfat row has no FUSE driver, so a failed kernel mount ends it.
        if (fileSystem_.fuseDriver == nullptr) return false;
    }
    // A loop device made by an earlier mount is reused.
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

// A FUSE block-device mount has written everything out when umount returns,
// like the kernel's.
void FatFolder::unmount() {
    if (!mounted_) return;
    // If a plain umount fails, a lazy one detaches the folder even while it is busy; mounted_ is
    // cleared either way.
    if (!run({"umount", folder_.string()}, log_).ok) run({"umount", "-l", folder_.string()}, log_);
    mounted_ = false;
}

}  // namespace vokari::testing_support
