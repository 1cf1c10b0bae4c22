// The grid as a desktop user works it, and what the window remembers: a
// header click sorts (counts as numbers, names in Chinese order), Ctrl+F
// finds by name, Ctrl+C copies rows as `vokari-cli list` prints them, the
// commands act on the song shown, the window grows, and members, folder and
// size are there again in the next run.
#include "tests/support/window_fixture.h"

#include "app/commands/save_dialog.h"
#include "app/player_box.h"
#include "app/window_settings.h"
#include "service/song_line.h"
#include "sim/catalogue.h"

#include <QClipboard>
#include <QCollator>
#include <QCompleter>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStringListModel>

#include <algorithm>
#include <functional>

namespace vokari {
namespace {

using testing_support::SimLauncher;
using testing_support::utf8;
using testing_support::WindowFixture;

class WindowGridTest : public WindowFixture {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimLauncher>(); }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim_->started());
        openWindow(sim_->host());
    }

    // The names as the grid shows them, top to bottom.
    QStringList shownNames() {
        QStringList names;
        const QAbstractItemModel* shown = grid().model();
        for (int row = 0; row < shown->rowCount(); ++row) names << shown->index(row, columnIndex(SongColumn::Name)).data().toString();
        return names;
    }
    QStringList shownColumn(SongColumn column) {
        QStringList cells;
        const QAbstractItemModel* shown = grid().model();
        for (int row = 0; row < shown->rowCount(); ++row) cells << shown->index(row, columnIndex(column)).data().toString();
        return cells;
    }
    void clickHeader(SongColumn column) {
        QHeaderView* header = grid().horizontalHeader();
        const int x = header->sectionViewportPosition(columnIndex(column)) + header->sectionSize(columnIndex(column)) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    static std::vector<sim::Work> worksOf(std::string_view member) { return sim::worksOf(*sim::findMember(member)); }

    static inline std::unique_ptr<SimLauncher> sim_;
};

std::vector<int> asNumbers(const QStringList& cells) {
    std::vector<int> numbers;
    for (const QString& cell : cells) numbers.push_back(cell.toInt());
    return numbers;
}

// Counts sort as numbers both ways; the grid rows the commands read keep the
// query's order whatever shows.
TEST_F(WindowGridTest, AHeaderClickSortsCountsAsNumbersAndASecondReverses) {
    typeAndQuery(sim::members::kTwoPages);
    ASSERT_EQ(grid().gridRowCount(), 41);
    const auto works = worksOf(sim::members::kTwoPages);
    clickHeader(SongColumn::Listens);
    std::vector<int> listens = asNumbers(shownColumn(SongColumn::Listens));
    EXPECT_TRUE(std::is_sorted(listens.begin(), listens.end()));
    clickHeader(SongColumn::Listens);
    listens = asNumbers(shownColumn(SongColumn::Listens));
    EXPECT_TRUE(std::is_sorted(listens.rbegin(), listens.rend()));
    EXPECT_EQ(listens.size(), works.size());
    // The query's order stays where the commands read it.
    for (std::size_t i = 0; i < works.size(); ++i) {
        EXPECT_EQ(cell(static_cast<int>(i) + 1, columnIndex(SongColumn::Name)), utf8(works[i].name));
    }
}

TEST_F(WindowGridTest, NamesSortInChineseOrder) {
    typeAndQuery(sim::members::kTwoPages);
    clickHeader(SongColumn::Name);
    QStringList expected;
    for (const sim::Work& w : worksOf(sim::members::kTwoPages)) expected << utf8(w.name);
    QCollator chinese{QLocale(QLocale::Chinese, QLocale::China)};
    std::stable_sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) { return chinese.compare(a, b) < 0; });
    EXPECT_EQ(shownNames(), expected);
}

// Play and save act on the row as it shows: the top row after a sort is
// the song whose page is resolved and whose MP3 is saved.
TEST_F(WindowGridTest, TheSongShownIsTheSongSaved) {
    typeAndQuery(sim::members::kTwoPages);
    const sim::Member member = *sim::findMember(sim::members::kTwoPages);
    const auto works = sim::worksOf(member);
    clickHeader(SongColumn::Listens);
    clickHeader(SongColumn::Listens);
    const auto top = std::max_element(works.begin(), works.end(),
                                      [](const sim::Work& a, const sim::Work& b) { return a.listens < b.listens; });
    std::optional<QString> proposed;
    const QString path = desktop() + "/top.mp3";
    SaveDialog::setNextAnswer([&](const SaveDialog& dialog) {
        proposed = dialog.fileName;
        return std::optional<QString>(path);
    });
    rightClickRow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.empty(); }, 10000));
    EXPECT_EQ(proposed, utf8(top->name) + ".mp3");
    EXPECT_EQ(testing_support::contentsOf(path).toStdString(), sim::mp3Bytes(member, *top));
}

