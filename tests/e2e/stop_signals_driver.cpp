// Test driver for stop_signals_test: the program's window and commands with
// its stop signals set up as app/main.cpp sets them up, pointed at a
// simulator given on the command line. It lists the member, plays its first
// song and saves that song under PATH, the save dialog answered through its
// seam. On standard output: "saving" as the save starts, "save ended" once
// the save command has returned, and "message <text>" for every message the
// window would have shown.
//   stop_signals_driver HOST:PORT MEMBER PATH
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/commands/commands.h"
#include "app/commands/message_box.h"
#include "app/commands/save_dialog.h"
#include "app/main_window.h"
#include "app/player_box.h"
#include "app/qt_text.h"
#include "app/song_grid.h"
#include "app/stop_signals.h"

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    vokari::chooseMediaBackend();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 4) return 2;
    vokari::StopSignals stopSignals;
    const vokari::Text host = vokari::toText(args[1]);
    vokari::MainWindow window(vokari::ServiceHosts{host, host, host}, vokari::programCommands());
    stopSignals.closeOnSignal(window);

    vokari::MessageBox::setRecorder([](const QString&, const QString& text) { say(u"message "_qs + text); });
    const QString path = args[3];
    vokari::SaveDialog::setNextAnswer([path](const vokari::SaveDialog&) { return std::optional<QString>(path); });
    window.numberEdit()->setText(args[2]);
    window.show();
    QTimer::singleShot(0, &window, [&window] {
        window.queryButton()->click();  // returns once the member is listed
        window.grid()->setCurrentGridRow(1);
        vokari::playSelectedWork(window);
        say(u"saving"_qs);
        vokari::onSaveRequested(window);
        say(u"save ended"_qs);
    });
    return QApplication::exec();
}
