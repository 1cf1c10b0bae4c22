#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>

#include "net/transfer.h"

namespace vokari::cli {

namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void onStopSignal(int signal) {
    int none = 0;
    received.compare_exchange_strong(none, signal);
}

}  // namespace

void installStopSignals() {
    ignoreBrokenPipeSignals();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

bool stopRequested() { return received.load() != 0; }

int stopSignal() { return received.load(); }

}  // namespace vokari::cli
