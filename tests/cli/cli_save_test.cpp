// vokari-cli save against the simulator, in process: the batch rules of the
// window (safe names, " (2)" for a name taken twice, files already there
// skipped unless --overwrite), a line per song and the closing count on
// stderr, and the exit status.
#include "cli/save_command.h"

#include "service/batch_names.h"
#include "sim/catalogue.h"
#include "tests/support/case_table.h"
#include "tests/support/fat_folder.h"
#include "tests/support/files.h"
#include "tests/support/sim_launcher.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace vokari::cli {
namespace {

namespace fs = std::filesystem;
using testing_support::FatFileSystem;
using testing_support::FatFolder;
using testing_support::fileContents;
using testing_support::fileNamesIn;
using testing_support::SimLauncher;

// The file names the batch gives members::kSpecial's songs, in list order.
std::vector<std::string> awkwardFileNames() {
    return {"你好，世界.mp3",          "Don't Stop Now.mp3", "Rock & Roll 摇滚.mp3",
            "A_B_Live_ Why_ _Best_.mp3", "隐藏的歌.mp3",       "别处的声音.mp3",
            "没有编号的地址.mp3",        "无声.mp3",           "你&我's_歌___.mp3"};
}

// And members::kRepeatedNames' songs: a name taken twice, two names that make
// the same safe name, and one cut to fit 255 bytes with its extension.
std::vector<std::string> repeatedFileNames() {
    std::string longName;
    for (int i = 0; i < 83; ++i) longName += "长";
    return {"同名歌.mp3", "同名歌 (2).mp3", "同名歌_.mp3", "同名歌_ (2).mp3", longName + ".mp3"};
}

std::vector<std::string> sortedNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class CliSave : public testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimLauncher>(); }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim_->started());
        char pattern[] = "/tmp/vokari-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    int save(SaveCommand command) {
        err_.str({});
        const Text host(sim_->host());
        return runSave(command, ServiceHosts{host, host, host}, err_, false);
    }
    std::vector<std::string> errLines() const {
        std::vector<std::string> out;
        std::istringstream in(err_.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    static inline std::unique_ptr<SimLauncher> sim_;
    fs::path root_;
    std::ostringstream err_;
};

TEST_F(CliSave, SavesEverySongUnderItsBatchNameIntoAFolderItMakes) {
    const sim::Member m = *sim::findMember(sim::members::kRepeatedNames);
    const std::vector<sim::Work> works = sim::worksOf(m);
    const fs::path dir = root_ / "new" / "folder";
    ASSERT_EQ(save({.members = {m.number}, .dir = dir.string()}), 0) << err_.str();
    const std::vector<std::string> names = repeatedFileNames();
    std::vector<std::string> expectedLines;
    for (std::size_t i = 0; i < works.size(); ++i) {
        const std::string bytes = sim::mp3Bytes(m, works[i]);
        EXPECT_EQ(fileContents(dir / names[i]), bytes) << names[i];
        expectedLines.push_back("saved " + names[i] + " (" + std::to_string(bytes.size()) + " bytes)");
    }
    expectedLines.push_back("5 saved, 0 skipped, 0 failed");
    EXPECT_EQ(errLines(), expectedLines);
    EXPECT_EQ(fileNamesIn(dir), sortedNames(names));
}

// Names with separators, quotes, leading dots and file-system marks become
// plain files in the folder and nowhere else; each holds its own song.
TEST_F(CliSave, AwkwardNamesStayInsideTheFolder) {
    const sim::Member m = *sim::findMember(sim::members::kSpecial);
    const std::vector<sim::Work> works = sim::worksOf(m);
    const fs::path dir = root_ / "songs";
    ASSERT_EQ(save({.members = {m.number}, .dir = dir.string()}), 0) << err_.str();
    const std::vector<std::string> names = awkwardFileNames();
    ASSERT_EQ(works.size(), names.size());
    for (std::size_t i = 0; i < works.size(); ++i) EXPECT_EQ(fileContents(dir / names[i]), sim::mp3Bytes(m, works[i])) << names[i];
    EXPECT_EQ(fileNamesIn(dir), sortedNames(names));
    EXPECT_EQ(fileNamesIn(root_), std::vector<std::string>{"songs"});
    for (const auto& entry : fs::directory_iterator(dir)) EXPECT_TRUE(entry.is_regular_file()) << entry.path();
}

// The same two saves into a FAT or exFAT folder, where names are checked by
// the file system's own rules and each song is published by a rename its
// driver has to do without replacing: every song a whole file under its
// name, none taken for another's, no partial file left behind. The names of
// these members differ in more than letter case, so none is skipped as
// already there on a file system that folds case.
class CliSaveIntoFat : public CliSave, public testing::WithParamInterface<FatFileSystem> {};

TEST_P(CliSaveIntoFat, AwkwardAndRepeatedNamesEachBecomeAWholeFile) {
    FatFolder volume(GetParam());
    if (!volume.mount()) GTEST_SKIP() << "cannot mount " << GetParam().name << " here: " << volume.problem();
    struct Saved {
        sim::Member member;
        std::vector<std::string> names;
        std::string folder;
    };
    const std::vector<Saved> saves{{*sim::findMember(sim::members::kSpecial), awkwardFileNames(), "awkward"},
                                   {*sim::findMember(sim::members::kRepeatedNames), repeatedFileNames(), "repeated"}};
    for (const Saved& s : saves) {
        SCOPED_TRACE(s.member.number);
        ASSERT_EQ(save({.members = {s.member.number}, .dir = (volume.folder() / s.folder).string()}), 0) << err_.str();
        EXPECT_EQ(errLines().back(), std::to_string(s.names.size()) + " saved, 0 skipped, 0 failed") << err_.str();
    }

    // Read back from the image itself, not from what the driver still holds.
    volume.unmount();
    ASSERT_TRUE(volume.mount()) << volume.problem();
    // fileNamesIn lists hidden names too: a partial file left anywhere shows.
    EXPECT_EQ(fileNamesIn(volume.folder()), (std::vector<std::string>{"awkward", "repeated"}));
    for (const Saved& s : saves) {
        SCOPED_TRACE(s.member.number);
        const fs::path dir = volume.folder() / s.folder;
        const std::vector<sim::Work> works = sim::worksOf(s.member);
        ASSERT_EQ(works.size(), s.names.size());
        for (std::size_t i = 0; i < works.size(); ++i)
            EXPECT_EQ(fileContents(dir / s.names[i]), sim::mp3Bytes(s.member, works[i])) << s.names[i];
        EXPECT_EQ(fileNamesIn(dir), sortedNames(s.names));
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CliSaveIntoFat, testing::ValuesIn(testing_support::kFatFileSystems),
                         testing_support::caseName);

TEST_F(CliSave, OnlySkipsAndOverwrites) {
    const sim::Member m = *sim::findMember(sim::members::kOnePage);
    const std::vector<sim::Work> works = sim::worksOf(m);
    const fs::path existing = root_ / (works[2].name + ".mp3");
    std::ofstream(existing) << "old contents";
    ASSERT_EQ(save({.members = {m.number}, .dir = root_.string(), .only = std::set<int>{1, 3, 4, 99}}), 1);
    EXPECT_EQ(fileContents(existing), "old contents");
    EXPECT_EQ(fileNamesIn(root_).size(), 3u);
    const std::vector<std::string> lines = errLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "skipped " + works[2].name + ".mp3 (exists)");
    EXPECT_EQ(lines[3], "failed #99: no song at that position");
    EXPECT_EQ(lines[4], "2 saved, 1 skipped, 1 failed");

    ASSERT_EQ(save({.members = {m.number}, .dir = root_.string(), .only = std::set<int>{3}, .overwrite = true}), 0);
    EXPECT_EQ(fileContents(existing), sim::mp3Bytes(m, works[2]));
    EXPECT_EQ(errLines().back(), "1 saved, 0 skipped, 0 failed");
}

// A name is taken by whatever stands under it, a dangling link included,
// and that is known before the song's MP3 is asked for. --overwrite puts an
// ordinary file in a link's place; what the link pointed at lends nothing.
TEST_F(CliSave, LinksUnderTheChosenNames) {
    const sim::Member m = *sim::findMember(sim::members::kOnePage);
    const sim::Work first = sim::worksOf(m)[0];
    const fs::path name = root_ / (first.name + ".mp3");
    fs::create_symlink(root_ / "nowhere", name);
    const std::size_t mark = sim_->targets().size();
    ASSERT_EQ(save({.members = {m.number}, .dir = root_.string(), .only = std::set<int>{1}}), 0) << err_.str();
    EXPECT_EQ(errLines().front(), "skipped " + first.name + ".mp3 (exists)");
    EXPECT_EQ(sim_->countSince(mark, "/userdata/userwork/"), 0u);
    EXPECT_TRUE(fs::is_symlink(name));

    const fs::path program = root_ / "program";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::remove(name);
    fs::create_symlink(program, name);
    ASSERT_EQ(save({.members = {m.number}, .dir = root_.string(), .only = std::set<int>{1}, .overwrite = true}), 0) << err_.str();
    EXPECT_FALSE(fs::is_symlink(name));
    EXPECT_EQ(fileContents(name), sim::mp3Bytes(m, first));
    EXPECT_EQ(fs::status(name).permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
              fs::perms::none);
    EXPECT_EQ(fileContents(program), "#!/bin/sh\n");
}

TEST_F(CliSave, SeveralJobsSaveTheSameFiles) {
    const sim::Member m = *sim::findMember(sim::syntheticMemberNumber(30));
    ASSERT_EQ(save({.members = {m.number}, .dir = root_.string(), .jobs = 4}), 0) << err_.str();
    const std::vector<sim::Work> works = sim::worksOf(m);
    // Names come from the list's order, whichever job saved the song.
    for (const sim::Work& w : works) EXPECT_EQ(fileContents(root_ / (w.name + ".mp3")), sim::mp3Bytes(m, w)) << w.name;
    EXPECT_EQ(fileNamesIn(root_).size(), works.size());
    EXPECT_EQ(errLines().size(), works.size() + 1);
    EXPECT_EQ(errLines().back(), "30 saved, 0 skipped, 0 failed");
}

struct FailureCase {
    const char* name;
    sim::FaultMode mode;
    sim::FaultTarget target;
    std::string reason;
};

TEST_F(CliSave, SongsThatCannotBeHadFailWithTheirReason) {
    for (const FailureCase& c : {FailureCase{"Mp3NotFound", sim::FaultMode::NotFound, sim::FaultTarget::Mp3, "HTTP status 404"},
                                 FailureCase{"Mp3ResetEveryTime", sim::FaultMode::Reset, sim::FaultTarget::Mp3,
                                             "the connection broke off"},
                                 FailureCase{"Mp3IsAnErrorPage", sim::FaultMode::Html200, sim::FaultTarget::Mp3,
                                             "not an MP3 (text/html)"},
                                 // No song page, no work id: the media host is not asked.
                                 FailureCase{"SongPageMissing", sim::FaultMode::NotFound, sim::FaultTarget::SongPage,
                                             "song page: HTTP status 404"}}) {
        SCOPED_TRACE(c.name);
        const sim::Member m = *sim::findMember(sim::faultMemberNumber(c.mode, c.target));
        // The reason of each failure, not how often it was asked again.
        ASSERT_EQ(save({.members = {m.number}, .dir = root_.string(), .network = {.retries = 0}}), 1);
        const std::vector<sim::Work> works = sim::worksOf(m);
        std::vector<std::string> expected;
        for (const sim::Work& w : works) expected.push_back("failed " + w.name + ".mp3: " + c.reason);
        expected.push_back("0 saved, 0 skipped, 3 failed");
        EXPECT_EQ(errLines(), expected);
        EXPECT_TRUE(fileNamesIn(root_).empty());
    }
}

TEST_F(CliSave, NoSongsIsNoFailureAndNoProfileIsOne) {
    EXPECT_EQ(save({.members = {std::string(sim::members::kNoWorks)}, .dir = root_.string()}), 0);
    EXPECT_EQ(errLines(), std::vector<std::string>{"0 saved, 0 skipped, 0 failed"});
    EXPECT_EQ(save({.members = {sim::faultMemberNumber(sim::FaultMode::NotFound, sim::FaultTarget::Profile)}, .dir = root_.string()}), 1);
    EXPECT_EQ(errLines(), (std::vector<std::string>{"vokari-cli: cannot read member 40181: 404 Not Found",
                                                    "0 saved, 0 skipped, 1 failed"}));
}

// A tiny file system of its own, mounted for one test; read-only on request.
class TinyDisk {
public:
    TinyDisk(const fs::path& folder, bool readOnly) : folder_(folder) {
        fs::create_directories(folder_);
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, "size=64k") == 0;
    }
    ~TinyDisk() {
        if (mounted_) ::umount(folder_.c_str());
    }
    bool mounted() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

TEST_F(CliSave, AFullDiskFailsTheSongsThatDoNotFitAndLeavesNoPartOfThem) {
    TinyDisk disk(root_ / "tiny", false);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const sim::Member m = *sim::findMember(sim::members::kOnePage);  // 20 songs of about 4 KB
    EXPECT_EQ(save({.members = {m.number}, .dir = (root_ / "tiny").string()}), 1);
    const std::vector<std::string> files = fileNamesIn(root_ / "tiny");
    EXPECT_GT(files.size(), 0u);
    EXPECT_LT(files.size(), 20u);
    // Every file there is a whole song; no temporary file is left.
    std::map<std::string, std::string> songs;
    for (const sim::Work& w : sim::worksOf(m)) songs[w.name + ".mp3"] = sim::mp3Bytes(m, w);
    for (const std::string& name : files) {
        ASSERT_EQ(songs.count(name), 1u) << name;
        EXPECT_EQ(fileContents(root_ / "tiny" / name), songs[name]) << name;
    }
    EXPECT_NE(err_.str().find("No space left on device"), std::string::npos) << err_.str();
}

TEST_F(CliSave, AReadOnlyFolderIsAClearErrorBeforeAnyDownload) {
    TinyDisk disk(root_ / "ro", true);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const std::size_t mark = sim_->targets().size();
    EXPECT_EQ(save({.members = {std::string(sim::members::kOneWork)}, .dir = (root_ / "ro").string()}), 1);
    EXPECT_EQ(errLines().size(), 1u);
    EXPECT_NE(err_.str().find("vokari-cli: cannot write into " + (root_ / "ro").string()), std::string::npos) << err_.str();
    EXPECT_EQ(sim_->countSince(mark, "/userdata/"), 0u);
}

// Several members from the arguments and from standard input; lines that
// are no member number, and a member that cannot be read, each fail once,
// and the run goes on to the members after them.
TEST_F(CliSave, SeveralMembersFromTheArgumentsAndABatchFile) {
    std::istringstream batch("# the rest of the members\n\n  10020 \t# one page\nabc\n10000\n10\x1b[2J\n" +
                             sim::faultMemberNumber(sim::FaultMode::NotFound, sim::FaultTarget::Profile) + "\n");
    const Text host(sim_->host());
    const int status = runSave({.members = {std::string(sim::members::kOneWork)}, .dir = root_.string(), .batchFile = "-"},
                               ServiceHosts{host, host, host}, err_, false, batch);
    EXPECT_EQ(status, 1);
    const std::vector<std::string> lines = errLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "21 saved, 0 skipped, 3 failed");
    for (const std::string& failure : {std::string("vokari-cli: standard input:4: not a member number: abc"),
                                       std::string("vokari-cli: standard input:6: not a member number: 10?[2J"),
                                       std::string("vokari-cli: cannot read member 40181: 404 Not Found")}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), failure), lines.end()) << failure << "\n" << err_.str();
    }
    // One batch of names over the whole run: a name the first member took
    // is numbered for the second.
    BatchFileNames names;
    std::size_t files = 0;
    for (const std::string_view number : {sim::members::kOneWork, sim::members::kOnePage}) {
        const sim::Member m = *sim::findMember(number);
        for (const sim::Work& w : sim::worksOf(m)) {
            const std::string name = names.next(w.name);
            EXPECT_EQ(fileContents(root_ / name), sim::mp3Bytes(m, w)) << name;
            ++files;
        }
    }
    EXPECT_EQ(fileNamesIn(root_).size(), files);
}

