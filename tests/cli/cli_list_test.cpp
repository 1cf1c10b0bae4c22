// vokari-cli list against the simulator, in process: the song list as
// tab-separated lines and as JSON, exactly as the pages give it (names
// decoded, everything UTF-8), and what a profile that cannot be had prints.
#include "cli/list_command.h"
#include "cli/options.h"
#include "service/song_line.h"

#include "sim/catalogue.h"
#include "tests/support/sim_launcher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace vokari::cli {
namespace {

using testing_support::SimLauncher;

// One simulator serves the whole suite: it is started once before the first test and destroyed
// after the last.
class CliList : public testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimLauncher>(); }
    static void TearDownTestSuite() { sim_.reset(); }
    // Fails each test at once if the simulator did not start, rather than letting it use the
    // simulator's host.
    void SetUp() override { ASSERT_TRUE(sim_->started()); }

    // Clears both streams first, so each call's output stands alone; all three hosts point at the
    // simulator, and runList's status is returned (0 on success, 1 on failure in these tests).
    int list(const std::string& member, bool json = false) {
        out_.str({});
        err_.str({});
        const Text host(sim_->host());
        return runList({member, json}, ServiceHosts{host, host, host}, out_, err_);
    }
    // getline drops each trailing newline, so output ending in a newline gives no empty last
    // entry.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // The address a song row is expected to hold: the simulator URL of /s/ followed by the work's
    // enWorkId.
    std::string songPage(const sim::Work& w) const { return sim_->url("/s/" + w.enWorkId); }

    static inline std::unique_ptr<SimLauncher> sim_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// Positions are 1-based and come back as a sorted set. The top int value is accepted alone and as
// a range end. Refused: empty text, 0, a sign, a reversed or open range, stray commas, letters,
// the range 1-2000002, and a number past 2147483647.
TEST(CliPositions, ReadsListsAndRangesAndRefusesTheRest) {
    EXPECT_EQ(parsePositions("1,3,7-9"), (std::set<int>{1, 3, 7, 8, 9}));
    EXPECT_EQ(parsePositions("2147483647"), std::set<int>{2147483647});
    EXPECT_EQ(parsePositions("2147483646-2147483647"), (std::set<int>{2147483646, 2147483647}));
    for (const char* bad : {"", "0", "-1", "3-1", "1,", ",1", "a", "1-", "+2", "1-2000002", "99999999999"}) {
        EXPECT_EQ(parsePositions(bad), std::nullopt) << bad;
    }
}

// The expected lines are built from the catalogue: the header, then each work's name passed
// through tsvField, its address, and its counts, with the gifts column taken from flowers.
TEST_F(CliList, PrintsAHeaderAndOneTabSeparatedLinePerSong) {
    const sim::Member m = *sim::findMember(sim::members::kSpecial);
    ASSERT_EQ(list(m.number), 0) << err_.str();
    const std::vector<sim::Work> works = sim::worksOf(m);
    std::vector<std::string> expected{"name\taddress\tlistens\tgifts\tforwards\tcomments"};
    for (const sim::Work& w : works) {
        expected.push_back(tsvField(w.name) + "\t" + songPage(w) + "\t" + std::to_string(w.listens) + "\t" +
                           std::to_string(w.flowers) + "\t" + std::to_string(w.forwards) + "\t" + std::to_string(w.comments));
    }
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(err_.str(), "");
}

// 1000 songs print as 1001 lines with the header; a member with no songs still succeeds and prints
// the header alone.
TEST_F(CliList, AThousandSongsAndNoneAtAll) {
    ASSERT_EQ(list(std::string(sim::members::kThousand)), 0);
    EXPECT_EQ(lines().size(), 1001u);
    ASSERT_EQ(list(std::string(sim::members::kNoWorks)), 0);
    EXPECT_EQ(lines(), std::vector<std::string>{"name\taddress\tlistens\tgifts\tforwards\tcomments"});
}

// Every count is compared with its std::to_string text, so a number held as a JSON number would
// fail; workCount is the text as the catalogue gives it.
TEST_F(CliList, JsonHoldsEveryValueAsAString) {
    const sim::Member m = *sim::findMember(sim::members::kNoListenCount);
    ASSERT_EQ(list(m.number, true), 0);
    const nlohmann::json j = nlohmann::json::parse(out_.str());
    EXPECT_EQ(j["member"], m.number);
    EXPECT_EQ(j["userId"], m.userId);
    EXPECT_EQ(j["works"], std::to_string(m.works));
    EXPECT_EQ(j["follows"], std::to_string(m.follows));
    EXPECT_EQ(j["fans"], std::to_string(m.fans));
    EXPECT_EQ(j["workCount"], m.workCountText);
    const std::vector<sim::Work> works = sim::worksOf(m);
    ASSERT_EQ(j["songs"].size(), works.size());
    for (std::size_t i = 0; i < works.size(); ++i) {
        const nlohmann::json& s = j["songs"][i];
        EXPECT_EQ(s["name"], works[i].name);
        EXPECT_EQ(s["address"], songPage(works[i]));
        // The second song has no listen count: an empty value, and the
        // songs after it keep theirs.
        EXPECT_EQ(s["listens"], i == 1 ? "" : std::to_string(works[i].listens));
        EXPECT_EQ(s["comments"], std::to_string(works[i].comments));
    }
    // The keys in the order they are documented.
    EXPECT_TRUE(out_.str().find("\"member\"") < out_.str().find("\"songs\""));
}

