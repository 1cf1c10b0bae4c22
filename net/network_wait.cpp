#include "net/network_wait.h"

#include <utility>

namespace vokari {

namespace {
// Each thread waits under its own hook: the window thread under the window's,
// a download's worker under one that asks whether the download was stopped.
std::function<bool()>& hookSlot() {
    thread_local std::function<bool()> hook;
    return hook;
}
}  // namespace

ScopedNetworkWaitHook::ScopedNetworkWaitHook(std::function<bool()> hook, Mode mode) : previous_(hookSlot()) {
    if (mode == Mode::Add) {
        // The guard outlives the hook it installs, so the previous hook can be
        // reached through it.
        hookSlot() = [this, added = std::move(hook)] { return (!previous_ || previous_()) && (!added || added()); };
    } else {
        hookSlot() = std::move(hook);
    }
}

ScopedNetworkWaitHook::~ScopedNetworkWaitHook() { hookSlot() = std::move(previous_); }

bool networkWaitContinue() {
    auto& hook = hookSlot();
    return hook ? hook() : true;
}

}  // namespace vokari
