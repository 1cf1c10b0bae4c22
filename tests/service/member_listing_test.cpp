// A member's list read with several song-list pages at once: the same rows
// in the same order as one page at a time, handed on page by page in order,
// busy pages asked for again, and a stop that ends it between pages.
#include "service/member_listing.h"

#include "sim/catalogue.h"
#include "text/codepage.h"
#include "tests/support/case_table.h"
#include "tests/support/sim_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vokari {
namespace {

using testing_support::SimLauncher;

// The path of an address, so the rows of two simulators compare.
std::string pathOf(const std::string& address) {
    const auto path = address.find('/', address.find("://") + 3);
    return path == std::string::npos ? address : address.substr(path);
}

// A member's rows as comparable lines: name, page and count, in list order.
std::vector<std::string> linesOf(const std::vector<SongRow>& rows) {
    std::vector<std::string> lines;
    for (const SongRow& row : rows) lines.push_back(row.name.str() + "\t" + pathOf(row.address.str()) + "\t" + row.listens.str());
    return lines;
}

struct Listed {
    MemberListing listing;
    std::vector<std::vector<std::string>> pages;  // what onPage was given, call by call
};

class PagesAtOnce : public testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = std::make_unique<SimLauncher>(); }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override { ASSERT_TRUE(sim_->started()); }

    static Listed list(std::string_view member, int jobs, int retries = 0, const SimLauncher& sim = *sim_) {
        Listed listed;
        ListingOptions options{.fetch = {.retry = {.retries = retries, .firstPause = std::chrono::milliseconds(1)}}, .jobs = jobs};
        options.onPage = [&listed](const std::vector<SongRow>& rows) { listed.pages.push_back(linesOf(rows)); };
        const ServiceHosts hosts{Text(sim.host()), Text(sim.host()), Text(sim.host())};
        listed.listing = listMember(Text(std::string(member)), hosts, options);
        return listed;
    }

    static inline std::unique_ptr<SimLauncher> sim_;
};

// 1,000 songs on fifty pages.
TEST_F(PagesAtOnce, GiveTheRowsOfOnePageAtATimeInTheSameOrder) {
    const std::string member = "11000";
    const Listed oneAtATime = list(member, 1);
    ASSERT_EQ(oneAtATime.listing.songs.size(), 1000u);
    ASSERT_EQ(oneAtATime.pages.size(), 50u);
    for (int jobs : {2, 4, 7, 64}) {
        const Listed atOnce = list(member, jobs);
        EXPECT_EQ(atOnce.listing.failedPages, 0) << jobs;
        EXPECT_EQ(linesOf(atOnce.listing.songs), linesOf(oneAtATime.listing.songs)) << jobs;
        // Page by page, in page order, each exactly once.
        EXPECT_EQ(atOnce.pages, oneAtATime.pages) << jobs;
    }
    // The rows are the catalogue's, first to last.
    const auto works = sim::worksOf(*sim::findMember(member));
    EXPECT_EQ(oneAtATime.listing.songs.front().name, utf8ToText(works.front().name));
    EXPECT_EQ(oneAtATime.listing.songs.back().name, utf8ToText(works.back().name));
}

// Every song-list page is busy the first time it is asked for: each is
// asked for again, and the list comes whole and in order.
TEST_F(PagesAtOnce, AskForEveryBusyPageAgain) {
    const std::string member = "11000";
    const Listed sound = list(member, 1);
    for (int jobs : {1, 4}) {
        SimLauncher busy({"--fault", "/member/personcenter/loadmore.php=busy-once"});
        ASSERT_TRUE(busy.started());
        const Listed listed = list(member, jobs, 1, busy);
        EXPECT_EQ(listed.listing.failedPages, 0) << jobs;
        EXPECT_EQ(listed.pages, sound.pages) << jobs;
        EXPECT_EQ(busy.countSince(0, "/member/"), 100u) << jobs;
    }
    // Without tries again every page fails.
    SimLauncher busy({"--fault", "/member/personcenter/loadmore.php=busy-once"});
    ASSERT_TRUE(busy.started());
    EXPECT_EQ(list(member, 4, 0, busy).listing.failedPages, 50);
}

// The lists that end on a page boundary or just past one, and none at all.
TEST_F(PagesAtOnce, AgreeWithOnePageAtATimeOnEveryPageCount) {
    for (std::string_view member : {sim::members::kNoWorks, sim::members::kOneWork, sim::members::kOnePage,
                                    sim::members::kOnePageAndOne, sim::members::kTwoPages, sim::members::kTwoPagesAndOne}) {
        const Listed oneAtATime = list(member, 1);
        const Listed atOnce = list(member, 4);
        EXPECT_EQ(linesOf(atOnce.listing.songs), linesOf(oneAtATime.listing.songs)) << member;
        EXPECT_EQ(atOnce.pages, oneAtATime.pages) << member;
        EXPECT_EQ(atOnce.listing.songs.size(), static_cast<std::size_t>(sim::findMember(member)->works)) << member;
    }
}

// A synthetic member with 50,000 pages: a stop after the first page ends
// the listing with that page alone, and the workers do not run on.
TEST_F(PagesAtOnce, AStopEndsTheListingAfterThePagesHandedOn) {
    for (int jobs : {1, 4}) {
        bool stop = false;
        Listed listed;
        ListingOptions options{.stopRequested = [&stop] { return stop; }, .jobs = jobs};
        options.onPage = [&](const std::vector<SongRow>& rows) {
            listed.pages.push_back(linesOf(rows));
            stop = true;
        };
        const std::size_t mark = sim_->targets().size();
        const ServiceHosts hosts{Text(sim_->host()), Text(sim_->host()), Text(sim_->host())};
        listed.listing = listMember(Text(sim::syntheticMemberNumber(sim::kMaxSyntheticWorks)), hosts, options);
        EXPECT_EQ(listed.pages.size(), 1u) << jobs;
        EXPECT_EQ(listed.listing.songs.size(), 20u) << jobs;
        // No more pages than the workers may run ahead.
        EXPECT_LE(sim_->countSince(mark, "/member/"), 1u + 4u * static_cast<std::size_t>(jobs)) << jobs;
    }
}

}  // namespace
}  // namespace vokari
