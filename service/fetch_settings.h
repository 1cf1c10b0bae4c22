// How one run reaches the service beyond its hosts: through a proxy or not,
// how often a busy or broken answer is asked for again, and the rate every
// download under way shares. The window leaves them all at their defaults;
// vokari-cli sets them from its options.
#pragma once

#include <chrono>
#include <memory>

#include "text/text.h"

namespace vokari {

class RateLimit;  // service/rate_limit.h

struct RetryPolicy {
    // Tries after the first; 0: none.
    int retries = 0;
    // The pause before the first try again, doubled before each next one,
    // never longer than `longestPause`.
    std::chrono::milliseconds firstPause{1000};
    std::chrono::milliseconds longestPause{30000};
    // A Retry-After the server sends is waited for when it is no longer
    // than this; a longer one (or garbage) falls back to the pause above.
    std::chrono::seconds longestRetryAfter{60};
};

struct FetchSettings {
    // host:port of the HTTP proxy every request goes through; empty: direct.
    Text proxy;
    RetryPolicy retry;
    // Shared by every download of the run; null: no limit.
    std::shared_ptr<RateLimit> rateLimit;
};

}  // namespace vokari
