// A FAT or exFAT folder for tests that must see what those file systems do
// to names and files: a small image made in a temporary folder and mounted
// there. They refuse some characters and do not tell letter case apart, which
// no comparison of strings alone shows. Mounting needs root and a loop device,
// and the file system either in the kernel or through FUSE (Debian's
// exfat-fuse); where none of that is at hand problem() says why, for the
// test to skip with.
#pragma once

#include "tests/support/case_table.h"

#include <array>
#include <filesystem>
#include <string>

namespace vokari::testing_support {

struct FatFileSystem {
    VOKARI_PRINT_CASE_BY_NAME(FatFileSystem)
    const char* name;
    const char* mkfs;           // makes the file system in the image
    const char* kernelType;     // mount -t, with kernelOptions
    const char* kernelOptions;
    const char* fuseDriver;     // mounts a block device through FUSE, or null
    const char* debianPackages; // where mkfs and the driver come from
};

// The rows of a table over both file systems (name them with caseName).
inline constexpr std::array<FatFileSystem, 2> kFatFileSystems{
    FatFileSystem{"vfat", "mkfs.vfat", "vfat", "loop,utf8", nullptr, "dosfstools"},
    FatFileSystem{"exfat", "mkfs.exfat", "exfat", "loop", "mount.exfat-fuse", "exfatprogs and exfat-fuse"},
};

// A ~4 MB image in a fresh temporary folder, mounted below it; everything
// goes again when this does, mounted or not.
class FatFolder {
public:
    explicit FatFolder(const FatFileSystem& fileSystem);
    ~FatFolder();

    FatFolder(const FatFolder&) = delete;
    FatFolder& operator=(const FatFolder&) = delete;

    // Why the image could not be made or mounted.
    const std::string& problem() const { return problem_; }
    // Where the file system shows while mounted.
    const std::filesystem::path& folder() const { return folder_; }

    // Through the kernel's driver if it has one, else through FUSE on a loop
    // device; false with problem() saying why each way failed. A second
    // mount after unmount() goes the way the first one went.
    bool mount();

    // Everything written reaches the image before this returns, so a mount
    // after it reads back the image itself rather than what a driver held.
    void unmount();

private:
    FatFileSystem fileSystem_;
    std::filesystem::path dir_, image_, folder_, log_;
    std::string loopDevice_;
    std::string problem_;
    bool made_ = false;
    bool viaFuse_ = false;
    bool mounted_ = false;
};

}  // namespace vokari::testing_support
