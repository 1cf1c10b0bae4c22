// The window as the user first sees it: every control at its place with its
// start text, the grid's header row, the count icons and the player address.
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <iterator>

#include "app/main_window.h"
#include "app/picture_box.h"
#include "app/player_box.h"
#include "app/qt_text.h"
#include "app/song_grid.h"
#include "app/song_rows.h"
#include "tests/support/case_table.h"

namespace vokari {
namespace {

// The three hosts every window in this file is built from; the third is the player host, which
// comes back from hosts().player and inside the player address checked in PicturesAndPlayer.
const ServiceHosts kHosts{"web.test:81", "media.test:82", "player.test:83"};

// One row of the control table: the object name the window gives the control, its geometry in
// window coordinates, and the text it starts with.
struct ControlCase {
    VOKARI_PRINT_CASE_BY_NAME(ControlCase)
    const char* name;
    const char16_t* layoutName;
    QRect geometry;
    const char16_t* text;  // nullptr: the control has no text of its own
};

// What a control shows as its text, whatever kind of control it is.
QString shownText(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<const QPushButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (auto* box = qobject_cast<const QComboBox*>(w)) return box->currentText();
    return {};
}

// Each row of the table below becomes one test instance of this empty fixture.
class ControlTest : public testing::TestWithParam<ControlCase> {};

// Every case builds its own window, so no case sees another's changes.
TEST_P(ControlTest, SitsAtItsPlaceWithItsStartText) {
    const ControlCase& c = GetParam();
    MainWindow window(kHosts);
    // findChild searches the whole widget tree, so the next check is what pins the control as a
    // direct child of the window.
    auto* control = window.findChild<QWidget*>(QString::fromUtf16(c.layoutName));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parentWidget(), &window);
    EXPECT_EQ(control->geometry(), c.geometry);
    // The control must lie wholly inside the window; for the player that means its right edge at 8
    // + 448 = 456 and its bottom at 436 + 43 = 479 must fit.
    EXPECT_TRUE(window.rect().contains(control->geometry()));
    // A null text skips the check, but an empty one does not: the number edit must start with no
    // text at all.
    if (c.text) {
        EXPECT_EQ(shownText(control), QString::fromUtf16(c.text));
    }
}

// One row per control; the rows' order does not matter, since each builds its own window.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlTest,
    testing::Values(ControlCase{"Hint", u"透明标签5", {210, 135, 168, 20}, u"双击播放；选择后右击可下载"},
                    ControlCase{"PlayMode", u"组合框1", {384, 135, 72, 20}, u"单次播放"},
                    ControlCase{"NumberCaption", u"透明标签4", {8, 135, 65, 20}, u"Vokari主页号："},
                    ControlCase{"Player", u"超文本浏览框1", {8, 436, 448, 43}, nullptr},
                    ControlCase{"Grid", u"高级表格1", {8, 162, 448, 268}, nullptr},
                    ControlCase{"Query", u"查询", {154, 135, 48, 20}, u"查询"},
                    ControlCase{"Number", u"编辑框2", {78, 136, 72, 20}, u""},
                    ControlCase{"Fans", u"透明标签3", {376, 102, 80, 24}, u"粉丝"},
                    ControlCase{"Follows", u"透明标签2", {260, 102, 80, 24}, u"关注"},
                    ControlCase{"Works", u"透明标签1", {145, 102, 80, 24}, u"作品"},
                    ControlCase{"FansIcon", u"粉丝图", {376, 14, 80, 80}, nullptr},
                    ControlCase{"FollowsIcon", u"关注图", {260, 14, 80, 80}, nullptr},
                    ControlCase{"WorksIcon", u"作品图", {145, 14, 80, 80}, nullptr},
                    ControlCase{"MemberPicture", u"图片框1", {8, 8, 128, 120}, nullptr}),
    testing_support::caseName);

