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

std::function<bool()> setNetworkWaitHook(std::function<bool()> hook) {
    return std::exchange(hookSlot(), std::move(hook));
}

bool networkWaitContinue() {
    auto& hook = hookSlot();
    return hook ? hook() : true;
}

}  // namespace vokari
