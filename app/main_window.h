// The program's one window: fifteen controls placed as the form places them,
// the shared ProgramState, and the binding of each window event to its
// command. It opens at the form's size; enlarged, the grid takes the new
// room and the player stays along the bottom. A find field, hidden until
// Ctrl+F, filters the grid by name.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "app/program_state.h"
#include "service/service_hosts.h"
#include "text/text.h"

class QComboBox;
class QCompleter;
class QLabel;
class QStringListModel;
class QLineEdit;
class QPushButton;

namespace vokari {

class EventPumps;
class PictureBox;
class PlayerBox;
class SongGrid;

class MainWindow;

// What the window's events run. The program's entry hands the window the real
// commands (app/commands/commands.h); tests hand it their own to watch the
// window's side of things alone.
struct WindowCommands {
    std::function<void(MainWindow&)> query;  // 查询 clicked
    std::function<void(MainWindow&)> play;   // grid double-clicked, play mode picked
    std::function<void(MainWindow&)> save;   // right button pressed on the grid
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // The client area the window opens with and its least size; every
    // control lies inside it.
    static constexpr int kClientWidth = 464;
    static constexpr int kClientHeight = 487;

    explicit MainWindow(const ServiceHosts& hosts, WindowCommands commands = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    ProgramState& state() { return state_; }
    const ServiceHosts& hosts() const { return hosts_; }

    QLineEdit* numberEdit() const { return numberEdit_; }        // 编辑框2
    QPushButton* queryButton() const { return queryButton_; }    // 查询
    QComboBox* playModeBox() const { return playModeBox_; }      // 组合框1
    QLabel* worksLabel() const { return worksLabel_; }           // 透明标签1
    QLabel* followsLabel() const { return followsLabel_; }       // 透明标签2
    QLabel* fansLabel() const { return fansLabel_; }             // 透明标签3
    QLabel* hintLabel() const { return hintLabel_; }             // 透明标签5
    QLabel* numberLabel() const { return numberLabel_; }         // 透明标签4
    PictureBox* memberPicture() const { return memberPicture_; } // 图片框1
    PictureBox* worksIcon() const { return worksIcon_; }         // 作品图
    PictureBox* followsIcon() const { return followsIcon_; }     // 关注图
    PictureBox* fansIcon() const { return fansIcon_; }           // 粉丝图
    SongGrid* grid() const { return grid_; }                     // 高级表格1
    PlayerBox* player() const { return player_; }                // 超文本浏览框1
    QLineEdit* findEdit() const { return findEdit_; }            // shown by Ctrl+F

    // Shows the find field over the hint and puts the cursor in it.
    void showFind();
    // Empties the find field, hides it and gives the grid back its rows.
    void hideFind();

    void setCaption(const Text& gbk);
    Text caption() const;
    // Sets one of the three count labels; a screen reader hears what the
    // count is together with the number ("作品数 40").
    static void showCount(QLabel* countLabel, const QString& count);

    // True once the user closed the window; a running command stops at its
    // next step.
    bool closing() const { return closing_; }
    void setCommands(WindowCommands commands) { commands_ = std::move(commands); }

    // The commands running now, innermost last: one runs inside another's
    // wait on the network (a play during a query), each on its own fields of
    // the program state. Of one kind only one runs: a newer query or play
    // makes the running one stop at its next wait and starts once it has
    // ended; a save during a save is not started.
    enum class CommandKind { query, play, save };
    // Claims the window for a command of `kind`; false when it must not
    // start now. `restart` runs the command again once a running one of its
    // kind has stopped for it.
    bool claimCommand(CommandKind kind, std::function<void(MainWindow&)> restart);
    void releaseCommand();
    bool commandRunning() const { return !running_.empty(); }
    // True when the command asking (the innermost running one) is to stop:
    // the window is closing, or a newer command of its kind came.
    bool commandStopped() const;

signals:
    // The user closed the window (or a stop signal did): whatever runs
    // beside the commands, the saves, stops now.
    void closingStarted();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void nameForScreenReaders();
    void bindEvents();
    void onWindowCreated();
    void createFindField();
    void rememberQueriedMember();
    // Runs a command unless one is already running or the window is closing.
    void runCommand(const std::function<void(MainWindow&)>& command);

    ServiceHosts hosts_;
    ProgramState state_;
    WindowCommands commands_;
    std::unique_ptr<EventPumps> pumps_;
    bool closing_ = false;
    struct RunningCommand {
        CommandKind kind;
        bool superseded = false;
        std::function<void(MainWindow&)> restart;  // the newer command, once this one ends
    };
    std::vector<RunningCommand> running_;

    QLineEdit* numberEdit_ = nullptr;
    QPushButton* queryButton_ = nullptr;
    QComboBox* playModeBox_ = nullptr;
    QLabel* worksLabel_ = nullptr;
    QLabel* followsLabel_ = nullptr;
    QLabel* fansLabel_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QLabel* numberLabel_ = nullptr;
    PictureBox* memberPicture_ = nullptr;
    PictureBox* worksIcon_ = nullptr;
    PictureBox* followsIcon_ = nullptr;
    PictureBox* fansIcon_ = nullptr;
    SongGrid* grid_ = nullptr;
    PlayerBox* player_ = nullptr;
    int gridExtraWidth_ = 0;  // the width the grid has beyond its first place
    QLineEdit* findEdit_ = nullptr;
    QStringListModel* recentMembers_ = nullptr;
    QCompleter* memberCompleter_ = nullptr;
};

}  // namespace vokari
