// What the save command writes on a terminal: a bar for each song under way,
// redrawn in place, with the finished songs' lines above the bars; and on
// anything else the lines alone.
#include "cli/progress_lines.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vokari::cli {
namespace {

TEST(ProgressLines, OnATerminalBarsAreRedrawnBelowTheFinishedLines) {
    std::ostringstream out;
    ProgressLines lines(out, true, 2);
    lines.slot(0).begin("a.mp3");
    lines.slot(0).show(512 * 1024, 1024 * 1024);
    lines.slot(1).begin("b.mp3");
    lines.slot(1).show(3 * 1024 * 1024, std::nullopt);
    lines.draw();
    EXPECT_EQ(out.str(), "\r\x1b[2K[############............]  50%  0.5 MB / 1.0 MB  a.mp3\n"
                         "\r\x1b[2K[????????????????????????]       3.0 MB  b.mp3\n");
    out.str({});
    lines.slot(0).end();
    lines.report("saved a.mp3 (1048576 bytes)");
    lines.draw();
    // Up over the two bars, the line in the first one's place, the bar left,
    // and the rest of the old drawing cleared.
    EXPECT_EQ(out.str(), "\x1b[2A\r\x1b[2Ksaved a.mp3 (1048576 bytes)\n\r\x1b[2K[????????????????????????]       3.0 MB  b.mp3\n\x1b[J");
    out.str({});
    lines.finish();
    EXPECT_EQ(out.str(), "\x1b[1A\x1b[J");
}

TEST(ProgressLines, ElsewhereOnlyTheFinishedLines) {
    std::ostringstream out;
    ProgressLines lines(out, false, 1);
    lines.slot(0).begin("a.mp3");
    lines.slot(0).show(10, 100);
    lines.draw();
    EXPECT_EQ(out.str(), "");
    lines.report("failed a.mp3: HTTP status 404");
    lines.finish();
    EXPECT_EQ(out.str(), "failed a.mp3: HTTP status 404\n");
}

}  // namespace
}  // namespace vokari::cli
