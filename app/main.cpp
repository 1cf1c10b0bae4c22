// vokari-tool: one window, run until the user closes it or a signal asks
// the program to quit (app/stop_signals.h).
#include <QApplication>

#include "app/commands/commands.h"
#include "app/main_window.h"
#include "app/player_box.h"
#include "app/stop_signals.h"
#include "net/address_policy.h"
#include "net/transfer.h"

int main(int argc, char** argv) {
    vokari::ignoreBrokenPipeSignals();
    vokari::chooseMediaBackend();
    QApplication app(argc, argv);
    // The identity that links the window to its desktop entry and icon. No
    // display name is set: Qt would append it to every caption, and the
    // commands own the caption text exactly.
    QApplication::setApplicationName(QStringLiteral("vokari-tool"));
    QApplication::setOrganizationName(QStringLiteral("Vokari"));
    QApplication::setOrganizationDomain(QStringLiteral("vokari.org"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vokari.Tool"));

    // Before the window, which it outlives: a signal while the window is torn
    // down must not cut short the removal of the player's file.
    vokari::StopSignals stopSignals;

    // The hosts are fixed when the program is built; nothing is read at run time.
    const vokari::ServiceHosts hosts{VOKARI_WEB_HOST, VOKARI_MEDIA_HOST, VOKARI_PLAYER_HOST};
    vokari::allowOnlyPublicAndRangesOf({hosts.web.str(), hosts.media.str(), hosts.player.str()});
    vokari::MainWindow window(hosts, vokari::programCommands());
    stopSignals.closeOnSignal(window);
    QApplication::setWindowIcon(window.windowIcon());
    window.show();
    return QApplication::exec();
}
