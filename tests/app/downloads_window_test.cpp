// Saves never hold the window: every save joins the downloads window "下载中",
// three songs download at once and the rest wait their turn in order, "取消"
// and Escape stop the selected song only, "打开文件夹" opens the folder of a
// saved one, and closing the main window stops every save and leaves
// nothing. Here the MP3s of one member never come (its user id starts their
// work ids), so its saves stay under way for as long as a test needs them.
#include <QApplication>
#include <QTreeView>
#include <QUrl>

#include "app/player_box.h"
#include "app/song_rows.h"
#include "sim/catalogue.h"
#include "tests/support/window_fixture.h"

namespace vokari {
namespace {

using testing_support::contentsOf;
using testing_support::SimLauncher;
using testing_support::utf8;

constexpr const char* kMp3Prefix = "/userdata/userwork/";

class DownloadsWindowTest : public testing_support::WindowFixture {
protected:
    static void SetUpTestSuite() {
        sim_ = std::make_unique<SimLauncher>(std::vector<std::string>{
            "--stall-ms", "3600000", "--fault", kMp3Prefix + stalledMember().userId + "=stall"});
    }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim_->running()) << "vokari-sim did not start";
        openWindow(sim_->host());
    }

    static sim::Member stalledMember() { return *sim::findMember(sim::members::kOnePage); }
    static sim::Member quickMember() { return *sim::findMember(sim::members::kOneWork); }
    std::string mp3Target(const sim::Work& w) const { return kMp3Prefix + std::to_string(w.workId) + ".mp3"; }

    DownloadsWindow& downloads() { return DownloadsWindow::of(window()); }
    QModelIndex at(int song, int column = DownloadsWindow::nameColumn) {
        return downloads().list()->model()->index(song, column);
    }
    QStringList states() {
        QStringList out;
        for (int song = 0; song < downloads().list()->model()->rowCount(); ++song) out << at(song, DownloadsWindow::stateColumn).data().toString();
        return out;
    }
    bool waitForState(int song, const QString& state) {
        return QTest::qWaitFor([&] { return at(song, DownloadsWindow::stateColumn).data().toString() == state; }, 20'000);
    }
    void select(int song) { downloads().list()->setCurrentIndex(at(song)); }
    // A key as the user types it into the downloads window: to its focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* focus = downloads().focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
    }

    // The first `count` rows of the stalled member into a folder of their
    // own, as one batch, which it returns.
    QString saveStalledBatch(int count) {
        typeAndQuery(stalledMember().number);
        const QString folder = desktop() + "/batch";
        EXPECT_TRUE(QDir().mkpath(folder));
        selectRow(1);
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(count));
        SaveDialog::setNextAnswer([folder](const SaveDialog&) { return std::optional<QString>(folder); });
        pressRightButton(count);
        return folder;
    }
    bool waitForMp3Requests(std::size_t mark, std::size_t count) {
        return QTest::qWaitFor([&] { return sim_->countSince(mark, kMp3Prefix) == count; }, 20'000);
    }
    static QStringList everythingIn(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    static inline std::unique_ptr<SimLauncher> sim_;
};

const QString kWaiting = u"等待"_qs;
const QString kUnderWay = u"下载中"_qs;
const QString kSaved = u"已保存"_qs;
const QString kStopped = u"已取消"_qs;

// While a save is under way the window queries, plays and saves again, each
// to its end; nothing is modal, and the quick save is told at once.
TEST_F(DownloadsWindowTest, TheMainWindowTakesInputWhileASaveRuns) {
    const sim::Work slow = sim::worksOf(stalledMember())[0];
    typeAndQuery(stalledMember().number);
    confirmNextDialog(desktop() + "/slow.mp3");
    rightClickRow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloads().isVisible(); }));
    EXPECT_EQ(downloads().windowTitle(), u"下载中"_qs);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(downloads().isModal());

    const sim::Work quick = sim::worksOf(quickMember())[0];
    typeAndQuery(quickMember().number);
    ASSERT_EQ(grid().gridRowCount(), 2);
    EXPECT_EQ(cell(1, columnIndex(SongColumn::Name)), utf8(quick.name));
    doubleClickRow(1);
    EXPECT_EQ(window().player()->address(), webAddress() + "/play/swf/03.swf?soundFile=" + webAddress() +
                                                utf8(mp3Target(quick)) + "&autostart=yes&loop=no");
    confirmNextDialog(desktop() + "/quick.mp3");
    rightClickRow(1);
    ASSERT_TRUE(waitForState(1, kSaved));

    EXPECT_EQ(states(), (QStringList{kUnderWay, kSaved}));
    EXPECT_EQ(at(0).data().toString(), utf8(slow.name));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, u"保存成功"_qs);
    EXPECT_EQ(contentsOf(desktop() + "/quick.mp3"), QByteArray::fromStdString(sim::mp3Bytes(quickMember(), quick)));
}

