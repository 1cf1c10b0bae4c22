// The partial files saves keep in the user's folder: one per target, held
// by a lock while a save runs, swept only when stale and unheld.
#include "service/partial_file.h"

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vokari {
namespace {

namespace fs = std::filesystem;
using testing_support::fileNamesIn;

class PartialFiles : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vokari-partial-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A file as an earlier run left it, last written `ageSeconds` ago.
    void leave(const std::string& name, long ageSeconds) const {
        std::ofstream(folder_ / name) << "bytes";
        const timespec then{::time(nullptr) - ageSeconds, 0};
        const timespec times[2] = {then, then};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / name).c_str(), times, 0), 0);
    }
    fs::path folder_;
};

TEST_F(PartialFiles, TwoSavesOfOneTargetNeverShareAFile) {
    const std::string target = (folder_ / "song.mp3").string();
    const auto first = PartialFile::openFor(target);
    const auto second = PartialFile::openFor(target);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    EXPECT_TRUE(first->append("one") && second->append("two"));
    EXPECT_EQ(testing_support::fileContents(first->path()), "one");
    // Once the first is gone, the target's own name is free again.
    const std::string own = first->path();
    const_cast<std::unique_ptr<PartialFile>&>(first).reset();
    const auto third = PartialFile::openFor(target);
    EXPECT_EQ(third->path(), own);
    EXPECT_EQ(third->size(), 0u);
}

TEST_F(PartialFiles, TheSweepTakesOnlyStaleUnheldFilesOfOurs) {
    constexpr long kTwoDays = 2 * 24 * 3600;
    leave(".vokari-0123456789abcdef.part", kTwoDays);
    leave(".vokari-0123456789abcdef.kept", kTwoDays);
    leave(".vokari-fedcba9876543210.kept", kTwoDays);  // its partial file is gone
    leave(".vokari-aaaaaaaaaaaa.part", 3600);           // an hour old: maybe a save paused
    leave("other.part", kTwoDays);
    leave("song.mp3", kTwoDays);
    const auto held = PartialFile::createIn(folder_.string());
    ASSERT_TRUE(held);
    const timespec then{::time(nullptr) - kTwoDays, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, held->path().c_str(), times, 0), 0);
    fs::create_symlink("/etc/hostname", folder_ / ".vokari-link.part");

    sweepStalePartialFiles(folder_.string());
    const std::string heldName = fs::path(held->path()).filename().string();
    std::vector<std::string> expected{".vokari-aaaaaaaaaaaa.part", ".vokari-link.part", heldName, "other.part", "song.mp3"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fileNamesIn(folder_), expected);
}

// What stands beside the partial file under the kept answer's name is
// never written through: a pipe there would hold the save for ever.
TEST_F(PartialFiles, APipeUnderTheKeptNameHoldsNothingUp) {
    const std::string target = (folder_ / "song.mp3").string();
    const std::string own = PartialFile::openFor(target)->path();
    const std::string kept = own.substr(0, own.size() - std::string(".part").size()) + ".kept";
    ASSERT_EQ(::mkfifo(kept.c_str(), 0600), 0);
    auto file = PartialFile::openFor(target);
    ASSERT_TRUE(file);
    file->keep({"http://127.0.0.1/song.mp3", "\"v1\"", "", "\"v1\"", 10});
    EXPECT_TRUE(fs::is_regular_file(kept));
}

// A second link to the partial file's name (a placing by link() that died
// before its unlink) is a saved song: it is never taken over, so a restart
// cannot empty it.
TEST_F(PartialFiles, ASavedSongUnderThePartialNameIsNeverTakenOver) {
    const std::string target = (folder_ / "song.mp3").string();
    std::string own;
    {
        auto file = PartialFile::openFor(target);
        own = file->path();
        ASSERT_TRUE(file->append("the song"));
        ASSERT_EQ(::link(own.c_str(), target.c_str()), 0);
        // Gone as a process that dies would leave it: name and link both stand.
        ASSERT_EQ(::link(own.c_str(), (folder_ / "keep").c_str()), 0);
    }
    ASSERT_EQ(::rename((folder_ / "keep").c_str(), own.c_str()), 0);
    auto again = PartialFile::openFor(target);
    ASSERT_TRUE(again);
    EXPECT_NE(again->path(), own);
    EXPECT_TRUE(again->restart());
    EXPECT_EQ(testing_support::fileContents(target), "the song");
}

TEST_F(PartialFiles, ALinkUnderThePartialNameIsNeverWrittenThrough) {
    const std::string target = (folder_ / "song.mp3").string();
    const std::string own = PartialFile::openFor(target)->path();
    std::ofstream(folder_ / "victim") << "keep me";
    fs::create_symlink(folder_ / "victim", own);
    const auto file = PartialFile::openFor(target);
    ASSERT_TRUE(file);
    EXPECT_NE(file->path(), own);
    EXPECT_TRUE(file->append("song"));
    EXPECT_EQ(testing_support::fileContents(folder_ / "victim"), "keep me");
}

// Room is set aside for what is still missing only, and what was set aside
// past the end is given back when the file takes its name.
TEST_F(PartialFiles, ReservesOnlyWhatIsMissing) {
    constexpr std::uint64_t kMiB = 1 << 20;
    const std::string target = (folder_ / "song.mp3").string();
    auto file = PartialFile::openFor(target);
    ASSERT_TRUE(file->append(std::string(4 * kMiB, 'x')));
    ASSERT_TRUE(file->reserve(4 * kMiB));
    struct stat st {};
    ASSERT_EQ(::stat(file->path().c_str(), &st), 0);
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, 8 * kMiB + kMiB / 2);
    ASSERT_TRUE(file->commit(target));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, 4 * kMiB + kMiB / 2);
}

TEST_F(PartialFiles, AStopDuringTheSyncPlacesNothing) {
    const std::string target = (folder_ / "song.mp3").string();
    auto file = PartialFile::openFor(target);
    ASSERT_TRUE(file->append("song"));
    EXPECT_FALSE(file->commit(target, true, [] { return true; }));
    EXPECT_TRUE(file->stoppedBeforePlacing());
    EXPECT_TRUE(fileNamesIn(folder_).empty());
}

// A link under the chosen name is replaced by an ordinary file; the file
// it pointed at lends nothing, its permissions least of all.
TEST_F(PartialFiles, ALinkUnderTheChosenNameIsReplacedNotFollowed) {
    const fs::path program = folder_ / "program";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path target = folder_ / "song.mp3";
    fs::create_symlink(program, target);
    EXPECT_TRUE(nameTaken(target.string()));
    auto file = PartialFile::openFor(target.string());
    ASSERT_TRUE(file->append("song"));
    ASSERT_TRUE(file->commit(target.string()));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(testing_support::fileContents(program), "#!/bin/sh\n");
    fs::remove(target);
    fs::create_symlink(folder_ / "nowhere", target);
    EXPECT_TRUE(nameTaken(target.string())) << "a dangling link is a name taken";
}

}  // namespace
}  // namespace vokari
