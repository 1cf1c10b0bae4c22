// A run's fetch settings against the simulator: which answers are asked
// for again and how often, the server's Retry-After, a stop during a pause,
// every request through the proxy (or failing clearly with it), the address
// policy with a proxy on the user's own network, and the shared rate.
#include "net/address_policy.h"
#include "service/member_listing.h"
#include "service/page_answer.h"
#include "service/rate_limit.h"
#include "service/song_save.h"

#include "sim/catalogue.h"
#include "tests/support/case_table.h"
#include "tests/support/files.h"
#include "tests/support/sim_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace vokari {
namespace {

namespace fs = std::filesystem;
using sim::FaultMode;
using sim::FaultTarget;
using testing_support::fileContents;
using testing_support::fileNamesIn;
using testing_support::SimLauncher;
using std::chrono::milliseconds;

// Tries again at once, so a table of faults runs quickly.
constexpr RetryPolicy kTwoQuickRetries{.retries = 2, .firstPause = milliseconds(1), .longestPause = milliseconds(1)};
// A pause nobody waits out: a test that ends in time shows the pause was
// not taken.
constexpr RetryPolicy kPausesForAnHour{.retries = 2, .firstPause = std::chrono::hours(1), .longestPause = std::chrono::hours(1)};

ServiceHosts hostsOf(const SimLauncher& sim) { return {Text(sim.host()), Text(sim.host()), Text(sim.host())}; }

class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/vokari-fetch-settings-XXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
    }
    ~Folder() {
        if (!path_.empty()) fs::remove_all(path_);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string mp3Target(const sim::Work& work) { return "/userdata/userwork/" + std::to_string(work.workId) + ".mp3"; }

struct RetryCase {
    VOKARI_PRINT_CASE_BY_NAME(RetryCase)
    const char* name;
    FaultMode mode;
    std::size_t pageRequests;  // for a profile page, with two tries again
    std::size_t mp3Requests;   // for an MP3, with two tries again
    const char* saveReason;    // empty: saved
};

class Retries : public testing::TestWithParam<RetryCase> {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimLauncher>(); }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override { ASSERT_TRUE(sim_->started()); }
    static inline std::unique_ptr<SimLauncher> sim_;
};

TEST_P(Retries, APageIsAskedAgainOnlyForAnswersThatMayMend) {
    const RetryCase& c = GetParam();
    const std::string profile = "/u/" + sim::faultMemberNumber(c.mode, FaultTarget::Profile);
    const std::size_t mark = sim_->targets().size();
    const PageAnswer answer = fetchPage(Text(sim_->url(profile)), FetchSettings{.retry = kTwoQuickRetries});
    EXPECT_EQ(sim_->countSince(mark, profile), c.pageRequests);
    EXPECT_EQ(answer.had() && answer.whole, c.mode == FaultMode::BusyOnce);
}

