#include "service/member_listing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "net/network_wait.h"
#include "service/addresses.h"
#include "service/page_arithmetic.h"

namespace vokari {

namespace {

// How often the calling thread asks its stop question while it waits for
// the next page in order.
constexpr std::chrono::milliseconds kStopPollInterval{20};
// Pages a worker may run ahead of the next page in order, per worker: enough
// to keep every worker busy while one page is slow, few enough that an
// absurd work count does not pile up millions of pages in memory.
constexpr std::int32_t kPagesAheadPerJob = 4;

struct FetchedPage {
    std::vector<SongRow> rows;
    bool failed = false;
};

FetchedPage fetchSongListPage(std::int32_t page, const Text& userId, const ServiceHosts& hosts,
                              const ListingOptions& options, const std::function<bool()>& stopRequested) {
    const PageAnswer answer = fetchPage(songListAddress(hosts, page - 1, userId), options.fetch, stopRequested);
    FetchedPage fetched;
    fetched.failed = !answer.had() || !answer.whole;
    fetched.rows = songRowsOf(readSongListFields(answer.page, hosts, answer.whole, stopRequested));
    return fetched;
}

void takePage(MemberListing& listing, FetchedPage&& fetched, const ListingOptions& options) {
    if (fetched.failed) ++listing.failedPages;
    if (options.onPage) options.onPage(fetched.rows);
    for (SongRow& row : fetched.rows) listing.songs.push_back(std::move(row));
}

void listPagesOneAtATime(MemberListing& listing, std::int32_t lastPage, const ServiceHosts& hosts,
                         const ListingOptions& options) {
    const std::function<bool()>& stopRequested = options.stopRequested;
    for (std::int32_t page = 1; page <= lastPage && !(stopRequested && stopRequested()); ++page) {
        takePage(listing, fetchSongListPage(page, listing.profile.userId, hosts, options, stopRequested), options);
    }
}

// Workers fetch pages in rising order, each on its own connection; the
// calling thread hands them on strictly in page order. Only the calling
// thread asks the caller's stop question: the workers see its answer
// through a flag, so the caller's question need not be safe across threads.
class PagesAtOnce {
public:
    PagesAtOnce(MemberListing& listing, std::int32_t lastPage, const ServiceHosts& hosts, const ListingOptions& options)
        : listing_(listing), lastPage_(lastPage), hosts_(hosts), options_(options),
          jobs_(std::min<std::int32_t>(options.jobs, lastPage)), pagesAhead_(kPagesAheadPerJob * jobs_) {}

    void run() {
        std::vector<std::jthread> workers;
        for (std::int32_t i = 0; i < jobs_; ++i) workers.emplace_back([this] { work(); });
        deliverInOrder();
        stopWorkers();
    }

private:
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }

    void work() {
        const std::function<bool()> stopRequested = [this] { return stopped(); };
        const ScopedNetworkWaitHook stopCheck([this] { return !stopped(); });
        for (;;) {
            std::int32_t page = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] {
                    return stopped() || nextToFetch_ > lastPage_ || nextToFetch_ < nextToDeliver_ + pagesAhead_;
                });
                if (stopped() || nextToFetch_ > lastPage_) return;
                page = nextToFetch_++;
            }
            FetchedPage fetched = fetchSongListPage(page, listing_.profile.userId, hosts_, options_, stopRequested);
            {
                std::lock_guard lock(mutex_);
                fetchedPages_.emplace(page, std::move(fetched));
            }
            changed_.notify_all();
        }
    }

    void deliverInOrder() {
        for (std::int32_t page = 1; page <= lastPage_; ++page) {
            std::optional<FetchedPage> fetched = waitForPage(page);
            if (!fetched) return;
            takePage(listing_, std::move(*fetched), options_);
        }
    }

    // The page once it is in; nothing when the caller asked to stop first.
    std::optional<FetchedPage> waitForPage(std::int32_t page) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (options_.stopRequested && options_.stopRequested()) return std::nullopt;
            if (const auto found = fetchedPages_.find(page); found != fetchedPages_.end()) {
                FetchedPage fetched = std::move(found->second);
                fetchedPages_.erase(found);
                nextToDeliver_ = page + 1;
                changed_.notify_all();
                return fetched;
            }
            changed_.wait_for(lock, kStopPollInterval);
        }
    }

    void stopWorkers() {
        {
            std::lock_guard lock(mutex_);
            stop_.store(true, std::memory_order_relaxed);
        }
        changed_.notify_all();
    }

    MemberListing& listing_;
    const std::int32_t lastPage_;
    const ServiceHosts& hosts_;
    const ListingOptions& options_;
    const std::int32_t jobs_;
    const std::int32_t pagesAhead_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int32_t nextToFetch_ = 1;
    std::int32_t nextToDeliver_ = 1;
    std::map<std::int32_t, FetchedPage> fetchedPages_;
};

}  // namespace

MemberListing listMember(const Text& number, const ServiceHosts& hosts, const std::function<bool()>& stopRequested) {
    return listMember(number, hosts, ListingOptions{.stopRequested = stopRequested});
}

MemberListing listMember(const Text& number, const ServiceHosts& hosts, const ListingOptions& options) {
    MemberListing listing;
    listing.profileAnswer = fetchPage(profileAddress(hosts, number), options.fetch, options.stopRequested);
    if (!listing.profileAnswer.had()) return listing;
    listing.profile = readProfile(listing.profileAnswer.page);
    const std::int32_t lastPage = lastPageNumber(pageCountOf(pageRatioOf(listing.profile.workCount)));
    if (options.jobs > 1 && lastPage > 1) {
        PagesAtOnce(listing, lastPage, hosts, options).run();
    } else {
        listPagesOneAtATime(listing, lastPage, hosts, options);
    }
    return listing;
}

}  // namespace vokari
