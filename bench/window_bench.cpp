// Drives a real MainWindow (offscreen platform) through one query or one save
// against a running vokari-sim and prints what it measured, one "name value"
// line each, for bench/run_benchmarks.sh to set beside its curl baselines.
//
//   window_bench query HOST NUMBER [--probe]   click to final caption
//   window_bench save HOST NUMBER DIR [--probe] first song's MP3 into DIR
//   window_bench play HOST NUMBER               double-click to first sound
//   window_bench grid ROWS                      memory per row, sort, find
//   window_bench saves-and-query HOST SAVE_NUMBER NUMBER DIR
//                                               longest event-loop gap while
//                                               three saves run and a query
//                                               fills the grid
//
// --probe keeps a 0 ms timer running and reports the longest interval
// between two of its firings: the longest time in which the window's event
// loop took no turn, so a click or a repaint would have waited that long.
// It costs a little CPU, so the timed runs leave it off.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/commands/commands.h"
#include "app/commands/downloads_window.h"
#include "app/commands/message_box.h"
#include "app/commands/save_dialog.h"
#include "app/main_window.h"
#include "app/player_box.h"
#include "app/qt_text.h"
#include "app/song_grid.h"
#include "app/song_rows.h"
#include "net/fetch.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a save or a group of saves may take before the bench gives up.
constexpr int kSaveLimitMs = 600'000;
// The saves that download at once in the downloads window.
constexpr int kSavesAtOnce = 3;
// The column a click on a song row aims at.
constexpr int kNameColumn = vokari::columnIndex(vokari::SongColumn::Name);

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A kB figure of this process from /proc/self/status ("VmHWM", "VmRSS").
long statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

// The longest gap between two turns of the event loop while it runs.
class TurnProbe {
public:
    explicit TurnProbe(bool enabled) {
        if (!enabled) return;
        QObject::connect(&timer_, &QTimer::timeout, [this] { turn(); });
        timer_.start(0);
        start_ = last_ = Clock::now();
    }
    void stop() {
        if (!timer_.isActive()) return;
        turn();
        timer_.stop();
    }
    void print() const {
        if (turns_ == 0) return;
        std::printf("max_gap_ms %.1f\nmax_gap_ends_ms %.1f\nturns %ld\n", longest_, longestEnds_, turns_);
    }

private:
    void turn() {
        const auto now = Clock::now();
        if (msBetween(last_, now) > longest_) {
            longest_ = msBetween(last_, now);
            longestEnds_ = msBetween(start_, now);
        }
        last_ = now;
        ++turns_;
    }

    QTimer timer_;
    Clock::time_point start_;
    Clock::time_point last_;
    double longest_ = 0;
    double longestEnds_ = 0;  // when the longest gap ended, from the start
    long turns_ = 0;
};

struct Bench {
    vokari::MainWindow window;
    Clock::time_point lastCaption;

    explicit Bench(const vokari::Text& host) : window(vokari::ServiceHosts{host, host, host}, vokari::programCommands()) {
        QObject::connect(&window, &QWidget::windowTitleChanged, [this] { lastCaption = Clock::now(); });
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }

    // Clicks 查询 and returns once the query has ended (the command runs
    // inside the click); the time is the click to the last caption.
    double query(const QString& number) {
        window.numberEdit()->setText(number);
        const auto start = Clock::now();
        QTest::mouseClick(window.queryButton(), Qt::LeftButton);
        return msBetween(start, lastCaption);
    }

    int rows() const { return window.grid()->gridRowCount() - 1; }
};

int runQuery(const vokari::Text& host, const QString& number, bool probe) {
    Bench bench(host);
    TurnProbe turns(probe);
    const double ms = bench.query(number);
    turns.stop();
    std::printf("query_ms %.1f\nrows %d\ncaption %s\n", ms, bench.rows(),
                vokari::toQString(bench.window.caption()).toUtf8().constData());
    turns.print();
    return bench.rows() > 0 ? 0 : 1;
}

// What the save did between the confirmed dialog and its message: the
// download and the file write, and the memory they took.
struct SaveWatch {
    Clock::time_point clicked;
    Clock::time_point confirmed;
    Clock::time_point answered;
    long rssBeforeKb = -1;
    long hwmBeforeKb = -1;
    long hwmAfterKb = -1;
    QString message;
};

// The real message box runs an event loop of its own as soon as it shows,
// so the probe's watch ends where the message is given.
void watchSave(SaveWatch& watch, const QString& path, TurnProbe& turns) {
    vokari::SaveDialog::setNextAnswer([&watch, path](const vokari::SaveDialog&) -> std::optional<QString> {
        watch.rssBeforeKb = statusKb("VmRSS");
        watch.hwmBeforeKb = statusKb("VmHWM");
        watch.confirmed = Clock::now();
        return path;
    });
    vokari::MessageBox::setRecorder([&watch, &turns](const QString&, const QString& text) {
        turns.stop();
        watch.answered = Clock::now();
        watch.hwmAfterKb = statusKb("VmHWM");
        watch.message = text;
    });
}

