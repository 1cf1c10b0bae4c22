// Downloads the user watches and stops: a 50 MB song arriving at 4 MiB a
// second. A save's progress window "下载中" shows after half a second with
// the song, the bytes against the whole length, a bar and the rate; "取消",
// Escape or closing the main window stop the download at once, leave nothing
// under the chosen name and no temporary file, and show no message. A song
// that plays while it arrives gives way to the next one double-clicked.
#include <QApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/commands/save_dialog.h"

#include <limits>

#include "app/commands/download_window.h"
#include "tests/e2e/fault_window.h"

namespace vokari::e2e {
namespace {

class SlowDownloadTest : public FaultWindowTest {
protected:
    static void SetUpTestSuite() {
        const sim::Member big = *sim::findMember(sim::members::kBigMedia);
        const std::string path = "/userdata/userwork/" + std::to_string(sim::worksOf(big)[0].workId) + ".mp3";
        // And one song page that keeps silent for the simulator's whole stall.
        const std::string silentPage = "/s/" + stalledPageWork().enWorkId;
        sim_ = std::make_unique<SimLauncher>(
            std::vector<std::string>{"--slow-kbps", "4096", "--fault", path + "=slow", "--fault", silentPage + "=stall"});
    }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim_->running()) << "vokari-sim did not start";
        // The player's sounds arrive in a cache folder of this test's own; the
        // shared temporary folder, here one of the test's own too, stays out
        // of it.
        ASSERT_TRUE(QDir().mkpath(home_.filePath("tmp")));
        qputenv("TMPDIR", home_.filePath("tmp").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home_.filePath("cache").toLocal8Bit());
        openWindow(sim_->host());
        big_ = *sim::findMember(sim::members::kBigMedia);
        query(big_.number);
        ASSERT_EQ(grid().gridRowCount(), 2);
        path_ = desktop() + "/big.mp3";
        ASSERT_TRUE(writeFile(path_, "old contents"));
    }

