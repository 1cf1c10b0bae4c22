// The archive of songs saved: one whole line a song, whatever else the file
// holds, and still whole lines when threads of one run and two runs at once
// add to it.
#include "cli/song_archive.h"

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace vokari::cli {
namespace {

namespace fs = std::filesystem;
using testing_support::fileContents;

class Archive : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vokari-archive-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        path_ = (root_ / "archive.txt").string();
    }
    void TearDown() override { fs::remove_all(root_); }

    std::unique_ptr<SongArchive> open() {
        std::string why;
        auto archive = SongArchive::openForAppending(path_, why);
        EXPECT_TRUE(archive) << why;
        return archive;
    }
    void record(SongArchive& archive, const std::string& code) {
        std::string why;
        EXPECT_TRUE(archive.record(code, why)) << why;
    }
    // Every line of the file, each checked to be an archive line.
    std::multiset<std::string> recordedCodes() const {
        std::multiset<std::string> codes;
        std::istringstream in(fileContents(path_));
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(line.starts_with("vokari ") && line.find(' ', 7) == std::string::npos) << "mixed line: " << line;
            codes.insert(line.substr(7));
        }
        return codes;
    }

    fs::path root_;
    std::string path_;
};

TEST_F(Archive, IsMadeWhenMissingAndHoldsEachSongSavedOnce) {
    {
        auto archive = open();
        ASSERT_TRUE(archive);
        EXPECT_FALSE(archive->holds("abc"));
        record(*archive, "abc");
        record(*archive, "XYZ-1_2");
        record(*archive, "abc");  // already there: no second line
        EXPECT_TRUE(archive->holds("abc"));
    }
    EXPECT_EQ(fileContents(path_), "vokari abc\nvokari XYZ-1_2\n");
    auto again = open();
    EXPECT_TRUE(again->holds("abc"));
    EXPECT_TRUE(again->holds("XYZ-1_2"));
    EXPECT_FALSE(again->holds("xyz-1_2"));  // page codes tell case apart
}

// Lines another program or a broken disk left are passed over; the songs
// of the good lines are still held, the file is kept as it was, and a new
// line never sticks to a last line without its line break.
TEST_F(Archive, GarbageIsPassedOverAndKept) {
    using namespace std::string_literals;
    const std::string garbage = "# my songs\n\n\x00\xff\xfe binary\nvokari \nvokari a b\nVOKARI upper\n"s +
                                " vokari indented\nvokari ok\r\nother abc\n" + std::string(200000, 'x') +
                                "\nvokari after-a-long-line\nvokari no-line-break";
    std::ofstream(path_, std::ios::binary) << garbage;
    auto archive = open();
    for (const char* held : {"ok", "after-a-long-line", "no-line-break"}) EXPECT_TRUE(archive->holds(held)) << held;
    for (const char* passedOver : {"", "a", "a b", "upper", "indented", "abc", "binary"}) {
        EXPECT_FALSE(archive->holds(passedOver)) << passedOver;
    }
    record(*archive, "new");
    EXPECT_EQ(fileContents(path_), garbage + "\nvokari new\n");
}

TEST_F(Archive, ThreadsOfOneRunWriteWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kSongsEach = 200;
    auto archive = open();
    std::vector<std::thread> threads;
    std::multiset<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kSongsEach; ++i) expected.insert("t" + std::to_string(t) + "-" + std::to_string(i));
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSongsEach; ++i) {
                std::string why;
                archive->record("t" + std::to_string(t) + "-" + std::to_string(i), why);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(recordedCodes(), expected);
}

// Two runs at once, each with its own descriptor, saving partly the same
// songs: every line whole, every song once.
TEST_F(Archive, TwoRunsAtOnceWriteWholeLinesAndEachSongOnce) {
    constexpr int kSongs = 400;
    std::vector<pid_t> runs;
    for (int run = 0; run < 2; ++run) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string why;
            auto archive = SongArchive::openForAppending(path_, why);
            if (!archive) _exit(1);
            // One run from the front, the other from the back: they meet.
            for (int i = 0; i < kSongs; ++i) {
                const int song = run == 0 ? i : kSongs - 1 - i;
                if (!archive->record("song" + std::to_string(song), why)) _exit(1);
            }
            _exit(0);
        }
        runs.push_back(pid);
    }
    for (const pid_t pid : runs) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::multiset<std::string> expected;
    for (int i = 0; i < kSongs; ++i) expected.insert("song" + std::to_string(i));
    // Two runs may both save a song before either wrote it down; they then
    // find the other's line under the lock and write none of their own.
    EXPECT_EQ(recordedCodes(), expected);
}

TEST_F(Archive, OneThatCannotBeOpenedForAppendingSaysWhy) {
    fs::create_directory(root_ / "folder");
    for (const fs::path& path : {root_ / "folder", root_ / "missing" / "archive.txt"}) {
        std::string why;
        EXPECT_FALSE(SongArchive::openForAppending(path.string(), why)) << path;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(fs::exists(root_ / "missing"));
}

// A dry run reads the archive and makes none.
TEST_F(Archive, ReadingAloneMakesNothingAndWritesNothing) {
    std::string why;
    auto none = SongArchive::openForReading(path_, why);
    ASSERT_TRUE(none) << why;
    EXPECT_FALSE(none->holds("abc"));
    EXPECT_FALSE(none->record("abc", why));
    EXPECT_FALSE(fs::exists(path_));

    std::ofstream(path_) << "vokari abc\n";
    chmod(path_.c_str(), 0444);
    auto some = SongArchive::openForReading(path_, why);
    ASSERT_TRUE(some) << why;
    EXPECT_TRUE(some->holds("abc"));
    EXPECT_EQ(fileContents(path_), "vokari abc\n");

    why.clear();
    EXPECT_FALSE(SongArchive::openForReading(root_.string(), why));
    EXPECT_FALSE(why.empty());
}

TEST(PageCode, IsTheLastSegmentOfTheSongPagesPath) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"http://127.0.0.1:47080/s/aBc-12_x", "aBc-12_x"},
        {"http://host/s/aBc?from=list#top", "aBc"},
        {"http://host/s/", ""},
        {"", ""},
        {"no-slash", ""},
        {"http://host/s/a b", ""},
        {"http://host/s/a\tb", ""},
        {"http://host/s/a\x7f", ""}};
    for (const auto& [address, code] : cases) EXPECT_EQ(pageCodeOf(address), code) << address;
}

}  // namespace
}  // namespace vokari::cli
