// SIGINT, SIGTERM and SIGHUP sent to a window program that runs as a
// process of its own: it ends within a few seconds with status 0, and a save
// and a song under way leave nothing behind, neither under the chosen name,
// nor a hidden partial file beside it, nor the player's file in its private
// folder. The program itself is started idle (nothing can drive its dialogs
// from outside); the mid-save runs are a driver that sets up the same window,
// commands and signal handling against the simulator.
#include <signal.h>
#include <sys/types.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

#include "app/commands/message_box.h"
#include "app/main_window.h"
#include "app/stop_signals.h"
#include "sim/catalogue.h"
#include "tests/support/sim_launcher.h"

namespace vokari {
namespace {

using testing_support::SimLauncher;

// A program asked to stop ends within this.
constexpr int kStopBoundMs = 5'000;

struct SignalCase {
    const char* name;
    int signal;
};
constexpr SignalCase kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};

// Whether the process has its own handlers for all three signals: from then
// on a signal asks it to stop instead of ending it on the spot.
bool catchesStopSignals(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        const unsigned long long caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
        const auto bit = [](int signal) { return 1ull << (signal - 1); };
        const unsigned long long wanted = bit(SIGINT) | bit(SIGTERM) | bit(SIGHUP);
        return (caught & wanted) == wanted;
    }
    return false;
}

// Everything in a folder, hidden entries included.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A home of the test's own for the program: its cache, so its private sound
// folder, and its desktop lie inside.
class ProgramHome {
public:
    ProgramHome() { QDir().mkpath(desktop()); }
    bool valid() const { return root_.isValid(); }
    QString desktop() const { return root_.filePath(QStringLiteral("Desktop")); }
    QString soundFolder() const { return root_.filePath(QStringLiteral("cache/vokari-tool")); }
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root_.path());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root_.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

private:
    QTemporaryDir root_;
};

// Sends `signal` and answers how long the process took to end; -1 when it
// was still running after the bound.
qint64 stopWith(QProcess& process, int signal) {
    QElapsedTimer clock;
    clock.start();
    if (::kill(static_cast<pid_t>(process.processId()), signal) != 0) return -1;
    return process.waitForFinished(kStopBoundMs) ? clock.elapsed() : -1;
}

TEST(StopSignals, TheProgramEndsCleanlyOnEachOfThem) {
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(c.name);
        ProgramHome home;
        ASSERT_TRUE(home.valid());
        QProcess tool;
        tool.setProcessEnvironment(home.environment());
        tool.start(QStringLiteral(VOKARI_TOOL), {});
        ASSERT_TRUE(tool.waitForStarted(10'000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return catchesStopSignals(tool.processId()); }, 20'000))
            << "the program never caught the stop signals";

        const qint64 took = stopWith(tool, c.signal);
        ASSERT_GE(took, 0) << "still running " << kStopBoundMs << " ms after the signal";
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), 0);
        EXPECT_EQ(entriesOf(home.soundFolder()), QStringList());
        if (tool.state() != QProcess::NotRunning) tool.kill();
    }
}

// The big song at 512 KiB/s: it plays and is saved for over a minute and a
// half unless something stops it.
class StopSignalsDuringASave : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const sim::Member big = *sim::findMember(sim::members::kBigMedia);
        const std::string path = "/userdata/userwork/" + std::to_string(sim::worksOf(big)[0].workId) + ".mp3";
        sim_ = std::make_unique<SimLauncher>(std::vector<std::string>{"--slow-kbps", "512", "--fault", path + "=slow"});
    }
    static void TearDownTestSuite() { sim_.reset(); }

    static inline std::unique_ptr<SimLauncher> sim_;
};

TEST_F(StopSignalsDuringASave, TheSaveAndTheSongLeaveNothingBehind) {
    ASSERT_TRUE(sim_->running()) << "vokari-sim did not start";
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(c.name);
        ProgramHome home;
        ASSERT_TRUE(home.valid());
        QProcess driver;
        driver.setProcessEnvironment(home.environment());
        driver.start(QStringLiteral(VOKARI_SIGNALS_DRIVER),
                     {QString::fromStdString(sim_->host()), QString::fromUtf8(sim::members::kBigMedia.data(), sim::members::kBigMedia.size()),
                      home.desktop() + QStringLiteral("/big.mp3")});
        QByteArray output;
        const auto said = [&](const char* line) {
            output += driver.readAllStandardOutput();
            return output.split('\n').contains(line);
        };
        // Both downloads are under way: the save's file beside the chosen
        // name, the song's in the private folder.
        ASSERT_TRUE(QTest::qWaitFor([&] { return said("saving") && !entriesOf(home.desktop()).isEmpty() &&
                                                 !entriesOf(home.soundFolder()).isEmpty(); },
                                    20'000))
            << output.toStdString() << driver.readAllStandardError().toStdString();
        QTest::qWait(300);  // some of the song arrived
        ASSERT_EQ(driver.state(), QProcess::Running);

        const qint64 took = stopWith(driver, c.signal);
        ASSERT_GE(took, 0) << "still running " << kStopBoundMs << " ms after the signal";
        EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(driver.exitCode(), 0);
        // The save command returned, stopped: it showed nothing.
        EXPECT_TRUE(said("save ended")) << output.toStdString();
        EXPECT_FALSE(output.contains("message ")) << output.toStdString();
        EXPECT_EQ(entriesOf(home.desktop()), QStringList());
        EXPECT_EQ(entriesOf(home.soundFolder()), QStringList());
        std::printf("[ stopped by %s in %lld ms ]\n", c.name, static_cast<long long>(took));
        if (driver.state() != QProcess::NotRunning) driver.kill();
    }
}

int hupsCounted = 0;
extern "C" void countHup(int) { ++hupsCounted; }

// Inside this process: the message box that waits for a click is no reason to
// keep running, and the handlers that were there before come back.
TEST(StopSignalsInProcess, AMessageBoxWaitingForAClickClosesToo) {
    struct sigaction counting {};
    counting.sa_handler = countHup;
    sigemptyset(&counting.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, &counting, &before), 0);
    // The window's player sweeps its folder: one of the test's own.
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    {
        StopSignals stopSignals;
        MainWindow window(ServiceHosts{Text("127.0.0.1:1"), Text("127.0.0.1:1"), Text("127.0.0.1:1")});
        stopSignals.closeOnSignal(window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        QTimer::singleShot(200, [] { ::raise(SIGHUP); });
        // Should the box stay, the test fails instead of waiting for ever.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [] { QApplication::closeAllWindows(); });
        rescue.start(10'000);
        QElapsedTimer clock;
        clock.start();
        MessageBox::show(Text("\xB1\xA3\xB4\xE6\xB3\xC9\xB9\xA6"));  // 保存成功

        EXPECT_LT(clock.elapsed(), 3'000);
        EXPECT_EQ(stopSignals.received(), SIGHUP);
        EXPECT_TRUE(window.closing());
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(hupsCounted, 0);
    }
    ::raise(SIGHUP);
    EXPECT_EQ(hupsCounted, 1);
    ::sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace vokari