// A batch file named on the command line: its errors name it; one that
// cannot be read ends the run before anything is asked for.
TEST_F(CliSave, ABatchFileIsNamedInItsErrorsAndMustBeReadable) {
    const fs::path file = root_ / "members.txt";
    std::ofstream(file) << "10001\n1e5\n";
    const fs::path dir = root_ / "songs";
    EXPECT_EQ(save({.dir = dir.string(), .batchFile = file.string()}), 1);
    EXPECT_EQ(errLines().front(), "vokari-cli: " + file.string() + ":2: not a member number: 1e5");
    EXPECT_EQ(errLines().back(), "1 saved, 0 skipped, 1 failed");

    const std::size_t mark = sim_->targets().size();
    EXPECT_EQ(save({.members = {"10001"}, .dir = dir.string(), .batchFile = (root_ / "missing.txt").string()}), 1);
    EXPECT_EQ(errLines(), std::vector<std::string>{"vokari-cli: cannot read the batch file " + (root_ / "missing.txt").string()});
    EXPECT_EQ(sim_->targetsSince(mark), std::vector<std::string>{});

    // A folder opens as a file would, then fails at its first read.
    EXPECT_EQ(save({.members = {"10001"}, .dir = dir.string(), .batchFile = root_.string()}), 1);
    EXPECT_EQ(errLines(), std::vector<std::string>{"vokari-cli: cannot read the batch file " + root_.string()});
    EXPECT_EQ(sim_->targetsSince(mark), std::vector<std::string>{});
}

