/*
 * Runs the queue's songs as background downloads, at most kAtOnce at a time, in the order they
 * were added. add() appends entries that share one Group, and startWaitingSongs() starts waiting
 * ones. look() runs on the timer and whenever a download signals its end; it copies progress into
 * each song's shown state, or hands a finished result to end(). end() stores the result in the
 * group's slot and calls the group's callback once its count reaches zero. stop() and stopAll()
 * end waiting songs at once and only ask running downloads to stop.
 */
#include "app/commands/save_queue.h"

#include <QFile>

#include "service/background_download.h"

namespace vokari {

namespace {

// How often the window thread looks at the downloads under way.
constexpr int kLookEveryMs = 100;
// The rate is measured over this much of the recent past.
constexpr qint64 kRateWindowMs = 2000;

SaveState stateOf(SongSaveOutcome outcome) {
    switch (outcome) {
    case SongSaveOutcome::Saved: return SaveState::saved;
    case SongSaveOutcome::Skipped: return SaveState::skipped;
    case SongSaveOutcome::Failed: return SaveState::failed;
    case SongSaveOutcome::Stopped: return SaveState::stopped;
    }
    // Reached only for an outcome outside the four named ones, which then shows as failed.
    return SaveState::failed;
}

}  // namespace

struct SaveQueue::Group {
    std::vector<SongSaveResult> results;
    std::size_t songsLeft = 0;
    GroupEnded ended;
};

SaveQueue::SaveQueue(const ServiceHosts& hosts, QObject* parent) : QObject(parent), hosts_(hosts) {
    clock_.start();
    ticks_.setInterval(kLookEveryMs);
    connect(&ticks_, &QTimer::timeout, this, &SaveQueue::look);
}

SaveQueue::~SaveQueue() {
    // Set first so that from here on startWaitingSongs() starts nothing and end() tells no group.
    stoppedAll_ = true;
    // Each download stops and its thread is joined here, while the queue is
    // still whole for a last word from that thread.
    for (Entry& entry : songs_) entry.download.reset();
}

void SaveQueue::add(std::vector<Song> songs, bool replace, GroupEnded ended) {
    // With no songs, or after stopAll(), nothing is added and ended never runs.
    if (songs.empty() || stoppedAll_) return;
    auto group = std::make_shared<Group>();
    group->results.resize(songs.size());
    group->songsLeft = songs.size();
    group->ended = std::move(ended);

    // Index of the first new entry: with 4 songs already queued and 3 added, songsAdded(4, 6) is
    // emitted.
    const int first = size();
    for (std::size_t i = 0; i < songs.size(); ++i) {
        Entry entry;
        entry.shown.name = songs[i].name;
        entry.shown.path = QFile::decodeName(QByteArray::fromStdString(songs[i].save.path));
        entry.save = std::move(songs[i].save);
        entry.replace = replace;
        entry.group = group;
        // Lets end() write each result into the slot for the song's given order, whatever order
        // the downloads finish in.
        entry.placeInGroup = i;
        songs_.push_back(std::move(entry));
    }
    emit songsAdded(first, size() - 1);
    startWaitingSongs();
}

bool SaveQueue::busy() const {
    for (const Entry& entry : songs_) {
        if (entry.shown.state == SaveState::waiting || entry.shown.state == SaveState::underWay) return true;
    }
    return false;
}

void SaveQueue::startWaitingSongs() {
    // Counts the running songs, then starts waiting ones in queue order until kAtOnce run: with 1
    // under way and 5 waiting, the first 2 waiting start.
    int underWay = 0;
    for (const Entry& entry : songs_) underWay += entry.shown.state == SaveState::underWay ? 1 : 0;
    for (Entry& entry : songs_) {
        if (underWay >= kAtOnce || stoppedAll_) break;
        if (entry.shown.state != SaveState::waiting) continue;
        start(entry);
        ++underWay;
    }
    if (underWay > 0 && !ticks_.isActive()) ticks_.start();
}

void SaveQueue::start(Entry& entry) {
    entry.shown.state = SaveState::underWay;
    entry.samples.clear();
    // The download's own thread says when it ended; the song is looked at
    // at once, on this thread, not at the next tick.
    entry.download = BackgroundDownload::saveSong(entry.save, hosts_, entry.replace, [this] {
        // Queued, so look() runs on this object's thread rather than on the download's thread.
        QMetaObject::invokeMethod(this, &SaveQueue::look, Qt::QueuedConnection);
    });
    // The index comes from the pointer difference, so entry must be an element of songs_.
    emit songChanged(static_cast<int>(&entry - songs_.data()));
}

void SaveQueue::look() {
    bool anyEnded = false;
    for (int i = 0; i < size(); ++i) {
        Entry& entry = songs_[static_cast<std::size_t>(i)];
        if (entry.shown.state != SaveState::underWay || !entry.download) continue;
        if (entry.download->finished()) {
            end(i, entry.download->saved());
            anyEnded = true;
            continue;
        }
        entry.shown.received = entry.download->received();
        entry.shown.total = entry.download->total();
        entry.shown.bytesPerSecond = rate(entry);
        emit songChanged(i);
    }
    // Waiting songs start only after the loop, once the ended songs have freed their places.
    if (anyEnded) startWaitingSongs();
    // The timer stops once no song waits or runs, and start() restarts it.
    if (!busy()) ticks_.stop();
}

void SaveQueue::end(int index, const SongSaveResult& result) {
    Entry& entry = songs_[static_cast<std::size_t>(index)];
    entry.download.reset();
    entry.shown.state = stateOf(result.outcome);
    entry.shown.bytesPerSecond = 0;
    // Only a saved song shows full; other outcomes keep the last progress seen.
    if (result.outcome == SongSaveOutcome::Saved) {
        entry.shown.received = result.bytes;
        entry.shown.total = result.bytes;
    }
    entry.shown.reason = QString::fromStdString(result.reason);
    emit songChanged(index);

    const std::shared_ptr<Group> group = entry.group;
    group->results[entry.placeInGroup] = result;
    // With 3 songs the count goes 3, 2, 1, 0, and only the last end calls the callback, unless
    // stopAll() came first.
    if (--group->songsLeft == 0 && !stoppedAll_ && group->ended) group->ended(group->results);
}

void SaveQueue::stop(int index) {
    if (index < 0 || index >= size()) return;
    Entry& entry = songs_[static_cast<std::size_t>(index)];
    if (entry.shown.state == SaveState::waiting) {
        // A waiting song ends here and never downloads. A running one is only asked to stop, and
        // look() collects its result later.
        end(index, {.outcome = SongSaveOutcome::Stopped});
        if (!busy()) ticks_.stop();
    } else if (entry.shown.state == SaveState::underWay && entry.download) {
        entry.download->stop();
    }
}

void SaveQueue::stopAll() {
    stoppedAll_ = true;
    for (int i = 0; i < size(); ++i) stop(i);
}

void SaveQueue::forgetEnded() {
    // Clears only when nothing waits or runs, so every download has already been released.
    if (busy() || songs_.empty()) return;
    songs_.clear();
    emit songsForgotten();
}

// Measures from the oldest kept sample, keeping at least two and dropping those older than
// kRateWindowMs. Oldest (1000 ms, 0 bytes) and now (3000 ms, 500000 bytes) give 250000 bytes per
// second; the result is 0 when no time passed or the count went back.
double SaveQueue::rate(Entry& entry) {
    const qint64 now = clock_.elapsed();
    const std::uint64_t received = entry.shown.received;
    auto& samples = entry.samples;
    samples.emplace_back(now, received);
    while (samples.size() > 2 && now - samples.front().first > kRateWindowMs) samples.pop_front();
    const auto& [then, before] = samples.front();
    if (now <= then || received < before) return 0;
    return static_cast<double>(received - before) * 1000.0 / static_cast<double>(now - then);
}

}  // namespace vokari
