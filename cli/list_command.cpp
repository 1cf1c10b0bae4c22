#include "cli/list_command.h"

#include <nlohmann/json.hpp>

#include <ostream>

#include "cli/fetch_options.h"
#include "cli/stop_signals.h"
#include "net/network_wait.h"
#include "service/member_listing.h"
#include "service/song_line.h"
#include "text/codepage.h"

namespace vokari::cli {

namespace {

std::string utf8(const Text& text) { return textToUtf8(text); }

void printTable(const MemberListing& listing, std::ostream& out) {
    out << "name\taddress\tlistens\tgifts\tforwards\tcomments\n";
    for (const SongRow& s : listing.songs) {
        out << songLine({s.name, s.address, s.listens, s.gifts, s.forwards, s.comments}) << '\n';
    }
}

nlohmann::ordered_json songObject(const SongRow& s) {
    return {{"name", utf8(s.name)},         {"address", utf8(s.address)},   {"listens", utf8(s.listens)},
            {"gifts", utf8(s.gifts)},       {"forwards", utf8(s.forwards)}, {"comments", utf8(s.comments)}};
}

// Each song of a page as one line, flushed with the page, so a reader at the
// other end of a pipe has them before the next page is asked for.
void printJsonLines(const std::vector<SongRow>& rows, std::ostream& out) {
    for (const SongRow& s : rows) out << songObject(s).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    out.flush();
}

void printJson(const std::string& member, const MemberListing& listing, std::ostream& out) {
    nlohmann::ordered_json songs = nlohmann::ordered_json::array();
    for (const SongRow& s : listing.songs) songs.push_back(songObject(s));
    const Profile& p = listing.profile;
    const nlohmann::ordered_json object = {{"member", member},       {"userId", utf8(p.userId)},
                                           {"works", utf8(p.works)},  {"follows", utf8(p.follows)},
                                           {"fans", utf8(p.fans)},    {"workCount", utf8(p.workCount)},
                                           {"songs", songs}};
    // Text from the service arrived as GBK and left it as valid UTF-8; the
    // member number is the user's own and may not be, so bad bytes are replaced.
    out << object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace

std::optional<std::string> whyNotListed(const std::string& member, const MemberListing& listing) {
    if (listing.profileAnswer.had()) return std::nullopt;
    return "vokari-cli: cannot read member " + member + ": " +
           (listing.profileAnswer.answered ? utf8(listing.profileAnswer.statusText) : "no answer from the server");
}

int runList(const ListCommand& command, const ServiceHosts& hosts, std::ostream& out, std::ostream& err) {
    // A stop signal ends the fetch under way at its next wait, not only
    // between pages.
    const ScopedNetworkWaitHook stoppable([] { return !stopRequested(); });
    ListingOptions options{.stopRequested = stopRequested, .fetch = fetchSettingsFor(command.network), .jobs = command.jobs};
    if (command.jsonl) options.onPage = [&out](const std::vector<SongRow>& rows) { printJsonLines(rows, out); };
    const MemberListing listing = listMember(utf8ToText(command.member), hosts, options);
    if (stopRequested()) return 128 + stopSignal();
    if (const auto why = whyNotListed(command.member, listing)) {
        err << *why << '\n';
        return 1;
    }
    // --jsonl printed each page as it came.
    if (command.json) {
        printJson(command.member, listing, out);
    } else if (!command.jsonl) {
        printTable(listing, out);
    }
    out.flush();
    if (listing.failedPages > 0) {
        err << "vokari-cli: " << listing.failedPages << " song-list page(s) could not be read whole\n";
        return 1;
    }
    return out ? 0 : 1;
}

}  // namespace vokari::cli