void rightClickFirstRow(vokari::SongGrid& grid) {
    const QPoint centre = grid.visualRect(grid.model()->index(0, kNameColumn)).center();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, centre);
    QTest::mousePress(grid.viewport(), Qt::RightButton, {}, centre);
    QTest::mouseRelease(grid.viewport(), Qt::RightButton, {}, centre);
}

void printSave(const SaveWatch& watch, const QString& path) {
    const qint64 bytes = QFileInfo(path).size();
    const double ms = msBetween(watch.confirmed, watch.answered);
    std::printf("message %s\nfile_bytes %lld\nconfirmed_after_click_ms %.1f\nsave_ms %.1f\nsave_mb_per_s %.1f\n",
                watch.message.toUtf8().constData(), static_cast<long long>(bytes),
                msBetween(watch.clicked, watch.confirmed), ms, static_cast<double>(bytes) / 1e6 / (ms / 1e3));
    std::printf("rss_before_kb %ld\nhwm_before_kb %ld\nhwm_after_kb %ld\n", watch.rssBeforeKb, watch.hwmBeforeKb,
                watch.hwmAfterKb);
}

int runSave(const vokari::Text& host, const QString& number, const QString& dir, bool probe) {
    Bench bench(host);
    if (bench.query(number) <= 0 || bench.rows() < 1) return 1;
    const QString path = QDir(dir).filePath(QStringLiteral("bench.mp3"));
    SaveWatch watch;
    TurnProbe turns(probe);
    watchSave(watch, path, turns);
    watch.clicked = Clock::now();
    rightClickFirstRow(*bench.window.grid());
    // The save goes on beside the window; its message says it ended.
    (void)QTest::qWaitFor([&] { return !watch.message.isEmpty(); }, kSaveLimitMs);
    turns.stop();
    if (watch.message.isEmpty()) return 1;
    printSave(watch, path);
    turns.print();
    return 0;
}

// A double-click on the first song to its first sound: the media player
// playing with its position moved past zero (a position the audio output has
// taken), the download still under way or not.
int runPlay(const vokari::Text& host, const QString& number) {
    Bench bench(host);
    if (bench.query(number) <= 0 || bench.rows() < 1) return 1;
    vokari::SongGrid& grid = *bench.window.grid();
    const QPoint centre = grid.visualRect(grid.model()->index(0, kNameColumn)).center();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, centre);
    QMediaPlayer* media = bench.window.player()->mediaPlayer();
    const auto clicked = Clock::now();
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, centre);
    const bool sounding = QTest::qWaitFor(
        [&] { return media->playbackState() == QMediaPlayer::PlayingState && media->position() > 0; }, 30'000);
    const double ms = msBetween(clicked, Clock::now());
    const auto total = bench.window.player()->soundLength();
    std::printf("first_sound_ms %.1f\narrived_bytes %llu\nsound_bytes %llu\n", ms,
                static_cast<unsigned long long>(bench.window.player()->bytesArrived()),
                static_cast<unsigned long long>(total ? *total : 0));
    bench.window.player()->stop();
    return sounding ? 0 : 1;
}

