// Downloads the user watches and stops: a 50 MB song arriving at 4 MiB a
// second. The downloads window "下载中" shows after half a second with the
// song, the bytes against the whole length, a bar and the rate; "取消",
// Escape or closing the main window stop the download at once, leave nothing
// under the chosen name and no temporary file, and show no message. A song
// that plays while it arrives gives way to the next one double-clicked.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "app/commands/save_dialog.h"

#include <limits>

#include "app/commands/downloads_window.h"
#include "app/song_rows.h"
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
    static DownloadsWindow* progressWindow() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<DownloadsWindow*>(w); d && d->isVisible()) return d;
        }
        return nullptr;
    }
    static QVariant cellOf(DownloadsWindow* w, int song, int column, int role = Qt::DisplayRole) {
        return w->list()->model()->index(song, column).data(role);
    }
    static int permille(DownloadsWindow* w, int song = 0) {
        return cellOf(w, song, DownloadsWindow::progressColumn, DownloadsWindow::kPermilleRole).toInt();
    }
    static QString cellText(DownloadsWindow* w, int column, int song = 0) { return cellOf(w, song, column).toString(); }
    // Selects `song` in the list and presses "取消".
    static void cancel(DownloadsWindow* w, int song = 0) {
        w->list()->setCurrentIndex(w->list()->model()->index(song, DownloadsWindow::nameColumn));
        QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
    }

    // Saves row 1 while `whenShown` runs every 20 ms with the downloads
    // window, once it shows, until it answers true.
    void saveWatching(const std::function<bool(DownloadsWindow*)>& whenShown) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (DownloadsWindow* w = progressWindow(); w && whenShown(w)) poll.stop();
        });
        poll.start(20);
        save(1, path_);
    }

    // Row `row` holds `work`; a row is added when the grid ends just before it.
    void putSongInRow(int row, const sim::Work& work) {
        if (grid().gridRowCount() == row) grid().appendRow();
        grid().setCellText(row, columnIndex(SongColumn::Name), toText(utf8(work.name)));
        grid().setCellText(row, columnIndex(SongColumn::Address), toText(webAddress_ + "/s/" + utf8(work.enWorkId)));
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
    // Presses "取消" on `song` once the downloads window shows it at
    // `atPermille` or more (kAtOnce: as soon as it shows), keeping the name
    // it showed then.
    static constexpr int kAtOnce = std::numeric_limits<int>::min();
    static void cancelOnceShown(QTimer& poll, QString& name, int song, int atPermille) {
        QObject::connect(&poll, &QTimer::timeout, [&poll, &name, song, atPermille] {
            DownloadsWindow* w = progressWindow();
            if (!w || permille(w, song) < atPermille) return;
            name = cellText(w, DownloadsWindow::nameColumn, song);
            cancel(w, song);
            poll.stop();
        });
        poll.start(20);
    }

    void expectStoppedCleanly() {
        EXPECT_TRUE(messages_.empty());
        EXPECT_EQ(contentsOf(path_), QByteArray("old contents"));
        EXPECT_EQ(QDir(desktop()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.mp3"});
    }
    void expectShownAsStopped() {
        DownloadsWindow* w = progressWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(cellText(w, DownloadsWindow::stateColumn), u"已取消"_qs);
    }

    static inline std::unique_ptr<SimLauncher> sim_;
    sim::Member big_;
    QString path_;
};

TEST_F(SlowDownloadTest, ShowsHowFarItIsAndSavesTheWholeFile) {
    QString title, song, bytes, button;
    int lastPermille = -1;
    bool grew = true;
    saveWatching([&](DownloadsWindow* w) {
        title = w->windowTitle();
        song = cellText(w, DownloadsWindow::nameColumn);
        bytes = cellText(w, DownloadsWindow::bytesColumn);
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
    // Once saved, the row says so and its bar is full.
    ASSERT_NE(progressWindow(), nullptr);
    EXPECT_EQ(cellText(progressWindow(), DownloadsWindow::stateColumn), u"已保存"_qs);
    EXPECT_EQ(permille(progressWindow()), 1000);
}

TEST_F(SlowDownloadTest, CancelAtTenPercentLeavesNothing) {
    int stoppedAt = 0;
    saveWatching([&](DownloadsWindow* w) {
        if (permille(w) < 100) return false;
        stoppedAt = permille(w);
        cancel(w);
        return true;
    });
    EXPECT_GE(stoppedAt, 100);
    EXPECT_LT(stoppedAt, 500);
    expectStoppedCleanly();
    expectShownAsStopped();
}

TEST_F(SlowDownloadTest, EscapeAtNinetyNinePercentLeavesNothing) {
    int stoppedAt = 0;
    saveWatching([&](DownloadsWindow* w) {
        if (permille(w) < 990) return false;
        stoppedAt = permille(w);
        QTest::keyClick(w->list(), Qt::Key_Escape);
        return true;
    });
    EXPECT_GE(stoppedAt, 990);
    EXPECT_LT(stoppedAt, 1000);
    expectStoppedCleanly();
    expectShownAsStopped();
}

// The main window takes input while the downloads window shows (a
// double-click plays), and no modal window blocks it: Qt would keep the
// window manager's close from it.
TEST_F(SlowDownloadTest, ClosingTheWindowStopsTheSave) {
    bool closed = false;
    QWidget* modal = nullptr;
    QString playerAfterClick;
    saveWatching([&](DownloadsWindow* w) {
        if (permille(w) < 200) return false;
        modal = QApplication::activeModalWidget();
        QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, cellCentre(1));
        playerAfterClick = window().player()->address();
        window().close();
        closed = true;
        return true;
    });
    ASSERT_TRUE(closed);
    EXPECT_EQ(modal, nullptr);
    EXPECT_EQ(playerAfterClick, playerFor(mediaAddress(std::to_string(sim::worksOf(big_)[0].workId))));
    EXPECT_TRUE(window().closing());
    expectStoppedCleanly();
    EXPECT_EQ(progressWindow(), nullptr);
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

// A batch's songs are rows of their own; "取消" on one stops only it: what
// was saved stays, the song stopped leaves nothing, and the batch's one
// summary counts what was saved.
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
    cancelOnceShown(poll, song, 1, 100);
    timed([&] {
        pressRightButton(2);
        ASSERT_TRUE(waitForSaves());
    });

    EXPECT_EQ(song, utf8(bigWork.name));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{utf8(smallWork.name) + ".mp3"});
    EXPECT_EQ(contentsOf(folder + "/" + utf8(smallWork.name) + ".mp3"), QByteArray::fromStdString(sim::mp3Bytes(small, smallWork)));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, u"保存成功 1 首"_qs);
}

// A song page of a batch that keeps silent shows in the downloads window
// too, and "取消" ends its fetch at once, not at the page time-out; the
// batch's other song does not wait for it.
TEST_F(SlowDownloadTest, CancellingABatchWhileASongPageKeepsSilentEndsItAtOnce) {
    const sim::Member owner = *sim::findMember(sim::members::kOnePage);
    const sim::Work silent = stalledPageWork();
    putSongInRow(1, silent);
    putSongInRow(2, sim::worksOf(owner)[1]);
    const QString folder = selectTwoRowsForABatch();
    QString song;
    QTimer poll;
    cancelOnceShown(poll, song, 0, kAtOnce);
    QElapsedTimer clock;
    clock.start();
    pressRightButton(2);
    ASSERT_TRUE(waitForSaves());

    EXPECT_LT(clock.elapsed(), 5'000);  // the page would keep silent for 35 s
    EXPECT_EQ(song, utf8(silent.name));
    const sim::Work other = sim::worksOf(owner)[1];
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{utf8(other.name) + ".mp3"});
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, u"保存成功 1 首"_qs);
}

}  // namespace
}  // namespace vokari::e2e
