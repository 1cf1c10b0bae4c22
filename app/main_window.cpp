#include "app/main_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QStringListModel>
#include <QTimer>

#include "app/event_pumps.h"
#include "app/picture_box.h"
#include "app/player_box.h"
#include "app/qt_text.h"
#include "app/song_grid.h"
#include "app/window_title.h"
#include "app/window_settings.h"

// The icons are compiled into this static library; their initialiser has to
// be called by name or the linker drops it.
static void initialiseVokariResources() {
    Q_INIT_RESOURCE(vokari);
}

namespace vokari {

namespace {

struct HeaderColumn {
    SongColumn column;
    const char16_t* text;
    int width;
};

// The address column holds each song's page address for the play and save
// commands; width 0 keeps it out of sight. The comment column's caption
// starts with a space.
constexpr HeaderColumn kHeaderColumns[] = {
    {SongColumn::Name, u"歌名", 205},    {SongColumn::Address, u"地址", 0}, {SongColumn::Listens, u"收听", 56},
    {SongColumn::Gifts, u"礼物", 56},    {SongColumn::Forwards, u"转发", 56}, {SongColumn::Comments, u" 留言", 56},
};

// The form's places of the two controls that follow the window's size, and
// of the hint the find field covers while it shows.
constexpr QRect kGridPlace(8, 162, 448, 268);
constexpr QRect kPlayerPlace(8, 436, 448, 43);
constexpr QRect kHintPlace(210, 135, 168, 20);

Bytes resourceBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    return Bytes(data.constData(), static_cast<std::size_t>(data.size()));
}

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {128, 96, 64, 48, 32})
        icon.addFile(QStringLiteral(":/icons/vokari-%1.png").arg(size), QSize(size, size));
    return icon;
}

template <typename Widget>
Widget* place(Widget* widget, const char16_t* layoutName, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromUtf16(layoutName));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* transparentLabel(QWidget* parent, const char16_t* text) {
    auto* label = new QLabel(QString::fromUtf16(text), parent);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    return label;
}

// Narrow controls keep their sizes; where a caption would be cut short, the
// control gets a smaller font instead, down to a readable floor.
void fitToWidth(QWidget* control) {
    QFont font = control->font();
    for (int pixels = font.pixelSize(); pixels >= 10; --pixels) {
        font.setPixelSize(pixels);
        control->setFont(font);
        if (control->sizeHint().width() <= control->width()) return;
    }
}


}  // namespace

MainWindow::MainWindow(const ServiceHosts& hosts, WindowCommands commands, QWidget* parent)
    : QWidget(parent),
      hosts_(hosts),
      commands_(std::move(commands)),
      pumps_(std::make_unique<EventPumps>([this] { return commandStopped(); })) {
    initialiseVokariResources();
    setWindowTitle(QStringLiteral("Vokari小工具"));
    setWindowIcon(applicationIcon());
    // It opens as the form lays it out, and never gets smaller than that.
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    move(50, 50);
    // The control sizes were laid out for a 12-pixel font; the desktop's
    // default is often larger and would cut the captions short.
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    createControls();
    createFindField();
    bindEvents();
    onWindowCreated();
    // Where the user left it last time, if what was kept makes sense.
    if (const QByteArray geometry = WindowSettings::geometry(); !geometry.isEmpty()) restoreGeometry(geometry);
}

MainWindow::~MainWindow() = default;

