// The window layer's two pumps for the core, and the program's wait.
//
// processPendingEvents (text/pending_events.h) and the network-wait hook
// (net/network_wait.h) both run every waiting window event, the user's input
// included: the user scrolls, selects, types and starts other commands while
// a command waits on the network. The hook also tells the transfer to stop
// once the command that waits is to stop (the window is closing, or a newer
// command of its kind came).
#pragma once

#include <functional>

#include "net/network_wait.h"

namespace vokari {

// Installs both hooks on this thread for as long as it lives and puts the
// previous ones back when it ends. shouldStop is asked at every wait; once it
// answers true, waits end early and transfers stop.
class EventPumps {
public:
    explicit EventPumps(std::function<bool()> shouldStop);
    ~EventPumps();
    EventPumps(const EventPumps&) = delete;
    EventPumps& operator=(const EventPumps&) = delete;

private:
    std::function<void()> previousPending_;
    ScopedNetworkWaitHook networkWait_;
    std::function<bool()> previousStop_;
};

// Keeps running window events until the time has passed since the call
// began, or until the waiting command is to stop.
void waitProcessingEvents(int milliseconds);

}  // namespace vokari