// Folders from the template, made under --dir, each song's fields filled
// in; a display name with slashes is one folder.
TEST_F(CliSave, ATemplateMakesFoldersAndFillsEveryField) {
    const sim::Member m = *sim::findMember(sim::members::kSlashName);
    const std::vector<sim::Work> works = sim::worksOf(m);
    const fs::path dir = root_ / "songs";
    ASSERT_EQ(save({.members = {m.number}, .dir = dir.string(), .output = "{member}/{artist}/{index} of {count} {name} [{id}].mp3"}),
              0) << err_.str();
    const fs::path folder = dir / m.number / "AC_DC 翻唱_合集";
    std::vector<std::string> expectedNames;
    for (std::size_t i = 0; i < works.size(); ++i) {
        const std::string name = std::to_string(i + 1) + " of 3 " + works[i].name + " [" + works[i].enWorkId + "].mp3";
        EXPECT_EQ(fileContents(folder / name), sim::mp3Bytes(m, works[i])) << name;
        EXPECT_EQ(errLines()[i], "saved " + m.number + "/AC_DC 翻唱_合集/" + name + " (" +
                                     std::to_string(sim::mp3Bytes(m, works[i]).size()) + " bytes)");
        expectedNames.push_back(name);
    }
    EXPECT_EQ(fileNamesIn(folder), sortedNames(expectedNames));
    EXPECT_EQ(fileNamesIn(dir), std::vector<std::string>{m.number});
    EXPECT_EQ(fileNamesIn(dir / m.number), std::vector<std::string>{"AC_DC 翻唱_合集"});
}