// In the order of the window's form. The save dialog is not a child here: the
// save command opens it only while it asks for a file name.
void MainWindow::createControls() {
    hintLabel_ = place(transparentLabel(this, u"双击播放；选择后右击可下载"), u"透明标签5", kHintPlace.x(), kHintPlace.y(),
                       kHintPlace.width(), kHintPlace.height());
    playModeBox_ = place(new QComboBox(this), u"组合框1", 384, 135, 72, 20);
    playModeBox_->addItems({QStringLiteral("单次播放"), QStringLiteral("单曲循环")});
    playModeBox_->setCurrentIndex(0);
    fitToWidth(playModeBox_);
    numberLabel_ = place(transparentLabel(this, u"Vokari主页号："), u"透明标签4", 8, 135, 65, 20);
    fitToWidth(numberLabel_);
    player_ = place(new PlayerBox(this), u"超文本浏览框1", kPlayerPlace.x(), kPlayerPlace.y(), kPlayerPlace.width(),
                    kPlayerPlace.height());
    player_->setAddress(toQString("http://" + hosts_.player + "/play/swf/03.swf"));
    grid_ = place(new SongGrid(this), u"高级表格1", kGridPlace.x(), kGridPlace.y(), kGridPlace.width(), kGridPlace.height());
    queryButton_ = place(new QPushButton(QStringLiteral("查询"), this), u"查询", 154, 135, 48, 20);
    numberEdit_ = place(new QLineEdit(this), u"编辑框2", 78, 136, 72, 20);
    fansLabel_ = place(transparentLabel(this, u"粉丝"), u"透明标签3", 376, 102, 80, 24);
    followsLabel_ = place(transparentLabel(this, u"关注"), u"透明标签2", 260, 102, 80, 24);
    worksLabel_ = place(transparentLabel(this, u"作品"), u"透明标签1", 145, 102, 80, 24);
    fansIcon_ = place(new PictureBox(this), u"粉丝图", 376, 14, 80, 80);
    followsIcon_ = place(new PictureBox(this), u"关注图", 260, 14, 80, 80);
    worksIcon_ = place(new PictureBox(this), u"作品图", 145, 14, 80, 80);
    memberPicture_ = place(new PictureBox(this), u"图片框1", 8, 8, 128, 120);
    // Each count sits centred under its icon.
    for (QLabel* count : {worksLabel_, followsLabel_, fansLabel_}) count->setAlignment(Qt::AlignCenter);
    nameForScreenReaders();
    // A number can be typed at once.
    numberEdit_->setFocus(Qt::OtherFocusReason);
}

// What each control is, for screen readers: the layout names say nothing to
// a listener, and the picture boxes and count labels show no text of their own.
void MainWindow::nameForScreenReaders() {
    numberEdit_->setAccessibleName(QStringLiteral("Vokari主页号"));
    queryButton_->setAccessibleName(QStringLiteral("查询"));
    playModeBox_->setAccessibleName(QStringLiteral("播放方式"));
    grid_->setAccessibleName(QStringLiteral("歌曲列表"));
    player_->setAccessibleName(QStringLiteral("播放器"));
    memberPicture_->setAccessibleName(QStringLiteral("会员头像"));
    worksIcon_->setAccessibleName(QStringLiteral("作品图标"));
    followsIcon_->setAccessibleName(QStringLiteral("关注图标"));
    fansIcon_->setAccessibleName(QStringLiteral("粉丝图标"));
    // A label's accessible name would hide its text; the counts carry both,
    // and the two labels with text of their own are named by it.
    worksLabel_->setAccessibleDescription(QStringLiteral("作品数"));
    followsLabel_->setAccessibleDescription(QStringLiteral("关注数"));
    fansLabel_->setAccessibleDescription(QStringLiteral("粉丝数"));
    for (QLabel* count : {worksLabel_, followsLabel_, fansLabel_}) showCount(count, count->text());
}

void MainWindow::showCount(QLabel* countLabel, const QString& count) {
    countLabel->setText(count);
    const QString what = countLabel->accessibleDescription();
    countLabel->setAccessibleName(count.isEmpty() ? what : what + u' ' + count);
}

// The find field lies over the hint while it shows; hidden, the form is as
// it always was.
void MainWindow::createFindField() {
    findEdit_ = new QLineEdit(this);
    findEdit_->setObjectName(QStringLiteral("查找"));
    findEdit_->setGeometry(kHintPlace);
    findEdit_->setAccessibleName(QStringLiteral("查找歌名"));
    findEdit_->setClearButtonEnabled(true);
    findEdit_->hide();
    findEdit_->installEventFilter(this);
    connect(findEdit_, &QLineEdit::textChanged, grid_, &SongGrid::setNameFilter);

    // The members queried before, latest first, offered as the number is typed
    // (and all of them on Down in an empty box).
    recentMembers_ = new QStringListModel(WindowSettings::recentMembers(), this);
    memberCompleter_ = new QCompleter(recentMembers_, this);
    memberCompleter_->setCompletionMode(QCompleter::PopupCompletion);
    memberCompleter_->setModelSorting(QCompleter::UnsortedModel);
    numberEdit_->setCompleter(memberCompleter_);
    numberEdit_->installEventFilter(this);
}

void MainWindow::showFind() {
    hintLabel_->hide();
    findEdit_->show();
    findEdit_->raise();
    findEdit_->setFocus(Qt::ShortcutFocusReason);
    findEdit_->selectAll();
}

