// The window's side of the commands: which event starts which command, the
// grid as the commands see it, input during a command, the event pumps, and
// closing the window at any moment.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/commands/commands.h"
#include "app/event_pumps.h"
#include "app/main_window.h"
#include "app/song_grid.h"
#include "app/song_rows.h"
#include "net/network_wait.h"
#include "sim/catalogue.h"
#include "tests/support/sim_launcher.h"
#include "text/pending_events.h"

namespace vokari {

namespace {

const ServiceHosts kHosts{"web.test", "media.test", "player.test"};

// Counts the commands the window starts; a command may also do something.
struct CommandLog {
    int query = 0;
    int play = 0;
    int save = 0;
    std::function<void(MainWindow&)> duringQuery = [](MainWindow&) {};

    WindowCommands commands() {
        return {[this](MainWindow& w) { ++query; duringQuery(w); }, [this](MainWindow&) { ++play; },
                [this](MainWindow&) { ++save; }};
    }
};

QPoint cellCentre(SongGrid* grid, int gridRow, SongColumn column) {
    return grid->visualRect(grid->model()->index(gridRow - 1, columnIndex(column))).center();
}

// A window on screen with three song rows.
class WindowEvents : public testing::Test {
protected:
    void SetUp() override {
        window.setCommands(log.commands());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (const char* name : {"one", "two", "three"}) {
            window.grid()->appendRow();
            window.grid()->setCellText(window.grid()->gridRowCount() - 1, columnIndex(SongColumn::Name), name);
        }
    }

    MainWindow window{kHosts};
    CommandLog log;
};

TEST(SongGridRows, HeaderRowStaysAndSongRowsCountFromOne) {
    MainWindow window(kHosts);
    SongGrid* grid = window.grid();
    grid->appendRow();
    grid->appendRow();
    EXPECT_EQ(grid->gridRowCount(), 3);
    const int name = columnIndex(SongColumn::Name);
    const int comments = columnIndex(SongColumn::Comments);
    grid->setCellText(2, comments, "7");
    EXPECT_EQ(grid->cellText(2, comments), Text("7"));
    EXPECT_EQ(grid->cellText(1, comments), Text(""));  // never written
    // Cells outside the grid read as empty, and writing there changes nothing.
    const int pastTheLastColumn = kSongColumnCount;
    const int beforeTheFirstColumn = -1;
    grid->setCellText(3, name, "x");
    grid->setCellText(1, pastTheLastColumn, "x");
    grid->setCellText(-1, name, "x");
    EXPECT_EQ(grid->cellText(3, name), Text(""));
    EXPECT_EQ(grid->cellText(1, beforeTheFirstColumn), Text(""));
    EXPECT_EQ(grid->gridRowCount(), 3);

    grid->setGridRowCount(1);
    EXPECT_EQ(grid->gridRowCount(), 1);
    EXPECT_EQ(grid->cellText(0, name), Text("\xB8\xE8\xC3\xFB"));  // 歌名: the header row stays
    grid->setGridRowCount(0);
    EXPECT_EQ(grid->gridRowCount(), 1);
    grid->appendRow();
    EXPECT_EQ(grid->cellText(1, comments), Text(""));  // a new row starts empty
}

TEST_F(WindowEvents, EachEventStartsItsCommand) {
    SongGrid* grid = window.grid();
    QTest::mouseClick(window.queryButton(), Qt::LeftButton);
    EXPECT_EQ(log.query, 1);

    EXPECT_EQ(grid->currentGridRow(), 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 2, SongColumn::Name));
    EXPECT_EQ(grid->currentGridRow(), 2);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 2, SongColumn::Name));
    EXPECT_EQ(log.play, 1);
    // Anywhere on the grid, as the play command looks at the current row.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, grid->viewport()->height() - 5));
    EXPECT_EQ(log.play, 2);
    EXPECT_EQ(grid->currentGridRow(), 2);

    // The right button moves the cursor to the row under it before the save
    // command reads the current row.
    window.setCommands({nullptr, nullptr, [&](MainWindow& w) { log.save = w.grid()->currentGridRow(); }});
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, cellCentre(grid, 3, SongColumn::Listens));
    EXPECT_EQ(log.save, 3);
    QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, cellCentre(grid, 3, SongColumn::Listens));

    // Picking a play mode plays.
    window.setCommands(log.commands());
    QComboBox* box = window.playModeBox();
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(log.play, 3);
}

