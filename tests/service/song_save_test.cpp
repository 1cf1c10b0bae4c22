// The save of one song against the simulator: what stands under the name
// afterwards, what the outcome says, and what was asked of the server; a
// skipped song asks for nothing, a failed or stopped one leaves what stood
// there as it was and nothing hidden beside it.
#include "service/song_save.h"

#include "sim/catalogue.h"
#include "tests/support/case_table.h"
#include "tests/support/files.h"
#include "tests/support/sim_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace vokari {
namespace {

namespace fs = std::filesystem;
using sim::FaultMode;
using sim::FaultTarget;
using testing_support::fileContents;
using testing_support::fileNamesIn;
using testing_support::SimLauncher;

// What stands under the chosen name before the save.
enum class Before { Nothing, OldFile, DanglingLink };
// How the song is given.
enum class Given { SongPage, Mp3Address, NoAddress };
// What happens while the save runs.
enum class During {
    Nothing,
    StopOnceThePageIsAsked,   // the stop comes while the song page is under way
    StopOnTheFirstBytes,      // the stop comes as the MP3 begins to arrive
    TakeTheNameOnFirstBytes,  // another program writes a file under the name
};
// What stands under the name afterwards.
enum class After { Nothing, TheSong, AsBefore, TheOtherFile };

struct SaveCase {
    VOKARI_PRINT_CASE_BY_NAME(SaveCase)
    const char* name;
    std::string member;
    Before before;
    bool replace;
    Given given;
    During during;
    SongSaveOutcome outcome;
    const char* reason;
    After after;
    std::size_t pageRequests;
    std::size_t mp3Requests;
};

std::string fault(FaultMode mode, FaultTarget target) { return sim::faultMemberNumber(mode, target); }

class SongSave : public testing::TestWithParam<SaveCase> {
protected:
    // Its song pages keep silent for three seconds when their member says so.
    static void SetUpTestSuite() { sim_ = std::make_unique<SimLauncher>(std::vector<std::string>{"--stall-ms", "3000"}); }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim_->started());
        char pattern[] = "/tmp/vokari-song-save-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    static inline std::unique_ptr<SimLauncher> sim_;
    fs::path folder_;
};

TEST_P(SongSave, EndsAsTheTableSaysAndAsksOnlyWhatItNeeds) {
    const SaveCase& c = GetParam();
    const sim::Member owner = *sim::findMember(c.member);
    const sim::Work work = sim::worksOf(owner)[0];
    const std::string mp3 = sim::mp3Bytes(owner, work);
    const fs::path path = folder_ / "song.mp3";
    switch (c.before) {
    case Before::Nothing: break;
    case Before::OldFile: std::ofstream(path) << "old contents"; break;
    case Before::DanglingLink: fs::create_symlink(folder_ / "nowhere", path); break;
    }
    SongToSave song{.path = path.string()};
    if (c.given == Given::SongPage) song.songPage = Text(sim_->url("/s/" + work.enWorkId));
    if (c.given == Given::Mp3Address) song.mp3Address = Text(sim_->url("/userdata/userwork/" + std::to_string(work.workId) + ".mp3"));

    const std::size_t mark = sim_->targets().size();
    bool stop = false;
    bool arriving = false;
    SongSaveOptions options{.replaceExisting = c.replace, .pauseBetweenTries = std::chrono::milliseconds(10)};
    options.stopRequested = [&] {
        if (c.during == During::StopOnceThePageIsAsked) return sim_->countSince(mark, "/s/") > 0;
        return stop;
    };
    options.onProgress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
        if (c.during == During::StopOnTheFirstBytes && received > 0) stop = true;
        if (c.during == During::TakeTheNameOnFirstBytes && !arriving) std::ofstream(path) << "another program's";
        arriving = true;
    };
    const auto began = std::chrono::steady_clock::now();
    const SongSaveResult result = saveSong(song, ServiceHosts{Text(sim_->host()), Text(sim_->host()), Text(sim_->host())}, options);
    const auto took = std::chrono::steady_clock::now() - began;

    EXPECT_EQ(result.outcome, c.outcome) << result.reason;
    EXPECT_EQ(result.reason, c.reason);
    if (c.outcome == SongSaveOutcome::Saved) {
        EXPECT_EQ(result.bytes, mp3.size());
    }
    // A stop ends the save at once, not when the silent page would answer.
    if (c.outcome == SongSaveOutcome::Stopped) {
        EXPECT_LT(took, std::chrono::seconds(2));
    }
    EXPECT_EQ(sim_->countSince(mark, "/s/"), c.pageRequests);
    EXPECT_EQ(sim_->countSince(mark, "/userdata/userwork/"), c.mp3Requests);
    // Nothing hidden is left beside the name: no partial file, nothing kept.
    EXPECT_EQ(fileNamesIn(folder_), c.after == After::Nothing ? std::vector<std::string>{} : std::vector<std::string>{"song.mp3"});
    switch (c.after) {
    case After::Nothing: break;
    case After::TheSong:
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(fileContents(path), mp3);
        break;
    case After::AsBefore:
        if (c.before == Before::DanglingLink) {
            EXPECT_TRUE(fs::is_symlink(path));
        } else {
            EXPECT_EQ(fileContents(path), "old contents");
        }
        break;
    case After::TheOtherFile: EXPECT_EQ(fileContents(path), "another program's"); break;
    }
}

