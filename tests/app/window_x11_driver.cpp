// Test driver for window_x11_test: the real window and commands on a real X
// display, pointed at a simulator given on the command line. It queries the
// given member at once and prints the window's X id first, so the test can
// send the window manager's close request to it. With "play" it prints
// "queried" once the query has ended, waits for a line on its input (so the
// test can look at the window in between), then double-clicks the first song
// and prints "played" once the play command has ended.
//   window_x11_driver HOST:PORT MEMBER [play]
#include <cstdio>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/main_window.h"
#include "app/player_box.h"
#include "app/commands/commands.h"
#include "app/qt_text.h"
#include "app/song_grid.h"
#include "app/song_rows.h"

namespace {
void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    vokari::chooseMediaBackend();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const bool play = args.size() == 4 && args[3] == QStringLiteral("play");
    if (args.size() != 3 && !play) return 2;
    const vokari::Text host = vokari::toText(args[1]);
    vokari::MainWindow window(vokari::ServiceHosts{host, host, host}, vokari::programCommands());
    window.numberEdit()->setText(args[2]);
    window.show();
    QTimer::singleShot(0, [&] {
        std::printf("%llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
        window.queryButton()->click();
        if (!play) return;
        say("queried");
        std::getchar();
        vokari::SongGrid* grid = window.grid();
        grid->setCurrentIndex(grid->model()->index(0, vokari::columnIndex(vokari::SongColumn::Name)));
        emit grid->songDoubleClicked();
        say("played");
    });
    return QApplication::exec();
}
