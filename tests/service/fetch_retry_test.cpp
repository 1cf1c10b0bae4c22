// When a fetch is asked again, and after how long: the pause chosen for each
// try from the policy and the server's Retry-After, and the shared rate's
// bucket followed on a clock the test moves.
#include "service/fetch_retry.h"
#include "service/rate_limit.h"

#include "tests/support/case_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vokari {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Sun, 06 Nov 1994 08:49:37 GMT as seconds since 1970.
constexpr std::chrono::sys_seconds kAnsweredAt{seconds(784111777)};

std::string headWith(const std::string& lines) { return "HTTP/1.1 503 Service Unavailable\r\n" + lines + "\r\n"; }

struct PauseCase {
    VOKARI_PRINT_CASE_BY_NAME(PauseCase)
    const char* name;
    int retry;
    std::string head;
    // Our own clock, when it differs from the answer's Date.
    std::chrono::sys_seconds now;
    milliseconds pause;
};

class PauseBefore : public testing::TestWithParam<PauseCase> {};

TEST_P(PauseBefore, ChoosesTheServersWaitOrTheSchedule) {
    const PauseCase& c = GetParam();
    EXPECT_EQ(pauseBefore(RetryPolicy{}, c.retry, c.head, c.now), c.pause);
}

const std::string kDate = "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, PauseBefore,
    testing::Values(
        // Without a word from the server: 1 s, doubled each try, never past 30 s.
        PauseCase{"FirstTryWaitsOneSecond", 1, headWith(""), kAnsweredAt, seconds(1)},
        PauseCase{"SecondTryWaitsTwo", 2, headWith(""), kAnsweredAt, seconds(2)},
        PauseCase{"ThirdTryWaitsFour", 3, headWith(""), kAnsweredAt, seconds(4)},
        PauseCase{"SixthTryIsHeldAtThirty", 6, headWith(""), kAnsweredAt, seconds(30)},
        PauseCase{"AFarLaterTryIsStillThirty", 1000, headWith(""), kAnsweredAt, seconds(30)},
        PauseCase{"NoHeadAtAllFollowsTheSchedule", 2, "", kAnsweredAt, seconds(2)},
        // The server's own wait, in seconds.
        PauseCase{"SecondsAreHonoured", 1, headWith("Retry-After: 7\r\n"), kAnsweredAt, seconds(7)},
        PauseCase{"ZeroSecondsAskNoWait", 3, headWith("Retry-After: 0\r\n"), kAnsweredAt, seconds(0)},
        PauseCase{"SixtySecondsAreStillHonoured", 1, headWith("Retry-After: 60\r\n"), kAnsweredAt, seconds(60)},
        PauseCase{"LongerThanSixtyFallsBack", 2, headWith("Retry-After: 61\r\n"), kAnsweredAt, seconds(2)},
        PauseCase{"AHugeNumberFallsBack", 1, headWith("Retry-After: 99999999999999999999\r\n"), kAnsweredAt, seconds(1)},
        PauseCase{"HeaderNameInAnyCase", 1, headWith("retry-after: 5\r\n"), kAnsweredAt, seconds(5)},
        // A date, counted from the answer's Date, else from our clock.
        PauseCase{"ADateCountsFromTheAnswersDate", 1,
                  headWith(kDate + "Retry-After: Sun, 06 Nov 1994 08:50:07 GMT\r\n"), kAnsweredAt + seconds(1000), seconds(30)},
        PauseCase{"ADateWithoutDateCountsFromNow", 1, headWith("Retry-After: Sun, 06 Nov 1994 08:49:57 GMT\r\n"),
                  kAnsweredAt, seconds(20)},
        PauseCase{"AnObsoleteDateFormIsRead", 1, headWith(kDate + "Retry-After: Sunday, 06-Nov-94 08:49:49 GMT\r\n"),
                  kAnsweredAt, seconds(12)},
        PauseCase{"ADatePastAsksNoWait", 2, headWith(kDate + "Retry-After: Sun, 06 Nov 1994 08:00:00 GMT\r\n"), kAnsweredAt,
                  seconds(0)},
        PauseCase{"ADateBeyondSixtySecondsFallsBack", 3,
                  headWith(kDate + "Retry-After: Sun, 06 Nov 1994 09:49:37 GMT\r\n"), kAnsweredAt, seconds(4)},
        // Garbage is no wait of the server's.
        PauseCase{"GarbageFallsBack", 2, headWith("Retry-After: soon\r\n"), kAnsweredAt, seconds(2)},
        PauseCase{"ANegativeNumberFallsBack", 1, headWith("Retry-After: -5\r\n"), kAnsweredAt, seconds(1)},
        PauseCase{"ANumberWithTextFallsBack", 1, headWith("Retry-After: 5 seconds\r\n"), kAnsweredAt, seconds(1)},
        PauseCase{"AnEmptyValueFallsBack", 1, headWith("Retry-After: \r\n"), kAnsweredAt, seconds(1)}),
    testing_support::caseName);