// The archive names each song saved; a song it names is skipped and not
// asked for, even after its file is gone; other lines are passed over.
TEST_F(CliSave, TheArchiveSkipsSongsSavedBeforeWhateverTheFolderHolds) {
    const sim::Member m = *sim::findMember(sim::members::kOnePage);
    const std::vector<sim::Work> works = sim::worksOf(m);
    const fs::path archive = root_ / "archive.txt";
    std::ofstream(archive) << "# kept by hand\nsomething else\nvokari " << works[3].enWorkId << "\n";
    const fs::path dir = root_ / "songs";
    ASSERT_EQ(save({.members = {m.number}, .dir = dir.string(), .only = std::set<int>{1, 2, 4}, .archive = archive.string()}), 0)
        << err_.str();
    EXPECT_EQ(errLines()[2], "skipped " + works[3].name + ".mp3 (in archive)");
    EXPECT_EQ(fileContents(archive), "# kept by hand\nsomething else\nvokari " + works[3].enWorkId + "\nvokari " +
                                         works[0].enWorkId + "\nvokari " + works[1].enWorkId + "\n");

    // The files renamed, moved or deleted: the archive still knows them.
    fs::remove_all(dir);
    const std::size_t mark = sim_->targets().size();
    ASSERT_EQ(save({.members = {m.number}, .dir = dir.string(), .archive = archive.string()}), 0) << err_.str();
    EXPECT_EQ(errLines().back(), "17 saved, 3 skipped, 0 failed");
    for (const int skipped : {0, 1, 3}) {
        EXPECT_EQ(sim_->countSince(mark, "/s/" + works[static_cast<std::size_t>(skipped)].enWorkId), 0u);
        EXPECT_EQ(sim_->countSince(mark, "/userdata/userwork/" + std::to_string(works[static_cast<std::size_t>(skipped)].workId)), 0u);
        EXPECT_FALSE(fs::exists(dir / (works[static_cast<std::size_t>(skipped)].name + ".mp3")));
    }
}

