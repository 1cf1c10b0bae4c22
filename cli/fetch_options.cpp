/*
 * Turns the network options into fetch settings; a given rate becomes one RateLimit behind a
 * shared_ptr, so every copy of the settings draws on it.
 */
#include "cli/fetch_options.h"

#include "service/rate_limit.h"
#include "text/codepage.h"

namespace vokari::cli {

FetchSettings fetchSettingsFor(const NetworkOptions& options) {
    FetchSettings settings;
    settings.proxy = utf8ToText(options.proxy);
    settings.retry.retries = options.retries;
    if (options.limitRate) settings.rateLimit = std::make_shared<RateLimit>(*options.limitRate);
    return settings;
}

}  // namespace vokari::cli
