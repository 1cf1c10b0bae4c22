// The query, the play and the save against every way the service can fail
// quickly: each case runs the command on a fault member, checks what the
// window shows and what lands on disk, then uses the same window for a sound
// query, play and save. The stalls, which wait out real time-outs, are in
// fault_stall_test.cpp so they run beside this binary.
#include <QProcess>

#include "app/song_rows.h"
#include "tests/e2e/fault_window.h"
#include "tests/support/case_table.h"

namespace vokari::e2e {
namespace {

using sim::FaultMode;
using sim::FaultTarget;

// Tens of megabytes, and still quick on loopback.
constexpr int kHugeMb = 24;

class FaultMatrixTest : public FaultWindowTest {
protected:
    // The modes that hold a connection open hold it longer than the hang
    // bound, so a fetch that waits for them to end fails its case.
    static void SetUpTestSuite() {
        std::vector<std::string> args{"--huge-mb", std::to_string(kHugeMb), "--stall-ms", "120000"};
        // Pages 2 and 3 of a three-page member answer 500.
        for (const int page : {1, 2}) args.insert(args.end(), {"--fault", songListPage(kThreePages, page) + "=500"});
        sim_ = std::make_unique<SimLauncher>(args);
    }
    static std::string songListPage(std::string_view member, int index) {
        return "/member/personcenter/loadmore.php?ver=1&pageNum=" + std::to_string(index) +
               "&type=0&userid=" + sim::findMember(member)->userId + "&curuserid=-1";
    }
    static inline const std::string kThreePages = sim::syntheticMemberNumber(60);
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim_->running()) << "vokari-sim did not start";
        openWindow(sim_->host());
    }
    static inline std::unique_ptr<SimLauncher> sim_;
};

std::string faultMember(FaultMode mode, FaultTarget target) { return sim::faultMemberNumber(mode, target); }

const QString kCannotPlay = u"无法播放"_qs;

// ---- the query -------------------------------------------------------------

struct QueryCase {
    VOKARI_PRINT_CASE_BY_NAME(QueryCase)
    const char* name;
    FaultMode mode;
    FaultTarget target;
    Listing shown;
};

class QueryFaultTest : public FaultMatrixTest, public testing::WithParamInterface<QueryCase> {};

TEST_P(QueryFaultTest, ShowsTheMemberOrNothingAndStaysUsable) {
    const QueryCase& c = GetParam();
    const sim::Member m = *sim::findMember(faultMember(c.mode, c.target));
    query(m.number);
    expectListed(m, c.shown);
    EXPECT_TRUE(QDir(desktop()).isEmpty());
    expectStillUsable();
}

constexpr FaultTarget kProfile = FaultTarget::Profile;
constexpr FaultTarget kSongList = FaultTarget::SongList;
constexpr FaultTarget kPicture = FaultTarget::Picture;

constexpr Listing kWhole = kWholeMember;
constexpr Listing kNothing = kNoMember;
// A profile that cannot be had says why, and no song list is asked for.
constexpr Listing kNoAnswer{false, false, Rows::None, false, kNoServer};
constexpr Listing kServerError{false, false, Rows::None, false, u"500 Internal Server Error"};
// The user id and the work count sit in the page's head, the counts and the
// picture address in its body: a page that ends early lists the songs alone.
constexpr Listing kHeadOnly{false, true, Rows::All, false};
// The one song-list page could not be had; the caption says so.
constexpr Listing kNoRows{true, true, Rows::None, true, nullptr, 1};
// A page that broke off keeps the songs before the break.
constexpr Listing kFirstRows{true, true, Rows::FirstOnes, true, nullptr, 1};
constexpr Listing kNoPicture{true, true, Rows::All, false};

