#pragma once
// Fakes of every port of brislex/document/ui_ports.h for the cores' tests.
// They record what the core did and answer from a script; a message box or
// a dialog that nobody expected fails the running test. FakeBrislexDesktop
// installs them all while it lives.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "brislex/document/ui_ports.h"
#include "platform/ports/testing/scripted_message_boxes.h"

namespace brislex::testing {

// One dialog's controls kept in maps; endDialog records the result.
class FakeDialogView : public DialogView {
  public:
    struct Control {
        std::string text;
        int check = 0;
        bool enabled = true;
        bool visible = true;
        int lower = 0, upper = 100, position = 0;
        int icon = 0, bitmap = 0, animation = 0;
    };
    void setText(int control, const std::string& text) override { controls[control].text = text; }
    std::string text(int control) const override;
    void setCheck(int control, int state) override { controls[control].check = state; }
    int check(int control) const override;
    void setEnabled(int control, bool enabled) override { controls[control].enabled = enabled; }
    bool isEnabled(int control) const override;
    void setVisible(int control, bool visible) override { controls[control].visible = visible; }
    bool isVisible(int control) const override;
    void setProgressRange(int control, int lower, int upper) override;
    void setProgressPos(int control, int position) override {
        controls[control].position = position;
    }
    void setCaption(const std::string& caption) override { caption_ = caption; }
    std::string caption() const override { return caption_; }
    void setIcon(int control, int resource) override { controls[control].icon = resource; }
    void setBitmap(int control, int resource) override { controls[control].bitmap = resource; }
    void setAnimation(int control, int resource) override {
        controls[control].animation = resource;
    }
    void setTimer(int timer, int milliseconds) override { timers[timer] = milliseconds; }
    void killTimer(int timer) override { timers.erase(timer); }
    void endDialog(int result) override { ended = result; }

    std::map<int, Control> controls;
    std::map<int, int> timers;  // running timers and their periods
    std::optional<int> ended;

  private:
    std::string caption_;
};

// Runs dialogs from a script: each expected dialog names its number and
// what the "user" does (a function of the controller and its view, which
// may press buttons through the controller and end the dialog). A dialog
// whose script ends without endDialog ends with IDCANCEL.
class ScriptedDialogHost : public DialogHost {
  public:
    using Action = std::function<void(DialogController&, FakeDialogView&)>;
    ~ScriptedDialogHost() override;
    // A modal dialog `dialogId` acted on by `action` (none: Cancel).
    void expect(int dialogId, Action action = {});
    int runModal(DialogController& controller) override;
    bool createModeless(DialogController& controller) override;
    void destroy(DialogController& controller) override;
    void verifyAllShown();

    // The views of modeless dialogs that exist now, by controller.
    FakeDialogView* modelessView(const DialogController& controller);
    std::vector<int> shown;    // dialog numbers, in order
    std::vector<int> results;  // modal results, in order

  private:
    struct Expected {
        int dialogId;
        Action action;
    };
    std::deque<Expected> script_;
    std::map<const DialogController*, std::unique_ptr<FakeDialogView>> modeless_;
};

// Counts event pumps and the wait cursor; posted work waits in a queue
// until runPosted().
class FakeUiHost : public UiHost {
  public:
    void runPendingEvents() override { ++pumps; }
    void postToUi(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
    void beginWaitCursor() override { ++waitDepth, ++waitCursors; }
    void endWaitCursor() override { --waitDepth; }
    void beep() override { ++beeps; }
    // Runs what was posted (and what that posts) in order.
    void runPosted();

    int pumps = 0;
    int waitDepth = 0;    // > 0 while a wait cursor shows
    int waitCursors = 0;  // how often it was shown
    int beeps = 0;
    std::deque<std::function<void()>> posted;
};

// Answers choosers from queues (nothing queued: cancel); records requests.
class FakeFileChooser : public FileChooser {
  public:
    std::optional<std::filesystem::path> chooseFile(const FileChoice& choice) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& title) override;
    std::deque<std::optional<std::filesystem::path>> fileAnswers, folderAnswers;
    std::vector<FileChoice> fileRequests;
    std::vector<std::string> folderTitles;
};

// Records the frame calls as lines ("update info bar", "menu off", ...).
class FakeMainFrame : public MainFramePort {
  public:
    void updateCDInfoBar() override { calls.push_back("update info bar"); }
    void enableFrameMenu(bool enable) override { calls.push_back(enable ? "menu on" : "menu off"); }
    bool replaceMenuPopup(const std::string& title, int menuId) override;
    bool restoreEditMenu() override;
    void enableDragDrop(bool enable) override { calls.push_back(enable ? "drop on" : "drop off"); }
    std::vector<std::string> calls;
    bool menuFound = true;
};

// Records the result and record-error dialogs ("result 101", "error 1012").
class FakeRecordingReport : public RecordingReportPort {
  public:
    void showResultDialog(int context) override;
    void showRecordErrorDialog(uint32_t status) override;
    std::vector<std::string> shown;
};

// A screen saver and an awake request; calls recorded as lines.
class FakeInhibitor : public InhibitorPort {
  public:
    bool screenSaverActive() override { return screenSaver; }
    void setScreenSaverActive(bool active) override;
    void keepAwake(bool awake) override;
    bool screenSaver = true;
    bool awake = false;
    std::vector<std::string> calls;
};

// Opens nothing; answers `opens` and records the targets.
class FakeOpener : public DesktopOpener {
  public:
    bool open(const std::string& target) override {
        opened.push_back(target);
        return opens;
    }
    bool opens = true;
    std::vector<std::string> opened;
};

// Drive letters and the busy ones.
class FakeDriveBusy : public DriveBusyPort {
  public:
    std::string driveLetters() override { return letters; }
    bool isDeviceBusy(char letter) override {
        asked += letter;
        return busy.count(letter) > 0;
    }
    std::string letters;
    std::set<char> busy;
    std::string asked;
};

// Every fake above installed as the program's ports until it goes.
class FakeBrislexDesktop {
  public:
    FakeBrislexDesktop();
    ~FakeBrislexDesktop();
    FakeBrislexDesktop(const FakeBrislexDesktop&) = delete;
    FakeBrislexDesktop& operator=(const FakeBrislexDesktop&) = delete;

    platform::ports::testing::ScriptedMessageBoxes boxes;
    ScriptedDialogHost dialogs;
    FakeUiHost ui;
    FakeFileChooser chooser;
    FakeMainFrame frame;
    FakeRecordingReport report;
    FakeInhibitor inhibitor;
    FakeOpener opener;
    FakeDriveBusy drives;

  private:
    Ports previous_;
};

}  // namespace brislex::testing