// Five songs: three under way, two waiting. Stopping one under way starts
// the first that waits; stopping one that waits asks for nothing; the others
// go on. Never more than three at once.
TEST_F(DownloadsWindowTest, ThreeAtOnceTheRestInOrderAndCancelStopsOnlyTheSelected) {
    const std::vector<sim::Work> works = sim::worksOf(stalledMember());
    int mostUnderWay = 0;
    QObject::connect(&downloads().queue(), &SaveQueue::songChanged, [&] {
        mostUnderWay = std::max<int>(mostUnderWay, static_cast<int>(states().count(kUnderWay)));
    });
    const std::size_t mark = sim_->targets().size();
    saveStalledBatch(5);
    ASSERT_TRUE(waitForMp3Requests(mark, 3));
    EXPECT_EQ(states(), (QStringList{kUnderWay, kUnderWay, kUnderWay, kWaiting, kWaiting}));

    select(1);
    QTest::mouseClick(downloads().cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForMp3Requests(mark, 4));
    ASSERT_TRUE(waitForState(1, kStopped));
    EXPECT_EQ(states(), (QStringList{kUnderWay, kStopped, kUnderWay, kUnderWay, kWaiting}));

    select(4);
    QTest::keyClick(downloads().list(), Qt::Key_Escape);
    EXPECT_EQ(states(), (QStringList{kUnderWay, kStopped, kUnderWay, kUnderWay, kStopped}));

    const std::vector<std::string> requested = sim_->targetsSince(mark);
    std::vector<std::string> mp3s;
    for (const std::string& target : requested)
        if (target.starts_with(kMp3Prefix)) mp3s.push_back(target);
    EXPECT_EQ(mp3s.size(), 4u);
    ASSERT_GE(mp3s.size(), 4u);
    EXPECT_EQ(mp3s[3], mp3Target(works[3]));  // the first that waited, not the last
    EXPECT_EQ(mostUnderWay, SaveQueue::kAtOnce);
    EXPECT_TRUE(messages_.empty());
}