TEST(WindowStart, FrameCaptionAndAccessors) {
    MainWindow window(kHosts);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vokari小工具"));
    // The caption reads back as GBK: 小工具 is D0 A1 B9 A4 BE DF.
    EXPECT_EQ(window.caption(), Text("Vokari\xD0\xA1\xB9\xA4\xBE\xDF"));
    // It opens at the form's size, which is also the least it takes.
    EXPECT_EQ(window.size(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
    // The minimum equals the start size, so the window cannot be shrunk below the form.
    EXPECT_EQ(window.minimumSize(), window.size());
    EXPECT_EQ(window.pos(), QPoint(50, 50));
    EXPECT_EQ(window.hosts().player, Text("player.test:83"));
    // A fresh window is not in its closing state.
    EXPECT_FALSE(window.closing());

    // Each accessor hands out the control of that layout name.
    const std::pair<QWidget*, const char16_t*> named[] = {
        {window.numberEdit(), u"编辑框2"},     {window.queryButton(), u"查询"},   {window.playModeBox(), u"组合框1"},
        {window.worksLabel(), u"透明标签1"},   {window.followsLabel(), u"透明标签2"},
        {window.fansLabel(), u"透明标签3"},    {window.memberPicture(), u"图片框1"},
        {window.grid(), u"高级表格1"},         {window.player(), u"超文本浏览框1"},
    };
    // Accessors and layout names must agree, so code using either reaches the same widget.
    for (const auto& [widget, layoutName] : named) EXPECT_EQ(widget->objectName(), QString::fromUtf16(layoutName));
}

// The box holds exactly two items, starts on the first, and is not editable, so no mode other than
// these two can be chosen.
TEST(WindowStart, PlayModeBoxOffersOnceAndLoopAndTakesNoTyping) {
    MainWindow window(kHosts);
    QComboBox* box = window.playModeBox();
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("单次播放"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("单曲循环"));
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_FALSE(box->isEditable());
}

// The three count icons are loaded at start; the member picture stays empty, and the player stays
// idle at an address built from the player host in kHosts.
TEST(WindowStart, PicturesAndPlayer) {
    MainWindow window(kHosts);
    EXPECT_TRUE(window.worksIcon()->hasPicture());
    EXPECT_TRUE(window.followsIcon()->hasPicture());
    EXPECT_TRUE(window.fansIcon()->hasPicture());
    EXPECT_FALSE(window.memberPicture()->hasPicture());
    EXPECT_EQ(window.player()->address(), QStringLiteral("http://player.test:83/play/swf/03.swf"));
    EXPECT_FALSE(window.player()->loading());
}

// The grid's first row holds the column titles as ordinary cell text, so a grid with one row has
// no songs yet. The last title starts with a space and is compared as it stands.
TEST(WindowStart, GridHasOnlyItsHeaderRow) {
    MainWindow window(kHosts);
    SongGrid* grid = window.grid();
    EXPECT_EQ(grid->gridRowCount(), 1);
    EXPECT_EQ(grid->currentGridRow(), 0);
    const char16_t* headers[] = {u"歌名", u"地址", u"收听", u"礼物", u"转发", u" 留言"};
    // The address column's width of 0 keeps it out of sight.
    const int widths[] = {205, 0, 56, 56, 56, 56};
    ASSERT_EQ(grid->model()->columnCount(), static_cast<int>(std::size(headers)));
    for (int column = 0; column < kSongColumnCount; ++column) {
        EXPECT_EQ(toQString(grid->cellText(0, column)), QString::fromUtf16(headers[column])) << column;
        EXPECT_EQ(grid->columnWidth(column), widths[column]) << column;
    }
}

// The window is shown so that the view has laid out its columns before their positions are
// compared; the song row appended under the header is row 1.
TEST(WindowStart, HiddenAddressColumnKeepsWhatIsWrittenThere) {
    MainWindow window(kHosts);
    SongGrid* grid = window.grid();
    window.show();
    grid->appendRow();
    const Text address("http://web.test:81/s/AbC-12_x");
    const int column = columnIndex(SongColumn::Address);
    grid->setCellText(1, column, address);
    EXPECT_EQ(grid->cellText(1, column), address);
    // The hidden column still stores and returns its text, so code can read a song's address from
    // it.
    EXPECT_EQ(grid->columnWidth(column), 0);
    // Out of sight: no pixel of the row belongs to the address column.
    EXPECT_EQ(grid->columnViewportPosition(columnIndex(SongColumn::Listens)), grid->columnViewportPosition(column));
}

// The resource path of one count icon and the colour its circle is filled with.
struct IconCase {
    VOKARI_PRINT_CASE_BY_NAME(IconCase)
    const char* name;
    const char* resource;
    QColor circle;
};

class CountIconTest : public testing::TestWithParam<IconCase> {};

// The corners are transparent and the centre and a point 36 pixels above it carry the circle
// colour, so the circle is inscribed in the 80 by 80 image; at least one pure white pixel must
// exist for the glyph.
TEST_P(CountIconTest, IsAnEightyPixelCircleOnTransparency) {
    const IconCase& c = GetParam();
    MainWindow window(kHosts);  // makes sure the resources are registered
    const QImage icon(QString::fromLatin1(c.resource));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(80, 80));
    EXPECT_TRUE(icon.hasAlphaChannel());
    EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(icon.pixelColor(79, 79).alpha(), 0);
    EXPECT_EQ(icon.pixelColor(40, 40), c.circle);  // the glyph leaves the centre free
    EXPECT_EQ(icon.pixelColor(40, 4), c.circle);
    // Both loops stop at the first white pixel found.
    bool hasWhiteGlyph = false;
    for (int y = 0; y < 80 && !hasWhiteGlyph; ++y)
        for (int x = 0; x < 80 && !hasWhiteGlyph; ++x) hasWhiteGlyph = icon.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(hasWhiteGlyph);
}

// One row per count icon, each with its own circle colour.
INSTANTIATE_TEST_SUITE_P(Table, CountIconTest,
                         testing::Values(IconCase{"Works", ":/icons/works.png", QColor(238, 121, 113)},
                                         IconCase{"Follows", ":/icons/follows.png", QColor(157, 200, 94)},
                                         IconCase{"Fans", ":/icons/fans.png", QColor(182, 155, 222)}),
                         testing_support::caseName);

// Each of the five sizes must be on offer; further sizes do not fail the test.
TEST(WindowStart, ApplicationIconComesInEverySize) {
    MainWindow window(kHosts);
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    for (const int size : {128, 96, 64, 48, 32}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

}  // namespace
}  // namespace vokari
