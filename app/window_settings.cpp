#include "app/window_settings.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace vokari {

namespace {

constexpr const char* kGeometryKey = "window/geometry";
constexpr const char* kMembersKey = "query/recentMembers";
constexpr const char* kSaveFolderKey = "save/lastFolder";
// A geometry is a few dozen bytes; a huge value is no geometry of ours.
constexpr qsizetype kMaxGeometryBytes = 4096;
// Member numbers as the number box takes them.
constexpr qsizetype kMaxMemberDigits = 12;

// One per call: QSettings reads the file when made and writes it when
// destroyed, so every change reaches the disk at once and no broken state
// outlives a call. The path is looked up each time (QSettings' own user
// path is fixed at its first use), so it always follows XDG_CONFIG_HOME.
QSettings store() {
    return QSettings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/Vokari/vokari-tool.ini"),
                     QSettings::IniFormat);
}

bool isMemberNumber(const QString& text) {
    if (text.isEmpty() || text.size() > kMaxMemberDigits) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

QByteArray WindowSettings::geometry() {
    const QVariant value = store().value(kGeometryKey);
    if (value.typeId() != QMetaType::QByteArray) return {};
    const QByteArray geometry = value.toByteArray();
    return geometry.size() <= kMaxGeometryBytes ? geometry : QByteArray();
}

void WindowSettings::setGeometry(const QByteArray& geometry) { store().setValue(kGeometryKey, geometry); }

QStringList WindowSettings::recentMembers() {
    QStringList members;
    for (const QString& member : store().value(kMembersKey).toStringList()) {
        if (isMemberNumber(member) && !members.contains(member)) members << member;
        if (members.size() == kMembersKept) break;
    }
    return members;
}

void WindowSettings::rememberMember(const QString& member) {
    if (!isMemberNumber(member)) return;
    QStringList members = recentMembers();
    members.removeAll(member);
    members.prepend(member);
    store().setValue(kMembersKey, members.mid(0, kMembersKept));
}

QString WindowSettings::lastSaveFolder() {
    const QString folder = store().value(kSaveFolderKey).toString();
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir()) return {};
    return folder;
}

void WindowSettings::setLastSaveFolder(const QString& folder) { store().setValue(kSaveFolderKey, folder); }

}  // namespace vokari
