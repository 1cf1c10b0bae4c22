// vokari-cli: a member's songs listed and saved from a shell, over the same
// window-free core as the window program.
#include <unistd.h>

#include <iostream>
#include <variant>

#include "cli/list_command.h"
#include "cli/options.h"
#include "cli/save_command.h"
#include "cli/stop_signals.h"
#include "net/address_policy.h"

namespace {

// The proxy the user named is reachable even on the user's own network,
// which the policy otherwise closes when the service is public. One that
// has no address fails its first fetch as a connect failure.
void allowChosenProxy(const vokari::cli::NetworkOptions& network) {
    if (!network.proxy.empty()) vokari::allowUserProxy(network.proxy);
}

}  // namespace

int main(int argc, char** argv) {
    vokari::cli::installStopSignals();
    const vokari::cli::Command command = vokari::cli::parseCommandLine(argc, argv);
    // The hosts are fixed when the program is built; nothing is read at run time.
    const vokari::ServiceHosts hosts{VOKARI_WEB_HOST, VOKARI_MEDIA_HOST, VOKARI_PLAYER_HOST};
    vokari::allowOnlyPublicAndRangesOf({hosts.web.str(), hosts.media.str(), hosts.player.str()});
    if (const auto* list = std::get_if<vokari::cli::ListCommand>(&command)) {
        allowChosenProxy(list->network);
        return vokari::cli::runList(*list, hosts, std::cout, std::cerr);
    }
    if (const auto* save = std::get_if<vokari::cli::SaveCommand>(&command)) {
        allowChosenProxy(save->network);
        return vokari::cli::runSave(*save, hosts, std::cerr, ::isatty(STDERR_FILENO) == 1);
    }
    if (const auto* answered = std::get_if<vokari::cli::Answered>(&command)) return answered->status;
    const auto& error = std::get<vokari::cli::UsageError>(command);
    std::cerr << "vokari-cli: " << error.reason << '\n' << error.usage << '\n';
    return 2;
}