// Rows the query adds while the grid is sorted go to their places; the
// sort chosen before the query holds after it.
TEST_F(WindowGridTest, TheChosenSortHoldsWhileAQueryFillsTheGrid) {
    clickHeader(SongColumn::Comments);
    typeAndQuery(sim::members::kTwoPagesAndOne);
    const std::vector<int> comments = asNumbers(shownColumn(SongColumn::Comments));
    EXPECT_EQ(comments.size(), 41u);
    EXPECT_TRUE(std::is_sorted(comments.begin(), comments.end()));
    EXPECT_EQ(grid().horizontalHeader()->sortIndicatorSection(), columnIndex(SongColumn::Comments));
}

// Names in Chinese order from the top down; equal names keep the list's order.
QStringList inReverseChineseOrder(QStringList names) {
    QCollator chinese{QLocale(QLocale::Chinese, QLocale::China)};
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return chinese.compare(a, b) > 0; });
    return names;
}

// A find and a reversed sort by name, both chosen before the query: every
// row the query adds that the find keeps goes to its place, and clearing the
// find afterwards shows every row in that order.
TEST_F(WindowGridTest, SortAndFindHoldWhileAQueryFillsTheGrid) {
    const QString text = QStringLiteral("的");
    window().showFind();
    window().findEdit()->insert(text);
    clickHeader(SongColumn::Name);
    clickHeader(SongColumn::Name);
    typeAndQuery(sim::members::kTwoPagesAndOne);
    QStringList all;
    for (const sim::Work& w : worksOf(sim::members::kTwoPagesAndOne)) all << utf8(w.name);
    ASSERT_EQ(all.size(), 41);
    const QStringList found = inReverseChineseOrder(all.filter(text));
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(shownNames(), found);
    QTest::keyClick(window().findEdit(), Qt::Key_Escape);
    EXPECT_EQ(shownNames(), inReverseChineseOrder(all));
}

