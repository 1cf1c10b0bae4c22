// The progress window of a save, titled "下载中": the song's name (and which
// song of a batch it is), the bytes that arrived against the whole length
// when the server declared one, a bar, the rate, and "取消". Escape is the
// same as the button.
#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vokari {

class DownloadWindow : public QDialog {
    Q_OBJECT
public:
    explicit DownloadWindow(QWidget* owner);

    // `place` reads "3/23" in a batch and stays empty for a single song.
    void setSong(const QString& name, const QString& place);
    void showProgress(std::uint64_t received, std::optional<std::uint64_t> total, double bytesPerSecond);

    QPushButton* cancelButton() const { return cancel_; }

private:
    QLabel* song_ = nullptr;
    QLabel* bytes_ = nullptr;
    QLabel* rate_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// "12.5 MB", in binary megabytes, one decimal.
QString megabytes(std::uint64_t bytes);

}  // namespace vokari
