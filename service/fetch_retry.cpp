/*
 * Decides when another try is worth it and how long to wait first: a Retry-After header, read as
 * seconds or as a date, wins when short enough; otherwise a pause doubles per retry up to a
 * ceiling. The wait itself sleeps in 20 ms slices, so a stop from the caller or from the thread's
 * network-wait hook cuts it short.
 */
#include "service/fetch_retry.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <thread>

#include "net/network_wait.h"
#include "net/response_head.h"

namespace vokari {

namespace {

// Short enough that a stop during a pause is felt at once.
constexpr std::chrono::milliseconds kPauseSlice{20};

// Retry-After as delay-seconds: digits only, nothing around them.
std::optional<std::chrono::seconds> delaySeconds(std::string_view value) {
    // At most ten digits, so the value always fits a long long; "120" gives 120 s, while "12a", "
    // 120" or "-5" are refused here and the value is then tried as a date.
    if (value.empty() || value.size() > 10) return std::nullopt;
    long long seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc() || end != value.data() + value.size() || seconds < 0) return std::nullopt;
    return std::chrono::seconds(seconds);
}

// Retry-After as an HTTP date, counted from the moment the answer gives as
// its own (the server's clock), else from ours. A date already past asks
// for no wait.
std::optional<std::chrono::seconds> delayUntilDate(std::string_view value, std::string_view head,
                                                   std::chrono::system_clock::time_point now) {
    const auto at = httpDateSeconds(value);
    if (!at) return std::nullopt;
    const auto date = headerIn(head, "Date");
    const auto answeredAt = date ? httpDateSeconds(*date) : std::nullopt;
    const std::int64_t from =
        answeredAt.value_or(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    // With the target 30 s after the answer's own Date the wait is 30 s; a target before it gives
    // 0.
    return std::chrono::seconds(std::max<std::int64_t>(0, *at - from));
}

std::optional<std::chrono::seconds> retryAfterIn(std::string_view head, std::chrono::system_clock::time_point now) {
    const auto value = headerIn(head, "Retry-After");
    if (!value) return std::nullopt;
    if (auto seconds = delaySeconds(*value)) return seconds;
    return delayUntilDate(*value, head, now);
}

std::chrono::milliseconds scheduledPause(const RetryPolicy& policy, int retry) {
    std::chrono::milliseconds pause = policy.firstPause;
    // Doubling stops once the ceiling is reached, so a large retry number cannot overflow: with
    // 1000 and 30000 ms, retries 1 to 5 wait 1, 2, 4, 8 and 16 s, and every later one 30 s.
    for (int i = 1; i < retry && pause < policy.longestPause; ++i) pause *= 2;
    return std::min(pause, policy.longestPause);
}

}  // namespace

bool statusWorthRetrying(int status) {
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

std::chrono::milliseconds pauseBefore(const RetryPolicy& policy, int retry, std::string_view answerHead,
                                      std::chrono::system_clock::time_point now) {
    if (const auto asked = retryAfterIn(answerHead, now); asked && *asked <= policy.longestRetryAfter) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(*asked);
    }
    return scheduledPause(policy, retry);
}

bool pauseUnlessStopped(std::chrono::milliseconds length, const std::function<bool()>& stopRequested) {
    const auto stopped = [&] { return (stopRequested && stopRequested()) || !networkWaitContinue(); };
    const auto end = std::chrono::steady_clock::now() + length;
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        if (stopped()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPauseSlice, end - now));
    }
    // A zero length skips the loop but still reports a stop already asked for.
    return !stopped();
}

}  // namespace vokari
