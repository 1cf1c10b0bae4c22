// vokari-cli save: the member's songs (all, or those at the positions of
// --only) saved into one folder by the window's batch rules: the same safe
// names, " (2)" and on for a name taken twice, files already there skipped
// unless --overwrite; streamed and resumed as the window saves; up to --jobs
// songs at once.
#pragma once

#include <iosfwd>

#include "cli/options.h"
#include "service/service_hosts.h"

namespace vokari::cli {

// Answers the exit status. `terminal`: stderr is one, so the songs under way
// show as progress bars instead of lines.
int runSave(const SaveCommand& command, const ServiceHosts& hosts, std::ostream& err, bool terminal);

}  // namespace vokari::cli
