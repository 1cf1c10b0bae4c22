#include "app/event_pumps.h"

#include <utility>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "net/network_wait.h"
#include "text/pending_events.h"

namespace vokari {

namespace {

std::function<bool()>& stopQuery() {
    static std::function<bool()> query;
    return query;
}

bool stopNow() {
    const auto& query = stopQuery();
    return query && query();
}

void runPendingEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// Every event runs during a transfer, input too. A command the user starts
// meanwhile runs inside this call; the transfer's own time-out does not count
// that time as the server's silence.
bool runEventsDuringTransfer() {
    runPendingEvents();
    return !stopNow();
}

}  // namespace

EventPumps::EventPumps(std::function<bool()> shouldStop)
    : previousPending_(setPendingEventsHook(runPendingEvents)),
      networkWait_(runEventsDuringTransfer),
      previousStop_(std::exchange(stopQuery(), std::move(shouldStop))) {}

EventPumps::~EventPumps() {
    stopQuery() = std::move(previousStop_);
    setPendingEventsHook(std::move(previousPending_));
}

void waitProcessingEvents(int milliseconds) {
    if (!QCoreApplication::instance() || stopNow()) return;
    if (milliseconds <= 0) {
        runPendingEvents();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // A local loop sleeps between events instead of spinning; the tick lets
    // it notice the deadline and a stop without either being an event of
    // its own.
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (stopNow() || clock.elapsed() >= milliseconds) loop.quit();
    });
    tick.start();
    loop.exec();
}

}  // namespace vokari
