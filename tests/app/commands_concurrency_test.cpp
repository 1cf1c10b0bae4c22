// The window stays usable while a command waits on a slow service: song-list
// pages and song pages each take a second and a half here. A play or a save
// of a listed song runs during a query, and the query goes on to its end; a
// newer query or play replaces the one running; the play-mode box and what
// plays never disagree.
#include <QComboBox>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QLabel>

#include "app/player_box.h"
#include "app/song_rows.h"
#include "sim/catalogue.h"
#include "tests/support/window_fixture.h"

namespace vokari {
namespace {

using testing_support::SimLauncher;
using testing_support::utf8;

class SlowServiceTest : public testing_support::WindowFixture {
protected:
    static void SetUpTestSuite() {
        sim_ = std::make_unique<SimLauncher>(std::vector<std::string>{
            "--stall-ms", "1500", "--fault", "/member/personcenter/loadmore.php=stall", "--fault", "/s/=stall"});
    }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim_->running()) << "vokari-sim did not start";
        openWindow(sim_->host());
    }
    QString playerFor(const sim::Work& w, bool loop = false) const {
        return webAddress() + "/play/swf/03.swf?soundFile=" + webAddress() + "/userdata/userwork/" +
               QString::number(w.workId) + ".mp3&autostart=yes&loop=" + (loop ? "yes" : "no");
    }
    QString done(const sim::Member& m) const { return u"载入完成，共载入歌曲 "_qs + utf8(m.workCountText) + u" 首"_qs; }
    // Runs `action` once, from inside the running command's wait, as soon
    // as `ready` holds.
    void onceWhile(std::function<bool()> ready, std::function<void()> action) {
        auto* poll = new QTimer(window_.get());
        QObject::connect(poll, &QTimer::timeout, [poll, ready, action] {
            if (!ready()) return;
            poll->stop();
            action();
        });
        poll->start(10);
    }
    // Every address the player is given from now on.
    std::shared_ptr<QStringList> recordPlayerAddresses() {
        auto addresses = std::make_shared<QStringList>();
        QObject::connect(window().player(), &PlayerBox::addressSet, window_.get(),
                         [addresses](const QString& address) { *addresses << address; });
        return addresses;
    }
    bool waitForCaption(const QString& caption) {
        return QTest::qWaitFor([&] { return toQString(window().caption()) == caption; }, 20'000);
    }

    static inline std::unique_ptr<SimLauncher> sim_;
};

TEST_F(SlowServiceTest, APlayAndASaveDuringAQueryRunAndTheQueryGoesOn) {
    const sim::Member m = *sim::findMember(sim::members::kTwoPagesAndOne);
    const std::vector<sim::Work> works = sim::worksOf(m);
    const QString path = desktop() + "/during.mp3";
    bool played = false;
    bool saving = false;
    // While the second page is on its way, the first twenty rows are there.
    onceWhile([&] { return grid().gridRowCount() == 21; }, [&] {
        doubleClickRow(1);
        played = window().player()->address() == playerFor(works[0]);
        confirmNextDialog(path);
        rightClickRow(3);
        saving = DownloadsWindow::find(window()) && DownloadsWindow::find(window())->queue().size() == 1;
    });
    typeAndQuery(m.number);
    ASSERT_TRUE(waitForSaves());

    EXPECT_TRUE(played);
    EXPECT_TRUE(saving);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, u"保存成功"_qs);
    EXPECT_EQ(testing_support::contentsOf(path), QByteArray::fromStdString(sim::mp3Bytes(m, works[2])));
    ASSERT_EQ(grid().gridRowCount(), m.works + 1);
    EXPECT_EQ(cell(m.works, columnIndex(SongColumn::Name)), utf8(works.back().name));
    EXPECT_EQ(captions_.back(), done(m));
    EXPECT_EQ(window().player()->address(), playerFor(works[0]));
}

// 查询 pressed while a page is on its way: that page's wait ends, no later
// page of the first member is asked for, and the grid holds the second
// member alone.
TEST_F(SlowServiceTest, AQueryDuringAPageWaitReplacesTheRunningOne) {
    const sim::Member first = *sim::findMember(sim::members::kTwoPagesAndOne);
    const sim::Member second = *sim::findMember(sim::members::kOneWork);
    const std::size_t mark = sim_->targets().size();
    onceWhile([&] { return grid().gridRowCount() == 21; }, [&] {
        window().numberEdit()->setText(utf8(second.number));
        QTest::mouseClick(window().queryButton(), Qt::LeftButton);
    });
    typeAndQuery(first.number);
    ASSERT_TRUE(waitForCaption(done(second)));
    const std::vector<std::string> targets = sim_->targetsSince(mark);
    EXPECT_EQ(testing_support::countStartingWith(targets, "/member/personcenter/loadmore.php?ver=1&pageNum=2&"), 0u);
    ASSERT_EQ(grid().gridRowCount(), 2);
    EXPECT_EQ(cell(1, columnIndex(SongColumn::Name)), utf8(sim::worksOf(second)[0].name));
    EXPECT_FALSE(window().commandRunning());
}

