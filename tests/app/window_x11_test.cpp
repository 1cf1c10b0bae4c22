// The window on a real X display (Xvfb), seen from outside the program as a
// window manager sees it: closing it through the window manager while a
// download stalls, and the names it shows in the title bar. The close request
// reaches the program as an X client message, not as a call: this is the path
// a user's click on the title bar's close button takes.
#include <optional>

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include "sim/catalogue.h"
#include "tests/support/sim_launcher.h"

// Last: Xlib's macros (Status, Bool, None...) would break the headers above.
#include <X11/Xlib.h>

namespace vokari {
namespace {

// What a window manager sends when the user closes a window.
bool sendCloseRequest(const QByteArray& display, unsigned long window) {
    Display* x = XOpenDisplay(display.constData());
    if (!x) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
    XCloseDisplay(x);
    return sent != 0;
}

// A property of the window as the server holds it, in whatever type it was
// written; nothing when the window has no such property.
std::optional<QByteArray> windowProperty(const QByteArray& display, unsigned long window, const char* name) {
    Display* x = XOpenDisplay(display.constData());
    if (!x) return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<QByteArray> value;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 4096, False, AnyPropertyType, &type, &format,
                           &items, &remaining, &data) == Success &&
        type != None) {
        value = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(items));
    }
    if (data) XFree(data);
    XCloseDisplay(x);
    return value;
}

QByteArray nextLine(QProcess& process) {
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(20'000)) return {};
    }
    return process.readLine().trimmed();
}

class XServer {
public:
    XServer() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) return;
        process_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QStringLiteral("640x600x24"),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (process_.waitForReadyRead(10'000)) display_ = ":" + process_.readLine().trimmed();
    }
    ~XServer() {
        process_.terminate();
        process_.waitForFinished(5'000);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const QByteArray& display() const { return display_; }  // empty: no server

private:
    QProcess process_;
    QByteArray display_;
};

// Starts the window driver as a program on the X server, not offscreen.
void startDriver(QProcess& tool, const XServer& x, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(VOKARI_WINDOW_DRIVER), arguments);
}

TEST(WindowOnX11, CloseRequestDuringAStalledPictureDownloadEndsTheProgram) {
    XServer x;
    if (x.display().isEmpty()) GTEST_SKIP() << "no Xvfb to run a real X display";
    testing_support::SimLauncher simulator({"--stall-ms", "3600000"});
    ASSERT_TRUE(simulator.started());

    QProcess tool;
    startDriver(tool, x, {QString::fromStdString(simulator.host()),
                          QString::fromStdString(sim::faultMemberNumber(sim::FaultMode::Stall, sim::FaultTarget::Picture))});
    ASSERT_TRUE(tool.waitForReadyRead(20'000)) << tool.readAllStandardError().toStdString();
    const unsigned long window = tool.readLine().trimmed().toULong();
    ASSERT_NE(window, 0u);

    QTest::qWait(1'000);  // the query is now waiting for a picture that never comes
    ASSERT_EQ(tool.state(), QProcess::Running);
    ASSERT_TRUE(sendCloseRequest(x.display(), window));
    // The stall lasts an hour; the program must end because it was closed.
    ASSERT_TRUE(tool.waitForFinished(5'000)) << "the program was still running after the close request";
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
}

// A song page without a title empties the caption, and the title bar with
// it. Window managers show _NET_WM_NAME before WM_NAME; Qt would put the
// program's name into the first when the caption is empty.
TEST(WindowOnX11, AnEmptyCaptionLeavesTheTitleBarEmpty) {
    XServer x;
    if (x.display().isEmpty()) GTEST_SKIP() << "no Xvfb to run a real X display";
    testing_support::SimLauncher simulator;
    ASSERT_TRUE(simulator.started());

    QProcess tool;
    // This member's song pages come back as bytes that are not HTTP at all.
    startDriver(tool, x,
                {QString::fromStdString(simulator.host()),
                 QString::fromStdString(sim::faultMemberNumber(sim::FaultMode::Garbage, sim::FaultTarget::SongPage)),
                 QStringLiteral("play")});
    const unsigned long window = nextLine(tool).toULong();
    ASSERT_NE(window, 0u) << tool.readAllStandardError().toStdString();
    ASSERT_EQ(nextLine(tool), "queried") << tool.readAllStandardError().toStdString();

    // The query's last caption is there, so the names are read where they are.
    // (Another client's changes reach the server in their own time: wait.)
    std::optional<QByteArray> name;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            name = windowProperty(x.display(), window, "_NET_WM_NAME");
            return name && !name->isEmpty();
        },
        5'000));

    tool.write("\n");
    ASSERT_EQ(nextLine(tool), "played") << tool.readAllStandardError().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            name = windowProperty(x.display(), window, "_NET_WM_NAME");
            return name && name->isEmpty();
        },
        5'000))
        << "_NET_WM_NAME: " << (name ? "\"" + name->toStdString() + "\"" : std::string("none"));
    EXPECT_EQ(windowProperty(x.display(), window, "WM_NAME"), QByteArray());

    ASSERT_TRUE(sendCloseRequest(x.display(), window));
    EXPECT_TRUE(tool.waitForFinished(5'000));
}

}  // namespace
}  // namespace vokari