// Jobs at once add whole lines, one for each song.
TEST_F(CliSave, JobsAtOnceWriteTheArchiveLineByLine) {
    const sim::Member m = *sim::findMember(sim::syntheticMemberNumber(30));
    const fs::path archive = root_ / "archive.txt";
    ASSERT_EQ(save({.members = {m.number}, .dir = (root_ / "songs").string(), .jobs = 4, .archive = archive.string()}), 0)
        << err_.str();
    std::multiset<std::string> lines;
    std::istringstream in(fileContents(archive));
    for (std::string line; std::getline(in, line);) lines.insert(line);
    std::multiset<std::string> expected;
    for (const sim::Work& w : sim::worksOf(m)) expected.insert("vokari " + w.enWorkId);
    EXPECT_EQ(lines, expected);
}

// An archive that cannot take a line ends the run before anything is
// asked for.
TEST_F(CliSave, AnArchiveThatCannotBeAppendedToIsAnErrorBeforeAnyFetch) {
    TinyDisk disk(root_ / "ro", true);
    std::vector<fs::path> archives{root_};  // a folder
    if (disk.mounted()) archives.push_back(root_ / "ro" / "archive.txt");
    for (const fs::path& archive : archives) {
        SCOPED_TRACE(archive);
        const std::size_t mark = sim_->targets().size();
        EXPECT_EQ(save({.members = {std::string(sim::members::kOneWork)}, .dir = (root_ / "songs").string(),
                        .archive = archive.string()}),
                  1);
        ASSERT_EQ(errLines().size(), 1u) << err_.str();
        EXPECT_TRUE(errLines()[0].starts_with("vokari-cli: cannot open the archive " + archive.string() + " for appending: "))
            << err_.str();
        EXPECT_EQ(sim_->targetsSince(mark), std::vector<std::string>{});
    }
}