TEST_F(SlowServiceTest, TypingAndScrollingDuringAQueryAreNeverDropped) {
    const sim::Member m = *sim::findMember(sim::members::kTwoPagesAndOne);
    bool scrolled = false;
    int selected = 0;
    onceWhile([&] { return grid().gridRowCount() == 21; }, [&] {
        QCoreApplication::processEvents();  // the rows so far laid out
        const int before = grid().verticalScrollBar()->value();
        grid().setFocus();
        QTest::keyClick(&grid(), Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::processEvents();
        scrolled = grid().verticalScrollBar()->value() > before;
        selected = grid().currentGridRow();
        window().numberEdit()->clear();
        QTest::keyClicks(window().numberEdit(), "10001");
    });
    typeAndQuery(m.number);
    EXPECT_TRUE(scrolled);
    EXPECT_EQ(selected, 20);
    EXPECT_EQ(window().numberEdit()->text(), u"10001"_qs);
}

TEST_F(SlowServiceTest, ANewerPlayReplacesTheOneStillResolving) {
    const sim::Member m = *sim::findMember(sim::members::kOnePageAndOne);
    typeAndQuery(m.number);
    ASSERT_TRUE(waitForCaption(done(m)));
    const std::vector<sim::Work> works = sim::worksOf(m);
    const std::size_t mark = sim_->targets().size();
    const auto addresses = recordPlayerAddresses();
    // The first song page is on its way when the user picks another song.
    onceWhile([&] { return sim_->countSince(mark, "/s/") == 1; }, [&] { doubleClickRow(2); });
    doubleClickRow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().player()->address() == playerFor(works[1]); }, 10'000));
    EXPECT_EQ(toQString(window().caption()), utf8(works[1].title));
    QTest::qWait(200);
    // The older play never touched the player, neither before nor after.
    EXPECT_EQ(*addresses, QStringList{playerFor(works[1])});
    EXPECT_FALSE(window().commandRunning());
}

TEST_F(SlowServiceTest, APlayModePickDuringAPlayMakesBothAgree) {
    const sim::Member m = *sim::findMember(sim::members::kOneWork);
    typeAndQuery(m.number);
    ASSERT_TRUE(waitForCaption(done(m)));
    const std::size_t mark = sim_->targets().size();
    const auto addresses = recordPlayerAddresses();
    onceWhile([&] { return sim_->countSince(mark, "/s/") == 1; },
              [&] { QTest::keyClick(window().playModeBox(), Qt::Key_Down); });
    doubleClickRow(1);
    const sim::Work w = sim::worksOf(m)[0];
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().commandRunning() && window().player()->address() == playerFor(w, true); }, 10'000));
    EXPECT_EQ(window().playModeBox()->currentIndex(), 1);
    EXPECT_EQ(*addresses, QStringList{playerFor(w, true)});  // never once in the mode the box no longer shows
    EXPECT_EQ(sim_->countSince(mark, "/s/"), 2u);
}

// The name proposed is that of the song whose page was resolved, even when
// the user selects another row while that page arrives.
TEST_F(SlowServiceTest, ASaveNamesTheSongItResolvedWhateverIsSelectedMeanwhile) {
    const sim::Member m = *sim::findMember(sim::members::kOnePageAndOne);
    typeAndQuery(m.number);
    ASSERT_TRUE(waitForCaption(done(m)));
    const std::vector<sim::Work> works = sim::worksOf(m);
    const std::size_t mark = sim_->targets().size();
    onceWhile([&] { return sim_->countSince(mark, "/s/") == 1; }, [&] { selectRow(2); });
    QString proposed;
    const QString path = desktop() + "/resolved.mp3";
    SaveDialog::setNextAnswer([&](const SaveDialog& dialog) {
        proposed = dialog.fileName;
        return std::optional<QString>(path);
    });
    rightClickRow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.empty(); }, 10'000));
    EXPECT_EQ(grid().currentGridRow(), 2);
    EXPECT_EQ(proposed, utf8(works[0].name) + ".mp3");
    EXPECT_EQ(testing_support::contentsOf(path), QByteArray::fromStdString(sim::mp3Bytes(m, works[0])));
}

TEST_F(SlowServiceTest, ClosingDuringAQueryEndsItAtOnce) {
    const sim::Member m = *sim::findMember(sim::members::kTwoPagesAndOne);
    QElapsedTimer clock;
    qint64 closedAt = 0;
    onceWhile([&] { return grid().gridRowCount() == 21; }, [&] {
        closedAt = clock.elapsed();
        window().close();
    });
    clock.start();
    typeAndQuery(m.number);
    EXPECT_TRUE(window().closing());
    EXPECT_LT(clock.elapsed() - closedAt, 1000);  // only a hang, not the 1.5 s page, passes this
    EXPECT_EQ(grid().gridRowCount(), 21);
}

}  // namespace
}  // namespace vokari
