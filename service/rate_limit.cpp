#include "service/rate_limit.h"

#include <algorithm>
#include <thread>

#include "net/network_wait.h"

namespace vokari {

namespace {

// The bucket holds a quarter of a second's bytes, at least one read's worth,
// so a download that starts after a quiet moment may not burst far past the
// rate, and a slow rate still lets a whole piece through.
constexpr double kBurstSeconds = 0.25;
constexpr double kSmallestBurstBytes = 16 * 1024;
constexpr std::chrono::milliseconds kWaitSlice{20};

}  // namespace

RateLimit::RateLimit(std::uint64_t bytesPerSecond) : RateLimit(bytesPerSecond, [] { return std::chrono::steady_clock::now(); }) {}

RateLimit::RateLimit(std::uint64_t bytesPerSecond, Clock clock)
    : bytesPerSecond_(std::max<std::uint64_t>(bytesPerSecond, 1)),
      burstBytes_(std::max(kSmallestBurstBytes, static_cast<double>(bytesPerSecond_) * kBurstSeconds)),
      clock_(std::move(clock)),
      tokens_(burstBytes_),
      lastRefill_(clock_()) {}

void RateLimit::refill(std::chrono::steady_clock::time_point now) {
    if (now <= lastRefill_) return;
    const double earned = std::chrono::duration<double>(now - lastRefill_).count() * static_cast<double>(bytesPerSecond_);
    tokens_ = std::min(burstBytes_, tokens_ + earned);
    lastRefill_ = now;
}

std::chrono::nanoseconds RateLimit::reserve(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    refill(clock_());
    tokens_ -= static_cast<double>(bytes);
    if (tokens_ >= 0) return std::chrono::nanoseconds::zero();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(-tokens_ / static_cast<double>(bytesPerSecond_)));
}

bool RateLimit::waitFor(std::uint64_t bytes, const std::function<bool()>& keepGoing) {
    const auto end = std::chrono::steady_clock::now() + reserve(bytes);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        if ((keepGoing && !keepGoing()) || !networkWaitContinue()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kWaitSlice, end - now));
    }
    return true;
}

}  // namespace vokari