// A 404 on the profile prints nothing on standard output, one line with the reason on standard
// error, and returns 1.
TEST_F(CliList, AProfileThatCannotBeHadIsAFailureWithItsReason) {
    EXPECT_EQ(list(sim::faultMemberNumber(sim::FaultMode::NotFound, sim::FaultTarget::Profile)), 1);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "vokari-cli: cannot read member 40181: 404 Not Found\n");

    // A free loopback port has nothing listening, so every request finds no server and the failure
    // reads as no answer.
    const std::string dead = "127.0.0.1:" + std::to_string(testing_support::freeLoopbackPort());
    std::ostringstream out, err;
    EXPECT_EQ(runList({"10001", false}, ServiceHosts{Text(dead), Text(dead), Text(dead)}, out, err), 1);
    EXPECT_EQ(err.str(), "vokari-cli: cannot read member 10001: no answer from the server\n");
}

// One song-list page answers with a server error: the header is still printed, the status is 1,
// and standard error counts the unreadable pages.
TEST_F(CliList, APageThatCouldNotBeHadIsAFailureTooButTheRestIsPrinted) {
    const sim::Member m = *sim::findMember(sim::faultMemberNumber(sim::FaultMode::ServerError, sim::FaultTarget::SongList));
    EXPECT_EQ(list(m.number), 1);
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(err_.str(), "vokari-cli: 1 song-list page(s) could not be read whole\n");
}

// A stream that notes how many lines it held at each flush.
class FlushLog : public std::stringbuf {
public:
    // The number of newlines written so far at each flush, counted over everything written, not
    // since the previous flush.
    std::vector<std::size_t> linesAtFlush;

protected:
    // Runs on each flush of a stream writing into this buffer; str() returns the whole text
    // written so far, and returning 0 reports the sync as successful.
    int sync() override {
        const std::string text = str();
        linesAtFlush.push_back(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
        return 0;
    }
};

// One JSON object a line, the keys of a song in --json in their order, and
// each page's songs flushed before the next page is read.
TEST_F(CliList, JsonLinesComePageByPage) {
    const sim::Member m = *sim::findMember(sim::members::kTwoPages);
    // runList writes through this stream, so each of its flushes is recorded in log.
    FlushLog log;
    std::ostream out(&log);
    const Text host(sim_->host());
    ASSERT_EQ(runList({.member = m.number, .jsonl = true}, ServiceHosts{host, host, host}, out, err_), 0) << err_.str();
    const std::vector<sim::Work> works = sim::worksOf(m);
    std::istringstream in(log.str());
    std::size_t i = 0;
    for (std::string line; std::getline(in, line); ++i) {
        ASSERT_LT(i, works.size());
        // ordered_json keeps the keys in the order they were written, so the list below shows the
        // output's key order.
        const nlohmann::ordered_json song = nlohmann::ordered_json::parse(line);
        std::vector<std::string> keys;
        for (const auto& item : song.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "address", "listens", "gifts", "forwards", "comments"}));
        EXPECT_EQ(song["name"], works[i].name);
        EXPECT_EQ(song["address"], songPage(works[i]));
        EXPECT_EQ(song["gifts"], std::to_string(works[i].flowers));
    }
    // Every work was printed and none beyond them.
    EXPECT_EQ(i, works.size());
    ASSERT_FALSE(log.linesAtFlush.empty());
    // The first flush already holding 20 lines shows the first page's songs went out before the
    // second page was read.
    EXPECT_EQ(log.linesAtFlush.front(), 20u) << "the first page's songs before the second page";
}

// Pages asked for several at once still come out in list order.
TEST_F(CliList, PagesAtOnceKeepTheListsOrder) {
    // The same 1000-song member in both formats, with four jobs at once.
    const sim::Member m = *sim::findMember(sim::members::kThousand);
    for (const bool jsonl : {false, true}) {
        SCOPED_TRACE(jsonl);
        out_.str({});
        const Text host(sim_->host());
        ASSERT_EQ(runList({.member = m.number, .jsonl = jsonl, .jobs = 4}, ServiceHosts{host, host, host}, out_, err_), 0);
        std::vector<std::string> lines = this->lines();
        // In tab-separated output the first line is the header, not a song.
        if (!jsonl) lines.erase(lines.begin());  // the header
        const std::vector<sim::Work> works = sim::worksOf(m);
        ASSERT_EQ(lines.size(), works.size());
        for (std::size_t i = 0; i < works.size(); ++i) {
            // The address is the second field, between the first and second tabs; in JSON lines it
            // is read by key instead.
            const std::size_t tab = lines[i].find('\t');
            const std::string address = jsonl ? nlohmann::json::parse(lines[i])["address"].get<std::string>()
                                              : lines[i].substr(tab + 1, lines[i].find('\t', tab + 1) - tab - 1);
            ASSERT_EQ(address, songPage(works[i])) << i;
        }
    }
}

// With --proxy every request goes to the proxy, which answers for hosts
// that are not there.
TEST_F(CliList, ThroughAProxy) {
    // Nothing listens on this port, so the run can only succeed if its requests go to the proxy.
    const std::string nowhere = "127.0.0.1:" + std::to_string(testing_support::freeLoopbackPort());
    const sim::Member m = *sim::findMember(sim::members::kOnePageAndOne);
    ListCommand command{.member = m.number, .jsonl = true, .network = {.proxy = sim_->host(), .retries = 0}};
    // The simulator's log length before the run, so that only this run's requests are counted
    // below.
    const std::size_t mark = sim_->targets().size();
    ASSERT_EQ(runList(command, ServiceHosts{Text(nowhere), Text(nowhere), Text(nowhere)}, out_, err_), 0) << err_.str();
    // 21 JSON lines, one per song, with no header in this format.
    EXPECT_EQ(lines().size(), 21u);
    EXPECT_EQ(sim_->targetsSince(mark).size(), 3u);  // the profile and two pages
}

}  // namespace
}  // namespace vokari::cli