using enum Given;
using enum SongSaveOutcome;
const std::string kOneWork(sim::members::kOneWork);

INSTANTIATE_TEST_SUITE_P(
    Table, SongSave,
    testing::Values(
        SaveCase{"SavedFromItsPage", kOneWork, Before::Nothing, false, SongPage, During::Nothing, Saved, "", After::TheSong, 1, 1},
        // The window's single save resolved the page before its dialog.
        SaveCase{"SavedFromAnAddressAlreadyKnown", kOneWork, Before::Nothing, false, Mp3Address, During::Nothing, Saved, "",
                 After::TheSong, 0, 1},
        SaveCase{"ReplacesAFileWhenAsked", kOneWork, Before::OldFile, true, SongPage, During::Nothing, Saved, "", After::TheSong, 1, 1},
        SaveCase{"ReplacesADanglingLinkWithAFile", kOneWork, Before::DanglingLink, true, SongPage, During::Nothing, Saved, "",
                 After::TheSong, 1, 1},
        SaveCase{"SkippedWhenTheNameIsTaken", kOneWork, Before::OldFile, false, SongPage, During::Nothing, Skipped, "exists",
                 After::AsBefore, 0, 0},
        SaveCase{"SkippedWhenADanglingLinkTakesTheName", kOneWork, Before::DanglingLink, false, SongPage, During::Nothing, Skipped,
                 "exists", After::AsBefore, 0, 0},
        // Looked at again as the file takes its name: what came meanwhile stays.
        SaveCase{"SkippedWhenTheNameIsTakenWhileTheSongArrives", kOneWork, Before::Nothing, false, SongPage,
                 During::TakeTheNameOnFirstBytes, Skipped, "exists", After::TheOtherFile, 1, 1},
        SaveCase{"FailedWhenTheMp3IsNotFound", fault(FaultMode::NotFound, FaultTarget::Mp3), Before::OldFile, true, SongPage,
                 During::Nothing, Failed, "HTTP status 404", After::AsBefore, 1, 1},
        SaveCase{"FailedWhenAnErrorPageComesForTheMp3", fault(FaultMode::Html200, FaultTarget::Mp3), Before::Nothing, false,
                 SongPage, During::Nothing, Failed, "not an MP3 (text/html)", After::Nothing, 1, 1},
        SaveCase{"FailedWhenTheListGivesNoSongPage", kOneWork, Before::Nothing, false, NoAddress, During::Nothing, Failed,
                 "the list gives no song page", After::Nothing, 0, 0},
        // A page that names no work fails the song without asking the media
        // host for a work without an id.
        SaveCase{"FailedWhenTheSongPageIsNotFound", fault(FaultMode::NotFound, FaultTarget::SongPage), Before::Nothing, false,
                 SongPage, During::Nothing, Failed, "song page: HTTP status 404", After::Nothing, 1, 0},
        SaveCase{"FailedWhenTheSongPageIsNoHttpAnswer", fault(FaultMode::Garbage, FaultTarget::SongPage), Before::Nothing, false,
                 SongPage, During::Nothing, Failed, "no answer for the song page", After::Nothing, 1, 0},
        SaveCase{"FailedWhenTheSongPageNamesNoWork", fault(FaultMode::Html200, FaultTarget::SongPage), Before::Nothing, false,
                 SongPage, During::Nothing, Failed, "the song page names no work", After::Nothing, 1, 0},
        SaveCase{"StoppedWhileTheSongPageKeepsSilent", fault(FaultMode::Stall, FaultTarget::SongPage), Before::Nothing, false,
                 SongPage, During::StopOnceThePageIsAsked, Stopped, "", After::Nothing, 1, 0},
        SaveCase{"StoppedWhileTheMp3ArrivesKeepsTheOldFile", std::string(sim::members::kBigMedia), Before::OldFile, true, SongPage,
                 During::StopOnTheFirstBytes, Stopped, "", After::AsBefore, 1, 1}),
    testing_support::caseName);

}  // namespace
}  // namespace vokari
