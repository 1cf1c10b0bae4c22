/*
 * Drives the 查询 command against the simulator and two hand-built services. It checks the grid
 * cells, count labels, picture, player, the exact caption sequence and the exact requests made.
 * The window is opened anew in each SetUp on the shared simulator. Tests take
 * sim().targets().size() as a mark before acting and compare only targetsSince(mark), so requests
 * from setup and earlier tests never count. Parameterised suites cover member shapes, failed
 * profiles and song-list quirks. HandMadeService serves pages the simulator never sends and
 * records each path under a mutex, because its server thread writes while the test thread reads.
 */
#include "app/commands/commands.h"
#include "app/song_rows.h"

#include "tests/app/commands_fixture.h"
#include "tests/support/case_table.h"

#include <httplib.h>

#include <thread>

namespace vokari {
namespace {

using testing_support::CommandsTest;
using testing_support::utf8;

const QString kLoading = u"正在载入歌曲目录，请等待..."_qs;

// Progress caption after row number row, e.g. "载入中：3/41" for the third of 41 songs; the work count
// is the member's raw text.
QString progress(int row, const std::string& workCount) { return u"载入中："_qs + QString::number(row) + "/" + utf8(workCount); }
// Final caption; the work count is inserted as raw text, so an empty or negative count shows as it
// is.
QString done(const std::string& workCount) { return u"载入完成，共载入歌曲 "_qs + utf8(workCount) + u" 首"_qs; }

// Song-list pages are numbered from 0, and curuserid is always -1 in what the window sends.
std::string songListTarget(int pageIndex, const std::string& userId) {
    return "/member/personcenter/loadmore.php?ver=1&pageNum=" + std::to_string(pageIndex) + "&type=0&userid=" +
           userId + "&curuserid=-1";
}

TEST_F(CommandsTest, StartsWithTheHeaderRowAndNoMember) {
    EXPECT_EQ(grid().gridRowCount(), 1);
    // The last header has a leading space, which the window shows as it is.
    const QStringList headers{u"歌名"_qs, u"地址"_qs, u"收听"_qs, u"礼物"_qs, u"转发"_qs, u" 留言"_qs};
    for (int column = 0; column < kSongColumnCount; ++column) EXPECT_EQ(cell(0, column), headers[column]);
    EXPECT_EQ(window().worksLabel()->text(), u"作品"_qs);
    EXPECT_EQ(window().followsLabel()->text(), u"关注"_qs);
    EXPECT_EQ(window().fansLabel()->text(), u"粉丝"_qs);
    EXPECT_FALSE(window().memberPicture()->hasPicture());
    // Before any play the player holds the bare swf address, with no query string.
    EXPECT_EQ(window().player()->address(), webAddress() + "/play/swf/03.swf");
    EXPECT_EQ(window().playModeBox()->currentText(), u"单次播放"_qs);
}

struct MemberCase {
    // Prints a case by its name in gtest output, so a failing member is readable.
    VOKARI_PRINT_CASE_BY_NAME(MemberCase)
    const char* name;
    std::string_view number;
};

class QueryTest : public CommandsTest, public testing::WithParamInterface<MemberCase> {};

// Everything one query shows, checked against what the simulator serves.
TEST_P(QueryTest, ListsEverySongOfTheMemberInPageOrder) {
    const sim::Member m = member(GetParam().number);
    const std::vector<sim::Work> works = sim::worksOf(m);
    const std::size_t mark = sim().targets().size();
    // query() returns only once the whole command has run, so everything below sees its final
    // state.
    query(GetParam().number);

    ASSERT_EQ(grid().gridRowCount(), static_cast<int>(works.size()) + 1);
    for (std::size_t i = 0; i < works.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        const sim::Work& w = works[i];
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(cell(row, columnIndex(SongColumn::Name)), utf8(w.name));
        EXPECT_EQ(cell(row, columnIndex(SongColumn::Address)), webAddress() + "/s/" + utf8(w.enWorkId));
        EXPECT_EQ(cell(row, columnIndex(SongColumn::Listens)), QString::number(w.listens));
        EXPECT_EQ(cell(row, columnIndex(SongColumn::Gifts)), QString::number(w.flowers));
        EXPECT_EQ(cell(row, columnIndex(SongColumn::Forwards)), QString::number(w.forwards));
        EXPECT_EQ(cell(row, columnIndex(SongColumn::Comments)), QString::number(w.comments));
    }
    EXPECT_EQ(window().worksLabel()->text(), QString::number(m.works));
    EXPECT_EQ(window().followsLabel()->text(), QString::number(m.follows));
    EXPECT_EQ(window().fansLabel()->text(), QString::number(m.fans));
    EXPECT_TRUE(window().memberPicture()->hasPicture());
    // The player address after a query is compared exactly, trailing spaces included.
    EXPECT_EQ(window().player()->address(), webAddress() + "/play/swf/03.swf    ");

    std::vector<QString> expectedCaptions{kLoading};
    // One progress caption per row, in order, between the loading and the done captions.
    for (std::size_t row = 1; row <= works.size(); ++row) expectedCaptions.push_back(progress(static_cast<int>(row), m.workCountText));
    expectedCaptions.push_back(done(m.workCountText));
    EXPECT_EQ(captions_, expectedCaptions);

    // The profile, its picture, then every song-list page once, in order.
    std::vector<std::string> expectedTargets{"/u/" + m.number, sim::picturePath(m)};
    // One page per 20 works, from page 0: 41 works ask for pages 0, 1 and 2; 20 works ask for page
    // 0 only; 0 works ask for no page.
    for (int page = 0; page * 20 < m.works; ++page) expectedTargets.push_back(songListTarget(page, m.userId));
    EXPECT_EQ(sim().targetsSince(mark), expectedTargets);
}

INSTANTIATE_TEST_SUITE_P(Members, QueryTest,
                         testing::Values(MemberCase{"NoWorks", sim::members::kNoWorks},
                                         MemberCase{"OneWork", sim::members::kOneWork},
                                         MemberCase{"OneFullPage", sim::members::kOnePage},
                                         MemberCase{"OnePageAndOne", sim::members::kOnePageAndOne},
                                         MemberCase{"TwoPagesAndOne", sim::members::kTwoPagesAndOne},
                                         MemberCase{"WorkCountWithTrailingText", sim::members::kTrailingWorkCount},
                                         MemberCase{"AwkwardNames", sim::members::kSpecial}),
                         testing_support::caseName);

TEST_F(CommandsTest, SecondQueryClearsTheRowsBeforeAddingNew) {
    query(sim::members::kTwoPagesAndOne);
    // 41 songs plus the header row.
    ASSERT_EQ(grid().gridRowCount(), 42);
    const sim::Member one = member(sim::members::kOneWork);
    std::vector<int> rowsAtEachCaption;
    // Records the row count at each caption change, showing when the clear happens relative to the
    // captions.
    QObject::connect(&window(), &QWidget::windowTitleChanged, [&] { rowsAtEachCaption.push_back(grid().gridRowCount()); });
    captions_.clear();
    query(one.number);

    EXPECT_EQ(grid().gridRowCount(), 2);
    EXPECT_EQ(cell(1, columnIndex(SongColumn::Name)), utf8(sim::worksOf(one)[0].name));
    EXPECT_EQ(captions_, (std::vector<QString>{kLoading, progress(1, one.workCountText), done(one.workCountText)}));
    // The grid is back to the header alone when the loading caption appears, before the one row is
    // added: 1, then 2 at progress, then 2 at done.
    EXPECT_EQ(rowsAtEachCaption, (std::vector<int>{1, 2, 2}));
}

TEST_F(CommandsTest, UnknownMemberEmptiesTheLabelsAndAsksForNoSongList) {
    const std::size_t mark = sim().targets().size();
    query(sim::members::kMissing);

    EXPECT_EQ(grid().gridRowCount(), 1);
    EXPECT_EQ(window().worksLabel()->text(), QString());
    EXPECT_EQ(window().followsLabel()->text(), QString());
    EXPECT_EQ(window().fansLabel()->text(), QString());
    EXPECT_FALSE(window().memberPicture()->hasPicture());
    // An empty work count leaves two spaces between the two parts.
    EXPECT_EQ(captions_.back(), u"载入完成，共载入歌曲  首"_qs);
    EXPECT_EQ(sim().targetsSince(mark), (std::vector<std::string>{"/u/" + std::string(sim::members::kMissing)}));
}

TEST_F(CommandsTest, SpacesAroundTheNumberTravelPercentEncoded) {
    const std::size_t mark = sim().targets().size();
    // The number is sent untrimmed; each space goes out as %20.
    query(" 10001 ");
    const std::vector<std::string> targets = sim().targetsSince(mark);
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.front(), "/u/%2010001%20");
}

TEST_F(CommandsTest, ClosingAtAYieldPointStopsBeforeTheNextPage) {
    const sim::Member m = member(sim::members::kTwoPagesAndOne);
    QObject::connect(&window(), &QWidget::windowTitleChanged, [&](const QString& title) {
        // Closes once the third row has arrived, while the first page is still being drawn.
        if (title == progress(3, m.workCountText)) window().close();
    });
    const std::size_t mark = sim().targets().size();
    query(m.number);

    // Only the first song-list page was requested: the close was seen before the next page was
    // asked for.
    EXPECT_EQ(testing_support::countStartingWith(sim().targetsSince(mark), "/member/"), 1u);
    // At most 20 song rows plus the header, i.e. no more than the first page.
    EXPECT_LE(grid().gridRowCount(), 21);
    EXPECT_NE(captions_.back(), done(m.workCountText));
}

TEST_F(CommandsTest, ClosingDuringAStalledPageFetchEndsTheQuery) {
    // The song-list page of this member never comes; only the closing window
    // can end the wait, so a transfer that ignores it hangs this test.
    const std::string number = sim::faultMemberNumber(sim::FaultMode::Stall, sim::FaultTarget::SongList);
    const std::size_t mark = sim().targets().size();
    // The close is tied to the "/member/" requests logged after mark, so it falls while that
    // request is stalled; the simulator's hour-long stall makes a missed close hang rather than
    // pass.
    testing_support::closeOnceRequested(window(), sim(), mark, "/member/");
    query(number);

    EXPECT_TRUE(window().closing());
    EXPECT_EQ(grid().gridRowCount(), 1);
    // Loading was the last caption: the query ended with the window, with no failure or done
    // caption after it.
    EXPECT_EQ(captions_.back(), kLoading);
    EXPECT_EQ(testing_support::countStartingWith(sim().targetsSince(mark), "/member/"), 1u);
}

// 查询 during a query: the running one stops at its next wait, the newer
// one starts once it has unwound, and no row of the first member remains.
// A play or a save without a song row does nothing meanwhile.
TEST_F(CommandsTest, ASecondQueryReplacesTheRunningOne) {
    const sim::Member first = member(sim::members::kTwoPagesAndOne);
    const sim::Member second = member(sim::members::kOneWork);
    bool triedOnce = false;
    std::vector<int> rowsWhenCleared;
    QObject::connect(&window(), &QWidget::windowTitleChanged, [&](const QString& title) {
        if (title == kLoading) rowsWhenCleared.push_back(grid().gridRowCount());
        // Acts only once, at the second row of the first member, inside the running query.
        if (triedOnce || title != progress(2, first.workCountText)) return;
        triedOnce = true;
        // Row 0 is the header, so the play, resolve and save that follow have no song row and must
        // fetch nothing.
        grid().setCurrentGridRow(0);
        playSelectedWork(window());
        resolveSelectedWork(window());
        // Should a dialog open despite that, it is answered with cancel, so the test cannot block.
        SaveDialog::setNextAnswer([](const SaveDialog&) { return std::optional<QString>(); });
        onSaveRequested(window());
        window().numberEdit()->setText(QString::fromLatin1(second.number.data()));
        // Clicking 查询 while a query runs replaces it; the outer query() returns once the first one
        // unwinds, hence the wait below.
        QTest::mouseClick(window().queryButton(), Qt::LeftButton);
    });
    const std::size_t mark = sim().targets().size();
    query(first.number);
    ASSERT_TRUE(triedOnce);
    ASSERT_TRUE(QTest::qWaitFor([&] { return captions_.back() == done(second.workCountText); }, 10'000));

    const std::vector<std::string> targets = sim().targetsSince(mark);
    // Two profile requests, one per member, and no song page from the play or save attempts.
    EXPECT_EQ(testing_support::countStartingWith(targets, "/u/"), 2u);
    EXPECT_EQ(testing_support::countStartingWith(targets, "/s/"), 0u);
    // The first member's first page only; then the second's.
    EXPECT_EQ(testing_support::countStartingWith(targets, songListTarget(0, first.userId)), 1u);
    EXPECT_EQ(testing_support::countStartingWith(targets, songListTarget(1, first.userId)), 0u);
    ASSERT_EQ(grid().gridRowCount(), 2);
    EXPECT_EQ(cell(1, columnIndex(SongColumn::Name)), utf8(sim::worksOf(second)[0].name));
    EXPECT_EQ(rowsWhenCleared.back(), 1);
    // No page state of the first member survives in the window after the replacement.
    EXPECT_TRUE(window().state().workPage.empty());
    EXPECT_EQ(window().state().userId, Text(second.userId));
    EXPECT_FALSE(window().commandRunning());
}

// A profile that cannot be had is no empty member: the caption says why and
// no song list is asked for.
struct FailedProfileCase {
    VOKARI_PRINT_CASE_BY_NAME(FailedProfileCase)
    const char* name;
    sim::FaultMode mode;
    QString caption;
};

class FailedProfileTest : public CommandsTest, public testing::WithParamInterface<FailedProfileCase> {};

TEST_P(FailedProfileTest, SaysWhyAndAsksForNothingMore) {
    // The first query fills the labels and picture, so the failed query must be seen to clear
    // them.
    query(sim::members::kOneWork);  // labels and a picture that must go
    const std::size_t mark = sim().targets().size();
    captions_.clear();
    query(sim::faultMemberNumber(GetParam().mode, sim::FaultTarget::Profile));
    // A single caption naming the failure replaces the usual loading, progress and done sequence.
    EXPECT_EQ(captions_, std::vector<QString>{GetParam().caption});
    // Only the profile request; no picture or song list follows a failed profile.
    EXPECT_EQ(sim().targetsSince(mark).size(), 1u);
    EXPECT_EQ(grid().gridRowCount(), 1);
    EXPECT_EQ(window().worksLabel()->text(), QString());
    EXPECT_FALSE(window().memberPicture()->hasPicture());
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedProfileTest,
                         testing::Values(FailedProfileCase{"NotFound", sim::FaultMode::NotFound, u"载入失败：404 Not Found"_qs},
                                         FailedProfileCase{"ServerError", sim::FaultMode::ServerError,
                                                           u"载入失败：500 Internal Server Error"_qs},
                                         FailedProfileCase{"NotHttp", sim::FaultMode::Garbage, u"载入失败：无法连接服务器"_qs}),
                         testing_support::caseName);

TEST_F(CommandsTest, NoServerAtAllSaysSo) {
    // A free loopback port where nothing listens; all three service hosts point at it.
    const std::string dead = "127.0.0.1:" + std::to_string(testing_support::freeLoopbackPort());
    MainWindow nowhere(ServiceHosts{Text(dead), Text(dead), Text(dead)}, programCommands());
    nowhere.numberEdit()->setText("10001");
    QTest::mouseClick(nowhere.queryButton(), Qt::LeftButton);
    EXPECT_EQ(toQString(nowhere.caption()), u"载入失败：无法连接服务器"_qs);
}

TEST_F(CommandsTest, PagesThatCouldNotBeHadAreCountedInTheCaption) {
    const sim::Member m = member(sim::faultMemberNumber(sim::FaultMode::ServerError, sim::FaultTarget::SongList));
    query(m.number);
    EXPECT_EQ(grid().gridRowCount(), 1);
    // The failed page adds a count of pages that could not be loaded to the usual done caption.
    EXPECT_EQ(captions_.back(), done(m.workCountText) + u"（1 页未能载入）"_qs);
}

// Songs whose entries lack something keep their rows, and every other row
// keeps its own song's fields; a song without a page is no song to play or
// save.
struct QuirkCase {
    VOKARI_PRINT_CASE_BY_NAME(QuirkCase)
    const char* name;
    std::string_view number;
    // The column left empty in row 2; every other cell of every row must match its own song.
    SongColumn emptyColumn;  // of row 2
};

class ListQuirkTest : public CommandsTest, public testing::WithParamInterface<QuirkCase> {};

TEST_P(ListQuirkTest, EveryRowHoldsItsOwnSong) {
    const sim::Member m = member(GetParam().number);
    const std::vector<sim::Work> works = sim::worksOf(m);
    query(m.number);
    ASSERT_EQ(grid().gridRowCount(), static_cast<int>(works.size()) + 1);
    for (std::size_t i = 0; i < works.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        const sim::Work& w = works[i];
        SCOPED_TRACE("row " + std::to_string(row));
        const QStringList expected{utf8(w.name),                 webAddress() + "/s/" + utf8(w.enWorkId),
                                   QString::number(w.listens),   QString::number(w.flowers),
                                   QString::number(w.forwards),  QString::number(w.comments)};
        for (int column = 0; column < kSongColumnCount; ++column) {
            // Only the one quirky cell is expected empty. A shifted field would make a
            // neighbouring cell or row fail.
            const bool missing = row == 2 && column == columnIndex(GetParam().emptyColumn);
            EXPECT_EQ(cell(row, column), missing ? QString() : expected[column]) << "column " << column;
        }
    }
    EXPECT_EQ(captions_.back(), done(m.workCountText));
}

INSTANTIATE_TEST_SUITE_P(Members, ListQuirkTest,
                         testing::Values(QuirkCase{"EmptyName", sim::members::kEmptyName, SongColumn::Name},
                                         QuirkCase{"NoPageCode", sim::members::kNoPageCode, SongColumn::Address},
                                         QuirkCase{"NoListenCount", sim::members::kNoListenCount, SongColumn::Listens}),
                         testing_support::caseName);

TEST_F(CommandsTest, ASongWithoutAPageIsNoSongToPlayOrSave) {
    // Row 2 of this member has no page code, hence no address to resolve.
    query(sim::members::kNoPageCode);
    const QString playerBefore = window().player()->address();
    const std::size_t mark = sim().targets().size();
    bool asked = false;
    SaveDialog::setNextAnswer([&](const SaveDialog&) {
        asked = true;
        return std::optional<QString>();
    });
    // Both the play and the save on row 2 must end before any request or dialog.
    doubleClickRow(2);
    rightClickRow(2);
    EXPECT_TRUE(sim().targetsSince(mark).empty());
    EXPECT_FALSE(asked);
    EXPECT_EQ(window().player()->address(), playerBefore);
}

// A service of our own for pages the simulator never sends: fewer counts
// than names, and absurd work counts. Paths are logged with "#" and the page
// index of a song-list request.
class HandMadeService {
public:
    // workCount goes into the profile's worknum unquoted and songList is served as each song-list
    // page, so a test can supply values the simulator never serves.
    HandMadeService(std::string workCount, std::string songList) {
        // Requests are recorded in the handlers, before the reply goes out:
        // the client asks for the next page only after this reply, so the
        // record keeps the order of the requests (a logger runs after the
        // reply and can fall behind the next request under load).
        server_.Get(R"(/u/.*)", [this, workCount](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // Minimal GBK profile carrying only userid '7' and worknum, which is all the query
            // reads from it here.
            res.set_content("<html><head><meta charset=\"gbk\"></head><script>var userid = '7';\r\n"
                            "var worknum = " + workCount + ";</script></html>",
                            "text/html; charset=gbk");
        });
        server_.Get("/member/personcenter/loadmore.php",
                    [this, songList](const httplib::Request& req, httplib::Response& res) {
                        record(req);
                        res.set_content(songList, "text/html; charset=utf-8");
                    });
        // Binds to a free port on loopback before the thread starts, so host() is valid as soon as
        // construction ends.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: requests wait in the queue until the
        // thread takes them.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~HandMadeService() {
        // stop() makes listen_after_bind return, so the join below can finish; joining first would
        // wait forever.
        server_.stop();
        thread_.join();
    }
    Text host() const { return Text("127.0.0.1:" + std::to_string(port_)); }
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    int requests(const std::string& pathStart) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(paths_.begin(), paths_.end(),
                                              [&](const std::string& p) { return p.starts_with(pathStart); }));
    }

private:
    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        // A song-list request is logged as its path plus "#" and pageNum, e.g.
        // "/member/personcenter/loadmore.php#2"; other paths are logged bare.
        paths_.push_back(req.path + (req.has_param("pageNum") ? "#" + req.get_param_value("pageNum") : ""));
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

TEST_F(CommandsTest, FewerCountsThanNamesLeaveTheMissingCellsEmpty) {
    HandMadeService service("2",
                            R"([{"songname":"A","enworkid":"a1","listennum":1,"flowernum":2,"forwardnum":3,"commentnum":4,},)"
                            R"({"songname":"B","listennum":5,}])");
    // Profile, picture and song-list hosts all point at the same hand-made service.
    MainWindow shortLists(ServiceHosts{service.host(), service.host(), service.host()}, programCommands());
    shortLists.numberEdit()->setText("7");
    QTest::mouseClick(shortLists.queryButton(), Qt::LeftButton);

    const SongGrid& g = *shortLists.grid();
    ASSERT_EQ(g.gridRowCount(), 3);
    const QString songPage = "http://" + toQString(service.host()) + "/s/a1";
    const QStringList first{"A", songPage, "1", "2", "3", "4"};
    // The row of song B has no address, since it has no page code, and empty cells for the counts
    // it lacks, not values shifted over from song A.
    const QStringList second{"B", "", "5", "", "", ""};
    for (int column = 0; column < kSongColumnCount; ++column) {
        EXPECT_EQ(toQString(g.cellText(1, column)), first[column]);
        EXPECT_EQ(toQString(g.cellText(2, column)), second[column]);
    }
}

TEST_F(CommandsTest, NegativeWorkCountAsksForNoPage) {
    HandMadeService service("-45", "");
    MainWindow negative(ServiceHosts{service.host(), service.host(), service.host()}, programCommands());
    negative.numberEdit()->setText("7");
    QTest::mouseClick(negative.queryButton(), Qt::LeftButton);

    EXPECT_EQ(service.requests("/u/"), 1);
    // A negative work count gives zero pages, so no song list is asked for.
    EXPECT_EQ(service.requests("/member/"), 0);
    EXPECT_EQ(negative.grid()->gridRowCount(), 1);
    // The caption repeats the raw count text, minus sign included.
    EXPECT_EQ(toQString(negative.caption()), done("-45"));
}

TEST_F(CommandsTest, EnormousWorkCountPagesFromZeroUntilTheWindowCloses) {
    HandMadeService service("99999999999999", "");
    MainWindow enormous(ServiceHosts{service.host(), service.host(), service.host()}, programCommands());
    enormous.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Closes the window after three song-list requests, ending a loop that would otherwise run
        // on.
        if (service.requests("/member/") >= 3) enormous.close();
    });
    poll.start(20);
    enormous.numberEdit()->setText("7");
    QTest::mouseClick(enormous.queryButton(), Qt::LeftButton);

    // The clamped count gives an ordinary loop: pages 0, 1, 2... in order.
    const std::vector<std::string> paths = service.paths();
    // Index 0 is the profile request, so paths 1 to 3 are the first three song-list pages.
    ASSERT_GE(paths.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(paths.begin() + 1, paths.begin() + 4),
              (std::vector<std::string>{"/member/personcenter/loadmore.php#0", "/member/personcenter/loadmore.php#1",
                                        "/member/personcenter/loadmore.php#2"}));
    // The loop ended because the window closed, not because it ran out of pages.
    EXPECT_TRUE(enormous.closing());
}

}  // namespace
}  // namespace vokari
