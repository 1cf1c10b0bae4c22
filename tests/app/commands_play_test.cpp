/*
 * Checks the play path. Double-clicking a song row fetches that song's page and picks an mp3
 * address from it. The player then gets a 03.swf address with loop=no or loop=yes, chosen by the
 * play-mode box, and the caption becomes the song title. PlayTest queries the kSpecial member in
 * SetUp and clears the captions, so each test starts with a full grid and sees only its own
 * captions. Requests are counted from a mark taken just before the action, so the query's own
 * requests never enter the counts.
 */
#include "app/commands/commands.h"

#include <QWindow>

#include "tests/app/commands_fixture.h"

namespace vokari {
namespace {

using testing_support::CommandsTest;
using testing_support::countStartingWith;
using testing_support::utf8;

class PlayTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        // If the base SetUp failed an ASSERT (no simulator), the query is skipped, since it would
        // only pile further failures on the first.
        if (HasFatalFailure()) return;
        query(sim::members::kSpecial);
        works_ = sim::worksOf(member(sim::members::kSpecial));
        // One row per work plus the header row at index 0; every row index used below is the
        // work's index plus one.
        ASSERT_EQ(grid().gridRowCount(), static_cast<int>(works_.size()) + 1);
        // Clearing here keeps the query's loading and progress captions out of the exact caption
        // checks in the tests.
        captions_.clear();
    }

    // The expected player address: the mp3 address is embedded unescaped after soundFile=, and
    // loop picks between the two fixed tails.
    QString player(const std::string& mp3Address, bool loop) const {
        return webAddress() + "/play/swf/03.swf?soundFile=" + utf8(mp3Address) +
               (loop ? "&autostart=yes&loop=yes" : "&autostart=yes&loop=no");
    }
    std::string mediaAddress(const sim::Work& w) const {
        return "http://" + sim_->host() + "/userdata/userwork/" + std::to_string(w.workId) + ".mp3";
    }

    std::vector<sim::Work> works_;
};

TEST_F(PlayTest, DoubleClickPlaysOnceAndAModeChangeReplaysInALoop) {
    const sim::Work& first = works_[0];
    std::size_t mark = sim().targets().size();
    doubleClickRow(1);

    EXPECT_EQ(window().player()->address(), player(mediaAddress(first), false));
    EXPECT_EQ(captions_, std::vector<QString>{utf8(first.title)});
    // Exactly one request for this song's page since the mark; a start with the work's page code
    // is enough, because the simulator may log a query string after it.
    EXPECT_EQ(countStartingWith(sim().targetsSince(mark), "/s/" + first.enWorkId), 1u);

    // Picking 单曲循环 fetches the same song page again and loops it.
    mark = sim().targets().size();
    // Down moves the box from index 0 to index 1. The change alone replays the current song, with
    // no second double-click.
    QTest::keyClick(window().playModeBox(), Qt::Key_Down);
    ASSERT_EQ(window().playModeBox()->currentIndex(), 1);
    EXPECT_EQ(window().player()->address(), player(mediaAddress(first), true));
    // The replay fetched the page again rather than reusing the address from the first play: one
    // more request since the new mark.
    EXPECT_EQ(countStartingWith(sim().targetsSince(mark), "/s/" + first.enWorkId), 1u);
}

// Each row names an audio kind the simulator can serve on a song page. Only a page address on
// another host that still carries the work id replaces the media address built from the id.
TEST_F(PlayTest, PicksThePageAddressOnlyWhenItNamesTheWork) {
    struct Row {
        const char* name;
        sim::AudioKind kind;
        bool usesPageAddress;
    };
    const Row rows[] = {
        {"OtherHostWithTheId", sim::AudioKind::OtherHostWithId, true},
        {"AddressWithoutTheId", sim::AudioKind::WithoutId, false},
        {"NoAddress", sim::AudioKind::None, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Finds the first work of kSpecial with that audio kind; the ASSERT stops that case if the
        // member has none.
        const auto it = std::find_if(works_.begin(), works_.end(), [&](const sim::Work& w) { return w.audio == r.kind; });
        ASSERT_NE(it, works_.end());
        doubleClickRow(it->index + 1);
        const std::string expected = r.usesPageAddress ? sim::pageAudioAddress(*it, sim_->host()) : mediaAddress(*it);
        // The chosen address is also kept in window state, not only embedded in the player
        // address.
        EXPECT_EQ(window().state().mp3Address, Text(expected));
        EXPECT_EQ(window().player()->address(), player(expected, false));
        EXPECT_EQ(toQString(window().caption()), utf8(it->title));
    }
}

TEST_F(PlayTest, NothingHappensWithoutASelectedSongRow) {
    // A current row of 0 (the header) or -1 (none) means no song row is selected.
    ASSERT_LE(grid().currentGridRow(), 0);
    const QString playerBefore = window().player()->address();
    const Text captionBefore = window().caption();
    const std::size_t mark = sim().targets().size();

    // A mode change with no song selected must start no replay either, which the empty request
    // list below confirms.
    QTest::keyClick(window().playModeBox(), Qt::Key_Down);
    ASSERT_EQ(window().playModeBox()->currentIndex(), 1);
    // Called directly, bypassing any widget, to show the command itself checks for a song row.
    resolveSelectedWork(window());

    EXPECT_TRUE(sim().targetsSince(mark).empty());
    EXPECT_EQ(window().player()->address(), playerBefore);
    EXPECT_EQ(window().caption(), captionBefore);
    // mp3Address stays empty because nothing was resolved.
    EXPECT_TRUE(window().state().mp3Address.empty());
}

// A song page that is not HTTP yields an empty work id, so the media address ends in
// "/userwork/.mp3".
TEST_F(CommandsTest, UnreadableSongPagePlaysTheMediaAddressWithAnEmptyId) {
    // This member's song pages come back as bytes that are not HTTP at all.
    query(sim::faultMemberNumber(sim::FaultMode::Garbage, sim::FaultTarget::SongPage));
    ASSERT_GE(grid().gridRowCount(), 2);
    captions_.clear();
    doubleClickRow(1);

    EXPECT_EQ(window().player()->address(),
              webAddress() + "/play/swf/03.swf?soundFile=" + webAddress() + "/userdata/userwork/.mp3&autostart=yes&loop=no");
    EXPECT_EQ(toQString(window().caption()), QString());
    // Empty on the window itself too, not the program's name in its place.
    ASSERT_NE(window().windowHandle(), nullptr);
    // Checked on the native window handle, since the widget's caption alone could be empty while
    // the platform title shows something else.
    EXPECT_EQ(window().windowHandle()->title(), QString());
    // Exactly one caption change, to the empty string, after the clear.
    EXPECT_EQ(captions_, std::vector<QString>{QString()});
}

}  // namespace
}  // namespace vokari