INSTANTIATE_TEST_SUITE_P(
    Faults, QueryFaultTest,
    testing::Values(QueryCase{"ProfileResetHalfWay", FaultMode::Reset, kProfile, kHeadOnly},
                    QueryCase{"ProfileServerError", FaultMode::ServerError, kProfile, kServerError},
                    QueryCase{"ProfileNotFound", FaultMode::NotFound, kProfile,
                              {false, false, Rows::None, false, u"404 Not Found"}},
                    QueryCase{"ProfileNotHttp", FaultMode::Garbage, kProfile, kNoAnswer},
                    QueryCase{"ProfileBinary", FaultMode::Binary, kProfile, kNothing},
                    QueryCase{"ProfileHuge", FaultMode::Huge, kProfile, kWhole},
                    QueryCase{"ProfileZeroByte", FaultMode::ZeroByte, kProfile, kHeadOnly},
                    QueryCase{"ProfileUnknownCharset", FaultMode::UnknownCharset, kProfile, kWhole},
                    QueryCase{"ProfileRedirectLoop", FaultMode::RedirectLoop, kProfile, kNoAnswer},
                    // A redirect's body is never waited for: its stall holds nothing.
                    QueryCase{"ProfileRedirectWithAStalledBody", FaultMode::RedirectStall, kProfile, kNoAnswer},
                    // Interim heads without end are no response: the page
                    // time-out ends them.
                    QueryCase{"ProfileEndlessInterimHeads", FaultMode::EndlessInterim, kProfile, kNoAnswer},
                    // A song list cut short keeps the songs before the cut and
                    // drops the one it broke into.
                    QueryCase{"SongListResetHalfWay", FaultMode::Reset, kSongList, kFirstRows},
                    QueryCase{"SongListServerError", FaultMode::ServerError, kSongList, kNoRows},
                    QueryCase{"SongListNotHttp", FaultMode::Garbage, kSongList, kNoRows},
                    QueryCase{"SongListBinary", FaultMode::Binary, kSongList, kNoRows},
                    QueryCase{"SongListHuge", FaultMode::Huge, kSongList, kWhole},
                    QueryCase{"SongListZeroByte", FaultMode::ZeroByte, kSongList, kFirstRows},
                    QueryCase{"SongListUnknownCharset", FaultMode::UnknownCharset, kSongList, kWhole},
                    QueryCase{"SongListRedirectLoop", FaultMode::RedirectLoop, kSongList, kNoRows},
                    QueryCase{"SongListRedirectWithAStalledBody", FaultMode::RedirectStall, kSongList, kNoRows},
                    QueryCase{"PictureResetHalfWay", FaultMode::Reset, kPicture, kNoPicture},
                    QueryCase{"PictureServerError", FaultMode::ServerError, kPicture, kNoPicture},
                    QueryCase{"PictureNotHttp", FaultMode::Garbage, kPicture, kNoPicture},
                    QueryCase{"PictureBinary", FaultMode::Binary, kPicture, kNoPicture},
                    QueryCase{"PictureHuge", FaultMode::Huge, kPicture, kWhole},
                    QueryCase{"PictureZeroByte", FaultMode::ZeroByte, kPicture, kNoPicture},
                    QueryCase{"PictureUnknownCharset", FaultMode::UnknownCharset, kPicture, kWhole},
                    QueryCase{"PictureRedirectLoop", FaultMode::RedirectLoop, kPicture, kNoPicture},
                    QueryCase{"PictureRedirectWithAStalledBody", FaultMode::RedirectStall, kPicture, kNoPicture}),
    testing_support::caseName);

// The caption counts every page that could not be had, not only whether one
// could not; the rows of the page that came are all there.
TEST_F(FaultMatrixTest, EveryPageThatCouldNotBeHadIsCounted) {
    const sim::Member m = *sim::findMember(kThreePages);
    query(m.number);
    ASSERT_EQ(grid().gridRowCount(), 21);
    EXPECT_EQ(cell(20, columnIndex(SongColumn::Name)), utf8(sim::worksOf(m)[19].name));
    EXPECT_EQ(captions_.back(), doneCaption(m.workCountText, 2));
    expectStillUsable();
}

// A typed number is put into the path as it is, so "../" leaves the profile
// folder and the service answers 404.
TEST_F(FaultMatrixTest, QueryOfAMissingPageShowsNoMember) {
    const std::size_t mark = sim_->targets().size();
    query("../no-such-page");
    EXPECT_EQ(sim_->targets().size(), mark + 1);
    expectListed(*sim::findMember(sim::members::kMissing), {false, false, Rows::None, false, u"404 Not Found"});
    expectStillUsable();
}

// ---- the play ----------------------------------------------------------------

struct PlayCase {
    VOKARI_PRINT_CASE_BY_NAME(PlayCase)
    const char* name;
    FaultMode mode;
    FaultTarget target;
    bool titleShown;  // the caption holds the page title, else it is empty
    bool idFound;     // the player gets the work's MP3, else the empty-id address
    // Whether the sound plays (else the player says "无法播放"); nothing:
    // either may be right.
    std::optional<bool> plays = std::nullopt;
};