void MainWindow::hideFind() {
    findEdit_->clear();
    findEdit_->hide();
    hintLabel_->show();
    grid_->setFocus(Qt::OtherFocusReason);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == findEdit_ && key == Qt::Key_Escape) {
        hideFind();
        return true;
    }
    if (watched == findEdit_ && key == Qt::Key_Down) {
        // Into the first row shown, where Enter plays as it always does.
        grid_->setFocus(Qt::OtherFocusReason);
        const QModelIndex first = grid_->model()->index(0, columnIndex(SongColumn::Name));
        if (first.isValid()) {
            grid_->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        return true;
    }
    if (watched == numberEdit_ && key == Qt::Key_Down && numberEdit_->text().isEmpty() && recentMembers_->rowCount() > 0) {
        memberCompleter_->setCompletionPrefix({});
        memberCompleter_->complete();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::rememberQueriedMember() {
    WindowSettings::rememberMember(numberEdit_->text());
    recentMembers_->setStringList(WindowSettings::recentMembers());
}

void MainWindow::bindEvents() {
    const auto query = [this] {
        rememberQueriedMember();
        runCommand(commands_.query);
    };
    connect(queryButton_, &QPushButton::clicked, this, query);
    connect(numberEdit_, &QLineEdit::returnPressed, this, query);
    connect(grid_, &SongGrid::songDoubleClicked, this, [this] { runCommand(commands_.play); });
    connect(grid_, &SongGrid::songActivated, this, [this] { runCommand(commands_.play); });
    connect(playModeBox_, &QComboBox::activated, this, [this] { runCommand(commands_.play); });
    connect(grid_, &SongGrid::rightButtonPressed, this, [this] { runCommand(commands_.save); });
    connect(grid_, &SongGrid::menuKeyPressed, this, [this] { runCommand(commands_.save); });
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, [this] { runCommand(commands_.save); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, &MainWindow::showFind);
}

void MainWindow::onWindowCreated() {
    worksIcon_->showPictureBytes(resourceBytes(QStringLiteral(":/icons/works.png")));
    followsIcon_->showPictureBytes(resourceBytes(QStringLiteral(":/icons/follows.png")));
    fansIcon_->showPictureBytes(resourceBytes(QStringLiteral(":/icons/fans.png")));
    for (const HeaderColumn& header : kHeaderColumns) {
        grid_->setCellText(0, columnIndex(header.column), toText(QString::fromUtf16(header.text)));
        grid_->setColumnWidth(columnIndex(header.column), header.width);
    }
}

// Enlarged, the grid takes the new room, its name column the new width, and
// the player stays along the bottom; the controls above keep their places.
void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int extraWidth = std::max(0, width() - kClientWidth);
    const int extraHeight = std::max(0, height() - kClientHeight);
    grid_->setGeometry(kGridPlace.adjusted(0, 0, extraWidth, extraHeight));
    player_->setGeometry(kPlayerPlace.translated(0, extraHeight).adjusted(0, 0, extraWidth, 0));
    // The name column takes what the window gained or gave back, so a width
    // the user dragged it to stays as dragged.
    const int name = columnIndex(SongColumn::Name);
    grid_->setColumnWidth(name, std::max(grid_->horizontalHeader()->minimumSectionSize(),
                                         grid_->columnWidth(name) + extraWidth - gridExtraWidth_));
    gridExtraWidth_ = extraWidth;
}

void MainWindow::setCaption(const Text& gbk) {
    setWindowTitle(toQString(gbk));
    if (gbk.empty()) showEmptyTitle(*this);
}

Text MainWindow::caption() const {
    return toText(windowTitle());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A command may still be running below this event: it sees closing() at
    // its next step, its waits and transfers end early, and the program ends
    // once it has unwound. Nothing is asked or saved.
    closing_ = true;
    emit closingStarted();
    player_->stop();
    WindowSettings::setGeometry(saveGeometry());
    event->accept();
}

void MainWindow::runCommand(const std::function<void(MainWindow&)>& command) {
    if (!command || closing_) return;
    const auto copy = command;  // the running command stays whole even if the set is swapped
    copy(*this);
}

bool MainWindow::claimCommand(CommandKind kind, std::function<void(MainWindow&)> restart) {
    if (closing_) return false;
    for (RunningCommand& command : running_) {
        if (command.kind != kind) continue;
        // A save asks where to write and then shows its progress window; a
        // second one at the same time would only confuse.
        if (kind == CommandKind::save) return false;
        command.superseded = true;
        command.restart = std::move(restart);
        return false;
    }
    running_.push_back({kind});
    return true;
}

void MainWindow::releaseCommand() {
    if (running_.empty()) return;
    auto restart = std::move(running_.back().restart);
    running_.pop_back();
    // The newer command starts from the event loop, after the one it
    // replaced has unwound.
    if (restart && !closing_) QTimer::singleShot(0, this, [this, restart] { restart(*this); });
}

bool MainWindow::commandStopped() const { return closing_ || (!running_.empty() && running_.back().superseded); }

}  // namespace vokari
