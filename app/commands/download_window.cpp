/*
 * Builds the progress dialog of a single save: a song label, a bar, a byte count beside a rate,
 * and a cancel button wired to reject, so the button and Escape both end the dialog as rejected.
 * showProgress is the one place the figures and the bar are set; the constructor calls it with
 * zero so the dialog opens at "0.0 MB" with a busy bar.
 */
#include "app/commands/download_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vokari {

QString megabytes(std::uint64_t bytes) {
    // Field width 0, fixed notation, one decimal: 13107200 bytes / 1048576 gives "12.5 MB".
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

DownloadWindow::DownloadWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("downloadWindow"));
    setWindowTitle(QStringLiteral("下载中"));
    song_ = new QLabel(this);
    song_->setObjectName(QStringLiteral("song"));
    bytes_ = new QLabel(this);
    bytes_->setObjectName(QStringLiteral("bytes"));
    rate_ = new QLabel(this);
    rate_->setObjectName(QStringLiteral("rate"));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("bar"));
    bar_->setAccessibleName(QStringLiteral("下载进度"));
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* figures = new QHBoxLayout;
    figures->addWidget(bytes_, 1);
    figures->addWidget(rate_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    auto* column = new QVBoxLayout(this);
    column->addWidget(song_);
    column->addWidget(bar_);
    column->addLayout(figures);
    column->addLayout(buttons);
    setMinimumWidth(360);
    showProgress(0, std::nullopt, 0);
}

void DownloadWindow::setSong(const QString& name, const QString& place) {
    song_->setText(place.isEmpty() ? name : place + QStringLiteral("  ") + name);
}

void DownloadWindow::showProgress(std::uint64_t received, std::optional<std::uint64_t> total, double bytesPerSecond) {
    if (total && *total > 0) {
        bytes_->setText(megabytes(received) + QStringLiteral(" / ") + megabytes(*total));
        bar_->setRange(0, 1000);
        // The clamp keeps the bar at most 1000 when more bytes arrive than were declared; 5 MB of
        // 20 MB gives 250.
        bar_->setValue(static_cast<int>(std::min<std::uint64_t>(received, *total) * 1000 / *total));
    } else {
        // Without a declared length there is nothing to measure against.
        bytes_->setText(megabytes(received));
        // A range of 0 to 0 turns the bar into a busy indicator.
        bar_->setRange(0, 0);
    }
    // The rate is cut to whole bytes before it is formatted.
    rate_->setText(megabytes(static_cast<std::uint64_t>(bytesPerSecond)) + QStringLiteral("/s"));
}

}  // namespace vokari