class PlayFaultTest : public FaultMatrixTest, public testing::WithParamInterface<PlayCase> {};

TEST_P(PlayFaultTest, ShowsTheSongOrAnEmptyCaptionAndStaysUsable) {
    const PlayCase& c = GetParam();
    const sim::Member m = *sim::findMember(faultMember(c.mode, c.target));
    query(m.number);
    ASSERT_EQ(grid().gridRowCount(), m.works + 1);
    const sim::Work work = sim::worksOf(m)[0];
    play(1);
    EXPECT_EQ(toQString(window().caption()), c.titleShown ? utf8(work.title) : QString());
    EXPECT_EQ(window().player()->address(), playerFor(mediaAddress(c.idFound ? std::to_string(work.workId) : "")));
    if (c.plays) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window().player()->loading(); }, 20'000));
        // A sound that fails only once the media player has it says so a moment later.
        QTest::qWait(300);
        if (*c.plays) {
            EXPECT_NE(window().player()->timeText(), kCannotPlay);
        } else {
            EXPECT_EQ(window().player()->timeText(), kCannotPlay);
        }
    }
    EXPECT_TRUE(QDir(desktop()).isEmpty());
    expectStillUsable();
}


constexpr FaultTarget kSongPage = FaultTarget::SongPage;
constexpr FaultTarget kMp3 = FaultTarget::Mp3;

INSTANTIATE_TEST_SUITE_P(
    Faults, PlayFaultTest,
    testing::Values(PlayCase{"SongPageResetHalfWay", FaultMode::Reset, kSongPage, true, false},
                    PlayCase{"SongPageServerError", FaultMode::ServerError, kSongPage, false, false},
                    PlayCase{"SongPageNotHttp", FaultMode::Garbage, kSongPage, false, false},
                    PlayCase{"SongPageBinary", FaultMode::Binary, kSongPage, false, false},
                    PlayCase{"SongPageHuge", FaultMode::Huge, kSongPage, true, true},
                    PlayCase{"SongPageZeroByte", FaultMode::ZeroByte, kSongPage, true, false},
                    PlayCase{"SongPageUnknownCharset", FaultMode::UnknownCharset, kSongPage, true, true},
                    PlayCase{"SongPageRedirectLoop", FaultMode::RedirectLoop, kSongPage, false, false},
                    PlayCase{"SongPageRedirectWithAStalledBody", FaultMode::RedirectStall, kSongPage, false, false},
                    // The player fetches the MP3 itself, after the command.
                    PlayCase{"Mp3ResetHalfWay", FaultMode::Reset, kMp3, true, true, false},
                    PlayCase{"Mp3ResetThenResumed", FaultMode::ResetResumable, kMp3, true, true, true},
                    PlayCase{"Mp3RangeIgnored", FaultMode::ResetNoRanges, kMp3, true, true, true},
                    PlayCase{"Mp3NotFound", FaultMode::NotFound, kMp3, true, true, false},
                    PlayCase{"Mp3ServerError", FaultMode::ServerError, kMp3, true, true, false},
                    PlayCase{"Mp3NotHttp", FaultMode::Garbage, kMp3, true, true, false},
                    PlayCase{"Mp3NotASound", FaultMode::Binary, kMp3, true, true, false},
                    PlayCase{"Mp3Huge", FaultMode::Huge, kMp3, true, true},
                    PlayCase{"Mp3RedirectLoop", FaultMode::RedirectLoop, kMp3, true, true, false},
                    PlayCase{"Mp3RedirectWithAStalledBody", FaultMode::RedirectStall, kMp3, true, true, false}),
    testing_support::caseName);

TEST_F(FaultMatrixTest, PlayOfAMissingSongPageShowsAnEmptyCaption) {
    query(sim::members::kOneWork);
    grid().setCellText(1, columnIndex(SongColumn::Address), toText(webAddress_ + "/s/no-such-song"));
    play(1);
    expectPlayed(std::nullopt);
    expectStillUsable();
}

// ---- the save ----------------------------------------------------------------

enum class Written { Mp3, OtherBytes, Nothing };

struct SaveCase {
    VOKARI_PRINT_CASE_BY_NAME(SaveCase)
    const char* name;
    FaultMode mode;
    FaultTarget target;
    Written written;
};