    static sim::Work stalledPageWork() { return sim::worksOf(*sim::findMember(sim::members::kOnePage))[0]; }
    static DownloadWindow* progressWindow() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<DownloadWindow*>(w); d && d->isVisible()) return d;
        }
        return nullptr;
    }
    static int permille(DownloadWindow* w) { return w->findChild<QProgressBar*>(QStringLiteral("bar"))->value(); }
    static QString labelText(DownloadWindow* w, const char* name) {
        return w->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }

    // Saves row 1 while `whenShown` runs every 20 ms with the progress
    // window, once it shows, until it answers true.
    void saveWatching(const std::function<bool(DownloadWindow*)>& whenShown) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (DownloadWindow* w = progressWindow(); w && whenShown(w)) poll.stop();
        });
        poll.start(20);
        save(1, path_);
    }

    // Row `row` holds `work`; a row is added when the grid ends just before it.
    void putSongInRow(int row, const sim::Work& work) {
        if (grid().gridRowCount() == row) grid().appendRow();
        grid().setCellText(row, 0, toText(utf8(work.name)));
        grid().setCellText(row, 1, toText(webAddress_ + "/s/" + utf8(work.enWorkId)));
    }
    // Selects rows 1 and 2 and has the folder dialog answer a new folder,
    // which it returns.
    QString selectTwoRowsForABatch() {
        const QString folder = desktop() + "/batch";
        EXPECT_TRUE(QDir().mkpath(folder));
        selectRow(1);
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(2));
        SaveDialog::setNextAnswer([folder](const SaveDialog&) { return std::optional<QString>(folder); });
        return folder;
    }
    // Presses "取消" once the progress window shows `atPermille` or more
    // (kAtOnce: as soon as it shows), keeping the song label it showed then.
    static constexpr int kAtOnce = std::numeric_limits<int>::min();
    static void cancelOnceShown(QTimer& poll, QString& song, int atPermille) {
        QObject::connect(&poll, &QTimer::timeout, [&poll, &song, atPermille] {
            DownloadWindow* w = progressWindow();
            if (!w || permille(w) < atPermille) return;
            song = labelText(w, "song");
            QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
            poll.stop();
        });
        poll.start(20);
    }

    void expectStoppedCleanly() {
        EXPECT_TRUE(messages_.empty());
        EXPECT_EQ(contentsOf(path_), QByteArray("old contents"));
        EXPECT_EQ(QDir(desktop()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.mp3"});
        EXPECT_EQ(progressWindow(), nullptr);
    }

    static inline std::unique_ptr<SimLauncher> sim_;
    sim::Member big_;
    QString path_;
};

TEST_F(SlowDownloadTest, ShowsHowFarItIsAndSavesTheWholeFile) {
    QString title, song, bytes, button;
    int lastPermille = -1;
    bool grew = true;
    saveWatching([&](DownloadWindow* w) {
        title = w->windowTitle();
        song = labelText(w, "song");
        bytes = labelText(w, "bytes");
        button = w->cancelButton()->text();
        grew = grew && permille(w) >= lastPermille;
        lastPermille = permille(w);
        return false;
    });
    EXPECT_EQ(title, u"下载中"_qs);
    EXPECT_EQ(song, utf8(sim::worksOf(big_)[0].name));
    EXPECT_TRUE(bytes.endsWith(u" / 50.0 MB"_qs)) << bytes.toStdString();
    EXPECT_EQ(button, u"取消"_qs);
    EXPECT_TRUE(grew);
    EXPECT_GT(lastPermille, 0);
    expectSaved(path_, QByteArray::fromStdString(sim::mp3Bytes(big_, sim::worksOf(big_)[0])));
    EXPECT_EQ(QDir(desktop()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.mp3"});
}

TEST_F(SlowDownloadTest, CancelAtTenPercentLeavesNothing) {
    int stoppedAt = 0;
    saveWatching([&](DownloadWindow* w) {
        if (permille(w) < 100) return false;
        stoppedAt = permille(w);
        QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        return true;
    });
    EXPECT_GE(stoppedAt, 100);
    EXPECT_LT(stoppedAt, 500);
    expectStoppedCleanly();
}

TEST_F(SlowDownloadTest, EscapeAtNinetyNinePercentLeavesNothing) {
    int stoppedAt = 0;
    saveWatching([&](DownloadWindow* w) {
        if (permille(w) < 990) return false;
        stoppedAt = permille(w);
        QTest::keyClick(w, Qt::Key_Escape);
        return true;
    });
    EXPECT_GE(stoppedAt, 990);
    EXPECT_LT(stoppedAt, 1000);
    expectStoppedCleanly();
}

// The main window takes no input while the progress window shows, yet no
// modal window blocks it: Qt would keep the window manager's close from it.
TEST_F(SlowDownloadTest, ClosingTheWindowStopsTheSave) {
    bool closed = false;
    QWidget* modal = nullptr;
    QString playerBefore;
    QString playerAfterClick;
    saveWatching([&](DownloadWindow* w) {
        if (permille(w) < 200) return false;
        modal = QApplication::activeModalWidget();
        playerBefore = window().player()->address();
        QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, cellCentre(1));
        playerAfterClick = window().player()->address();
        window().close();
        closed = true;
        return true;
    });
    ASSERT_TRUE(closed);
    EXPECT_EQ(modal, nullptr);
    EXPECT_EQ(playerAfterClick, playerBefore);
    EXPECT_TRUE(window().closing());
    expectStoppedCleanly();
}

// The big song plays while it arrives; a double-click on another song stops
// its download, and the newer song plays.
TEST_F(SlowDownloadTest, ANewerSongStopsTheOneStillArriving) {
    const sim::Member other = *sim::findMember(sim::members::kOneWork);
    const sim::Work otherWork = sim::worksOf(other)[0];
    putSongInRow(2, otherWork);
    const auto partFiles = [&] {
        return QDir(home_.filePath("cache/vokari-tool")).entryList({QStringLiteral(".vokari-*.part")}, QDir::Files | QDir::Hidden);
    };

    play(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().player()->bytesArrived() > 1'000'000; }, 10'000));
    EXPECT_LT(window().player()->bytesArrived(), *window().player()->soundLength() / 2);
    EXPECT_EQ(partFiles().size(), 1);

    play(2);
    expectPlayed(otherWork);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().player()->soundLength() == sim::mp3Bytes(other, otherWork).size(); }, 10'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().player()->bytesArrived() == *window().player()->soundLength(); }, 10'000));
    // The big song's file went with its download; only the newer one's is left.
    EXPECT_EQ(partFiles().size(), 1);
    window().player()->stop();
    EXPECT_TRUE(partFiles().isEmpty());
    // Nothing of the player's in the shared temporary folder (where the
    // sound system keeps a folder of its own).
    EXPECT_EQ(QDir(home_.filePath("tmp")).entryList({QStringLiteral(".vokari-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// A batch shows which song of how many is under way; "取消" ends the batch:
// what was saved stays, the song under way leaves nothing.
TEST_F(SlowDownloadTest, CancellingABatchKeepsTheSongsAlreadySaved) {
    const sim::Member small = *sim::findMember(sim::members::kOneWork);
    const sim::Work smallWork = sim::worksOf(small)[0];
    const sim::Work bigWork = sim::worksOf(big_)[0];
    // Row 1 the small song, row 2 the big one arriving slowly.
    putSongInRow(1, smallWork);
    putSongInRow(2, bigWork);
    const QString folder = selectTwoRowsForABatch();
    QString song;
    QTimer poll;
    cancelOnceShown(poll, song, 100);
    timed([&] { pressRightButton(2); });

    EXPECT_EQ(song, u"2/2  "_qs + utf8(bigWork.name));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{utf8(smallWork.name) + ".mp3"});
    EXPECT_EQ(contentsOf(folder + "/" + utf8(smallWork.name) + ".mp3"), QByteArray::fromStdString(sim::mp3Bytes(small, smallWork)));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, u"保存成功 1 首"_qs);
}

// A song page of a batch that keeps silent shows the progress window too,
// and "取消" ends its fetch at once, not at the page time-out.
TEST_F(SlowDownloadTest, CancellingABatchWhileASongPageKeepsSilentEndsItAtOnce) {
    const sim::Member owner = *sim::findMember(sim::members::kOnePage);
    const sim::Work silent = stalledPageWork();
    putSongInRow(1, silent);
    putSongInRow(2, sim::worksOf(owner)[1]);
    const QString folder = selectTwoRowsForABatch();
    QString song;
    QTimer poll;
    cancelOnceShown(poll, song, kAtOnce);
    QElapsedTimer clock;
    clock.start();
    pressRightButton(2);

    EXPECT_LT(clock.elapsed(), 5'000);  // the page would keep silent for 35 s
    EXPECT_EQ(song, u"1/2  "_qs + utf8(silent.name));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, u"保存成功 0 首"_qs);
}

}  // namespace
}  // namespace vokari::e2e
