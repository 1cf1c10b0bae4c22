// What the fault tests share: the real window against a vokari-sim that can
// be stopped and started again on the same port, each user action bounded in
// time, and what a sound outcome of each command looks like, computed from
// the catalogue.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/picture_box.h"
#include "app/player_box.h"
#include "app/song_rows.h"
#include "sim/catalogue.h"
#include "tests/support/window_fixture.h"

namespace vokari::e2e {

using testing_support::contentsOf;
using testing_support::SimLauncher;
using testing_support::utf8;
using testing_support::writeFile;

// Longest a single fault may hold a command: one page time-out (30 s), the
// query's two half-second waits, and room for a slow machine. Only a hang
// goes past it.
inline constexpr std::chrono::seconds kHangBound{50};

const QString kSaved = u"保存成功"_qs;
const QString kNotSaved = u"保存失败"_qs;

inline QString doneCaption(const std::string& workCount, int missingPages = 0) {
    QString caption = u"载入完成，共载入歌曲 "_qs + utf8(workCount) + u" 首"_qs;
    if (missingPages > 0) caption += u"（"_qs + QString::number(missingPages) + u" 页未能载入）"_qs;
    return caption;
}

inline QString failedCaption(const char16_t* reason) { return u"载入失败："_qs + QString::fromUtf16(reason); }

// What a query may show of a member: each part either as the service
// describes it or empty, never a mixture of right and wrong values.
enum class Rows {
    None,
    All,
    FirstOnes,  // the songs before a page broke off: some (each fault page breaks after its first song), never all
};
struct Listing {
    bool counts;     // the three count labels
    bool workCount;  // the work count in the final caption
    Rows rows;
    bool picture;
    // The final caption: empty for the usual one, else what follows "载入失败：".
    const char16_t* failure = nullptr;
    int missingPages = 0;  // "（N 页未能载入）" after the usual caption
};
inline constexpr Listing kWholeMember{true, true, Rows::All, true};
inline constexpr Listing kNoMember{false, false, Rows::None, false};
inline constexpr const char16_t* kNoServer = u"无法连接服务器";

// The fault tests' window: each user action is timed against the hang bound.
class FaultWindowTest : public testing_support::WindowFixture {
protected:
    // Each user action returns when its command has ended; how long it took
    // must stay under the hang bound.
    template <typename Action>
    void timed(Action action) {
        QElapsedTimer clock;
        clock.start();
        action();
        EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(kHangBound).count()) << "the command hung";
        EXPECT_FALSE(window_->commandRunning());
    }

    void query(std::string_view number) {
        timed([&] { typeAndQuery(number); });
    }
    QString rowsText() const {
        QString out;
        for (int row = 1; row < window_->grid()->gridRowCount(); ++row) {
            out += u'\n';
            for (int column = 0; column < kSongColumnCount; ++column) out += cell(row, column) + u'|';
        }
        return out;
    }
    void play(int row) {
        selectRow(row);
        timed([&] { QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, cellCentre(row)); });
    }
    // Confirms `path` in the save dialog; `onDialog` runs while it is open.
    // Returns once the save has ended.
    void save(int row, const QString& path, std::function<void()> onDialog = {}) {
        confirmNextDialog(path, std::move(onDialog));
        selectRow(row);
        timed([&] {
            pressRightButton(row);
            EXPECT_TRUE(waitForSaves(static_cast<int>(std::chrono::milliseconds(kHangBound).count())));
        });
    }

    // ---- what the window shows after each command --------------------

    void expectListed(const sim::Member& m, Listing shown) {
        const auto label = [&](int value) { return shown.counts ? QString::number(value) : QString(); };
        EXPECT_EQ(window_->worksLabel()->text(), label(m.works));
        EXPECT_EQ(window_->followsLabel()->text(), label(m.follows));
        EXPECT_EQ(window_->fansLabel()->text(), label(m.fans));
        EXPECT_EQ(window_->memberPicture()->hasPicture(), shown.picture);
        EXPECT_EQ(toQString(window_->caption()), shown.failure ? failedCaption(shown.failure)
                                                               : doneCaption(shown.workCount ? m.workCountText : "", shown.missingPages));
        std::vector<sim::Work> works = shown.rows == Rows::None ? std::vector<sim::Work>{} : sim::worksOf(m);
        if (shown.rows == Rows::FirstOnes) {
            ASSERT_LT(grid().gridRowCount() - 1, static_cast<int>(works.size())) << rowsText().toStdString();
            ASSERT_GE(grid().gridRowCount() - 1, 1) << "the songs before the break are kept";
            works.resize(static_cast<std::size_t>(grid().gridRowCount() - 1));
        }
        ASSERT_EQ(grid().gridRowCount(), static_cast<int>(works.size()) + 1) << rowsText().toStdString();
        for (std::size_t i = 0; i < works.size(); ++i) {
            const int row = static_cast<int>(i) + 1;
            SCOPED_TRACE("row " + std::to_string(row));
            EXPECT_EQ(cell(row, columnIndex(SongColumn::Name)), utf8(works[i].name));
            EXPECT_EQ(cell(row, columnIndex(SongColumn::Address)), webAddress_ + "/s/" + utf8(works[i].enWorkId));
            EXPECT_EQ(cell(row, columnIndex(SongColumn::Listens)), QString::number(works[i].listens));
            EXPECT_EQ(cell(row, columnIndex(SongColumn::Gifts)), QString::number(works[i].flowers));
            EXPECT_EQ(cell(row, columnIndex(SongColumn::Forwards)), QString::number(works[i].forwards));
            EXPECT_EQ(cell(row, columnIndex(SongColumn::Comments)), QString::number(works[i].comments));
        }
    }

    QString playerFor(const QString& mp3Address) const {
        return webAddress_ + "/play/swf/03.swf?soundFile=" + mp3Address + "&autostart=yes&loop=no";
    }
    QString mediaAddress(const std::string& workId) const { return webAddress_ + "/userdata/userwork/" + utf8(workId) + ".mp3"; }

    // A played song shows its title and plays its MP3; a song page that
    // could not be read shows an empty caption and the empty-id address.
    void expectPlayed(const std::optional<sim::Work>& work) {
        EXPECT_EQ(toQString(window_->caption()), work ? utf8(work->title) : QString());
        EXPECT_EQ(window_->player()->address(), playerFor(mediaAddress(work ? std::to_string(work->workId) : "")));
    }

    void expectSaved(const QString& path, const QByteArray& bytes) {
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, kSaved);
        EXPECT_EQ(contentsOf(path), bytes);
    }
    void expectNotSaved(const QString& path, const QByteArray& oldBytes) {
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, kNotSaved);
        EXPECT_EQ(contentsOf(path), oldBytes);
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
    }

    // After any fault the same window lists, plays and saves a sound member.
    void expectStillUsable() {
        const sim::Member one = *sim::findMember(sim::members::kOneWork);
        const sim::Work work = sim::worksOf(one)[0];
        query(one.number);
        expectListed(one, kWholeMember);
        play(1);
        expectPlayed(work);
        messages_.clear();
        const QString path = desktop() + "/after-the-fault.mp3";
        save(1, path);
        expectSaved(path, QByteArray::fromStdString(sim::mp3Bytes(one, work)));
        QFile::remove(path);
    }
};

}  // namespace vokari::e2e
