// One rate for every download of a run: a token bucket the downloads share,
// so the bytes of all songs under way at once together hold to it. A
// download asks before it writes each piece it received; while it waits it
// does not read, and the server's bytes wait in the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vokari {

class RateLimit {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RateLimit(std::uint64_t bytesPerSecond);
    // With a clock of the caller's, so the bucket can be followed step by step.
    RateLimit(std::uint64_t bytesPerSecond, Clock clock);

    std::uint64_t bytesPerSecond() const { return bytesPerSecond_; }

    // Takes `bytes` from the bucket at once and says how long the caller
    // must wait before using them: zero while the bucket holds them, else
    // the time the rate needs to earn what is owed. Later callers queue
    // behind the debt, so the total over all callers keeps to the rate.
    std::chrono::nanoseconds reserve(std::uint64_t bytes);

    // reserve(), then the wait in short slices that ask `keepGoing` (and
    // this thread's network-wait hook) between them. False when asked to
    // stop.
    bool waitFor(std::uint64_t bytes, const std::function<bool()>& keepGoing);

private:
    void refill(std::chrono::steady_clock::time_point now);

    const std::uint64_t bytesPerSecond_;
    const double burstBytes_;
    Clock clock_;
    std::mutex mutex_;
    double tokens_;  // negative: owed by callers already let through
    std::chrono::steady_clock::time_point lastRefill_;
};

}  // namespace vokari
