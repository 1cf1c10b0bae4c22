// The window's saves, beside the window thread: every song joins in the
// order it was asked for, at most three download at once, and the rest wait
// their turn. Songs asked for together form a group, which is told how its
// songs ended once the last of them has. Nothing here waits: the window
// thread only looks at the downloads now and then.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "service/service_hosts.h"
#include "service/song_save.h"

namespace vokari {

class BackgroundDownload;

enum class SaveState { waiting, underWay, saved, skipped, failed, stopped };

// One song of the queue as the downloads window shows it.
struct QueuedSong {
    QString name;
    QString path;  // the chosen file, in the file system's characters
    SaveState state = SaveState::waiting;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;  // when the server declared it
    double bytesPerSecond = 0;
    QString reason;  // why a failed song failed
};

class SaveQueue : public QObject {
    Q_OBJECT
public:
    // How many songs download at the same time.
    static constexpr int kAtOnce = 3;

    struct Song {
        QString name;
        SongToSave save;
    };
    // How each song of a group ended, in the order the songs were given.
    using GroupEnded = std::function<void(const std::vector<SongSaveResult>&)>;

    SaveQueue(const ServiceHosts& hosts, QObject* parent = nullptr);
    // Stops every save and waits for their threads: nothing of a song that
    // was not whole is left.
    ~SaveQueue() override;

    // Adds `songs` behind those already there, as one group. A file already
    // under a song's name is replaced unless `replace` is false (the song is
    // then skipped). `ended` runs on this thread once every song of the group
    // has ended, unless stopAll() came first.
    void add(std::vector<Song> songs, bool replace, GroupEnded ended);

    int size() const { return static_cast<int>(songs_.size()); }
    const QueuedSong& song(int index) const { return songs_[static_cast<std::size_t>(index)].shown; }
    // A song waits or is under way.
    bool busy() const;

    // Stops one song: a waiting one at once, one under way at its download's
    // next wait.
    void stop(int index);
    // Stops every song and tells no group: the window is going away.
    void stopAll();
    // Forgets the songs that ended; only while nothing is busy.
    void forgetEnded();

signals:
    void songsAdded(int first, int last);
    void songChanged(int index);
    void songsForgotten();

private:
    struct Group;
    struct Entry {
        QueuedSong shown;
        SongToSave save;
        bool replace = true;
        std::shared_ptr<Group> group;
        std::size_t placeInGroup = 0;
        std::unique_ptr<BackgroundDownload> download;
        std::deque<std::pair<qint64, std::uint64_t>> samples;  // (ms, bytes) of the last seconds
    };

    void startWaitingSongs();
    void start(Entry& entry);
    void look();
    void end(int index, const SongSaveResult& result);
    double rate(Entry& entry);

    ServiceHosts hosts_;
    std::vector<Entry> songs_;
    QTimer ticks_;
    QElapsedTimer clock_;
    bool stoppedAll_ = false;
};

}  // namespace vokari
