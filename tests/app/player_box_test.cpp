// The player box against a loopback server: what it fetches, when it plays,
// once or over and over, and how it stops. No audio device is needed here;
// the test that listens to real sound is player_audio_test.cpp.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QMediaPlayer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/player_box.h"
#include "app/sound_folder.h"
#include "tests/app/player_test_server.h"

namespace vokari {
namespace {

using testing_support::PlayerTestServer;

// Builds the player's address by appending soundFile and flags as they are, with no escaping, so a
// sound address holding spaces or '&' reaches the box unchanged.
QString playerAddress(const QString& soundFile, const char* flags) {
    return QStringLiteral("http://p.test/play/swf/03.swf?soundFile=") + soundFile + QString::fromLatin1(flags);
}

// Runs events until the box has the sound or has given up on it.
bool settle(PlayerBox& box) {
    // qWaitFor keeps processing events and polls until the box stops loading. It returns false if
    // loading is still going after 10 s, which lets callers ASSERT rather than go on with a sound
    // that never settled.
    return QTest::qWaitFor([&] { return !box.loading(); }, 10'000);
}

TEST(PlayerBox, KeepsTheAddressItWasGiven) {
    PlayerBox box;
    const QString bare = QStringLiteral("http://p.test/play/swf/03.swf    ");
    box.setAddress(bare);
    // The address comes back exactly as it was set, trailing spaces and unescaped characters
    // included.
    EXPECT_EQ(box.address(), bare);
    const QString odd = playerAddress(QStringLiteral("http://m.test/a b&c.mp3"), "&autostart=yes&loop=no");
    box.setAddress(odd);
    EXPECT_EQ(box.address(), odd);
}

TEST(PlayerBox, AutostartPlaysAtOnceOtherwiseWaitsForThePlayButton) {
    const QString sound = PlayerTestServer::instance->address("/short.wav");
    PlayerBox box;
    QSignalSpy ready(&box, &PlayerBox::soundReady);
    // One box gets two addresses in turn, and the spy counts across both, so the second load has
    // to bring it to 2.
    box.setAddress(playerAddress(sound, "&autostart=yes&loop=no"));
    EXPECT_TRUE(box.loading());  // setAddress returned before the sound arrived
    ASSERT_TRUE(settle(box));
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(box.mediaPlayer()->playbackState(), QMediaPlayer::PlayingState);

    box.setAddress(playerAddress(sound, "&autostart=no&loop=no"));
    ASSERT_TRUE(settle(box));
    EXPECT_EQ(ready.count(), 2);
    EXPECT_NE(box.mediaPlayer()->playbackState(), QMediaPlayer::PlayingState);
    // The play button is found by its object name. With autostart=no it must be enabled so the
    // user can start the sound.
    auto* playButton = box.findChild<QWidget*>(QStringLiteral("playPause"));
    ASSERT_NE(playButton, nullptr);
    EXPECT_TRUE(playButton->isEnabled());
}

TEST(PlayerBox, BareAddressStopsAndForgetsTheSound) {
    PlayerBox box;
    box.setAddress(playerAddress(PlayerTestServer::instance->address("/short.wav"), "&autostart=yes&loop=yes"));
    ASSERT_TRUE(settle(box));
    ASSERT_EQ(box.mediaPlayer()->playbackState(), QMediaPlayer::PlayingState);

    // This address has no soundFile. Stopping, clearing the media and disabling the button must
    // all happen inside setAddress, since the checks below run without processing events.
    box.setAddress(QStringLiteral("http://p.test/play/swf/03.swf    "));
    EXPECT_EQ(box.mediaPlayer()->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_EQ(box.mediaPlayer()->mediaStatus(), QMediaPlayer::NoMedia);
    EXPECT_FALSE(box.loading());
    EXPECT_FALSE(box.findChild<QWidget*>(QStringLiteral("playPause"))->isEnabled());
}

TEST(PlayerBox, AHostThatNeverAnswersHoldsNothingUp) {
    PlayerBox box;
    // "/stall" on the test server never answers, so the box stays loading through the 50 ms wait.
    box.setAddress(playerAddress(PlayerTestServer::instance->address("/stall"), "&autostart=yes&loop=no"));
    EXPECT_TRUE(box.loading());
    QTest::qWait(50);
    EXPECT_TRUE(box.loading());
    // A new address gives up on the old sound at once.
    box.setAddress(QStringLiteral("http://p.test/play/swf/03.swf"));
    EXPECT_FALSE(box.loading());
}

struct RefusedCase {
    const char* name;
    QString soundFile;
};

// Each case gets a fresh box. A refused sound must raise soundFailed exactly once and never reach
// the media player, whether it is an error answer, a file or backend-specific scheme, an empty
// host or a closed port.
TEST(PlayerBox, PlaysOnlyWhatAWebHostServes) {
    const RefusedCase cases[] = {
        {"Missing", PlayerTestServer::instance->address("/missing.mp3")},
        {"LocalFile", QStringLiteral("file:///etc/hostname")},
        {"BackendProtocol", QStringLiteral("subfile:,start,0,end,0,:/etc/hostname")},
        {"NoHost", QStringLiteral("http:///a.mp3")},
        {"NoServer", QStringLiteral("http://127.0.0.1:1/a.mp3")},
    };
    for (const RefusedCase& c : cases) {
        // Labels any failure inside the loop with the case's name.
        SCOPED_TRACE(c.name);
        PlayerBox box;
        QSignalSpy failed(&box, &PlayerBox::soundFailed);
        box.setAddress(playerAddress(c.soundFile, "&autostart=yes&loop=no"));
        ASSERT_TRUE(settle(box));
        EXPECT_EQ(failed.count(), 1);
        EXPECT_EQ(box.mediaPlayer()->mediaStatus(), QMediaPlayer::NoMedia);
        EXPECT_NE(box.mediaPlayer()->playbackState(), QMediaPlayer::PlayingState);
    }
}

// ---- the player's files ------------------------------------------------

// An environment variable set (or unset, for nothing) while it lives.
class ScopedVariable {
public:
    // The old value is recorded only when the variable is set, so the destructor can tell unset
    // from empty. A nullopt value unsets the variable. The name pointer is stored as it is, so it
    // must outlive the object, as string literals do.
    ScopedVariable(const char* name, const std::optional<QString>& value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) before_ = qgetenv(name);
        if (value)
            qputenv(name, value->toLocal8Bit());
        else
            qunsetenv(name);
    }
    ~ScopedVariable() {
        if (before_)
            qputenv(name_, *before_);
        else
            qunsetenv(name_);
    }
    // Copying is deleted so that only one object ever restores the variable.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> before_;
};

// lstat reports a symlink's own mode, not its target's. The mask keeps the permission, setuid and
// sticky bits, and a missing path gives 0, which never equals 0700.
unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Sets both access and modification times to now minus age, in whole seconds. AT_SYMLINK_NOFOLLOW
// dates the link itself and leaves its target untouched.
void setAge(const QString& path, std::chrono::seconds age) {
    const timespec then{static_cast<time_t>(std::time(nullptr) - age.count()), 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

constexpr uid_t kNobody = 65534;

// Opens `path` for reading as the user nobody, in a child process: what any
// other local user could do. Only root can become another user.
enum class OtherUser { reads, isRefused, cannotSwitch };
OtherUser openAsAnotherUser(const QString& path) {
    // Switching users needs root, so any other user gets cannotSwitch without forking.
    if (::geteuid() != 0) return OtherUser::cannotSwitch;
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        // Supplementary groups and gid are dropped before uid, because once the uid is nobody the
        // process may no longer change them. _exit skips the parent's exit handlers in the child.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        ::_exit(::open(name.constData(), O_RDONLY) >= 0 ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a wait that fails or a child killed by a signal all count as cannotSwitch.
    // After that, exit 0 means the open worked, 1 means it was refused, and 2 means the switch
    // failed.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return OtherUser::cannotSwitch;
    return WEXITSTATUS(status) == 0 ? OtherUser::reads : WEXITSTATUS(status) == 1 ? OtherUser::isRefused : OtherUser::cannotSwitch;
}

// A home of the test's own: the cache, the runtime folder and the shared
// temporary folder lie inside, and other users may look into it as into an
// ordinary home, so only the player's own folder keeps them out.
class TestHome {
public:
    TestHome() {
        // The root is 0755 so others can traverse it like a home, and run is 0700 like a runtime
        // folder. The chain stops at the first failing step and leaves ok_ false. cache is left
        // for each test to make.
        ok_ = root_.isValid() && ::chmod(QFile::encodeName(root_.path()).constData(), 0755) == 0 &&
              QDir(root_.path()).mkdir(QStringLiteral("tmp")) && ::mkdir(QFile::encodeName(path("run")).constData(), 0700) == 0;
    }
    bool ok() const { return ok_; }
    QString path(const char* relative) const { return root_.filePath(QString::fromLatin1(relative)); }
    // Where the player is expected to keep its files when XDG_CACHE_HOME points at this home's
    // cache.
    QString soundFolder() const { return path("cache/vokari-tool"); }

private:
    QTemporaryDir root_;
    bool ok_ = false;
};

QStringList entriesOf(const QString& folder) {
    // Hidden and system entries are included so that dot-files, links and pipes are all counted.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// home_ is declared before the variables because they read its paths. They are destroyed in
// reverse, so the environment is restored before the folder goes.
class PlayerFiles : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.ok());
        // A cache folder others may look into, as many are.
        ASSERT_EQ(::mkdir(QFile::encodeName(path("cache")).constData(), 0755), 0);
    }
    QString path(const char* relative) const { return home_.path(relative); }
    QString soundFolder() const { return home_.soundFolder(); }

    TestHome home_;
    // Overrides the binary-wide cache from OwnCache for this test only. On destruction the
    // variable goes back to that value.
    ScopedVariable cacheHome_{"XDG_CACHE_HOME", home_.path("cache")};
    ScopedVariable runtime_{"XDG_RUNTIME_DIR", home_.path("run")};
    ScopedVariable temporary_{"TMPDIR", home_.path("tmp")};
};

TEST_F(PlayerFiles, TheSongLiesInAFolderOnlyTheUserCanEnterUntilItIsLetGo) {
    // The loosest umask: the file's own bits would let anyone read it.
    const auto umaskBack = qScopeGuard([before = ::umask(0)] { ::umask(before); });
    const QString sound = PlayerTestServer::instance->address("/long.wav");
    {
        PlayerBox box;
        QSignalSpy ready(&box, &PlayerBox::soundReady);
        box.setAddress(playerAddress(sound, "&autostart=no&loop=no"));
        ASSERT_TRUE(settle(box));
        ASSERT_EQ(ready.count(), 1);

        // With autostart=no the sound is still downloaded, into exactly one hidden .part file.
        const QStringList files = entriesOf(soundFolder());
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files[0].startsWith(u".vokari-"_qs) && files[0].endsWith(u".part"_qs)) << files[0].toStdString();
        EXPECT_EQ(modeOf(soundFolder()), 0700u);
        // Nothing lands in the shared temporary folder.
        EXPECT_EQ(QDir(path("tmp")).entryList({QStringLiteral(".vokari-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
        const QString file = soundFolder() + u'/' + files[0];
        // Only root can act as another user. The file beside the folder proves the probe can read,
        // so a refusal comes from the private folder and not from the probe.
        if (::geteuid() == 0) {
            // The probe itself works: a file beside the folder is readable.
            ASSERT_TRUE(QFile(path("cache/beside")).open(QIODevice::WriteOnly));
            ASSERT_EQ(openAsAnotherUser(path("cache/beside")), OtherUser::reads);
            EXPECT_EQ(openAsAnotherUser(file), OtherUser::isRefused);
        }

        // Stopping removes the downloaded file at once.
        box.stop();
        EXPECT_EQ(entriesOf(soundFolder()), QStringList());
        // The next song's file goes with the box.
        box.setAddress(playerAddress(sound, "&autostart=no&loop=no"));
        ASSERT_TRUE(settle(box));
        EXPECT_EQ(entriesOf(soundFolder()).size(), 1);
    }
    // Destroying the box removed the second song's file too.
    EXPECT_EQ(entriesOf(soundFolder()), QStringList());
}

// What a crashed player left: only its old files that no download holds go
// when the next player starts; the folder, found looser, is made private.
TEST_F(PlayerFiles, StartingSweepsOnlyWhatACrashedPlayerLeft) {
    enum class Kind { file, lockedFile, folder, link, pipe };
    struct Leftover {
        const char* name;
        Kind kind;
        std::chrono::seconds age;
        bool swept;
    };
    using namespace std::chrono_literals;
    // Only unlocked regular files named .vokari-*.part are meant to go, and only once old enough:
    // the 120 s one goes, the 5 s one stays. Wrong names, a folder, a link and a pipe stay
    // whatever their age.
    const Leftover leftovers[] = {
        {".vokari-crashed.part", Kind::file, 120s, true},
        {".vokari-long-ago.part", Kind::file, 30 * 24h, true},
        {".vokari-fresh.part", Kind::file, 5s, false},
        // A download of another player that runs now.
        {".vokari-held.part", Kind::lockedFile, 600s, false},
        {"song.mp3", Kind::file, 600s, false},
        {".vokari-old.txt", Kind::file, 600s, false},
        {"vokari-old.part", Kind::file, 600s, false},
        {".vokari-folder.part", Kind::folder, 600s, false},
        {".vokari-link.part", Kind::link, 600s, false},
        {".vokari-pipe.part", Kind::pipe, 600s, false},
    };
    ASSERT_TRUE(QDir().mkpath(soundFolder()));
    // The folder starts at 0755, so the player has to tighten it.
    ASSERT_EQ(::chmod(QFile::encodeName(soundFolder()).constData(), 0755), 0);
    ASSERT_TRUE(QFile(path("elsewhere")).open(QIODevice::WriteOnly));
    std::vector<int> locks;
    for (const Leftover& l : leftovers) {
        const QString at = soundFolder() + u'/' + QString::fromLatin1(l.name);
        const QByteArray name = QFile::encodeName(at);
        switch (l.kind) {
        case Kind::file:
        case Kind::lockedFile: {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "ID3", 3), 3);
            if (l.kind == Kind::lockedFile) {
                // The lock goes on its own open file, which stays open until the checks are over.
                // The sweep therefore meets it as held, even from this process.
                ASSERT_EQ(::flock(fd, LOCK_EX), 0);
                locks.push_back(fd);
            } else {
                ::close(fd);
            }
            break;
        }
        case Kind::folder: ASSERT_EQ(::mkdir(name.constData(), 0700), 0); break;
        case Kind::link: ASSERT_EQ(::symlink(QFile::encodeName(path("elsewhere")).constData(), name.constData()), 0); break;
        case Kind::pipe: ASSERT_EQ(::mkfifo(name.constData(), 0600), 0); break;
        }
        // The age is set last, after the write, so writing cannot move the time forward again.
        setAge(at, l.age);
    }

    { PlayerBox box; }

    // Creating and destroying one box was enough to sweep the folder.
    for (const Leftover& l : leftovers) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(exists(soundFolder() + u'/' + QString::fromLatin1(l.name)), !l.swept);
    }
    EXPECT_TRUE(exists(path("elsewhere")));
    EXPECT_EQ(modeOf(soundFolder()), 0700u);
    for (const int fd : locks) ::close(fd);
}

// Where the folder is, by what the user's environment says and what is
// already there.
TEST(PlayerFolder, IsTheCachesElseTheRuntimeFolders) {
    // arrange runs after the defaults below are set, so it can override them. asRootOnly marks
    // cases that need root to give a folder away.
    struct FolderCase {
        const char* name;
        std::function<void(const TestHome&)> arrange;
        const char* expected;  // under the home
        bool asRootOnly = false;
    };
    const FolderCase cases[] = {
        {"MadeWhereThereWasNone",
         [](const TestHome& h) { qputenv("XDG_CACHE_HOME", h.path("new/cache").toLocal8Bit()); }, "new/cache/vokari-tool"},
        {"InTheHomesCacheWithoutTheVariable",
         [](const TestHome& h) {
             // Without XDG_CACHE_HOME the folder falls back to HOME/.cache. Here HOME does not
             // exist yet, so the whole path must be created.
             qunsetenv("XDG_CACHE_HOME");
             qputenv("HOME", h.path("home").toLocal8Bit());
         },
         "home/.cache/vokari-tool"},
        {"FoundLooserAndMadePrivate",
         [](const TestHome& h) {
             ASSERT_TRUE(QDir().mkpath(h.soundFolder()));
             ASSERT_EQ(::chmod(QFile::encodeName(h.soundFolder()).constData(), 0777), 0);
         },
         "cache/vokari-tool"},
        {"InTheRuntimeFolderWhenTheCacheIsAFile",
         [](const TestHome& h) { ASSERT_TRUE(QFile(h.path("cache")).open(QIODevice::WriteOnly)); }, "run/vokari-tool"},
        {"InTheRuntimeFolderWhenTheCachesIsAnotherUsers",
         [](const TestHome& h) {
             ASSERT_TRUE(QDir().mkpath(h.soundFolder()));
             // A folder owned by nobody is passed over in favour of the runtime folder.
             ASSERT_EQ(::chown(QFile::encodeName(h.soundFolder()).constData(), kNobody, kNobody), 0);
         },
         "run/vokari-tool", true},
    };
    for (const FolderCase& c : cases) {
        if (c.asRootOnly && ::geteuid() != 0) continue;  // only root can give a folder away
        SCOPED_TRACE(c.name);
        const TestHome home;
        ASSERT_TRUE(home.ok());
        // Saves HOME so that a case which changes it is undone when the loop goes round.
        const ScopedVariable homeVariable("HOME", qEnvironmentVariable("HOME"));
        const ScopedVariable cache("XDG_CACHE_HOME", home.path("cache"));
        const ScopedVariable runtime("XDG_RUNTIME_DIR", home.path("run"));
        c.arrange(home);
        // Asked directly, outside any box. Every case expects the returned folder to exist with
        // mode 0700.
        const QString folder = privateSoundFolder();
        EXPECT_EQ(folder, home.path(c.expected));
        EXPECT_EQ(modeOf(folder), 0700u);
    }
}

}  // namespace
}  // namespace vokari

// The boxes of the other tests keep their songs in a cache of the binary's
// own, never in the user's.
class OwnCache : public testing::Environment {
public:
    // Every box in this binary keeps its files under this folder unless a test points
    // XDG_CACHE_HOME elsewhere for a while.
    void SetUp() override {
        folder_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder_->isValid());
        qputenv("XDG_CACHE_HOME", folder_->path().toLocal8Bit());
    }
    // Deletes the folder and everything left in it.
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

// The comma expressions register the environments while statics are initialised. googletest sets
// them up in the order they were registered and tears them down in reverse, so the server outlives
// the cache folder.
int registerServer = (testing::AddGlobalTestEnvironment(new vokari::testing_support::PlayerTestServer), 0);
int registerCache = (testing::AddGlobalTestEnvironment(new OwnCache), 0);
