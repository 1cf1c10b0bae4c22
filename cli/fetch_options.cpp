#include "cli/fetch_options.h"

#include "text/codepage.h"

namespace vokari::cli {

namespace {

// PENDING: the shared rate limit is made here once service/rate_limit.h is
// in; until then --limit-rate is read and checked but limits nothing.
std::shared_ptr<RateLimit> rateLimitOf(std::optional<std::uint64_t> bytesPerSecond) {
    (void)bytesPerSecond;
    return nullptr;
}

}  // namespace

FetchSettings fetchSettingsFor(const NetworkOptions& options) {
    FetchSettings settings;
    settings.proxy = utf8ToText(options.proxy);
    settings.retry.retries = options.retries;
    settings.rateLimit = rateLimitOf(options.limitRate);
    return settings;
}

}  // namespace vokari::cli
