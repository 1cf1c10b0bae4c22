// What the window remembers between runs, and nothing else: its size and
// place, the last 20 members queried and the folder the last save went to.
// Kept with QSettings in the user's configuration folder. The file is the
// user's to edit or break: whatever it holds is checked before use, and a
// file that cannot be read or written is as if there were none.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vokari {

class WindowSettings {
public:
    static constexpr int kMembersKept = 20;

    // The window's size and place as QWidget::saveGeometry gave them; empty
    // when none was kept.
    static QByteArray geometry();
    static void setGeometry(const QByteArray& geometry);

    // Member numbers, the latest first; only numbers, at most kMembersKept.
    static QStringList recentMembers();
    // Puts `member` first; what is no member number is not kept.
    static void rememberMember(const QString& member);

    // The folder the last save went to, when it still is a folder; else empty.
    static QString lastSaveFolder();
    static void setLastSaveFolder(const QString& folder);
};

}  // namespace vokari