TEST_P(Retries, AnMp3IsAskedAgainOnlyForAnswersThatMayMend) {
    const RetryCase& c = GetParam();
    const sim::Member owner = *sim::findMember(sim::faultMemberNumber(c.mode, FaultTarget::Mp3));
    const sim::Work work = sim::worksOf(owner)[0];
    const Folder folder;
    const fs::path path = folder.path() / "song.mp3";
    const std::size_t mark = sim_->targets().size();
    const SongSaveResult result =
        saveSong({.mp3Address = Text(sim_->url(mp3Target(work))), .path = path.string()}, hostsOf(*sim_),
                 {.pauseBetweenTries = milliseconds(1), .fetch = {.retry = kTwoQuickRetries}});
    EXPECT_EQ(sim_->countSince(mark, mp3Target(work)), c.mp3Requests);
    EXPECT_EQ(result.reason, c.saveReason);
    if (std::string_view(c.saveReason).empty()) {
        EXPECT_EQ(result.outcome, SongSaveOutcome::Saved);
        EXPECT_EQ(fileContents(path), sim::mp3Bytes(owner, work));
    } else {
        EXPECT_EQ(result.outcome, SongSaveOutcome::Failed);
        EXPECT_EQ(fileNamesIn(folder.path()), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Retries,
    testing::Values(RetryCase{"TooManyRequests", FaultMode::TooManyRequests, 3, 3, "HTTP status 429"},
                    RetryCase{"ServerError", FaultMode::ServerError, 3, 3, "HTTP status 500"},
                    RetryCase{"BadGateway", FaultMode::BadGateway, 3, 3, "HTTP status 502"},
                    RetryCase{"Unavailable", FaultMode::Unavailable, 3, 3, "HTTP status 503"},
                    RetryCase{"GatewayTimeout", FaultMode::GatewayTimeout, 3, 3, "HTTP status 504"},
                    // The first answer is busy, the second the song.
                    RetryCase{"BusyOnceThenSound", FaultMode::BusyOnce, 2, 2, ""},
                    // No answer at all is a connection failure.
                    RetryCase{"NoHttpAtAll", FaultMode::Garbage, 3, 3, "no answer"},
                    // Each start of the file asks three times for the rest,
                    // and is cut again every time.
                    RetryCase{"CutEveryTime", FaultMode::Reset, 3, 12, "the connection broke off"},
                    RetryCase{"NotFoundIsFinal", FaultMode::NotFound, 1, 1, "HTTP status 404"},
                    RetryCase{"ProxyLoginIsFinal", FaultMode::ProxyAuthRequired, 1, 1, "HTTP status 407"}),
    testing_support::caseName);

TEST(RetryAfter, TheServersWaitIsTakenInsteadOfTheSchedule) {
    // The schedule would wait an hour; the server asks for one second.
    SimLauncher sim({"--retry-after", "1"});
    ASSERT_TRUE(sim.started());
    const std::string profile = "/u/" + sim::faultMemberNumber(FaultMode::BusyOnce, FaultTarget::Profile);
    const PageAnswer answer = fetchPage(Text(sim.url(profile)), {.retry = kPausesForAnHour});
    EXPECT_TRUE(answer.had());
    EXPECT_EQ(sim.countSince(0, profile), 2u);
}

TEST(RetryAfter, AWaitBeyondTheLongestFallsBackToTheSchedule) {
    SimLauncher sim({"--retry-after", "3600"});
    ASSERT_TRUE(sim.started());
    const std::string profile = "/u/" + sim::faultMemberNumber(FaultMode::BusyOnce, FaultTarget::Profile);
    const PageAnswer answer = fetchPage(Text(sim.url(profile)), {.retry = kTwoQuickRetries});
    EXPECT_TRUE(answer.had());
}

// A stop while the fetch waits to try again ends it at once: the hour's
// pause is never waited out.
TEST(RetryPause, AStopDuringThePauseEndsThePageAndTheSave) {
    SimLauncher sim;
    ASSERT_TRUE(sim.started());
    const std::string profile = "/u/" + sim::faultMemberNumber(FaultMode::Unavailable, FaultTarget::Profile);
    const auto askedOnce = [&sim] { return !sim.targets().empty(); };
    const PageAnswer answer = fetchPage(Text(sim.url(profile)), {.retry = kPausesForAnHour}, askedOnce);
    EXPECT_EQ(answer.statusCode, 503);
    EXPECT_EQ(sim.targets().size(), 1u);

    const sim::Member owner = *sim::findMember(sim::faultMemberNumber(FaultMode::Unavailable, FaultTarget::Mp3));
    const Folder folder;
    const std::size_t mark = sim.targets().size();
    const SongSaveResult result = saveSong(
        {.mp3Address = Text(sim.url(mp3Target(sim::worksOf(owner)[0]))), .path = (folder.path() / "song.mp3").string()},
        hostsOf(sim), {.stopRequested = [&] { return sim.targets().size() > mark; }, .fetch = {.retry = kPausesForAnHour}});
    EXPECT_EQ(result.outcome, SongSaveOutcome::Stopped);
    EXPECT_EQ(fileNamesIn(folder.path()), std::vector<std::string>{});
}

// The simulator plays the proxy: it answers requests in proxy form itself,
// and its log keeps each request line as it came.
class ThroughAProxy : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.started());
        ASSERT_TRUE(proxy_.started());
    }
    void TearDown() override {
        allowEveryAddress();
        allowUserProxy("");
    }
    FetchSettings throughProxy(int retries = 0) const {
        return {.proxy = Text(proxy_.host()), .retry = {.retries = retries, .firstPause = milliseconds(1)}};
    }

    SimLauncher service_;
    SimLauncher proxy_;
};

