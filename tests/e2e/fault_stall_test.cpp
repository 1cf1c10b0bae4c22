// The query, the play and the save against a service that goes silent. Each
// case waits out a real time-out (30 s for a page or a picture, 15 s for a
// download), so each is its own CTest test and `ctest -j` runs them side by
// side. The simulator keeps silent just longer than the page time-out.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "tests/e2e/fault_window.h"
#include "tests/support/case_table.h"

namespace vokari::e2e {
namespace {

using sim::FaultMode;
using sim::FaultTarget;

class StallTest : public FaultWindowTest {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimLauncher>(std::vector<std::string>{"--stall-ms", "31000"}); }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim_->running()) << "vokari-sim did not start";
        openWindow(sim_->host());
    }
    static sim::Member stalled(FaultTarget target, FaultMode mode = FaultMode::Stall) {
        return *sim::findMember(sim::faultMemberNumber(mode, target));
    }
    static inline std::unique_ptr<SimLauncher> sim_;
};

// What the user does on a member whose one resource keeps silent, and what
// the window must show once the time-out has passed.
enum class Action { Query, Play, Save };

struct StallCase {
    VOKARI_PRINT_CASE_BY_NAME(StallCase)
    const char* name;
    FaultTarget silent;
    Action action;
    Listing listing = kWholeMember;  // what the query shows (Query cases)
};

class StallCaseTest : public StallTest, public testing::WithParamInterface<StallCase> {};

TEST_P(StallCaseTest, EndsAfterTheTimeOutAndLeavesTheWindowUsable) {
    const StallCase& c = GetParam();
    const sim::Member m = stalled(c.silent);
    query(m.number);
    switch (c.action) {
    case Action::Query:
        expectListed(m, c.listing);
        break;
    case Action::Play:
        play(1);
        // A silent song page leaves nothing to play but the empty-id address;
        // a silent MP3 is the player's own fetch and must not hold the window,
        // neither now nor when the next song replaces this one.
        expectPlayed(c.silent == FaultTarget::SongPage ? std::nullopt : std::optional(sim::worksOf(m)[0]));
        break;
    case Action::Save: {
        const QString path = desktop() + "/song.mp3";
        ASSERT_TRUE(writeFile(path, "old contents"));
        save(1, path);
        expectNotSaved(path, "old contents");
        QFile::remove(path);
        break;
    }
    }
    expectStillUsable();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StallCaseTest,
    testing::Values(
        StallCase{"QueryWithASilentProfileShowsNoMember", FaultTarget::Profile, Action::Query,
                  {false, false, Rows::None, false, kNoServer}},
        StallCase{"QueryWithASilentSongListShowsTheProfileWithoutRows", FaultTarget::SongList, Action::Query,
                  {.counts = true, .workCount = true, .rows = Rows::None, .picture = true, .missingPages = 1}},
        StallCase{"QueryWithASilentPictureShowsEverythingElse", FaultTarget::Picture, Action::Query,
                  {.counts = true, .workCount = true, .rows = Rows::All, .picture = false}},
        StallCase{"PlayWithASilentSongPageShowsAnEmptyCaption", FaultTarget::SongPage, Action::Play},
        StallCase{"PlayWithASilentMp3LeavesTheWindowFree", FaultTarget::Mp3, Action::Play},
        StallCase{"SaveWithASilentSongPageWritesNothing", FaultTarget::SongPage, Action::Save},
        StallCase{"SaveWithASilentMp3WritesNothing", FaultTarget::Mp3, Action::Save}),
    testing_support::caseName);

// The user gives up on a song page that never comes and closes the window:
// the program ends at once, not when the page time-out runs out.
TEST_F(StallTest, ClosingDuringASilentSongPageEndsTheProgram) {
    query(stalled(FaultTarget::SongPage).number);
    ASSERT_GE(grid().gridRowCount(), 2);
    const std::size_t mark = sim_->targets().size();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sim_->countSince(mark, "/s/") > 0) window().close();
    });
    poll.start(20);
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, cellCentre(1));
        QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, cellCentre(1));
    });
    // Well short of the 30 s time-out: only a fetch that ignores the closing
    // window reaches it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10'000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(window().closing());
    EXPECT_FALSE(window().commandRunning());
    EXPECT_EQ(sim_->countSince(mark, "/s/"), 1u);
}

// A server that sends one byte a second never stalls, so no time-out ends
// the query; the window keeps repainting meanwhile, and closing it ends the
// program at once.
TEST_F(StallTest, ADrippingServerLeavesTheWindowFreeAndClosingEndsTheProgram) {
    window().numberEdit()->setText(QString::fromStdString(sim::faultMemberNumber(FaultMode::Drip, FaultTarget::Profile)));
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    ticks.start(20);
    qint64 closedAt = 0;
    QTimer::singleShot(0, [&] { QTest::mouseClick(window().queryButton(), Qt::LeftButton); });
    QTimer::singleShot(2500, [&] {
        closedAt = clock.elapsed();
        window().close();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(20'000);
    EXPECT_EQ(QApplication::exec(), 0);
    // Bounds far above what a working window needs: they only catch a freeze.
    EXPECT_LT(clock.elapsed() - closedAt, 3000);
    EXPECT_LT(longestGap, 1000);
    EXPECT_TRUE(window().closing());
    EXPECT_FALSE(window().commandRunning());
}

}  // namespace
}  // namespace vokari::e2e
