#include "app/commands/message_box.h"

#include <utility>

#include <QMessageBox>

#include "app/qt_text.h"

namespace vokari {

namespace {
MessageBox::Recorder& recorderSlot() {
    static MessageBox::Recorder recorder;
    return recorder;
}

const QString& caption() {
    static const QString text = toQString(Text("\xD0\xC5\xCF\xA2\xA3\xBA"));  // 信息：
    return text;
}

// True when a test took the message instead.
bool recorded(const Text& text) {
    auto& recorder = recorderSlot();
    if (recorder) recorder(caption(), toQString(text));
    return static_cast<bool>(recorder);
}

// No owner window: application-modal blocks input to all of ours. No icon
// either: the box says only its text, success or failure alike.
void setUp(QMessageBox& box) {
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(caption());
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
}

}  // namespace

void MessageBox::show(const Text& text) {
    if (recorded(text)) return;
    QMessageBox box;
    setUp(box);
    box.setText(toQString(text));
    box.exec();
}

void MessageBox::showWithoutWaiting(const Text& text) {
    if (recorded(text)) return;
    auto* box = new QMessageBox;
    setUp(*box);
    box->setText(toQString(text));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

MessageBox::Recorder MessageBox::setRecorder(Recorder recorder) {
    return std::exchange(recorderSlot(), std::move(recorder));
}

}  // namespace vokari