TEST_F(ThroughAProxy, EveryRequestOfAListingAndASaveGoesThroughIt) {
    const ServiceHosts hosts = hostsOf(service_);
    std::vector<std::string> pagesSeen;
    const MemberListing listing = listMember(Text(sim::members::kTwoPagesAndOne), hosts,
                                             ListingOptions{.fetch = throughProxy(), .jobs = 2});
    ASSERT_TRUE(listing.profileAnswer.had());
    ASSERT_EQ(listing.songs.size(), 41u);
    const Folder folder;
    const SongSaveResult result =
        saveSong({.songPage = listing.songs[40].address, .path = (folder.path() / "song.mp3").string()}, hosts,
                 {.fetch = throughProxy()});
    EXPECT_EQ(result.outcome, SongSaveOutcome::Saved) << result.reason;

    EXPECT_TRUE(service_.requests().empty());
    const std::string serviceAddress = service_.url("/");
    const std::vector<std::string> targets = proxy_.targets();
    // The profile, three song-list pages, the song page and its MP3.
    EXPECT_EQ(targets.size(), 6u);
    for (const std::string& target : targets) EXPECT_TRUE(target.starts_with(serviceAddress)) << target;
}

TEST_F(ThroughAProxy, AProxyThatWantsALoginFailsAtOnce) {
    SimLauncher loginProxy({"--fault", "http://=407"});
    ASSERT_TRUE(loginProxy.started());
    const FetchSettings settings{.proxy = Text(loginProxy.host()), .retry = kTwoQuickRetries};
    const MemberListing listing = listMember(Text(sim::members::kOneWork), hostsOf(service_), ListingOptions{.fetch = settings});
    EXPECT_EQ(listing.profileAnswer.statusCode, 407);

    const sim::Member owner = *sim::findMember(sim::members::kOneWork);
    const Folder folder;
    const SongSaveResult result =
        saveSong({.mp3Address = Text(service_.url(mp3Target(sim::worksOf(owner)[0]))), .path = (folder.path() / "song.mp3").string()},
                 hostsOf(service_), {.fetch = settings});
    EXPECT_EQ(result.outcome, SongSaveOutcome::Failed);
    EXPECT_EQ(result.reason, "HTTP status 407");
    // Neither is asked for again, and nothing reaches the service.
    EXPECT_EQ(loginProxy.targets().size(), 2u);
    EXPECT_TRUE(service_.requests().empty());
    EXPECT_EQ(fileNamesIn(folder.path()), std::vector<std::string>{});
}

TEST_F(ThroughAProxy, AProxyThatRefusesGivesNoAnswer) {
    const FetchSettings settings{.proxy = Text("127.0.0.1:" + std::to_string(testing_support::freeLoopbackPort())),
                                 .retry = kTwoQuickRetries};
    const MemberListing listing = listMember(Text(sim::members::kOneWork), hostsOf(service_), ListingOptions{.fetch = settings});
    EXPECT_FALSE(listing.profileAnswer.answered);
    const sim::Member owner = *sim::findMember(sim::members::kOneWork);
    const Folder folder;
    const SongSaveResult result =
        saveSong({.mp3Address = Text(service_.url(mp3Target(sim::worksOf(owner)[0]))), .path = (folder.path() / "song.mp3").string()},
                 hostsOf(service_), {.fetch = settings});
    EXPECT_EQ(result.outcome, SongSaveOutcome::Failed);
    EXPECT_EQ(result.reason, "no answer");
    EXPECT_TRUE(service_.requests().empty());
}

