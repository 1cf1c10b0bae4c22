/*
 * Only the first signal is kept, in a lock-free atomic that the handler sets and stopRequested and
 * stopSignal read from any thread. Nothing is recorded until installStopSignals has run.
 */
#include "cli/stop_signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

#include "net/transfer.h"

namespace vokari::cli {

namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void onStopSignal(int signal) {
    int none = 0;
    // The compare-exchange succeeds only while nothing is stored. A later signal of any kind fails
    // it and leaves the first one as the exit cause.
    if (received.compare_exchange_strong(none, signal)) return;
    // Asked twice: the user wants out now, not after the current wait.
    if (signal == SIGINT) ::_exit(128 + SIGINT);
}

}  // namespace

void installStopSignals() {
    ignoreBrokenPipeSignals();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool stopRequested() { return received.load() != 0; }

int stopSignal() { return received.load(); }

}  // namespace vokari::cli