// The batch's summary counts the songs saved; a batch stopped song by song
// says nothing.
TEST_F(DownloadsWindowTest, ABatchEveryoneStoppedSaysNothing) {
    saveStalledBatch(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return states() == QStringList{kUnderWay, kUnderWay}; }));
    for (int song : {0, 1}) {
        select(song);
        QTest::mouseClick(downloads().cancelButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(waitForSaves());
    EXPECT_EQ(states(), (QStringList{kStopped, kStopped}));
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(everythingIn(desktop() + "/batch").isEmpty());
}

TEST_F(DownloadsWindowTest, ClosingWithThreeUnderWayAndTwoWaitingLeavesNothing) {
    const std::size_t mark = sim_->targets().size();
    const QString folder = saveStalledBatch(5);
    ASSERT_TRUE(waitForMp3Requests(mark, 3));
    ASSERT_EQ(states(), (QStringList{kUnderWay, kUnderWay, kUnderWay, kWaiting, kWaiting}));

    window().close();
    ASSERT_TRUE(waitForSaves());
    EXPECT_EQ(states(), QStringList(5, kStopped));
    EXPECT_FALSE(downloads().isVisible());
    EXPECT_TRUE(everythingIn(folder).isEmpty());
    EXPECT_EQ(everythingIn(desktop()), QStringList{"batch"});
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(sim_->countSince(mark, kMp3Prefix), 3u);
}

// From the keyboard alone: arrows in the list, Tab past the 取消 that has
// nothing to stop to 打开文件夹, Enter there, back with Shift+Tab, Escape.
TEST_F(DownloadsWindowTest, TheKeyboardStopsSongsAndOpensTheFolderOfASavedOne) {
    std::vector<QUrl> opened;
    downloads().setFolderOpener([&](const QUrl& folder) { opened.push_back(folder); });
    typeAndQuery(stalledMember().number);
    confirmNextDialog(desktop() + "/slow.mp3");
    rightClickRow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloads().isVisible(); }));
    typeAndQuery(quickMember().number);
    const QString songs = home_.filePath("songs");
    ASSERT_TRUE(QDir().mkpath(songs));
    confirmNextDialog(songs + "/quick.mp3");
    rightClickRow(1);
    ASSERT_TRUE(waitForState(1, kSaved));

    downloads().list()->setFocus();
    EXPECT_EQ(downloads().list()->currentIndex().row(), 0);
    press(Qt::Key_Down);
    EXPECT_EQ(downloads().list()->currentIndex().row(), 1);
    EXPECT_FALSE(downloads().cancelButton()->isEnabled());
    press(Qt::Key_Tab);
    EXPECT_EQ(downloads().focusWidget(), downloads().openFolderButton());
    press(Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(songs)});

    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(downloads().focusWidget(), downloads().list());
    press(Qt::Key_Up);
    EXPECT_FALSE(downloads().openFolderButton()->isEnabled());
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitForState(0, kStopped));
    EXPECT_EQ(states(), (QStringList{kStopped, kSaved}));
    // Nothing to open for a song that was stopped.
    QTest::mouseClick(downloads().openFolderButton(), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(messages_.size(), 1u);
}

// What a screen reader hears: the list, each button and each row by name,
// and the find field of the main window.
TEST_F(DownloadsWindowTest, ListButtonsAndRowsHaveNamesForScreenReaders) {
    const sim::Work quick = sim::worksOf(quickMember())[0];
    typeAndQuery(quickMember().number);
    confirmNextDialog(desktop() + "/quick.mp3");
    rightClickRow(1);
    ASSERT_TRUE(waitForSaves());

    const QWidget* named[] = {downloads().list(), downloads().cancelButton(), downloads().openFolderButton(), window().findEdit()};
    QStringList names;
    for (const QWidget* widget : named) names << widget->accessibleName();
    EXPECT_FALSE(names.contains(QString()));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    EXPECT_EQ(at(0).data(Qt::AccessibleTextRole).toString(), utf8(quick.name) + u"，已保存"_qs);
    EXPECT_EQ(at(0, DownloadsWindow::progressColumn).data(Qt::AccessibleTextRole).toString(), u"已下载 100%"_qs);
}

// A filtered grid: the one row shown is a later song of the member, and
// that song is the one saved.
TEST_F(DownloadsWindowTest, ASaveFromAFilteredGridSavesTheSongShown) {
    const sim::Member special = *sim::findMember(sim::members::kSpecial);
    const std::vector<sim::Work> works = sim::worksOf(special);
    typeAndQuery(special.number);
    window().showFind();
    window().findEdit()->setText(u"隐藏"_qs);
    ASSERT_EQ(grid().model()->rowCount(), 1);
    const QString path = desktop() + "/shown.mp3";
    confirmNextDialog(path);
    rightClickRow(1);
    ASSERT_TRUE(waitForSaves());
    EXPECT_EQ(contentsOf(path), QByteArray::fromStdString(sim::mp3Bytes(special, works[4])));
    EXPECT_EQ(at(0).data().toString(), utf8(works[4].name));
}

// Sizes as the list writes them: whole kilobytes (rounded up, so a song
// that began never reads 0) below a megabyte, megabytes with one decimal
// from there.
TEST(ByteSizeTest, KilobytesBelowAMegabyteMegabytesFromThere) {
    const std::pair<std::uint64_t, QString> cases[] = {
        {0, u"0 KB"_qs},          {1, u"1 KB"_qs},
        {4'700, u"5 KB"_qs},      {1024 * 1024, u"1.0 MB"_qs},
        {52'428'800, u"50.0 MB"_qs},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(byteSize(bytes), text) << bytes;
}

}  // namespace
}  // namespace vokari
