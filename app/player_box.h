// The player box 超文本浏览框1. Where the original showed a web-hosted player
// in an embedded browser, this widget takes the same player address, reads
// its soundFile, autostart and loop keys and plays the sound itself. The
// address it was given stays readable as given. The sound streams into a
// temporary file beside the window thread, resuming a broken connection as
// a save does, and starts playing before it has all arrived. That file lies
// in the user's private folder (app/sound_folder.h) and goes when the sound
// is let go; making the box sweeps away what a crashed player left there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QString>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QTimer;
class QToolButton;

namespace vokari {

class BackgroundDownload;
class GrowingSound;

// Picks QtMultimedia's FFmpeg backend unless QT_MEDIA_BACKEND already names
// one. Debian 12's Qt 6.4 also ships a GStreamer backend, which failed to play
// from a server that does not answer range requests. Call before the first
// media player is made.
void chooseMediaBackend();

// What a player address asks for.
struct PlayerRequest {
    QString soundFile;  // empty: nothing to play
    bool autostart = false;
    bool loop = false;
};

// Reads the query after the first "?". soundFile runs up to the last
// "&autostart=" or the last "&loop=", whichever comes first, so an MP3
// address that itself holds "&", "=" or "?" survives whole; nothing in it is
// percent-decoded. autostart and loop are on only when they read "yes".
PlayerRequest parsePlayerAddress(const QString& address);

class PlayerBox : public QWidget {
    Q_OBJECT
public:
    explicit PlayerBox(QWidget* parent = nullptr);
    ~PlayerBox() override;

    // Stops what is playing, then fetches and plays what the address asks
    // for. Returns at once: the sound arrives while the window runs on.
    void setAddress(const QString& address);
    QString address() const;
    // Stops and lets go of the sound; the address stays as it was.
    void stop();

    QMediaPlayer* mediaPlayer() const { return player_; }
    // True while the sound is on its way and not yet with the media player.
    bool loading() const { return download_ && !sound_ && !failed_; }
    // The time label: the position and length, "缓冲 37%" while the sound
    // arrives, "无法播放" when it cannot be had.
    QString timeText() const;
    // How much of the sound has arrived, and how long it is when the server
    // said so; 0 and nothing while there is none.
    std::uint64_t bytesArrived() const;
    std::optional<std::uint64_t> soundLength() const;

signals:
    // Every setAddress, the same address again included.
    void addressSet(const QString& address);
    // The sound was handed to the media player (it may still be arriving),
    // or could not be had: no answer, an error status, not a sound.
    void soundReady();
    void soundFailed();

private:
    void buildTransport();
    void stopAndRelease();
    void fetchSound(const QString& soundFile);
    void watchDownload();
    bool enoughToStart() const;
    void handOver();
    void fail();
    void onMediaStatus(int status);
    void showPosition();
    void togglePlaying();

    QString address_;
    PlayerRequest request_;
    std::unique_ptr<BackgroundDownload> download_;
    std::unique_ptr<GrowingSound> sound_;
    bool failed_ = false;
    QTimer* watch_ = nullptr;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QSlider* positionSlider_ = nullptr;
    QLabel* timeLabel_ = nullptr;
};

}  // namespace vokari