// A dry run asks for the member's list and nothing else, and leaves the
// disk as it was: no folder, no archive, no song.
TEST_F(CliSave, ADryRunSaysWhatItWouldSaveAndWritesNothing) {
    const sim::Member m = *sim::findMember(sim::members::kOnePage);
    const std::vector<sim::Work> works = sim::worksOf(m);
    const fs::path dir = root_ / "new" / "folder";
    const std::size_t mark = sim_->targets().size();
    ASSERT_EQ(save({.members = {m.number}, .dir = dir.string(), .output = "{member}/{index} {name}.mp3",
                    .archive = (root_ / "archive.txt").string(), .dryRun = true}),
              0)
        << err_.str();
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < works.size(); ++i) {
        const std::string index = (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
        const std::string name = m.number + "/" + index + " " + works[i].name + ".mp3";
        expected.push_back("would save " + name + " -> " + (dir / name).string());
    }
    expected.push_back("20 saved, 0 skipped, 0 failed");
    EXPECT_EQ(errLines(), expected);
    EXPECT_EQ(fileNamesIn(root_), std::vector<std::string>{});
    for (const std::string& target : sim_->targetsSince(mark)) {
        EXPECT_FALSE(target.starts_with("/s/") || target.starts_with("/userdata/")) << target;
    }

    // Skips as a save would: in the archive, already there, not in the list.
    std::ofstream(root_ / "archive.txt") << "vokari " << works[0].enWorkId << "\n";
    std::ofstream(root_ / (works[1].name + ".mp3")) << "old";
    ASSERT_EQ(save({.members = {m.number}, .dir = root_.string(), .only = std::set<int>{1, 2, 3, 99},
                    .archive = (root_ / "archive.txt").string(), .dryRun = true}),
              1);
    EXPECT_EQ(errLines(), (std::vector<std::string>{"skipped " + works[0].name + ".mp3 (in archive)",
                                                    "skipped " + works[1].name + ".mp3 (exists)",
                                                    "would save " + works[2].name + ".mp3 -> " + (root_ / (works[2].name + ".mp3")).string(),
                                                    "failed #99: no song at that position", "1 saved, 2 skipped, 1 failed"}));
    EXPECT_EQ(fileContents(root_ / "archive.txt"), "vokari " + works[0].enWorkId + "\n");
    EXPECT_EQ(fileNamesIn(root_), sortedNames({"archive.txt", works[1].name + ".mp3"}));
}

TEST_F(CliSave, QuietPrintsOnlyFailuresAndTheCount) {
    const sim::Member m = *sim::findMember(sim::members::kOnePage);
    std::ofstream(root_ / (sim::worksOf(m)[1].name + ".mp3")) << "old";
    EXPECT_EQ(save({.members = {m.number, sim::faultMemberNumber(sim::FaultMode::NotFound, sim::FaultTarget::Profile)},
                    .dir = root_.string(), .only = std::set<int>{1, 2, 99}, .quiet = true}),
              1);
    EXPECT_EQ(errLines(), (std::vector<std::string>{"failed #99: no song at that position",
                                                    "vokari-cli: cannot read member 40181: 404 Not Found",
                                                    "1 saved, 1 skipped, 2 failed"}));
    EXPECT_TRUE(fs::exists(root_ / (sim::worksOf(m)[0].name + ".mp3")));
}

