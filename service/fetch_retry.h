// Asking again when the service is busy or the connection failed: which
// answers are worth another try, how long to wait before it, and a wait
// that a stop ends at once.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "service/fetch_settings.h"

namespace vokari {

// Statuses that say "not now" rather than "never": too many requests, and
// the server or a gateway in front of it failing for the moment.
bool statusWorthRetrying(int status);

// The pause before try again number `retry` (1 for the first one after the
// first request). A Retry-After in `answerHead` (seconds, or an HTTP date
// counted from the head's own Date, else from `now`) is honoured when it is
// no longer than the policy's longestRetryAfter; otherwise, and for garbage,
// the pause doubles from firstPause up to longestPause.
std::chrono::milliseconds pauseBefore(const RetryPolicy& policy, int retry, std::string_view answerHead,
                                      std::chrono::system_clock::time_point now);

// Sleeps `length` in short slices, asking `stopRequested` and this thread's
// network-wait hook between them. False when either asked to stop.
bool pauseUnlessStopped(std::chrono::milliseconds length, const std::function<bool()>& stopRequested);

}  // namespace vokari