// A build for a public service reaches only public addresses; the user's
// own proxy on loopback is let through, but not an address a page names in
// a private network, which is never handed to the proxy.
TEST_F(ThroughAProxy, TheUsersProxyIsReachableButNotThePrivateAddressesPagesName) {
    allowOnlyPublicAddresses();
    const Text publicPage("http://203.0.113.7/u/10001");
    EXPECT_FALSE(fetchPage(publicPage, throughProxy()).answered) << "a loopback proxy nobody chose";
    EXPECT_TRUE(proxy_.requests().empty());

    ASSERT_TRUE(allowUserProxy(proxy_.host()));
    EXPECT_TRUE(fetchPage(publicPage, throughProxy()).had());
    EXPECT_EQ(proxy_.targets(), std::vector<std::string>{publicPage.str()});
    for (const char* privatePage : {"http://192.168.1.1/u/10001", "http://10.0.0.1/u/10001", "http://127.0.0.1:1/u/10001",
                                    "http://[::1]:1/u/10001", "http://localhost:1/u/10001"}) {
        EXPECT_FALSE(fetchPage(Text(privatePage), throughProxy()).answered) << privatePage;
    }
    EXPECT_EQ(proxy_.targets().size(), 1u);
    // Only the proxy itself: the service beside it on loopback stays out of reach.
    EXPECT_FALSE(fetchPage(Text(service_.url("/u/10001"))).answered);
    EXPECT_TRUE(service_.requests().empty());
}

// Each download tells the shared bucket every byte it writes: on a clock
// that never moves, what the bucket owes afterwards is exactly the bytes of
// both songs saved at once.
TEST(SharedRate, EveryDownloadUnderWayCountsTowardsIt) {
    SimLauncher sim;
    ASSERT_TRUE(sim.started());
    constexpr std::uint64_t kBytesPerSecond = 1'000'000;
    constexpr std::uint64_t kBurst = kBytesPerSecond / 4;
    const auto frozen = std::chrono::steady_clock::now();
    const auto limit = std::make_shared<RateLimit>(kBytesPerSecond, [frozen] { return frozen; });
    const sim::Member owner = *sim::findMember(sim::members::kTwoPages);
    const Folder folder;
    std::uint64_t total = 0;
    std::vector<std::thread> saves;
    std::vector<SongSaveResult> results(2);
    for (int i = 0; i < 2; ++i) {
        const sim::Work work = sim::worksOf(owner)[static_cast<std::size_t>(i)];
        total += sim::mp3Bytes(owner, work).size();
        saves.emplace_back([&, i, work] {
            results[static_cast<std::size_t>(i)] =
                saveSong({.mp3Address = Text(sim.url(mp3Target(work))), .path = (folder.path() / (std::to_string(i) + ".mp3")).string()},
                         hostsOf(sim), {.fetch = {.rateLimit = limit}});
        });
    }
    for (std::thread& save : saves) save.join();
    for (const SongSaveResult& result : results) EXPECT_EQ(result.outcome, SongSaveOutcome::Saved) << result.reason;
    ASSERT_LT(total, kBurst);
    // Owed: the songs' bytes, at a microsecond a byte.
    EXPECT_EQ(limit->reserve(kBurst), std::chrono::microseconds(total));
}

// The first piece passes; the next would wait for hours at a byte a second.
TEST(SharedRate, AStopDuringTheWaitEndsTheSaveAtOnce) {
    SimLauncher sim;
    ASSERT_TRUE(sim.started());
    const sim::Member owner = *sim::findMember(sim::members::kBigMedia);
    const Folder folder;
    bool arriving = false;
    const SongSaveResult result = saveSong(
        {.mp3Address = Text(sim.url(mp3Target(sim::worksOf(owner)[0]))), .path = (folder.path() / "song.mp3").string()},
        hostsOf(sim),
        {.stopRequested = [&] { return arriving; },
         .onProgress = [&](std::uint64_t received, std::optional<std::uint64_t>) { arriving = received > 0; },
         .fetch = {.rateLimit = std::make_shared<RateLimit>(1)}});
    EXPECT_EQ(result.outcome, SongSaveOutcome::Stopped);
    EXPECT_EQ(fileNamesIn(folder.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vokari
