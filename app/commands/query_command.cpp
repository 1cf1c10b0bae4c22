#include <algorithm>
#include <cstdint>
#include <limits>

#include <QLabel>
#include <QLineEdit>

#include "app/commands/command_run.h"
#include "app/commands/commands.h"
#include "app/event_pumps.h"
#include "app/main_window.h"
#include "app/picture_box.h"
#include "app/player_box.h"
#include "app/qt_text.h"
#include "app/song_grid.h"
#include "net/fetch.h"
#include "service/addresses.h"
#include "service/page_answer.h"
#include "service/page_arithmetic.h"
#include "service/profile_page.h"
#include "service/song_list_page.h"
#include "text/unescape.h"

namespace vokari {

namespace {

const Text kLoadingCaption(
    "\xD5\xFD\xD4\xDA\xD4\xD8\xC8\xEB\xB8\xE8\xC7\xFA\xC4\xBF\xC2\xBC\xA3\xAC\xC7\xEB\xB5\xC8\xB4\xFD...");  // 正在载入歌曲目录，请等待...
const Text kProgressCaption("\xD4\xD8\xC8\xEB\xD6\xD0\xA3\xBA");  // 载入中：
const Text kDoneCaptionStart(
    "\xD4\xD8\xC8\xEB\xCD\xEA\xB3\xC9\xA3\xAC\xB9\xB2\xD4\xD8\xC8\xEB\xB8\xE8\xC7\xFA ");  // "载入完成，共载入歌曲 "
const Text kDoneCaptionEnd(" \xCA\xD7");                                                 // " 首"
const Text kFailedCaption("\xD4\xD8\xC8\xEB\xCA\xA7\xB0\xDC\xA3\xBA");                  // 载入失败：
const Text kNoServer("\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7");       // 无法连接服务器
const Text kPagesMissingStart("\xA3\xA8");                                               // （
const Text kPagesMissingEnd(" \xD2\xB3\xCE\xB4\xC4\xDC\xD4\xD8\xC8\xEB\xA3\xA9");        // " 页未能载入）"

constexpr int kWaitMilliseconds = 500;

// The picture, the three counts, the user id and the page arithmetic.
void showProfile(MainWindow& window) {
    ProgramState& state = window.state();
    const Bytes picture = fetchBytes(pictureAddressOf(state.profilePage));
    if (window.commandStopped()) return;
    window.memberPicture()->showPictureBytes(picture);
    MainWindow::showCount(window.worksLabel(), toQString(profileCount(state.profilePage, kWorksIcon)));
    state.userId = userIdOf(state.profilePage);
    state.pageRatio = pageRatioOf(workCountOf(state.profilePage));
    state.pageCount = pageCountOf(state.pageRatio);
    MainWindow::showCount(window.followsLabel(), toQString(profileCount(state.profilePage, kFollowsIcon)));
    MainWindow::showCount(window.fansLabel(), toQString(profileCount(state.profilePage, kFansIcon)));
}

// A profile that could not be had shows no member, nothing of the one
// before, and says why.
void showFailedProfile(MainWindow& window, const PageAnswer& answer) {
    window.memberPicture()->showPictureBytes({});
    for (QLabel* count : {window.worksLabel(), window.followsLabel(), window.fansLabel()}) MainWindow::showCount(count, {});
    window.setCaption(kFailedCaption + (answer.answered ? answer.statusText : kNoServer));
}

// Each cell goes to the grid's last row, read afresh before every write.
void writeLastRowCell(SongGrid& grid, SongColumn column, const Text& text) {
    grid.setCellText(grid.gridRowCount() - 1, columnIndex(column), text);
}

void appendSongRow(MainWindow& window) {
    const ProgramState& state = window.state();
    SongGrid& grid = *window.grid();
    const std::int32_t i = state.songIndex;
    grid.appendRow();
    window.setCaption(kProgressCaption + numberToText(grid.gridRowCount() - 1) + "/" +
                      workCountOf(state.profilePage));
    writeLastRowCell(grid, SongColumn::Name, unescapeUnicode(itemOf(state.songNames, i)));
    writeLastRowCell(grid, SongColumn::Address, itemOf(state.songAddresses, i));
    writeLastRowCell(grid, SongColumn::Listens, itemOf(state.listenCounts, i));
    writeLastRowCell(grid, SongColumn::Gifts, itemOf(state.flowerCounts, i));
    writeLastRowCell(grid, SongColumn::Forwards, itemOf(state.forwardCounts, i));
    writeLastRowCell(grid, SongColumn::Comments, itemOf(state.commentCounts, i));
}

// One song-list page: fetch it, read it song by song, add its rows. A page
// that did not arrive whole keeps its complete songs. Answers whether the
// page could be had whole.
bool loadSongListPage(MainWindow& window) {
    ProgramState& state = window.state();
    PageAnswer answer = fetchPage(songListAddress(window.hosts(), state.pageNumber - 1, state.userId));
    if (window.commandStopped()) return true;
    state.songListPage = std::move(answer.page);
    SongListFields fields = readSongListFields(state.songListPage, window.hosts(), answer.whole,
                                               [&window] { return window.commandStopped(); });
    state.songNames = std::move(fields.names);
    state.songAddresses = std::move(fields.addresses);
    state.listenCounts = std::move(fields.listens);
    state.flowerCounts = std::move(fields.flowers);
    state.forwardCounts = std::move(fields.forwards);
    state.commentCounts = std::move(fields.comments);
    const auto songs = static_cast<std::int32_t>(
        std::min<std::size_t>(state.songNames.size(), std::numeric_limits<std::int32_t>::max()));
    for (state.songIndex = 1; state.songIndex <= songs && !window.commandStopped(); ++state.songIndex) {
        appendSongRow(window);
    }
    return answer.had() && answer.whole;
}

// Answers how many pages could not be had.
std::int32_t loadSongListPages(MainWindow& window) {
    ProgramState& state = window.state();
    std::int32_t failed = 0;
    // The clamped work count keeps this far below the 32-bit limit, so the
    // counter cannot overflow.
    const std::int32_t lastPage = lastPageNumber(state.pageCount);
    for (state.pageNumber = 1; state.pageNumber <= lastPage && !window.commandStopped(); ++state.pageNumber) {
        if (!loadSongListPage(window)) ++failed;
    }
    return failed;
}

}  // namespace

void onQueryClicked(MainWindow& window) {
    CommandRun run(window, MainWindow::CommandKind::query, onQueryClicked);
    if (!run.claimed()) return;
    ProgramState& state = window.state();
    // The bare player page stops any playback; the four trailing spaces are
    // kept as the program has always sent them.
    window.player()->setAddress(toQString(barePlayerAddress(window.hosts()) + "    "));
    window.grid()->setGridRowCount(1);

    const PageAnswer profile = fetchPage(profileAddress(window.hosts(), toText(window.numberEdit()->text())));
    if (window.commandStopped()) return;
    if (!profile.had()) {
        showFailedProfile(window, profile);
        return;
    }
    state.profilePage = profilePageOf(profile.page);
    showProfile(window);
    if (window.commandStopped()) return;

    window.setCaption(kLoadingCaption);
    waitProcessingEvents(kWaitMilliseconds);
    if (window.commandStopped()) return;
    const std::int32_t failedPages = loadSongListPages(window);
    if (window.commandStopped()) return;
    waitProcessingEvents(kWaitMilliseconds);
    if (window.commandStopped()) return;
    Text done = kDoneCaptionStart + workCountOf(state.profilePage) + kDoneCaptionEnd;
    if (failedPages > 0) done += kPagesMissingStart + numberToText(failedPages) + kPagesMissingEnd;
    window.setCaption(done);
}

}  // namespace vokari
