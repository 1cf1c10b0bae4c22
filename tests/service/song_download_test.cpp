// A song's MP3 saved to a file against the simulator's download faults: the
// file under the chosen name is the served file byte for byte, or it was not
// touched; no temporary file is ever left behind.
#include "service/song_download.h"

#include "sim/catalogue.h"
#include "tests/net/expected_lines.h"
#include "tests/support/case_table.h"
#include "tests/support/files.h"
#include "tests/support/sim_launcher.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vokari {
namespace {

namespace fs = std::filesystem;
using testing_support::fileContents;
using testing_support::fileNamesIn;
using sim::FaultMode;
using testing_support::SimLauncher;

class SongDownload : public testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimLauncher>(std::vector<std::string>{"--stall-ms", "3000"}); }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim_->started());
        char pattern[] = "/tmp/vokari-download-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    struct Song {
        sim::Member owner;
        sim::Work work;
        Text address;
        std::string bytes;
    };
    static Song songOf(const sim::Member& owner) {
        const sim::Work work = sim::worksOf(owner)[0];
        return {owner, work, Text(sim_->url("/userdata/userwork/" + std::to_string(work.workId) + ".mp3")),
                sim::mp3Bytes(owner, work)};
    }
    static Song faultSong(FaultMode mode) {
        return songOf(*sim::findMember(sim::faultMemberNumber(mode, sim::FaultTarget::Mp3)));
    }
    static DownloadOptions quick() { return {.pauseBetweenTries = std::chrono::milliseconds(10)}; }

    static inline std::unique_ptr<SimLauncher> sim_;
    fs::path folder_;
};

struct FaultCase {
    VOKARI_PRINT_CASE_BY_NAME(FaultCase)
    const char* name;
    FaultMode mode;  // None: a sound member's song
    DownloadFailure failure;
    int requests;  // how many requests for the file went out
};

class SongDownloadFaults : public SongDownload, public testing::WithParamInterface<FaultCase> {};