class SaveFaultTest : public FaultMatrixTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveFaultTest, WritesOnlyWhatCameWholeAndStaysUsable) {
    const SaveCase& c = GetParam();
    const sim::Member m = *sim::findMember(faultMember(c.mode, c.target));
    query(m.number);
    ASSERT_EQ(grid().gridRowCount(), m.works + 1);
    const QString path = desktop() + "/song.mp3";
    ASSERT_TRUE(writeFile(path, "old contents"));
    save(1, path);

    const QByteArray mp3 = QByteArray::fromStdString(sim::mp3Bytes(m, sim::worksOf(m)[0]));
    switch (c.written) {
        case Written::Mp3: expectSaved(path, mp3); break;
        case Written::OtherBytes:
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_EQ(messages_[0].text, kSaved);
            EXPECT_NE(contentsOf(path), QByteArray("old contents"));
            EXPECT_NE(contentsOf(path), mp3);
            break;
        case Written::Nothing: expectNotSaved(path, "old contents"); break;
    }
    QFile::remove(path);
    expectStillUsable();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SaveFaultTest,
    testing::Values(
        // An unreadable song page leaves the work id empty, and the media
        // host has no "/userdata/userwork/.mp3": a 404, so nothing is saved.
        SaveCase{"SongPageResetHalfWay", FaultMode::Reset, kSongPage, Written::Nothing},
        SaveCase{"SongPageServerError", FaultMode::ServerError, kSongPage, Written::Nothing},
        SaveCase{"SongPageNotHttp", FaultMode::Garbage, kSongPage, Written::Nothing},
        SaveCase{"SongPageBinary", FaultMode::Binary, kSongPage, Written::Nothing},
        SaveCase{"SongPageHuge", FaultMode::Huge, kSongPage, Written::Mp3},
        SaveCase{"SongPageZeroByte", FaultMode::ZeroByte, kSongPage, Written::Nothing},
        SaveCase{"SongPageUnknownCharset", FaultMode::UnknownCharset, kSongPage, Written::Mp3},
        SaveCase{"SongPageRedirectLoop", FaultMode::RedirectLoop, kSongPage, Written::Nothing},
        SaveCase{"SongPageRedirectWithAStalledBody", FaultMode::RedirectStall, kSongPage, Written::Nothing},
        SaveCase{"Mp3ResetHalfWay", FaultMode::Reset, kMp3, Written::Nothing},
        // A broken connection is asked for the rest: the file is the served
        // one byte for byte, or nothing when the rest does not fit.
        SaveCase{"Mp3ResetThenResumed", FaultMode::ResetResumable, kMp3, Written::Mp3},
        SaveCase{"Mp3RangeIgnored", FaultMode::ResetNoRanges, kMp3, Written::Mp3},
        SaveCase{"Mp3RangeThatDoesNotFit", FaultMode::ResetBadRange, kMp3, Written::Nothing},
        SaveCase{"Mp3NotFound", FaultMode::NotFound, kMp3, Written::Nothing},
        SaveCase{"Mp3DeclaresTwoGigabytes", FaultMode::HugeDeclared, kMp3, Written::Nothing},
        SaveCase{"Mp3ServerError", FaultMode::ServerError, kMp3, Written::Nothing},
        SaveCase{"Mp3NotHttp", FaultMode::Garbage, kMp3, Written::Nothing},
        // A 200 labelled as a page whose bytes do not begin like an MP3 is no song.
        SaveCase{"Mp3Binary", FaultMode::Binary, kMp3, Written::Nothing},
        // A whole 200 reply of the MP3's own type is saved as it came.
        SaveCase{"Mp3Huge", FaultMode::Huge, kMp3, Written::OtherBytes},
        SaveCase{"Mp3ZeroByte", FaultMode::ZeroByte, kMp3, Written::Mp3},
        SaveCase{"Mp3UnknownCharset", FaultMode::UnknownCharset, kMp3, Written::Mp3},
        SaveCase{"Mp3RedirectLoop", FaultMode::RedirectLoop, kMp3, Written::Nothing},
        SaveCase{"Mp3RedirectWithAStalledBody", FaultMode::RedirectStall, kMp3, Written::Nothing},
        SaveCase{"Mp3EndlessInterimHeads", FaultMode::EndlessInterim, kMp3, Written::Nothing}),
    testing_support::caseName);

