// The player box really playing: a private PulseAudio server with a null sink
// stands in for a sound card, started by null_sink.sh for this binary only.
#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/player_box.h"
#include "sim/catalogue.h"
#include "tests/support/sim_launcher.h"
#include "tests/app/player_test_server.h"

namespace vokari {
namespace {

using testing_support::PlayerTestServer;

class NullSinkServer : public testing::Environment {
public:
    static inline QString failure = QStringLiteral("not started");

    // Must run before the first media object connects to an audio server.
    void SetUp() override {
        if (!folder_.isValid()) return;
        QProcess script;
        // With this process as the owner, a crash here takes the server and
        // its folder with it instead of leaving them running.
        script.start(QStringLiteral(VOKARI_NULL_SINK_SCRIPT),
                     {QStringLiteral("start"), folder_.path(), QString::number(QCoreApplication::applicationPid())});
        if (!script.waitForFinished(20'000) || script.exitCode() != 0) {
            failure = QString::fromLocal8Bit(script.readAllStandardError()).trimmed();
            if (failure.isEmpty()) failure = QStringLiteral("null_sink.sh failed");
            return;
        }
        qputenv("PULSE_SERVER", script.readAllStandardOutput().trimmed());
        failure.clear();
    }

    void TearDown() override {
        if (failure.isEmpty())
            QProcess::execute(QStringLiteral(VOKARI_NULL_SINK_SCRIPT), {QStringLiteral("stop"), folder_.path()});
    }

private:
    QTemporaryDir folder_;
};

QString playerAddress(const char* path, const char* flags) {
    return QStringLiteral("http://p.test/play/swf/03.swf?soundFile=") + PlayerTestServer::instance->address(path) +
           QString::fromLatin1(flags);
}

class PlayerAudio : public testing::Test {
protected:
    void SetUp() override {
        if (!NullSinkServer::failure.isEmpty())
            GTEST_SKIP() << "no audio server could be started: " << NullSinkServer::failure.toStdString();
    }
    QMediaPlayer* media() { return box.mediaPlayer(); }
    PlayerBox box;
};

TEST_F(PlayerAudio, PlaysOnceThroughToTheEnd) {
    box.setAddress(playerAddress("/long.wav", "&autostart=yes&loop=no"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return media()->playbackState() == QMediaPlayer::PlayingState; }, 10'000));
    const qint64 start = media()->position();
    ASSERT_TRUE(QTest::qWaitFor([&] { return media()->position() > start + 300; }, 10'000))
        << "the position stayed at " << media()->position();
    ASSERT_TRUE(QTest::qWaitFor([&] { return media()->mediaStatus() == QMediaPlayer::EndOfMedia; }, 15'000));
    EXPECT_EQ(media()->playbackState(), QMediaPlayer::StoppedState);
}

TEST_F(PlayerAudio, PlaysASongFromTheSimulatedMediaHost) {
    testing_support::SimLauncher simulator;
    ASSERT_TRUE(simulator.started());
    const auto member = sim::findMember(sim::members::kOneWork);
    ASSERT_TRUE(member);
    const sim::Work work = sim::worksOf(*member).at(0);
    const std::string mp3 = simulator.url("/userdata/userwork/" + std::to_string(work.workId) + ".mp3");
    box.setAddress(QStringLiteral("http://p.test/play/swf/03.swf?soundFile=") + QString::fromStdString(mp3) +
                   QStringLiteral("&autostart=yes&loop=no"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return media()->playbackState() == QMediaPlayer::PlayingState; }, 10'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return media()->position() > 200; }, 10'000))
        << "the position stayed at " << media()->position();
    EXPECT_TRUE(QTest::qWaitFor([&] { return media()->mediaStatus() == QMediaPlayer::EndOfMedia; }, 15'000));
}

TEST_F(PlayerAudio, LoopsOverAndOver) {
    box.setAddress(playerAddress("/short.wav", "&autostart=yes&loop=yes"));
    // The 400 ms tone goes back to its start at least twice and keeps playing.
    int restarts = 0;
    qint64 last = 0;
    const bool looped = QTest::qWaitFor(
        [&] {
            const qint64 now = media()->position();
            if (now + 150 < last) ++restarts;
            last = now;
            return restarts >= 2;
        },
        15'000);
    EXPECT_TRUE(looped) << "restarts seen: " << restarts;
    EXPECT_EQ(media()->playbackState(), QMediaPlayer::PlayingState);
}

// A 50 MB song arriving at 1 MiB a second plays within moments of the click,
// long before it has all come, and the time label says how far it is.
TEST_F(PlayerAudio, StartsPlayingBeforeTheSongHasArrived) {
    const sim::Member member = *sim::findMember(sim::members::kBigMedia);
    const sim::Work work = sim::worksOf(member).at(0);
    const std::string path = "/userdata/userwork/" + std::to_string(work.workId) + ".mp3";
    testing_support::SimLauncher simulator({"--slow-kbps", "1024", "--fault", path + "=slow"});
    ASSERT_TRUE(simulator.started());
    box.setAddress(QStringLiteral("http://p.test/play/swf/03.swf?soundFile=") + QString::fromStdString(simulator.url(path)) +
                   QStringLiteral("&autostart=yes&loop=no"));
    // The length is declared, so the label counts in per cent.
    const QRegularExpression buffering(u"^缓冲 ([0-9]|[1-9][0-9])%$"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return buffering.match(box.timeText()).hasMatch(); }, 5'000)) << box.timeText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return media()->playbackState() == QMediaPlayer::PlayingState && media()->position() > 300; }, 15'000))
        << "the position stayed at " << media()->position();
    EXPECT_LT(box.bytesArrived(), *box.soundLength() / 2);
    EXPECT_EQ(box.soundLength(), sim::mp3Bytes(member, work).size());
    EXPECT_GT(media()->duration(), 30 * 60'000);  // the whole song's length (about 55 min), known from the start
    box.stop();
    EXPECT_EQ(box.bytesArrived(), 0u);
}

}  // namespace
}  // namespace vokari

int registerEnvironments = (testing::AddGlobalTestEnvironment(new vokari::NullSinkServer),
                            testing::AddGlobalTestEnvironment(new vokari::testing_support::PlayerTestServer), 0);
