// Several songs saved at once: two or more selected rows, one folder asked
// for, every song saved there in grid order under its safe name (numbered
// when a name comes twice), files already there skipped, and one message
// that sums it up.
#include <QDir>

#include "tests/app/commands_fixture.h"

namespace vokari {
namespace {

using testing_support::CommandsTest;
using testing_support::contentsOf;
using testing_support::SimLauncher;
using testing_support::utf8;

// Saves of several rows, with the folder dialog answered by the test and its settings kept for
// checking.
class BatchTest : public CommandsTest {
protected:
    // Answers the next dialog with `folder`, keeping the settings it was given.
    void answerFolder(const QString& folder) {
        // The dialog the code showed is stored, so the test can then check its type and starting
        // folder.
        SaveDialog::setNextAnswer([this, folder](const SaveDialog& shown) {
            shown_ = shown;
            return std::optional<QString>(folder);
        });
    }
    // Hidden files are listed too, so a stray hidden file left in the folder would show in the
    // comparison.
    QStringList filesIn(const QString& folder) const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    std::optional<SaveDialog> shown_;
};

QString longName() {
    QString name;
    // Each 长 takes 3 bytes in UTF-8, so 83 × 3 = 249, plus 4 for ".mp3", gives 253 bytes.
    for (int i = 0; i < 83; ++i) name += u"长"_qs;  // 83 of them and ".mp3" fit in 255 bytes
    return name + u".mp3"_qs;
}

TEST_F(BatchTest, SavesEverySelectedSongIntoOneFolderInGridOrder) {
    const sim::Member m = member(sim::members::kRepeatedNames);
    const std::vector<sim::Work> works = sim::worksOf(m);
    query(m.number);
    const QString folder = desktop() + "/batch";
    ASSERT_TRUE(QDir().mkpath(folder));
    selectRow(1);
    QTest::keyClick(&grid(), Qt::Key_A, Qt::ControlModifier);
    answerFolder(folder);
    // Saving starts from the context menu of row 3, which is inside the Ctrl+A selection.
    pressRightButton(3);  // on a selected row: the selection stays
    ASSERT_TRUE(waitForSaves());

    ASSERT_TRUE(shown_);
    EXPECT_EQ(shown_->type, SaveDialog::Type::folder);
    EXPECT_EQ(shown_->initialFolder, desktop() + "/");
    // names follows grid order, so names[i] belongs to works[i]; repeated names gain " (2)".
    // Sorting a copy makes the comparison with the directory listing independent of order.
    const QStringList names{u"同名歌.mp3"_qs, u"同名歌 (2).mp3"_qs, u"同名歌_.mp3"_qs, u"同名歌_ (2).mp3"_qs, longName()};
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(filesIn(folder), sorted);
    for (std::size_t i = 0; i < works.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(contentsOf(folder + "/" + names[static_cast<qsizetype>(i)]), QByteArray::fromStdString(sim::mp3Bytes(m, works[i])));
    }
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].caption, u"信息："_qs);
    EXPECT_EQ(messages_[0].text, u"保存成功 5 首"_qs);
}

TEST_F(BatchTest, AFileAlreadyThereIsSkippedNeverReplaced) {
    const sim::Member m = member(sim::members::kOnePage);
    const std::vector<sim::Work> works = sim::worksOf(m);
    query(m.number);
    // Rows are counted from 1, so row 4 is works[3]; its file is written before the save.
    const QString existing = desktop() + "/" + utf8(works[3].name) + ".mp3";
    ASSERT_TRUE(testing_support::writeFile(existing, "old contents"));
    // Ctrl-click and Shift-click: rows 2, 4 to 6.
    selectRow(2);
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(4));
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(6));
    answerFolder(desktop());
    QTest::keyClick(&window(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitForSaves());

    EXPECT_EQ(contentsOf(existing), QByteArray("old contents"));
    // Row 4 is absent here because its existing file must be skipped.
    for (const int row : {2, 5, 6}) {
        EXPECT_EQ(contentsOf(desktop() + "/" + utf8(works[static_cast<std::size_t>(row - 1)].name) + ".mp3"),
                  QByteArray::fromStdString(sim::mp3Bytes(m, works[static_cast<std::size_t>(row - 1)])));
    }
    // Four files: the old one plus the three that were saved.
    EXPECT_EQ(filesIn(desktop()).size(), 4);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, u"保存成功 3 首，跳过 1 首（已存在）"_qs);
}

TEST_F(BatchTest, OneSelectedSongIsTheSingleSave) {
    query(sim::members::kOnePage);
    selectRow(4);
    // Returning no folder cancels the dialog, so the save ends without any message.
    SaveDialog::setNextAnswer([this](const SaveDialog& shown) {
        shown_ = shown;
        return std::optional<QString>();
    });
    pressRightButton(4);
    ASSERT_TRUE(shown_);
    EXPECT_EQ(shown_->type, SaveDialog::Type::save);
    EXPECT_TRUE(messages_.empty());
}

// Songs whose files cannot be had are named in the summary, ten at most.
class FailingBatchTest : public testing_support::WindowFixture {
protected:
    // Every path under /userdata/userwork/ answers 404, so every song download fails; one
    // simulator process serves the whole suite.
    static void SetUpTestSuite() { sim_ = std::make_unique<SimLauncher>(std::vector<std::string>{"--fault", "/userdata/userwork/=404"}); }
    static void TearDownTestSuite() { sim_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim_->running());
        openWindow(sim_->host());
    }
    static inline std::unique_ptr<SimLauncher> sim_;
};

TEST_F(FailingBatchTest, NamesTheFailedSongsTenAtMost) {
    const sim::Member m = *sim::findMember(sim::syntheticMemberNumber(12));
    const std::vector<sim::Work> works = sim::worksOf(m);
    typeAndQuery(m.number);
    selectRow(1);
    QTest::keyClick(&grid(), Qt::Key_A, Qt::ControlModifier);
    SaveDialog::setNextAnswer([this](const SaveDialog&) { return std::optional<QString>(desktop()); });
    pressRightButton(1);
    ASSERT_TRUE(waitForSaves());

    QStringList firstTen;
    for (int i = 0; i < 10; ++i) firstTen << utf8(works[static_cast<std::size_t>(i)].name);
    ASSERT_EQ(messages_.size(), 1u);
    // Twelve failures are counted, but only the first ten names are joined with 、 and an ellipsis
    // stands for the other two.
    EXPECT_EQ(messages_[0].text, u"保存成功 0 首，失败 12 首："_qs + firstTen.join(u'、') + u"…"_qs);
    // Failed downloads must leave no file behind, hidden ones included.
    EXPECT_TRUE(QDir(desktop()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace
}  // namespace vokari
