// The window layer's second hook into the network code. While any fetcher
// waits on the network it calls the hook at least every 50 ms, so the window
// can repaint. The hook answers false when the program is closing; the
// transfer then stops at once and the fetcher returns as after a failure.
// The hook belongs to the thread that installed it.
#pragma once

#include <functional>

namespace vokari {

// Runs this thread's hook; false means "stop the transfer now".
bool networkWaitContinue();

// Installs a hook on this thread for as long as it lives, then puts the one
// it replaced back. This is the only way a hook is installed, so no early
// return can leave a stale hook (holding references to a finished frame)
// behind.
class ScopedNetworkWaitHook {
public:
    enum class Mode {
        Replace,  // only the new hook runs
        Add,      // the hook it replaces runs first; both must answer true
    };
    explicit ScopedNetworkWaitHook(std::function<bool()> hook, Mode mode = Mode::Replace);
    ~ScopedNetworkWaitHook();
    ScopedNetworkWaitHook(const ScopedNetworkWaitHook&) = delete;
    ScopedNetworkWaitHook& operator=(const ScopedNetworkWaitHook&) = delete;

private:
    std::function<bool()> previous_;
};

}  // namespace vokari