// Enter, a double-click, the menu key, Ctrl+S and the right button each act
// on the song in the row the user points at, with the grid found and sorted.
TEST_F(WindowGridTest, EveryWayToPlayOrSaveActsOnTheRowAsShown) {
    typeAndQuery(sim::members::kTwoPages);
    QStringList acted;
    const auto record = [&](MainWindow& w) { acted << cell(w.grid()->currentGridRow(), columnIndex(SongColumn::Name)); };
    window().setCommands({nullptr, record, record});
    window().showFind();
    window().findEdit()->insert(QStringLiteral("的"));
    clickHeader(SongColumn::Listens);
    clickHeader(SongColumn::Listens);
    const QStringList shown = shownNames();
    ASSERT_GE(shown.size(), 3);

    const struct {
        const char* way;
        int row;  // counted from the top as shown, 1 first
        std::function<void()> act;
    } ways[] = {
        {"Enter", 2, [&] { QTest::keyClick(&grid(), Qt::Key_Return); }},
        {"double-click", 3, [&] { doubleClickRow(3); }},
        {"menu key", 1, [&] { QTest::keyClick(&grid(), Qt::Key_Menu); }},
        {"Ctrl+S", 3, [&] { QTest::keyClick(&grid(), Qt::Key_S, Qt::ControlModifier); }},
        {"right button", 2, [&] { pressRightButton(2); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        selectRow(way.row);
        acted.clear();
        way.act();
        EXPECT_EQ(acted, QStringList{shown[way.row - 1]});
    }
}

// Ctrl+F shows the find field over the hint; typing keeps the rows whose
// name holds the text (Latin letters in any case); Down goes to the first
// row shown, where Enter plays; Escape empties the field, hides it and
// shows every row again.
TEST_F(WindowGridTest, FindShowsOnlyTheRowsWhoseNameHoldsTheText) {
    int plays = 0;
    window().setCommands({nullptr, [&](MainWindow&) { ++plays; }, nullptr});
    for (const sim::Work& w : worksOf(sim::members::kSpecial)) {
        grid().appendRow();
        grid().setCellText(grid().gridRowCount() - 1, columnIndex(SongColumn::Name), toText(utf8(w.name)));
    }
    EXPECT_FALSE(window().findEdit()->isVisible());
    QTest::keyClick(&window(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(window().findEdit()->isVisible());
    EXPECT_TRUE(window().findEdit()->hasFocus());
    EXPECT_FALSE(window().hintLabel()->isVisible());
    EXPECT_EQ(window().findEdit()->geometry(), window().hintLabel()->geometry());

    // Either case typed finds either case written.
    const struct {
        const char* typed;
        QStringList found;
    } finds[] = {
        {"ROCK", {QStringLiteral("Rock & Roll 摇滚")}},
        {"a/b", {QStringLiteral("A/B\\Live: Why? *Best*")}},
        {"sToP nOW", {QStringLiteral("Don't Stop Now")}},
    };
    for (const auto& find : finds) {
        SCOPED_TRACE(find.typed);
        window().findEdit()->clear();
        QTest::keyClicks(window().findEdit(), find.typed);
        EXPECT_EQ(shownNames(), find.found);
    }
    // As an input method puts a Chinese character in.
    window().findEdit()->clear();
    window().findEdit()->insert(QStringLiteral("的"));
    EXPECT_EQ(shownNames(),
              (QStringList{QStringLiteral(".隐藏的歌"), QStringLiteral("别处的声音"), QStringLiteral("没有编号的地址")}));

    QTest::keyClick(window().findEdit(), Qt::Key_Down);
    EXPECT_TRUE(grid().hasFocus());
    EXPECT_EQ(cell(grid().currentGridRow(), columnIndex(SongColumn::Name)), QStringLiteral(".隐藏的歌"));
    QTest::keyClick(&grid(), Qt::Key_Return);
    EXPECT_EQ(plays, 1);

    QTest::keyClick(&window(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(window().findEdit(), Qt::Key_Escape);
    EXPECT_FALSE(window().findEdit()->isVisible());
    EXPECT_TRUE(window().hintLabel()->isVisible());
    EXPECT_TRUE(window().findEdit()->text().isEmpty());
    EXPECT_EQ(shownNames().size(), 9);
}

// Ctrl+C copies the selected rows as `vokari-cli list` prints songs, one
// line each, without its header line, so they paste into a spreadsheet.
TEST_F(WindowGridTest, CopyGivesTheRowsAsTheListCommandPrintsThem) {
    typeAndQuery(sim::members::kSpecial);
    selectRow(2);
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(4));
    QTest::keyClick(&grid(), Qt::Key_C, Qt::ControlModifier);
    std::string expected;
    for (int row = 2; row <= 4; ++row) {
        std::array<Text, kSongColumnCount> fields;
        for (int column = 0; column < kSongColumnCount; ++column) fields[static_cast<std::size_t>(column)] = grid().cellText(row, column);
        expected += songLine(fields) + "\n";
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
    // "A/B\Live: Why? *Best*": the backslash escaped as the list escapes it.
    EXPECT_NE(QGuiApplication::clipboard()->text().indexOf(QStringLiteral("A/B\\\\Live")), -1);
}

// The window opens as the form lays it out and grows: the grid takes the
// room (the name column the width, the address column stays hidden), the
// player stays along the bottom, the rest keeps its place.
TEST_F(WindowGridTest, AnEnlargedWindowGivesTheGridTheRoom) {
    EXPECT_EQ(window().size(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
    EXPECT_EQ(window().minimumSize(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
    const QRect query = window().queryButton()->geometry();
    window().resize(760, 580);
    QTest::qWait(0);
    EXPECT_EQ(grid().geometry(), QRect(8, 162, 448 + 296, 268 + 93));
    EXPECT_EQ(static_cast<QWidget*>(window().player())->geometry(), QRect(8, 436 + 93, 448 + 296, 43));
    EXPECT_EQ(grid().columnWidth(columnIndex(SongColumn::Name)), 205 + 296);
    EXPECT_EQ(grid().columnWidth(columnIndex(SongColumn::Address)), 0);
    EXPECT_EQ(window().queryButton()->geometry(), query);

    // A width the user dragged the name column to moves only by what the
    // window gains or gives back.
    grid().setColumnWidth(columnIndex(SongColumn::Name), 300);
    window().resize(700, 580);
    QTest::qWait(0);
    EXPECT_EQ(grid().columnWidth(columnIndex(SongColumn::Name)), 300 - 60);
}

TEST_F(WindowGridTest, ARightPressOnTheHeaderRowRunsTheSave) {
    int saves = 0;
    window().setCommands({nullptr, nullptr, [&](MainWindow&) { ++saves; }});
    QHeaderView* header = grid().horizontalHeader();
    QTest::mousePress(header->viewport(), Qt::RightButton, {}, QPoint(20, header->height() / 2));
    EXPECT_EQ(saves, 1);
}

// What the window keeps for the next run: the members queried (latest
// first, offered by the number box), the folder of the last save, its size.
TEST_F(WindowGridTest, MembersFolderAndSizeAreThereInTheNextRun) {
    typeAndQuery(sim::members::kOneWork);
    typeAndQuery(sim::members::kTwoPages);
    typeAndQuery(sim::members::kOneWork);
    const QString folder = home_.filePath("songs");
    ASSERT_TRUE(QDir().mkpath(folder));
    confirmNextDialog(folder + "/one.mp3");
    rightClickRow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.empty(); }, 10000));
    window().resize(600, 550);
    window().move(40, 30);
    const QRect place = window().geometry();
    window().close();

    window_ = std::make_unique<MainWindow>(ServiceHosts{Text(sim_->host()), Text(sim_->host()), Text(sim_->host())},
                                           programCommands());
    EXPECT_EQ(window().size(), QSize(600, 550));
    EXPECT_EQ(window().geometry(), place);
    auto* members = qobject_cast<QStringListModel*>(window().numberEdit()->completer()->model());
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->stringList(), (QStringList{utf8(std::string(sim::members::kOneWork)), utf8(std::string(sim::members::kTwoPages))}));
    EXPECT_EQ(proposedFolder(), folder + "/");
    // A folder that is gone is no proposal: the desktop again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(proposedFolder(), desktop() + "/");
}

// Only the latest 20 members are kept, the latest first; a member queried
// again moves to the front instead of showing twice, and one forgotten comes
// back there, pushing the oldest out. The next run offers the same list.
TEST_F(WindowGridTest, OnlyTheLatestTwentyMembersAreKept) {
    const auto down = [](int from, int to) {
        QStringList members;
        for (int number = from; number >= to; --number) members << QString::number(number);
        return members;
    };
    for (int number = 10000; number < 10025; ++number) WindowSettings::rememberMember(QString::number(number));
    const QStringList latest = down(10024, 10005);
    ASSERT_EQ(latest.size(), 20);
    EXPECT_EQ(WindowSettings::recentMembers(), latest);

    WindowSettings::rememberMember(QStringLiteral("10010"));
    EXPECT_EQ(WindowSettings::recentMembers(),
              QStringList{QStringLiteral("10010")} + down(10024, 10011) + down(10009, 10005));
    WindowSettings::rememberMember(QStringLiteral("10000"));
    const QStringList kept =
        QStringList{QStringLiteral("10000"), QStringLiteral("10010")} + down(10024, 10011) + down(10009, 10006);
    EXPECT_EQ(WindowSettings::recentMembers(), kept);

    window().close();
    window_ = std::make_unique<MainWindow>(ServiceHosts{Text(sim_->host()), Text(sim_->host()), Text(sim_->host())},
                                           programCommands());
    auto* members = qobject_cast<QStringListModel*>(window().numberEdit()->completer()->model());
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->stringList(), kept);
}

// The settings file is the user's: garbage, hostile values or a file that
// cannot be read change nothing but what they hold, and never stop the window.
TEST_F(WindowGridTest, ABrokenSettingsFileIsIgnored) {
    window().close();
    const QString file = home_.filePath(".config/Vokari/vokari-tool.ini");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    struct Case {
        const char* name;
        QByteArray content;
        QStringList members;  // what survives of it
    };
    for (const Case& c : {Case{"Garbage", QByteArray("\xff\xfe\x00garbage[[[\n=\n\x01\x02", 16), {}},
                          Case{"HostileValues",
                               "[query]\nrecentMembers=../../etc, 10001; rm -rf /, 10002, 99999999999999999999\n"
                               "[window]\ngeometry=@ByteArray(\\0\\0\\0\\0)\n[save]\nlastFolder=relative/path\n",
                               // ";" starts a comment in the file: what is left is one member.
                               {QStringLiteral("10001")}}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing_support::writeFile(file, c.content));
        MainWindow window(ServiceHosts{}, {});
        EXPECT_EQ(window.size(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
        EXPECT_EQ(WindowSettings::recentMembers(), c.members);
        EXPECT_EQ(WindowSettings::lastSaveFolder(), QString());
    }
    // A file that cannot be read at all (a folder in its place: permissions
    // would not stop root): nothing is remembered, nothing breaks.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    MainWindow unreadable(ServiceHosts{}, {});
    EXPECT_EQ(unreadable.size(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
    WindowSettings::rememberMember(QStringLiteral("10002"));
    unreadable.close();
    EXPECT_TRUE(QFileInfo(file).isDir()) << "nothing was written in its place";
}

}  // namespace
}  // namespace vokari
