// vokari-cli save: the songs of each member named (all, or those at the
// positions of --only) saved under one folder by the window's batch rules:
// the same safe names, " (2)" and on for a name taken twice, files already
// there skipped unless --overwrite; streamed and resumed as the window
// saves; up to --jobs songs at once. Names may follow a template with
// folders, an archive may hold songs saved before, and a dry run only says
// what a save would do.
#pragma once

#include <iostream>

#include "cli/options.h"
#include "service/service_hosts.h"

namespace vokari::cli {

// Answers the exit status. `terminal`: stderr is one, so the songs under way
// show as progress bars instead of lines. `standardInput` is read for the
// batch file "-".
int runSave(const SaveCommand& command, const ServiceHosts& hosts, std::ostream& err, bool terminal,
            std::istream& standardInput = std::cin);

}  // namespace vokari::cli