TEST_P(SongDownloadFaults, SavesTheServedBytesOrLeavesTheOldFile) {
    const FaultCase& c = GetParam();
    const Song song = c.mode == FaultMode::None ? songOf(*sim::findMember(sim::members::kOneWork)) : faultSong(c.mode);
    const fs::path path = folder_ / "song.mp3";
    std::ofstream(path) << "old contents";
    const std::size_t mark = sim_->targets().size();

    const DownloadResult result = downloadToFile(song.address, path.string(), quick());
    EXPECT_EQ(result.failure, c.failure) << describe(result);
    EXPECT_EQ(fileContents(path), result.ok() ? song.bytes : "old contents");
    EXPECT_EQ(fileNamesIn(folder_), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(sim_->countSince(mark, "/userdata/userwork/"), static_cast<std::size_t>(c.requests));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SongDownloadFaults,
    testing::Values(FaultCase{"Whole", FaultMode::None, DownloadFailure::None, 1},
                    FaultCase{"ResetHalfWayThenResumed", FaultMode::ResetResumable, DownloadFailure::None, 2},
                    // The answer to the range is the whole file: it starts the file again.
                    FaultCase{"RangeIgnored", FaultMode::ResetNoRanges, DownloadFailure::None, 2},
                    // A range that does not fit is never spliced in: the file
                    // starts again once, breaks again, and three tries are all.
                    FaultCase{"RangeThatDoesNotFit", FaultMode::ResetBadRange, DownloadFailure::Cut, 4},
                    // Every answer is cut, the one to the range a whole 200 that
                    // starts the file again; three tries are all.
                    FaultCase{"ResetEveryTime", FaultMode::Reset, DownloadFailure::Cut, 4},
                    FaultCase{"NotFound", FaultMode::NotFound, DownloadFailure::HttpStatus, 1},
                    FaultCase{"ServerError", FaultMode::ServerError, DownloadFailure::HttpStatus, 1},
                    FaultCase{"NotHttp", FaultMode::Garbage, DownloadFailure::NoResponse, 1},
                    FaultCase{"DeclaresTwoGigabytes", FaultMode::HugeDeclared, DownloadFailure::TooLarge, 1},
                    FaultCase{"ErrorPageWithOk", FaultMode::Html200, DownloadFailure::NotAnMp3, 1}),
    testing_support::caseName);

TEST_F(SongDownload, ARequestForTheRestCarriesTheSameLinesPlusRangeAndItsProof) {
    const Song song = faultSong(FaultMode::ResetResumable);
    const std::size_t mark = sim_->requests().size();
    ASSERT_TRUE(downloadToFile(song.address, (folder_ / "song.mp3").string(), quick()).ok());
    const std::vector<sim::LoggedRequest> all = sim_->requests();
    ASSERT_EQ(all.size(), mark + 2);
    const sim::LoggedRequest& first = all[mark];
    const sim::LoggedRequest& rest = all[mark + 1];
    const std::string host = "Host: " + sim_->host();
    using namespace testing_support::wire;
    const std::vector<std::string> lines{host, "Accept: */*", "Referer: " + song.address.str(), kLanguage, kAgent, kContentType};
    EXPECT_EQ(first.headerLines, lines);
    std::vector<std::string> withRange = lines;
    const auto etag = std::find_if(rest.headerLines.begin(), rest.headerLines.end(),
                                   [](const std::string& line) { return line.starts_with("If-Range: \""); });
    ASSERT_NE(etag, rest.headerLines.end()) << "the rest is asked for with the first answer's ETag";
    withRange.insert(withRange.begin() + 1, "Range: bytes=" + std::to_string(song.bytes.size() / 2) + "-");
    withRange.insert(withRange.begin() + 2, *etag);
    EXPECT_EQ(rest.headerLines, withRange);
}

TEST_F(SongDownload, TellsItsProgressAndStopsAtOnce) {
    const Song song = songOf(*sim::findMember(sim::members::kBigMedia));
    const fs::path path = folder_ / "big.mp3";
    std::uint64_t lastReceived = 0;
    std::optional<std::uint64_t> lastTotal;
    std::atomic<bool> stop = false;
    DownloadOptions options = quick();
    options.onProgress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        EXPECT_GE(received, lastReceived);
        lastReceived = received;
        lastTotal = total;
        if (received > song.bytes.size() / 10) stop = true;
    };
    options.stopRequested = [&] { return stop.load(); };
    const DownloadResult result = downloadToFile(song.address, path.string(), options);
    EXPECT_EQ(result.failure, DownloadFailure::Stopped);
    EXPECT_EQ(lastTotal, song.bytes.size());
    EXPECT_LT(lastReceived, song.bytes.size());
    EXPECT_TRUE(fileNamesIn(folder_).empty());
}

TEST_F(SongDownload, AFolderThatCannotTakeTheFileFailsBeforeAsking) {
    const Song song = songOf(*sim::findMember(sim::members::kOneWork));
    const std::size_t mark = sim_->targets().size();
    const DownloadResult result = downloadToFile(song.address, (folder_ / "missing" / "song.mp3").string(), quick());
    EXPECT_EQ(result.failure, DownloadFailure::WriteFailed);
    EXPECT_FALSE(result.detail.empty());
    EXPECT_EQ(sim_->targets().size(), mark);
}

// A declared length that does not fit the disk fails at the answer's head:
// the room is set aside before the first byte is written.
TEST_F(SongDownload, AFileThatCannotFitFailsBeforeItsFirstByte) {
    const fs::path tiny = folder_ / "tiny";
    fs::create_directories(tiny);
    if (::mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const Song song = songOf(*sim::findMember(sim::members::kBigMedia));  // 50 MB
    std::uint64_t mostReceived = 0;
    DownloadOptions options = quick();
    options.onProgress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
        mostReceived = std::max(mostReceived, received);
    };
    const DownloadResult result = downloadToFile(song.address, (tiny / "song.mp3").string(), options);
    EXPECT_EQ(result.failure, DownloadFailure::WriteFailed);
    EXPECT_NE(result.detail.find("No space left on device"), std::string::npos) << result.detail;
    EXPECT_EQ(mostReceived, 0u);
    EXPECT_EQ(result.bytes, 0u);
    EXPECT_TRUE(fileNamesIn(tiny).empty());
    ::umount(tiny.c_str());
}

