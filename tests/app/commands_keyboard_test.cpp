// The window answers the keyboard: a number can be typed at once, Enter in
// the number box queries, Enter on a song row plays it, Ctrl+S and the menu
// key save it; and every control tells a screen reader what it is.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include "app/picture_box.h"
#include "app/player_box.h"
#include "tests/app/commands_fixture.h"

namespace vokari {
namespace {

using testing_support::CommandsTest;
using testing_support::utf8;

// Adds to the shared command fixture a window that holds keyboard focus, so key clicks reach the
// widget that has focus.
class KeyboardTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        window().activateWindow();
        // Without an active window, focusWidget() may be null and the key clicks below would reach
        // nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }
    // Expected player address for a single play; the loop tail is fixed at no, as the play-mode
    // box stays on its first entry in these tests.
    QString playerFor(const sim::Work& w) const {
        return webAddress() + "/play/swf/03.swf?soundFile=" + webAddress() + "/userdata/userwork/" +
               QString::number(w.workId) + ".mp3&autostart=yes&loop=no";
    }
};

TEST_F(KeyboardTest, ANumberTypedAtOnceAndEnterQuery) {
    const sim::Member m = member(sim::members::kOnePage);
    // The number box already has focus when the window opens, so the user can type a number before
    // clicking anywhere.
    ASSERT_EQ(QApplication::focusWidget(), window().numberEdit());
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(m.number));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The rows are checked right after the key press, so the query has finished before keyClick
    // returns.
    EXPECT_EQ(grid().gridRowCount(), m.works + 1);
    EXPECT_EQ(captions_.back(), u"载入完成，共载入歌曲 "_qs + utf8(m.workCountText) + u" 首"_qs);
}

TEST_F(KeyboardTest, EnterOnASongRowPlaysIt) {
    const sim::Member m = member(sim::members::kOnePage);
    query(m.number);
    selectRow(3);
    // Row 3, then Down, makes row 4 current, which holds works[3] since row 0 is the header.
    QTest::keyClick(&grid(), Qt::Key_Down);
    // Key_Enter is the keypad key, distinct from the Return used for the query above.
    QTest::keyClick(&grid(), Qt::Key_Enter);
    EXPECT_EQ(window().player()->address(), playerFor(sim::worksOf(m)[3]));
}

TEST_F(KeyboardTest, CtrlSAndTheMenuKeySaveTheSelectedSong) {
    const sim::Member m = member(sim::members::kOnePage);
    const std::vector<sim::Work> works = sim::worksOf(m);
    query(m.number);
    selectRow(2);
    // Ctrl+S on row 2 saves works[1]; the menu key on row 5 saves works[4]. Each save answers its
    // own queued dialog with its own path.
    confirmNextDialog(desktop() + "/ctrl-s.mp3");
    QTest::keyClick(&window(), Qt::Key_S, Qt::ControlModifier);
    selectRow(5);
    confirmNextDialog(desktop() + "/menu.mp3");
    QTest::keyClick(&grid(), Qt::Key_Menu);
    // Saves finish in the background, so both messages are awaited before the files are read.
    ASSERT_TRUE(waitForSaves());
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].text, u"保存成功"_qs);
    EXPECT_EQ(testing_support::contentsOf(desktop() + "/ctrl-s.mp3"), QByteArray::fromStdString(sim::mp3Bytes(m, works[1])));
    EXPECT_EQ(testing_support::contentsOf(desktop() + "/menu.mp3"), QByteArray::fromStdString(sim::mp3Bytes(m, works[4])));
}

// What a screen reader hears is the accessible interface's name: a label's
// text unless a name hides it.
QString heardName(QWidget* control) { return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name); }

// The 14 controls are the whole visible set. A failing control is named by its objectName through
// the trace.
TEST_F(KeyboardTest, EveryControlHasANameOfItsOwnForScreenReaders) {
    QStringList names;
    for (QWidget* control : std::initializer_list<QWidget*>{
             window().numberEdit(), window().queryButton(), window().playModeBox(), window().grid(), window().player(),
             window().memberPicture(), window().worksIcon(), window().followsIcon(), window().fansIcon(),
             window().worksLabel(), window().followsLabel(), window().fansLabel(), window().hintLabel(),
             window().numberLabel()}) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_FALSE(heardName(control).isEmpty());
        names << heardName(control);
    }
    names.removeDuplicates();
    // After removeDuplicates, still 14 names means no two controls share a name.
    EXPECT_EQ(names.size(), 14);
    // The hint label has no name of its own, so a screen reader hears its text.
    EXPECT_EQ(heardName(window().hintLabel()), window().hintLabel()->text());
}

TEST_F(KeyboardTest, TheCountLabelsSayWhatTheyCountAndHowMany) {
    const sim::Member m = member(sim::members::kOnePage);
    query(m.number);
    // The accessible name pairs what is counted with the number, while the label's shown text is
    // the number alone.
    EXPECT_EQ(heardName(window().worksLabel()), u"作品数 "_qs + QString::number(m.works));
    EXPECT_EQ(heardName(window().followsLabel()), u"关注数 "_qs + QString::number(m.follows));
    EXPECT_EQ(heardName(window().fansLabel()), u"粉丝数 "_qs + QString::number(m.fans));
}

}  // namespace
}  // namespace vokari