// While a command waits, the user's input all reaches the window: the
// other events start their commands, typing and selecting work.
TEST_F(WindowEvents, InputDuringACommandReachesTheWindow) {
    SongGrid* grid = window.grid();
    bool inputRan = false;
    log.duringQuery = [&](MainWindow&) {
        QTimer::singleShot(0, [&] {
            QTest::keyClicks(window.numberEdit(), "123");
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 2, SongColumn::Name));
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 2, SongColumn::Name));
            QTest::mousePress(grid->viewport(), Qt::RightButton, {}, cellCentre(grid, 3, SongColumn::Name));
            QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, cellCentre(grid, 3, SongColumn::Name));
            QTest::keyClick(window.playModeBox(), Qt::Key_Down);
            inputRan = true;
        });
        waitProcessingEvents(100);
    };
    QTest::mouseClick(window.queryButton(), Qt::LeftButton);
    EXPECT_TRUE(inputRan);
    EXPECT_EQ(log.query, 1);
    EXPECT_EQ(log.play, 2);  // the double-click and the play-mode pick
    EXPECT_EQ(log.save, 1);
    EXPECT_EQ(window.numberEdit()->text(), u"123"_qs);
    EXPECT_EQ(grid->currentGridRow(), 3);
}

TEST_F(WindowEvents, PendingEventsAndTransferWaitsBothRunInput) {
    QPushButton* button = window.queryButton();
    const QPoint centre = button->rect().center();
    const auto postClick = [&] {
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre),
                                                            Qt::LeftButton, Qt::LeftButton, {}));
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, centre,
                                                            button->mapToGlobal(centre), Qt::LeftButton, {}, {}));
    };
    postClick();
    EXPECT_TRUE(networkWaitContinue());
    EXPECT_EQ(log.query, 1);  // during a transfer
    postClick();
    processPendingEvents();
    EXPECT_EQ(log.query, 2);  // at a yield point
}

TEST_F(WindowEvents, ClosingEndsWaitsAndTransfersAndStartsNothing) {
    bool waitEnded = false;
    qint64 waited = 0;
    log.duringQuery = [&](MainWindow&) {
        QTimer::singleShot(20, &window, &QWidget::close);
        QElapsedTimer clock;
        clock.start();
        waitProcessingEvents(60'000);
        waited = clock.elapsed();
        waitEnded = true;
    };
    QTest::mouseClick(window.queryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitEnded);
    EXPECT_LT(waited, 10'000);  // ended by the close, far before its time
    EXPECT_TRUE(window.closing());
    EXPECT_FALSE(networkWaitContinue());

    QElapsedTimer clock;
    clock.start();
    waitProcessingEvents(60'000);
    EXPECT_LT(clock.elapsed(), 10'000);
    window.queryButton()->click();
    EXPECT_EQ(log.query, 1);  // a closing window starts no command
}

TEST(EventPumpHooks, AreTheWindowsOnlyWhileItLives) {
    bool ran = false;
    {
        MainWindow window(kHosts);
        QTimer::singleShot(0, [&] { ran = true; });
        processPendingEvents();
        EXPECT_TRUE(ran);
    }
    // Back to the core's defaults: no pump, transfers never told to stop.
    ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    processPendingEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(networkWaitContinue());
    QCoreApplication::processEvents();
}

// A watchdog: if closing failed to end the loop, it ends with another code.
int runEventLoopAtMost(int milliseconds) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(milliseconds);
    return QApplication::exec();
}

TEST(ProgramEnd, ClosingTheWindowEndsTheEventLoop) {
    MainWindow window(kHosts);
    window.show();
    QTimer::singleShot(50, &window, &QWidget::close);
    EXPECT_EQ(runEventLoopAtMost(10'000), 0);
}

TEST(ProgramEnd, ClosingDuringACommandEndsTheEventLoopOnceItUnwinds) {
    MainWindow window(kHosts);
    bool commandEnded = false;
    window.setCommands({[&](MainWindow&) {
                            QTimer::singleShot(50, &window, &QWidget::close);
                            waitProcessingEvents(60'000);
                            commandEnded = true;
                        },
                        nullptr, nullptr});
    window.show();
    QTimer::singleShot(0, [&] { QTest::mouseClick(window.queryButton(), Qt::LeftButton); });
    EXPECT_EQ(runEventLoopAtMost(10'000), 0);
    EXPECT_TRUE(commandEnded);
}

// The whole program with its real commands: the member picture never comes,
// and the user gives up and closes the window.
TEST(ProgramEnd, ClosingWhileAPictureDownloadStallsEndsTheProgram) {
    testing_support::SimLauncher simulator({"--stall-ms", "3600000"});
    ASSERT_TRUE(simulator.started());
    const Text host(simulator.host());
    MainWindow window(ServiceHosts{host, host, host}, programCommands());
    window.numberEdit()->setText(
        QString::fromStdString(sim::faultMemberNumber(sim::FaultMode::Stall, sim::FaultTarget::Picture)));
    window.show();
    bool repainted = false;
    QTimer::singleShot(0, [&] { QTest::mouseClick(window.queryButton(), Qt::LeftButton); });
    QTimer::singleShot(300, [&] {
        repainted = true;  // the window still runs its events during the download
        window.close();
    });
    EXPECT_EQ(runEventLoopAtMost(20'000), 0);
    EXPECT_TRUE(repainted);
    EXPECT_FALSE(window.commandRunning());
}

}  // namespace
}  // namespace vokari