// The bytes after an ID3v2 tag at the start, or all of them.
std::string audioAfterTag(const std::string& file) {
    if (file.size() < 10 || !file.starts_with("ID3")) return file;
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i) size = size * 128 + (static_cast<unsigned char>(file[static_cast<std::size_t>(i)]) & 0x7f);
    const bool footer = (file[5] & 0x10) != 0;
    return file.substr(std::min(file.size(), 10 + size + (footer ? 10 : 0)));
}

// --tag puts the song's own fields and the member's into a tag in front of
// the audio the server sent.
TEST_F(CliSave, TagsCarryTheSongAndTheMember) {
    const sim::Member m = *sim::findMember(sim::members::kSlashName);
    const std::vector<sim::Work> works = sim::worksOf(m);
    ASSERT_EQ(save({.members = {m.number}, .dir = root_.string(), .only = std::set<int>{2}, .tag = true}), 0) << err_.str();
    const std::string file = fileContents(root_ / (works[1].name + ".mp3"));
    ASSERT_TRUE(file.starts_with("ID3\x04")) << "no ID3v2.4 tag";
    const std::string tag = file.substr(0, file.size() - audioAfterTag(file).size());
    for (const std::string& held : {std::string("TIT2"), works[1].name, std::string("TPE1"), m.displayName,
                                    std::string("TRCK"), std::string("2/3"), std::string("WOAS"),
                                    sim_->url("/s/" + works[1].enWorkId), std::string("APIC"), sim::pictureBytes(m)}) {
        EXPECT_NE(tag.find(held), std::string::npos) << held;
    }
    EXPECT_EQ(audioAfterTag(file), audioAfterTag(sim::mp3Bytes(m, works[1])));
}

// The network options of a save together: every request through the proxy
// (the service's own hosts are not there), an MP3 that is busy once asked
// again and saved, one rate for the run; without retries the same busy
// answer fails the song and leaves nothing under its name.
TEST_F(CliSave, ASaveGoesThroughTheProxyAndAsksABusySongAgain) {
    const std::string nowhere = "127.0.0.1:" + std::to_string(testing_support::freeLoopbackPort());
    const ServiceHosts hosts{Text(nowhere), Text(nowhere), Text(nowhere)};
    const sim::Member m = *sim::findMember(sim::members::kOneWork);
    const sim::Work work = sim::worksOf(m).front();
    const std::string mp3 = "/userdata/userwork/" + std::to_string(work.workId) + ".mp3";
    // Each run its own simulator: an MP3 is busy only the first time asked.
    const std::vector<std::string> busyOnce{"--fault", "/userdata/userwork/=busy-once", "--retry-after", "0"};

    SimLauncher busy(busyOnce);
    ASSERT_TRUE(busy.started());
    SaveCommand command{.members = {m.number}, .dir = root_.string(),
                        .network = {.proxy = busy.host(), .retries = 1, .limitRate = 1024 * 1024}};
    err_.str({});
    ASSERT_EQ(runSave(command, hosts, err_, false), 0) << err_.str();
    EXPECT_EQ(fileContents(root_ / (work.name + ".mp3")), sim::mp3Bytes(m, work));
    // Through the proxy, each target is the whole address of the service's host.
    const std::vector<std::string> asked = busy.targets();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "http://" + nowhere + mp3), 2) << "the busy MP3 once, then again";

    fs::remove_all(root_ / (work.name + ".mp3"));
    SimLauncher busyAgain(busyOnce);
    ASSERT_TRUE(busyAgain.started());
    command.network.proxy = busyAgain.host();
    command.network.retries = 0;
    err_.str({});
    EXPECT_EQ(runSave(command, hosts, err_, false), 1);
    EXPECT_EQ(errLines(), (std::vector<std::string>{"failed " + work.name + ".mp3: HTTP status 503", "0 saved, 0 skipped, 1 failed"}));
    EXPECT_TRUE(fileNamesIn(root_).empty());
}

}  // namespace
}  // namespace vokari::cli
