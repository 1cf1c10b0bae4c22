// What every test of the real window shares: a temporary home with its own
// desktop folder, the window with the program's commands pointed at a
// simulator, the captions and messages it produced, and the user's clicks.
// Dialogs and message boxes are answered through their seams, so no modal
// box waits for a click that never comes.
#pragma once

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/commands.h"
#include "app/commands/downloads_window.h"
#include "app/commands/message_box.h"
#include "app/commands/save_dialog.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/song_grid.h"
#include "app/song_rows.h"
#include "tests/support/sim_launcher.h"

namespace vokari::testing_support {

inline QString utf8(const std::string& s) { return QString::fromStdString(s); }

inline QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Closes the window as soon as the simulator has seen a request starting with
// targetStart: the timer fires inside the command's network wait.
inline void closeOnceRequested(MainWindow& window, const SimLauncher& sim, std::size_t mark, std::string targetStart) {
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, &sim, mark, targetStart, poll] {
        if (sim.countSince(mark, targetStart) == 0) return;
        poll->stop();
        window.close();
    });
    poll->start(20);
}

class WindowFixture : public testing::Test {
protected:
    struct Message {
        QString caption;
        QString text;
    };

    void openWindow(const std::string& host) {
        ASSERT_TRUE(home_.isValid());
        // The desktop folder follows HOME; the user's own stays untouched.
        qputenv("HOME", home_.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home_.filePath(".config").toLocal8Bit());
        ASSERT_TRUE(QDir().mkpath(desktop()));
        ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), desktop());
        previousRecorder_ = MessageBox::setRecorder(
            [this](const QString& caption, const QString& text) { messages_.push_back({caption, text}); });
        const Text hostText(host);
        window_ = std::make_unique<MainWindow>(ServiceHosts{hostText, hostText, hostText}, vokari::programCommands());
        QObject::connect(window_.get(), &QWidget::windowTitleChanged,
                         [this](const QString& title) { captions_.push_back(title); });
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        webAddress_ = "http://" + QString::fromStdString(host);
    }

    void TearDown() override {
        SaveDialog::setNextAnswer({});
        MessageBox::setRecorder(previousRecorder_);
        window_.reset();
    }

    MainWindow& window() { return *window_; }
    SongGrid& grid() { return *window_->grid(); }
    QString desktop() const { return home_.filePath("Desktop"); }
    QString webAddress() const { return webAddress_; }
    QString cell(int gridRow, int column) const { return toQString(window_->grid()->cellText(gridRow, column)); }
    QPoint cellCentre(int gridRow) {
        return grid().visualRect(grid().model()->index(gridRow - 1, columnIndex(SongColumn::Name))).center();
    }

    // Types the number into the edit box and clicks 查询; the query has
    // ended when this returns.
    void typeAndQuery(std::string_view number) {
        window_->numberEdit()->setText(QString::fromUtf8(number.data(), static_cast<qsizetype>(number.size())));
        QTest::mouseClick(window_->queryButton(), Qt::LeftButton);
    }
    void selectRow(int gridRow) { QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, cellCentre(gridRow)); }
    // A click puts the cursor on the row, as a user's double-click does.
    void doubleClickRow(int gridRow) {
        selectRow(gridRow);
        QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, cellCentre(gridRow));
    }
    void rightClickRow(int gridRow) {
        selectRow(gridRow);
        pressRightButton(gridRow);
    }
    void pressRightButton(int gridRow) {
        QTest::mousePress(grid().viewport(), Qt::RightButton, {}, cellCentre(gridRow));
        QTest::mouseRelease(grid().viewport(), Qt::RightButton, {}, cellCentre(gridRow));
    }
    // Saves go on beside the window: waits until every save started has
    // ended and said how (false when one still runs after `limitMs`).
    bool waitForSaves(int limitMs = 60'000) {
        return QTest::qWaitFor(
            [this] {
                DownloadsWindow* downloads = window_ ? DownloadsWindow::find(*window_) : nullptr;
                return !downloads || !downloads->queue().busy();
            },
            limitMs);
    }
    // The next save dialog confirms `path`; `onDialog` runs while it is open.
    static void confirmNextDialog(const QString& path, std::function<void()> onDialog = {}) {
        SaveDialog::setNextAnswer([path, onDialog](const SaveDialog&) {
            if (onDialog) onDialog();
            return std::optional<QString>(path);
        });
    }

    QTemporaryDir home_;
    std::unique_ptr<MainWindow> window_;
    QString webAddress_;
    std::vector<QString> captions_;
    std::vector<Message> messages_;
    MessageBox::Recorder previousRecorder_;
};

}  // namespace vokari::testing_support
