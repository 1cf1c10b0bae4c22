// The sound file as the media player reads it while it still arrives. The
// player opens and probes it on the window thread, which must never wait, so
// there a read takes what has arrived and no more; its demuxer thread reads
// during playback and may wait for the next bytes. The size is the length
// the server declared, so the player knows the song's duration from the
// start; once the download ends the size is what arrived.
#pragma once

#include <QIODevice>

#include <atomic>
#include <cstdint>

namespace vokari {

class BackgroundDownload;

class GrowingSound : public QIODevice {
    Q_OBJECT
public:
    // `download` must outlive this device and have a temporary file.
    explicit GrowingSound(const BackgroundDownload& download, QObject* parent = nullptr);
    ~GrowingSound() override;

    // Opens for reading; false when the file cannot be read.
    bool openForPlayer();
    // Ends every wait at once and answers every later read with an error:
    // before the media player is stopped or let go of, which otherwise waits
    // for a read that waits for bytes.
    void abort();

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 position) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const BackgroundDownload& download_;
    int fd_ = -1;
    std::atomic<bool> aborted_{false};
};

// Where the tag in front of an MP3's audio ends: 10 bytes of header and the
// tag's own length when the bytes begin with an ID3v2 tag, else 0.
std::uint64_t id3TagEnd(const char* head, std::size_t size);

}  // namespace vokari
