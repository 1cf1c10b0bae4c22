// vokari-cli list: the member's song list as tab-separated lines or JSON.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "cli/options.h"
#include "service/member_listing.h"
#include "service/service_hosts.h"

namespace vokari::cli {

// Answers the exit status.
int runList(const ListCommand& command, const ServiceHosts& hosts, std::ostream& out, std::ostream& err);

// Why a member could not be listed, as the one line both commands print;
// nothing when it could.
std::optional<std::string> whyNotListed(const std::string& member, const MemberListing& listing);

}  // namespace vokari::cli
