#include "app/player_box.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "app/growing_sound.h"
#include "app/qt_text.h"
#include "app/sound_folder.h"
#include "service/background_download.h"

namespace vokari {

namespace {

const QString kSoundFileKey = QStringLiteral("soundFile=");
const QString kAutostartKey = QStringLiteral("&autostart=");
const QString kLoopKey = QStringLiteral("&loop=");

// How often the box looks at the arriving sound.
constexpr int kWatchMilliseconds = 50;
// Past the tag at its front, this much of a song lets the media player read
// its format and play on while the rest arrives.
constexpr std::uint64_t kStartBytes = 256 * 1024;

const QString kBuffering = QStringLiteral("缓冲 ");
const QString kCannotPlay = QStringLiteral("无法播放");

// The value of a flag key: from its last occurrence, if that lies at or after
// `from`, up to the next "&" or the end.
QString flagValue(const QString& query, const QString& key, qsizetype from) {
    const qsizetype at = query.lastIndexOf(key);
    if (at < from) return {};
    const qsizetype begin = at + key.size();
    const qsizetype end = query.indexOf(u'&', begin);
    return query.mid(begin, end < 0 ? -1 : end - begin);
}

// Only a web address is fetched: the sound file comes from a song page on the
// network, and must not name a local file.
QUrl webAddress(const QString& address) {
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return {};
    return url;
}

QString clockText(qint64 milliseconds) {
    const qint64 seconds = std::max<qint64>(milliseconds, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int clampToInt(qint64 value) {
    return static_cast<int>(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

void chooseMediaBackend() {
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

PlayerRequest parsePlayerAddress(const QString& address) {
    PlayerRequest request;
    const qsizetype question = address.indexOf(u'?');
    if (question < 0) return request;
    const QString query = address.mid(question + 1);

    // soundFile is the first key, as the play command writes it; its value is
    // an address of its own and may hold "&" and "=".
    qsizetype valueBegin = -1;
    if (query.startsWith(kSoundFileKey))
        valueBegin = kSoundFileKey.size();
    else if (const qsizetype at = query.indexOf(u'&' + kSoundFileKey); at >= 0)
        valueBegin = at + 1 + kSoundFileKey.size();
    if (valueBegin < 0) return request;

    // The flags are appended after the sound file, so their last occurrences
    // are the real ones whatever the sound file's own query holds.
    qsizetype valueEnd = query.size();
    for (const QString& key : {kAutostartKey, kLoopKey}) {
        const qsizetype at = query.lastIndexOf(key);
        if (at >= valueBegin) valueEnd = std::min(valueEnd, at);
    }
    request.soundFile = query.mid(valueBegin, valueEnd - valueBegin);
    request.autostart = flagValue(query, kAutostartKey, valueEnd) == u"yes";
    request.loop = flagValue(query, kLoopKey, valueEnd) == u"yes";
    return request;
}

PlayerBox::PlayerBox(QWidget* parent)
    : QWidget(parent),
      watch_(new QTimer(this)),
      player_(new QMediaPlayer(this)),
      output_(new QAudioOutput(this)) {
    watch_->setInterval(kWatchMilliseconds);
    connect(watch_, &QTimer::timeout, this, &PlayerBox::watchDownload);
    // Queued: a failure lets go of the sound, which must not happen inside
    // the media player's own call that reported it.
    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) { onMediaStatus(status); }, Qt::QueuedConnection);
    connect(
        player_, &QMediaPlayer::errorOccurred, this,
        [this] {
            if (sound_) fail();
        },
        Qt::QueuedConnection);
    buildTransport();
    // Made once per program: what a player that crashed left behind goes now.
    sweepStaleSoundFiles(privateSoundFolder());
}

PlayerBox::~PlayerBox() {
    // The media player reads from the sound: detach it before the sound goes.
    stopAndRelease();
}

void PlayerBox::buildTransport() {
    playButton_ = new QToolButton(this);
    playButton_->setObjectName(QStringLiteral("playPause"));
    playButton_->setAccessibleName(QStringLiteral("播放/暂停"));
    playButton_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    positionSlider_ = new QSlider(Qt::Horizontal, this);
    positionSlider_->setObjectName(QStringLiteral("position"));
    positionSlider_->setAccessibleName(QStringLiteral("播放位置"));
    timeLabel_ = new QLabel(this);
    timeLabel_->setObjectName(QStringLiteral("time"));
    timeLabel_->setAccessibleName(QStringLiteral("播放时间"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 6, 2);
    row->addWidget(playButton_);
    row->addWidget(positionSlider_, 1);
    row->addWidget(timeLabel_);

    connect(playButton_, &QToolButton::clicked, this, &PlayerBox::togglePlaying);
    connect(positionSlider_, &QSlider::sliderMoved, player_, &QMediaPlayer::setPosition);
    connect(player_, &QMediaPlayer::positionChanged, this, &PlayerBox::showPosition);
    connect(player_, &QMediaPlayer::durationChanged, this, &PlayerBox::showPosition);
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        const bool playing = state == QMediaPlayer::PlayingState;
        playButton_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    });
    showPosition();
}

void PlayerBox::setAddress(const QString& address) {
    address_ = address;
    stopAndRelease();
    request_ = parsePlayerAddress(address);
    if (!request_.soundFile.isEmpty()) fetchSound(request_.soundFile);
    showPosition();
    emit addressSet(address);
}

QString PlayerBox::address() const {
    return address_;
}

void PlayerBox::stop() {
    stopAndRelease();
    showPosition();
}

// In this order: the sound's reads give up, so the media player's demuxer
// thread lets go; the player stops and forgets it; then the sound and its
// download go (the download's thread ends at its next wait).
void PlayerBox::stopAndRelease() {
    watch_->stop();
    if (sound_) sound_->abort();
    player_->stop();
    player_->setSource(QUrl());
    sound_.reset();
    download_.reset();
    failed_ = false;
}

// Only a web address is fetched: the sound file comes from a song page on the
// network, and must not name a local file. It streams beside the window
// thread into a temporary file, through the same download as a save, in the
// user's private folder (asked anew each time: the user may have emptied
// the cache meanwhile). The file goes with the download.
void PlayerBox::fetchSound(const QString& soundFile) {
    const QString folder = privateSoundFolder();
    if (webAddress(soundFile).isEmpty() || folder.isEmpty()) {
        fail();
        return;
    }
    download_ = BackgroundDownload::toTemporaryFile(toText(soundFile), QFile::encodeName(folder).toStdString());
    watch_->start();
}

void PlayerBox::watchDownload() {
    if (!download_) return;
    const bool finished = download_->finished();
    if (finished && !download_->result().ok()) {
        // What arrived before the connection broke for good still plays.
        if (!sound_ || download_->received() == 0) fail();
        watch_->stop();
        return;
    }
    if (!sound_ && (finished || enoughToStart())) handOver();
    if (finished) watch_->stop();
    showPosition();
}

// Enough of a song of declared length to play on while the rest arrives.
bool PlayerBox::enoughToStart() const {
    const auto total = download_->total();
    const std::uint64_t received = download_->received();
    if (!total || received < 10) return false;
    char head[10];
    QFile file(QString::fromStdString(download_->temporaryPath()));
    if (!file.open(QIODevice::ReadOnly) || file.read(head, sizeof head) != sizeof head) return false;
    return received >= std::min(*total, id3TagEnd(head, sizeof head) + kStartBytes);
}

void PlayerBox::handOver() {
    sound_ = std::make_unique<GrowingSound>(*download_);
    if (!sound_->openForPlayer()) {
        fail();
        return;
    }
    // Qt 6.4's media backend crashes in its render thread when it is given
    // an audio output on a machine without a sound device; without one the
    // song plays unheard.
    player_->setAudioOutput(QMediaDevices::audioOutputs().isEmpty() ? nullptr : output_);
    player_->setSourceDevice(sound_.get(), QUrl(request_.soundFile));
    if (request_.autostart) player_->play();
    showPosition();
    emit soundReady();
}

// The sound cannot be had or is no sound: nothing plays, and the time label
// says so.
void PlayerBox::fail() {
    if (failed_) return;
    // A body that is no sound is not fetched on to its end either.
    stopAndRelease();
    failed_ = true;
    showPosition();
    emit soundFailed();
}

void PlayerBox::onMediaStatus(int status) {
    if (status == QMediaPlayer::InvalidMedia && sound_) {
        fail();
        return;
    }
    // Looping is done here rather than by the backend, which in Qt 6.4 stops
    // at the end whatever loop count it was given.
    if (status == QMediaPlayer::EndOfMedia && request_.loop && sound_) {
        player_->setPosition(0);
        player_->play();
    }
}

void PlayerBox::togglePlaying() {
    if (!sound_) return;
    if (player_->playbackState() == QMediaPlayer::PlayingState)
        player_->pause();
    else
        player_->play();
}

QString PlayerBox::timeText() const { return timeLabel_->text(); }

std::uint64_t PlayerBox::bytesArrived() const { return download_ ? download_->received() : 0; }

std::optional<std::uint64_t> PlayerBox::soundLength() const {
    return download_ ? download_->total() : std::nullopt;
}

void PlayerBox::showPosition() {
    const qint64 length = sound_ ? player_->duration() : 0;
    const qint64 position = sound_ ? player_->position() : 0;
    playButton_->setEnabled(sound_ != nullptr);
    positionSlider_->setEnabled(sound_ != nullptr);
    if (!positionSlider_->isSliderDown()) {
        positionSlider_->setRange(0, clampToInt(length));
        positionSlider_->setValue(clampToInt(position));
    }
    if (failed_) {
        timeLabel_->setText(kCannotPlay);
    } else if (download_ && !sound_) {
        const auto total = download_->total();
        const std::uint64_t received = download_->received();
        timeLabel_->setText(total && *total > 0 ? kBuffering + QString::number(std::min<std::uint64_t>(received, *total) * 100 / *total) + u'%'
                                                : kBuffering + QStringLiteral("%1 MB").arg(static_cast<double>(received) / (1024.0 * 1024.0), 0, 'f', 1));
    } else {
        timeLabel_->setText(clockText(position) + QStringLiteral(" / ") + clockText(length));
    }
}

}  // namespace vokari