// The three traps of a file that changes while it downloads: no validator,
// a weak one (a weak ETag, a date of the answer's own second), and a server
// that ignores If-Range and sends the rest of another version. Each save
// ends with one whole version, never the first half of one joined to the
// second half of another; the rest is asked for only with proof.
TEST_F(SongDownload, AFileThatChangesIsNeverSplicedFromTwoVersions) {
    struct Case {
        const char* name;
        FaultMode mode;
        bool asksForTheRest;
    };
    for (const Case& c : {Case{"StrongValidatorsHonoured", FaultMode::Changing, true},
                          Case{"WeakETag", FaultMode::WeakEtag, false},
                          Case{"DateOfTheSameSecond", FaultMode::SameSecond, false},
                          Case{"NoValidators", FaultMode::NoValidators, false},
                          Case{"RestOfAnotherVersion", FaultMode::OtherVersion206, true}}) {
        SCOPED_TRACE(c.name);
        const Song song = faultSong(c.mode);
        const fs::path path = folder_ / (std::string(c.name) + ".mp3");
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const std::size_t mark = sim_->requests().size();
        const DownloadResult result = downloadToFile(song.address, path.string(), quick());
        const std::string saved = fileContents(path);
        bool wholeVersion = false;
        for (int k = 1; k <= 20 && !wholeVersion; ++k) {
            wholeVersion = saved == sim::changingVersion(song.owner, song.work, k).recording.all();
        }
        // These modes cut every plain request, so only a save that is
        // allowed to continue can end whole; the others run out of tries.
        if (result.ok()) {
            EXPECT_TRUE(wholeVersion) << "saved " << saved.size() << " bytes that are no one version";
            EXPECT_EQ(fileNamesIn(folder_).size(), 1u) << "nothing hidden beside it";
        } else {
            EXPECT_EQ(result.failure, DownloadFailure::Cut) << describe(result);
            EXPECT_TRUE(fileNamesIn(folder_).empty());
        }
        bool askedForTheRest = false;
        const std::vector<sim::LoggedRequest> all = sim_->requests();
        for (std::size_t i = mark; i < all.size(); ++i) {
            for (const std::string& line : all[i].headerLines) askedForTheRest = askedForTheRest || line.starts_with("Range:");
        }
        EXPECT_EQ(askedForTheRest, c.asksForTheRest);
    }
}

// The bound at its default: a chunked body a little past 1 GiB ends the
// save as too large, in one request, with nothing left. It needs about
// 1 GiB of disk for a moment.
TEST(SongDownloadBound, ABodyPastOneGibibyteIsTooLargeAtTheDefaultBound) {
    SimLauncher sim({"--huge-mb", "520"});  // the undeclared body runs to twice that
    ASSERT_TRUE(sim.started());
    char pattern[] = "/var/tmp/vokari-bound-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const sim::Member owner = *sim::findMember(sim::faultMemberNumber(FaultMode::UndeclaredHuge, sim::FaultTarget::Mp3));
    const sim::Work work = sim::worksOf(owner)[0];
    const Text address(sim.url("/userdata/userwork/" + std::to_string(work.workId) + ".mp3"));
    const DownloadResult result = downloadToFile(address, (folder / "song.mp3").string(), {});
    EXPECT_EQ(result.failure, DownloadFailure::TooLarge);
    EXPECT_EQ(describe(result), "larger than 1 GiB");
    EXPECT_EQ(sim.countSince(0, "/userdata/userwork/"), 1u);
    EXPECT_TRUE(fileNamesIn(folder).empty());
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vokari
