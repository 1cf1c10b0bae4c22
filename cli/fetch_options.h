// The network options of the command line as the settings every fetch of
// one run shares.
#pragma once

#include "cli/options.h"
#include "service/fetch_settings.h"

namespace vokari::cli {

// One rate limit for the whole run, shared by every download under way.
FetchSettings fetchSettingsFor(const NetworkOptions& options);

}  // namespace vokari::cli