TEST_F(FaultMatrixTest, SavedHugeMp3IsEveryByteServed) {
    const sim::Member m = *sim::findMember(faultMember(FaultMode::Huge, kMp3));
    query(m.number);
    const QString path = desktop() + "/huge.mp3";
    save(1, path);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, kSaved);
    const QByteArray saved = contentsOf(path);
    EXPECT_TRUE(saved.startsWith(QByteArray::fromStdString(sim::mp3Bytes(m, sim::worksOf(m)[0]))));
    EXPECT_GE(saved.size(), qsizetype{kHugeMb} << 20);
}

// A song page may name its audio with a user name and password in front of
// the host: the song plays and saves, and no credentials go out.
TEST_F(FaultMatrixTest, CredentialsInAnAudioAddressAreNeverSent) {
    const sim::Member m = *sim::findMember(sim::members::kCredentialsAudio);
    const sim::Work work = sim::worksOf(m)[0];
    const std::size_t mark = sim_->targets().size();
    query(m.number);
    play(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().player()->loading(); }, 10'000));
    const QString path = desktop() + "/credentials.mp3";
    save(1, path);
    expectSaved(path, QByteArray::fromStdString(sim::mp3Bytes(m, work)));
    const std::string mp3Path = "/userdata/userwork/" + std::to_string(work.workId) + ".mp3";
    std::size_t mp3Requests = 0;
    const std::vector<sim::LoggedRequest> requests = sim_->requests();
    for (std::size_t i = mark; i < requests.size(); ++i) {
        if (requests[i].target != mp3Path) continue;
        ++mp3Requests;
        for (const std::string& line : requests[i].headerLines) EXPECT_FALSE(line.starts_with("Authorization")) << line;
    }
    EXPECT_EQ(mp3Requests, 2u);  // the player's and the save's
    QFile::remove(path);
    expectStillUsable();
}

// ---- a closed port ---------------------------------------------------------

// The simulator stops at the moment each command reaches the network, and
// comes back on the same port before the window is used again.
class RefusedTest : public FaultWindowTest {
protected:
    void SetUp() override {
        sim_ = std::make_unique<SimLauncher>(std::vector<std::string>{});
        ASSERT_TRUE(sim_->running()) << "vokari-sim did not start";
        openWindow(sim_->host());
    }
    void comeBack() { ASSERT_TRUE(sim_->restart()) << "vokari-sim did not come back on its port"; }
    std::unique_ptr<SimLauncher> sim_;
};

TEST_F(RefusedTest, QueryShowsNoMember) {
    sim_->stop();
    query(sim::members::kOneWork);
    expectListed(*sim::findMember(sim::members::kOneWork), kNoAnswer);
    comeBack();
    expectStillUsable();
}

TEST_F(RefusedTest, PlayShowsAnEmptyCaption) {
    query(sim::members::kOneWork);
    sim_->stop();
    play(1);
    expectPlayed(std::nullopt);
    comeBack();
    expectStillUsable();
}

TEST_F(RefusedTest, SaveWritesNothing) {
    query(sim::members::kOneWork);
    const QString path = desktop() + "/song.mp3";
    ASSERT_TRUE(writeFile(path, "old contents"));
    // The song page came; the download, after the dialog, finds no one.
    save(1, path, [this] { sim_->stop(); });
    expectNotSaved(path, "old contents");
    comeBack();
    QFile::remove(path);
    expectStillUsable();
}

// ---- a full disk -------------------------------------------------------------

// A tiny file system of its own, mounted for one test and gone after it.
class TinyDisk {
public:
    explicit TinyDisk(const QString& folder) : folder_(folder) {
        QDir().mkpath(folder_);
        mounted_ = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", folder_}) == 0;
    }
    ~TinyDisk() {
        if (mounted_) QProcess::execute("umount", {folder_});
    }
    bool mounted() const { return mounted_; }
    // Takes whatever room is left.
    void fill() const {
        QFile filler(folder_ + "/filler");
        if (!filler.open(QIODevice::WriteOnly)) return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

private:
    QString folder_;
    bool mounted_ = false;
};

TEST_F(FaultMatrixTest, SaveIntoAFullDiskFailsAndKeepsTheOldFile) {
    const QString folder = desktop() + "/tiny";
    TinyDisk disk(folder);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)";
    query(sim::members::kOneWork);
    const QString path = folder + "/song.mp3";
    ASSERT_TRUE(writeFile(path, "old contents"));
    disk.fill();
    save(1, path);

    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, kNotSaved);
    EXPECT_EQ(contentsOf(path), QByteArray("old contents"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"filler", "song.mp3"}));
}

}  // namespace
}  // namespace vokari::e2e
