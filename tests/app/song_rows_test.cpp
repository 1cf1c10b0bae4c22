// The grid's rows and the view that sorts and filters them, without a
// window: the order a header click gives (counts as numbers, names as a
// zh_CN QCollator orders them, equal cells in list order either way round),
// and that order held while rows arrive, change and go, with Qt's model
// tester watching every signal the view sends.
#include <QAbstractItemModelTester>
#include <QCollator>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/qt_text.h"
#include "app/song_rows.h"
#include "app/song_rows_view.h"
#include "tests/support/case_table.h"

namespace vokari {
namespace {

// The name's place among a row's cells.
constexpr auto kNameCell = static_cast<std::size_t>(columnIndex(SongColumn::Name));

// What the model tester finds wrong, as messages: the view's signals must
// leave it nothing to say.
QStringList* modelTesterComplaints = nullptr;

void keepModelTesterComplaints(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (modelTesterComplaints && context.category && QByteArray(context.category) == "qt.modeltest") {
        *modelTesterComplaints << message;
    }
}

class SongRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        modelTesterComplaints = &complaints_;
        previousHandler_ = qInstallMessageHandler(keepModelTesterComplaints);
        tester_ = std::make_unique<QAbstractItemModelTester>(&view_, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override {
        tester_.reset();
        qInstallMessageHandler(previousHandler_);
        modelTesterComplaints = nullptr;
        EXPECT_TRUE(complaints_.isEmpty()) << complaints_.join(u'\n').toStdString();
    }

    // A row as the query adds one: appended empty, then filled cell by cell.
    void addRow(const std::array<QString, kSongColumnCount>& cells) {
        rows_.append();
        for (int column = 0; column < kSongColumnCount; ++column) {
            rows_.setCell(rows_.size() - 1, column, toText(cells[static_cast<std::size_t>(column)]));
        }
    }
    void addRow(const QString& name, const QString& listens = {}) { addRow({name, {}, listens, {}, {}, {}}); }

    // The rows the view shows, top to bottom, by their place in list order.
    std::vector<int> shownRows() const {
        std::vector<int> shown;
        for (int row = 0; row < view_.rowCount(); ++row) {
            shown.push_back(view_.mapToSource(view_.index(row, columnIndex(SongColumn::Name))).row());
        }
        return shown;
    }

    SongRows rows_;
    SongRowsView view_{rows_};
    QStringList complaints_;
    QtMessageHandler previousHandler_ = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

// ---- counts ------------------------------------------------------------------

// Listens of rows 0..9: numbers of both signs and at both ends of 64 bits,
// ties, and cells that are no number (empty, text in either case).
const QStringList kListens = {QStringLiteral("30"), {}, QStringLiteral("7"), QStringLiteral("abc"), QStringLiteral("30"),
                              QStringLiteral("-5"), QStringLiteral("7"), QStringLiteral("-9223372036854775808"),
                              QStringLiteral("Abc"), QStringLiteral("9223372036854775807")};

struct CountOrderCase {
    const char* name;
    Qt::SortOrder order;
    bool turnedRound;  // reached by a second click rather than at once
    std::vector<int> shown;
    VOKARI_PRINT_CASE_BY_NAME(CountOrderCase)
};

class CountOrderTest : public SongRowsTest, public ::testing::WithParamInterface<CountOrderCase> {};

// What is no number goes before every number, in the order of its text; the
// lowest 64-bit number is a number like any other. Equal counts keep list
// order both ways round, whether the order was turned round or sorted anew.
TEST_P(CountOrderTest, CountsSortAsNumbers) {
    const CountOrderCase& c = GetParam();
    for (const QString& listens : kListens) addRow(QStringLiteral("歌"), listens);
    if (c.turnedRound) view_.sort(columnIndex(SongColumn::Listens), Qt::AscendingOrder);
    view_.sort(columnIndex(SongColumn::Listens), c.order);
    EXPECT_EQ(shownRows(), c.shown);
    view_.sort(-1);
    EXPECT_EQ(shownRows(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "back in list order";
}

INSTANTIATE_TEST_SUITE_P(
    Orders, CountOrderTest,
    ::testing::Values(CountOrderCase{"Ascending", Qt::AscendingOrder, false, {1, 8, 3, 7, 5, 2, 6, 0, 4, 9}},
                      CountOrderCase{"Descending", Qt::DescendingOrder, false, {9, 0, 4, 2, 6, 5, 7, 3, 8, 1}},
                      CountOrderCase{"TurnedRound", Qt::DescendingOrder, true, {9, 0, 4, 2, 6, 5, 7, 3, 8, 1}}),
    testing_support::caseName);

// ---- names ---------------------------------------------------------------------

// Stable: equal names keep list order in both directions.
std::vector<int> collatorOrder(const QStringList& names, Qt::SortOrder order) {
    QCollator chinese{QLocale(QLocale::Chinese, QLocale::China)};
    std::vector<int> rows(static_cast<std::size_t>(names.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int compared = chinese.compare(names[a], names[b]);
        return order == Qt::AscendingOrder ? compared < 0 : compared > 0;
    });
    return rows;
}

// The keys made per name order exactly as QCollator compares: pinyin for
// Han characters, case, full-width forms, digits as text, punctuation, the
// empty name, a repeated name, and bytes that are no GBK.
TEST_F(SongRowsTest, NamesSortAsAChineseCollatorOrdersThem) {
    const QStringList names = {
        QStringLiteral("稻香"),       QStringLiteral("晴天"),  QStringLiteral("夜曲"),    QStringLiteral("告白气球"),
        QStringLiteral("abc"),        QStringLiteral("ABC"),   QStringLiteral("Abc"),     QStringLiteral("123"),
        QStringLiteral("10"),         QStringLiteral("2"),     QString(),                 QStringLiteral("　全角空格"),
        QStringLiteral("Ａ全角"),     QStringLiteral("雨后"),  QStringLiteral("雨後"),    QStringLiteral("晴天"),
        QStringLiteral("七里香"),     QStringLiteral("《书名》"), QStringLiteral("·点"),  QStringLiteral("阿"),
        QStringLiteral("啊"),         QStringLiteral("重庆"),  QStringLiteral("长城"),    QStringLiteral("Zebra"),
    };
    for (const QString& name : names) addRow(name);
    // Stray bytes show (and sort) as U+FFFD.
    rows_.append();
    rows_.setCell(rows_.size() - 1, columnIndex(SongColumn::Name), Text("\xff\xfe"));
    QStringList shownAs = names;
    shownAs << toQString(rows_.row(rows_.size() - 1)[kNameCell]);

    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        SCOPED_TRACE(order == Qt::AscendingOrder ? "ascending" : "descending");
        view_.sort(columnIndex(SongColumn::Name), order);
        EXPECT_EQ(shownRows(), collatorOrder(shownAs, order));
    }
}

// A name written over sorts by what it says now, also after enough names
// were written over that the old keys are dropped.
TEST_F(SongRowsTest, ANameWrittenOverSortsByItsNewText) {
    constexpr int kRows = 300;
    for (int row = 0; row < kRows; ++row) addRow(QStringLiteral("旧的名字%1很长很长很长很长很长很长很长").arg(row));
    QStringList names;
    for (int pass = 0; pass < 20; ++pass) {
        names.clear();
        for (int row = 0; row < kRows; ++row) {
            names << QStringLiteral("第%1遍第%2首").arg(pass).arg((row * 37 + pass) % kRows);
            rows_.setCell(row, columnIndex(SongColumn::Name), toText(names.back()));
        }
    }
    view_.sort(columnIndex(SongColumn::Name), Qt::AscendingOrder);
    EXPECT_EQ(shownRows(), collatorOrder(names, Qt::AscendingOrder));
}

// ---- rows arriving, changing and going -------------------------------------------

// The order a user expects, written plainly: the rows whose name holds the
// find text (ASCII letters in any case), stably sorted by the column.
struct Expected {
    int column = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    QString find;
    QCollator chinese{QLocale(QLocale::Chinese, QLocale::China)};

    static std::optional<long long> number(const QString& cell) {
        const std::string s = cell.toStdString();
        long long value = 0;
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
        if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
        return value;
    }
    // Negative, 0 or positive, as a before b, tie, after.
    int compare(const QString& a, const QString& b) const {
        if (column == columnIndex(SongColumn::Name)) return chinese.compare(a, b);
        if (column == columnIndex(SongColumn::Address)) return a.compare(b);
        const auto na = number(a);
        const auto nb = number(b);
        if (na && nb) return *na < *nb ? -1 : *na > *nb;
        if (na || nb) return na ? 1 : -1;
        return a.compare(b);
    }
    std::vector<int> of(const std::vector<std::array<QString, kSongColumnCount>>& rows) const {
        std::vector<int> shown;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (rows[row][kNameCell].contains(find, Qt::CaseInsensitive)) shown.push_back(static_cast<int>(row));
        }
        if (column < 0) return shown;
        std::stable_sort(shown.begin(), shown.end(), [&](int a, int b) {
            const int compared = compare(rows[static_cast<std::size_t>(a)][static_cast<std::size_t>(column)],
                                         rows[static_cast<std::size_t>(b)][static_cast<std::size_t>(column)]);
            return order == Qt::AscendingOrder ? compared < 0 : compared > 0;
        });
        return shown;
    }
};

// Random queries, cell changes, header clicks, find texts and clears, each
// checked against the plain order above; the view's cursor, a persistent
// index, stays on its song wherever the song goes, and is gone with it.
TEST_F(SongRowsTest, TheOrderHoldsWhileRowsArriveChangeAndGo) {
    std::mt19937 random(20261212);
    const auto pick = [&](const QStringList& from) { return from[static_cast<int>(random() % static_cast<unsigned>(from.size()))]; };
    const QStringList names = {QStringLiteral("雨天"), QStringLiteral("晴天"), QStringLiteral("Rain"), QStringLiteral("rainy"),
                               QStringLiteral("夜曲"), QStringLiteral("稻香 Remix"), QString(), QStringLiteral("天天")};
    const QStringList counts = {QString(), QStringLiteral("0"), QStringLiteral("7"), QStringLiteral("30"),
                                QStringLiteral("-5"), QStringLiteral("x"), QStringLiteral("12")};
    const QStringList finds = {QString(), QStringLiteral("a"), QStringLiteral("RAIN"), QStringLiteral("天")};
    std::vector<std::array<QString, kSongColumnCount>> model;
    Expected expected;
    QPersistentModelIndex cursor;
    int cursorRow = -1;  // the song under the cursor, by list order

    for (int step = 0; step < 600; ++step) {
        const unsigned what = random() % 20;
        if (what < 9) {  // a row as the query adds it
            model.push_back({pick(names), QStringLiteral("http://127.0.0.1/s/%1").arg(random() % 50), pick(counts),
                             pick(counts), pick(counts), pick(counts)});
            addRow(model.back());
        } else if (what < 13 && !model.empty()) {  // a cell written over
            const auto row = random() % model.size();
            const int column = static_cast<int>(random() % kSongColumnCount);
            model[row][static_cast<std::size_t>(column)] =
                column == columnIndex(SongColumn::Name) ? pick(names) : pick(counts);
            rows_.setCell(static_cast<int>(row), column, toText(model[row][static_cast<std::size_t>(column)]));
        } else if (what < 16) {  // a header click, or back to list order
            expected.column = static_cast<int>(random() % (kSongColumnCount + 1)) - 1;
            expected.order = random() % 2 ? Qt::DescendingOrder : Qt::AscendingOrder;
            if (expected.column < 0) expected.order = Qt::AscendingOrder;
            view_.sort(expected.column, expected.order);
        } else if (what < 19) {
            expected.find = pick(finds);
            view_.setNameFilter(expected.find);
        } else {  // a new query, or the last rows cut off
            const auto keep = random() % 4 == 0 ? 0 : random() % (model.size() + 1);
            model.resize(keep);
            rows_.truncate(static_cast<int>(keep));
        }
        const std::vector<int> shown = expected.of(model);
        ASSERT_EQ(shownRows(), shown) << "step " << step << ", what " << what;

        if (cursorRow >= 0) {
            const bool kept = std::find(shown.begin(), shown.end(), cursorRow) != shown.end();
            ASSERT_EQ(cursor.isValid(), kept) << "step " << step;
            if (kept) {
                ASSERT_EQ(view_.mapToSource(cursor).row(), cursorRow) << "step " << step;
            } else {
                cursorRow = -1;
            }
        }
        if (cursorRow < 0 && !shown.empty()) {
            const auto place = random() % shown.size();
            cursor = view_.index(static_cast<int>(place), columnIndex(SongColumn::Name));
            cursorRow = shown[place];
        }
    }
}

// A row found by the grid's row number is the row at its place in the view,
// both ways, sorted and filtered.
TEST_F(SongRowsTest, ViewAndListRowsMapBothWays) {
    for (int row = 0; row < 50; ++row) addRow(QStringLiteral("歌%1").arg(row % 7), QString::number((row * 31) % 11));
    view_.setNameFilter(QStringLiteral("歌3"));
    view_.sort(columnIndex(SongColumn::Listens), Qt::DescendingOrder);
    for (int row = 0; row < rows_.size(); ++row) {
        const QModelIndex shown = view_.mapFromSource(rows_.index(row, columnIndex(SongColumn::Listens)));
        EXPECT_EQ(shown.isValid(), row % 7 == 3) << row;
        if (shown.isValid()) {
            EXPECT_EQ(view_.mapToSource(shown), rows_.index(row, columnIndex(SongColumn::Listens)));
        }
    }
}

}  // namespace
}  // namespace vokari
