#include "app/commands/save_progress.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

#include "app/commands/download_window.h"
#include "app/main_window.h"
#include "app/window_settings.h"
#include "service/background_download.h"

namespace vokari {

namespace {

// How long a save runs before its progress window shows.
constexpr qint64 kShowAfterMs = 500;
// How often the window looks at the download.
constexpr int kTickMs = 50;
// The rate is measured over this much of the recent past.
constexpr qint64 kRateWindowMs = 2000;

// While the progress window shows, the main window takes no input, as
// under a modal window. It is not made modal, because Qt keeps the window
// manager's close from reaching a window a modal one blocks, and closing the
// main window must stop the save.
class MainWindowInputHold : public QObject {
public:
    explicit MainWindowInputHold(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    ~MainWindowInputHold() override { qApp->removeEventFilter(this); }
    MainWindowInputHold(const MainWindowInputHold&) = delete;
    MainWindowInputHold& operator=(const MainWindowInputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isUserInput(event->type())) return false;
        const auto* widget = qobject_cast<QWidget*>(watched);
        return widget && widget->window() == &window_;
    }

private:
    static bool isUserInput(QEvent::Type type) {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: return true;
        default: return false;
        }
    }

    QWidget& window_;
};

}  // namespace

QString proposedFolder() {
    // The folder the last save went to, while it still is one.
    QString folder = WindowSettings::lastSaveFolder();
    if (!folder.isEmpty()) return folder.endsWith(u'/') ? folder : folder + u'/';
    folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Many Linux homes have no desktop folder; proposing one that is not
    // there would make the save fail.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}

SaveProgress::SaveProgress(MainWindow& window) : window_(window) { clock_.start(); }

SaveProgress::~SaveProgress() { close(); }

void SaveProgress::close() {
    inputHold_.reset();
    delete progress_;
}

SongSaveResult SaveProgress::save(const SongToSave& song, const QString& songName, const QString& place, bool replace) {
    if (stopped_ || window_.closing()) return {.outcome = SongSaveOutcome::Stopped};
    samples_.clear();
    if (progress_) {
        progress_->setSong(songName, place);
        progress_->showProgress(0, std::nullopt, 0);
    }
    QEventLoop loop;
    // The loop ends the moment the save does, not at the next look.
    const auto download = BackgroundDownload::saveSong(song, window_.hosts(), replace, [&loop] {
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    current_ = download.get();

    QTimer tick;
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (window_.closing()) stopped_ = true;
        if (stopped_) download->stop();
        if (download->finished()) {
            loop.quit();
            return;
        }
        showWindowIfDue(songName, place);
        if (progress_) progress_->showProgress(download->received(), download->total(), rate(download->received()));
    });
    tick.start();
    loop.exec();
    current_ = nullptr;
    // The program may end every event loop at once (it quits, the session
    // ends) before the save did: that is a stop, never a success.
    if (!download->finished()) {
        stopped_ = true;
        download->stop();
        return {.outcome = SongSaveOutcome::Stopped};
    }
    return download->saved();
}

void SaveProgress::showWindowIfDue(const QString& songName, const QString& place) {
    if (progress_ || clock_.elapsed() < kShowAfterMs) return;
    progress_ = new DownloadWindow(&window_);
    progress_->setSong(songName, place);
    inputHold_ = std::make_unique<MainWindowInputHold>(window_);
    // At once, not at the next look: the last bytes may be only moments away.
    QObject::connect(progress_, &QDialog::rejected, [this] {
        stopped_ = true;
        if (current_) current_->stop();
    });
    progress_->show();
}

double SaveProgress::rate(std::uint64_t received) {
    const qint64 now = clock_.elapsed();
    samples_.emplace_back(now, received);
    while (samples_.size() > 2 && now - samples_.front().first > kRateWindowMs) samples_.pop_front();
    const auto& [then, before] = samples_.front();
    if (now <= then || received < before) return 0;
    return static_cast<double>(received - before) * 1000.0 / static_cast<double>(now - then);
}

}  // namespace vokari
