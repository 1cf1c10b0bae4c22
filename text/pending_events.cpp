#include "text/pending_events.h"

#include <utility>

namespace vokari {

namespace {
// One pump per thread: the window thread has the window's, a worker thread
// (a download, the command-line program's jobs) none.
std::function<void()>& hookSlot() {
    thread_local std::function<void()> hook;
    return hook;
}
}  // namespace

void processPendingEvents() {
    if (auto& hook = hookSlot()) hook();
}

std::function<void()> setPendingEventsHook(std::function<void()> hook) {
    return std::exchange(hookSlot(), std::move(hook));
}

}  // namespace vokari