TEST(PauseBefore, TheSchedulesBoundsComeFromThePolicy) {
    const RetryPolicy quick{.retries = 5, .firstPause = milliseconds(10), .longestPause = milliseconds(25),
                            .longestRetryAfter = seconds(3)};
    EXPECT_EQ(pauseBefore(quick, 1, "", kAnsweredAt), milliseconds(10));
    EXPECT_EQ(pauseBefore(quick, 2, "", kAnsweredAt), milliseconds(20));
    EXPECT_EQ(pauseBefore(quick, 3, "", kAnsweredAt), milliseconds(25));
    EXPECT_EQ(pauseBefore(quick, 1, headWith("Retry-After: 3\r\n"), kAnsweredAt), seconds(3));
    EXPECT_EQ(pauseBefore(quick, 1, headWith("Retry-After: 4\r\n"), kAnsweredAt), milliseconds(10));
}

TEST(StatusWorthRetrying, OnlyTheNotNowStatuses) {
    for (int status : {429, 500, 502, 503, 504}) EXPECT_TRUE(statusWorthRetrying(status)) << status;
    for (int status : {0, 200, 206, 301, 400, 401, 403, 404, 407, 416, 501, 505}) EXPECT_FALSE(statusWorthRetrying(status)) << status;
}

TEST(PauseUnlessStopped, AStopEndsThePauseAtOnce) {
    int asked = 0;
    // An hour's pause: only the stop can end this test in time.
    EXPECT_FALSE(pauseUnlessStopped(std::chrono::hours(1), [&] { return ++asked >= 3; }));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(pauseUnlessStopped(milliseconds(0), {}));
}

// A clock the test moves by hand.
class ManualClock {
public:
    RateLimit::Clock clock() {
        return [this] { return now_; };
    }
    void advance(std::chrono::steady_clock::duration by) { now_ += by; }

private:
    std::chrono::steady_clock::time_point now_{};
};

using std::chrono::nanoseconds;

TEST(RateLimit, LetsABurstThroughThenMakesEveryCallerWaitForTheRate) {
    ManualClock time;
    // 64 KiB a second: the bucket holds a quarter second, 16 KiB.
    RateLimit limit(64 * 1024, time.clock());
    EXPECT_EQ(limit.reserve(16 * 1024), nanoseconds(0));
    // Owed: 16 KiB is a quarter second at this rate.
    EXPECT_EQ(limit.reserve(16 * 1024), std::chrono::milliseconds(250));
    // A second caller queues behind the first's debt: the total keeps the rate.
    EXPECT_EQ(limit.reserve(32 * 1024), std::chrono::milliseconds(750));
    // Time pays the debt off at the rate.
    time.advance(std::chrono::milliseconds(750));
    EXPECT_EQ(limit.reserve(0), nanoseconds(0));
    EXPECT_EQ(limit.reserve(64 * 1024), std::chrono::seconds(1));
}

TEST(RateLimit, AQuietSpellFillsTheBucketOnlyToItsBurst) {
    ManualClock time;
    RateLimit limit(64 * 1024, time.clock());
    time.advance(std::chrono::hours(1));
    // An hour of silence earns a quarter second's bytes, not an hour's.
    EXPECT_EQ(limit.reserve(16 * 1024), nanoseconds(0));
    EXPECT_EQ(limit.reserve(64 * 1024), std::chrono::seconds(1));
}

TEST(RateLimit, ASlowRateStillLetsOneWholePieceThrough) {
    ManualClock time;
    RateLimit limit(100, time.clock());
    // A piece as large as one network read passes without a wait.
    EXPECT_EQ(limit.reserve(16 * 1024), nanoseconds(0));
    EXPECT_EQ(limit.reserve(100), std::chrono::seconds(1));
}

TEST(RateLimit, AStopEndsAWaitAtOnce) {
    ManualClock time;
    RateLimit limit(1, time.clock());
    limit.reserve(16 * 1024);
    int asked = 0;
    // Owed for hours: only the stop can end this test in time.
    EXPECT_FALSE(limit.waitFor(1024, [&] { return ++asked < 2; }));
    EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace vokari