// Three songs saved at once, by the save command over three selected rows,
// while a query of another member fills the grid: the longest time the
// event loop took no turn, from the save command until the query and the
// saves have all ended. Slow answers for the MP3 files keep the saves going
// for the whole query.
int runSavesAndQuery(const vokari::Text& host, const QString& saveNumber, const QString& number, const QString& dir) {
    Bench bench(host);
    if (bench.query(saveNumber) <= 0 || bench.rows() < kSavesAtOnce) return 1;
    vokari::SongGrid& grid = *bench.window.grid();
    const QAbstractItemModel& shown = *grid.model();
    grid.setFocus();
    grid.selectionModel()->setCurrentIndex(shown.index(0, kNameColumn), QItemSelectionModel::NoUpdate);
    grid.selectionModel()->select(QItemSelection(shown.index(0, kNameColumn),
                                                 shown.index(kSavesAtOnce - 1, kNameColumn)),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    vokari::SaveDialog::setNextAnswer([dir](const vokari::SaveDialog&) { return std::optional<QString>(dir); });
    QString summary;
    Clock::time_point savesEnded;
    vokari::MessageBox::setRecorder([&](const QString&, const QString& text) {
        summary = text;
        savesEnded = Clock::now();
    });

    TurnProbe turns(true);
    const auto start = Clock::now();
    // The menu key runs the save command on the selected rows; it returns
    // once their saves are queued.
    QTest::keyClick(&grid, Qt::Key_Menu);
    vokari::DownloadsWindow* downloads = vokari::DownloadsWindow::find(bench.window);
    const bool savesRunning = downloads && downloads->queue().busy();
    const double queryMs = bench.query(number);
    const auto queryEnded = bench.lastCaption;
    const bool ended = QTest::qWaitFor([&] { return !summary.isEmpty(); }, kSaveLimitMs);
    turns.stop();
    std::printf("saves_running_at_query %s\nquery_ms %.1f\nrows %d\nsaves_end_after_query_ms %.1f\n"
                "saves_and_query_ms %.1f\nsaves_message %s\n",
                savesRunning ? "yes" : "no", queryMs, bench.rows(), ended ? msBetween(queryEnded, savesEnded) : -1.0,
                msBetween(start, Clock::now()), summary.toUtf8().constData());
    turns.print();
    return ended && savesRunning && bench.rows() > 0 ? 0 : 1;
}

// Bytes the heap holds right now, large blocks (which malloc maps apart)
// included.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A song row as a member's list gives it: a Chinese name of a few
// characters, a song page address, four counts.
std::array<QString, vokari::kSongColumnCount> syntheticRow(int i) {
    static const QString kSyllables = QStringLiteral("雨后的街第七个夏天月台光年之外晴天稻香告白气球夜曲");
    QString name;
    for (int k = 0, v = i; k < 4; ++k, v /= kSyllables.size()) name += kSyllables[v % kSyllables.size()];
    name += QString::number(i % 97);
    return {name, QStringLiteral("http://127.0.0.1:47080/s/0Nbjq%1").arg(i, 6, 36, QLatin1Char('0')),
            QString::number((i * 7919) % 50000), QString::number((i * 31) % 400), QString::number(i % 60),
            QString::number((i * 13) % 200)};
}

// Time from the event to the grid painted again.
template <typename Event>
double untilPainted(QWidget& grid, Event event) {
    const auto start = Clock::now();
    event();
    QCoreApplication::processEvents();
    grid.repaint();
    return msBetween(start, Clock::now());
}

// The grid with `rows` songs: the heap it takes per row against the table of
// widget items the grid used to be, and at that size the time from a header
// click to the sorted grid painted and from a keystroke in the find field to
// the filtered grid painted.
int runGrid(int rows) {
    std::size_t before = heapInUse();
    {
        QTableWidget items(0, vokari::kSongColumnCount);
        items.setRowCount(rows);
        for (int row = 0; row < rows; ++row) {
            const auto cells = syntheticRow(row);
            for (int column = 0; column < vokari::kSongColumnCount; ++column) {
                items.setItem(row, column, new QTableWidgetItem(cells[static_cast<std::size_t>(column)]));
            }
        }
        std::printf("table_widget_bytes_per_row %.0f\n", static_cast<double>(heapInUse() - before) / rows);
    }
    vokari::MainWindow window(vokari::ServiceHosts{});
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    vokari::SongGrid& grid = *window.grid();
    before = heapInUse();
    for (int row = 0; row < rows; ++row) {
        const auto cells = syntheticRow(row);
        grid.appendRow();
        for (int column = 0; column < vokari::kSongColumnCount; ++column) {
            grid.setCellText(grid.gridRowCount() - 1, column, vokari::toText(cells[static_cast<std::size_t>(column)]));
        }
    }
    QCoreApplication::processEvents();
    std::printf("rows %d\ngrid_bytes_per_row %.0f\n", grid.gridRowCount() - 1, static_cast<double>(heapInUse() - before) / rows);
    QHeaderView* header = grid.horizontalHeader();
    const auto clickHeader = [&](vokari::SongColumn column) {
        const int x = header->sectionViewportPosition(vokari::columnIndex(column)) + 10;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    std::printf("sort_by_listens_ms %.1f\n", untilPainted(*grid.viewport(), [&] { clickHeader(vokari::SongColumn::Listens); }));
    std::printf("sort_by_name_ms %.1f\n", untilPainted(*grid.viewport(), [&] { clickHeader(vokari::SongColumn::Name); }));
    std::printf("sort_by_name_again_ms %.1f\n", untilPainted(*grid.viewport(), [&] { clickHeader(vokari::SongColumn::Name); }));
    window.showFind();
    std::printf("find_first_key_ms %.1f\n", untilPainted(*grid.viewport(), [&] { window.findEdit()->insert(QStringLiteral("雨")); }));
    std::printf("find_second_key_ms %.1f\nfound %d\n",
                untilPainted(*grid.viewport(), [&] { window.findEdit()->insert(QStringLiteral("后")); }),
                grid.model()->rowCount());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vokari::chooseMediaBackend();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const bool probe = args.contains(QStringLiteral("--probe"));
    if (args.size() >= 4 && args[1] == QStringLiteral("query")) {
        return runQuery(vokari::toText(args[2]), args[3], probe);
    }
    if (args.size() >= 5 && args[1] == QStringLiteral("save")) {
        return runSave(vokari::toText(args[2]), args[3], args[4], probe);
    }
    if (args.size() >= 4 && args[1] == QStringLiteral("play")) {
        return runPlay(vokari::toText(args[2]), args[3]);
    }
    if (args.size() >= 3 && args[1] == QStringLiteral("grid")) return runGrid(std::max(1, args[2].toInt()));
    if (args.size() >= 6 && args[1] == QStringLiteral("saves-and-query")) {
        return runSavesAndQuery(vokari::toText(args[2]), args[3], args[4], args[5]);
    }
    std::fprintf(stderr, "usage: window_bench query HOST NUMBER [--probe] | save HOST NUMBER DIR [--probe] | "
                         "play HOST NUMBER | grid ROWS | saves-and-query HOST SAVE_NUMBER NUMBER DIR\n");
    return 2;
}
