#pragma once
// The seam between Brislex's cores and its windows. The cores own every
// behaviour the program specifies and reach the screen only through these
// ports; the Qt window library implements them, tests install the fakes of
// brislex_document_testing. Control, dialog, string and resource numbers
// are the program's own, so a core addresses a dialog's controls by the
// numbers its behaviour is told with.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/ports/ports.h"

namespace brislex {

// Dialog results, as the dialogs end.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// A rectangle of a drawing surface; right and bottom lie outside it.
struct SurfaceRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const SurfaceRect&) const = default;
};

// A colour as the windows give them: 0x00BBGGRR.
constexpr uint32_t ColorRef(uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
}

// A picture control a core draws into. What is drawn stays until drawn
// over (the window repaints it by itself) and shows after flush().
class DrawSurface {
  public:
    virtual ~DrawSurface() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void fillRect(const SurfaceRect& rect, uint32_t colour) = 0;
    // A one-pixel border inside `rect`.
    virtual void frameRect(const SurfaceRect& rect, uint32_t colour) = 0;
    // A line of `penWidth` with round ends, from (x1, y1) to (x2, y2).
    virtual void drawLine(int x1, int y1, int x2, int y2, int penWidth, uint32_t colour) = 0;
    virtual void flush() = 0;
};

// One dialog's controls, addressed by control number. A control the dialog
// does not have is ignored by the setters and reads as empty, unchecked,
// disabled and hidden.
class DialogView {
  public:
    virtual ~DialogView() = default;
    virtual void setText(int control, const std::string& text) = 0;
    virtual std::string text(int control) const = 0;
    // 0 unchecked, 1 checked, 2 indeterminate.
    virtual void setCheck(int control, int state) = 0;
    virtual int check(int control) const = 0;
    virtual void setEnabled(int control, bool enabled) = 0;
    virtual bool isEnabled(int control) const = 0;
    virtual void setVisible(int control, bool visible) = 0;
    virtual bool isVisible(int control) const = 0;
    virtual void setProgressRange(int control, int lower, int upper) = 0;
    virtual void setProgressPos(int control, int position) = 0;
    virtual void setCaption(const std::string& caption) = 0;
    virtual std::string caption() const = 0;
    // Pictures by resource number: an icon, a bitmap, an animation (0 stops
    // an animation).
    virtual void setIcon(int control, int resource) = 0;
    virtual void setBitmap(int control, int resource) = 0;
    virtual void setAnimation(int control, int resource) = 0;
    // Timers of the dialog; each tick reaches DialogController::onTimer.
    virtual void setTimer(int timer, int milliseconds) = 0;
    virtual void killTimer(int timer) = 0;
    // Ends a modal dialog with `result` (a modeless one is hidden; its
    // owner destroys it).
    virtual void endDialog(int result) = 0;
    // The drawing surface of a picture control, or null.
    virtual DrawSurface* surface(int /*control*/) { return nullptr; }
};

// A core object that owns one dialog's behaviour; the window only maps
// control numbers to widgets and forwards the events here.
class DialogController {
  public:
    virtual ~DialogController() = default;
    // The dialog's resource number (which window the host builds).
    virtual int dialogId() const = 0;
    // After the window exists; `view` stays valid until the dialog ends or
    // is destroyed.
    virtual void onInitDialog(DialogView& view) = 0;
    // A button click or a control notification.
    virtual void onCommand(int /*control*/, int /*notification*/) {}
    virtual void onTimer(int /*timer*/) {}
    // The window was painted again (uncovered or restored).
    virtual void onPaint() {}
    // OK (Enter, the OK button): ends with IDOK unless overridden.
    virtual void onOk() {
        if (view_) view_->endDialog(IDOK);
    }
    // Cancel (Escape, the close box, the Cancel button): ends with IDCANCEL
    // unless overridden.
    virtual void onCancel() {
        if (view_) view_->endDialog(IDCANCEL);
    }
    // The host tells the controller its view before onInitDialog and null
    // once the window is gone.
    void attach(DialogView* view) { view_ = view; }
    DialogView* view() const { return view_; }

  private:
    DialogView* view_ = nullptr;
};

// Creates the windows of dialog controllers.
class DialogHost {
  public:
    virtual ~DialogHost() = default;
    // Runs the dialog modally; the result it ended with (IDCANCEL when it
    // could not be shown).
    virtual int runModal(DialogController& controller) = 0;
    // Shows the dialog modeless and returns at once; false when it could
    // not be created.
    [[nodiscard]] virtual bool createModeless(DialogController& controller) = 0;
    // Destroys a modeless dialog (nothing when it does not exist).
    virtual void destroy(DialogController& controller) = 0;
};

// The user-interface host's services to long operations.
class UiHost {
  public:
    virtual ~UiHost() = default;
    // Processes the window events waiting now, once, and returns.
    virtual void runPendingEvents() = 0;
    // Runs `fn` later on the user-interface thread (from any thread).
    virtual void postToUi(std::function<void()> fn) = 0;
    // The wait cursor, counted: shown while begins outnumber ends.
    virtual void beginWaitCursor() = 0;
    virtual void endWaitCursor() = 0;
    // The system's warning beep (a refused keystroke).
    virtual void beep() {}
};

// Shows the wait cursor for its lifetime.
class WaitCursor {
  public:
    explicit WaitCursor(UiHost* host) : host_(host) {
        if (host_) host_->beginWaitCursor();
    }
    ~WaitCursor() {
        if (host_) host_->endWaitCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    UiHost* host_;
};

// File and folder choosers.
struct FileChoice {
    bool save = false;             // a save chooser, else an open chooser
    std::string defaultExtension;  // without dot
    std::string fileName;          // proposed name or path
    uint32_t filterString = 0;     // string number of the filter ("Name|*.x|...|")
    std::string filterText;        // the filter itself, when no string number is given
    uint32_t flags = 0;            // the chooser flags of the calling behaviour
};
class FileChooser {
  public:
    virtual ~FileChooser() = default;
    // The chosen path, or nullopt on cancel.
    virtual std::optional<std::filesystem::path> chooseFile(const FileChoice& choice) = 0;
    // A folder under the title; nullopt on cancel.
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& title) = 0;
};

// What the cores ask of the main frame.
class MainFramePort {
  public:
    virtual ~MainFramePort() = default;
    // CMainFrame::UpdateCDInfoBar.
    virtual void updateCDInfoBar() = 0;
    // CMainFrame::EnableFrameMenu: the menu bar and the main toolbar.
    virtual void enableFrameMenu(bool enable) = 0;
    // CMainFrame::ReplaceMenuPopup and CMainFrame::RestoreEditMenu.
    virtual bool replaceMenuPopup(const std::string& popupTitle, int menuId) = 0;
    virtual bool restoreEditMenu() = 0;
    // Dropping files onto the windows, off during recording.
    virtual void enableDragDrop(bool enable) = 0;
};

// The two dialogs that end a recording (ReportRecordingResult).
class RecordingReportPort {
  public:
    virtual ~RecordingReportPort() = default;
    // The result dialog (CDlgCongratulations) for context 101 or 102.
    virtual void showResultDialog(int context) = 0;
    // The record-error dialog (CDlgRecordError) for the status.
    virtual void showRecordErrorDialog(uint32_t status) = 0;
};

// Switching the screen saver off and keeping the system awake while a disc
// is written; the main frame's refusal of suspend shares it.
class InhibitorPort {
  public:
    virtual ~InhibitorPort() = default;
    virtual bool screenSaverActive() = 0;
    virtual void setScreenSaverActive(bool active) = 0;
    // Keeps the system and the display awake (true) or lets them sleep.
    virtual void keepAwake(bool awake) = 0;
};

// Opens a file, folder or address with the desktop's application for it.
class DesktopOpener {
  public:
    virtual ~DesktopOpener() = default;
    [[nodiscard]] virtual bool open(const std::string& target) = 0;
};

// The drives of the application's two lists and whether another program
// holds one (the drive library answers the question).
class DriveBusyPort {
  public:
    virtual ~DriveBusyPort() = default;
    // Letters of the reader list, then of the recorder list.
    virtual std::string driveLetters() = 0;
    virtual bool isDeviceBusy(char driveLetter) = 0;
};

// The ports the cores use, installed by the program (or a test) for its
// lifetime. Every pointer may be null: without a message box port boxes
// answer OK (and are logged), without a dialog host dialogs answer
// IDCANCEL, without the others the call does nothing.
struct Ports {
    platform::ports::MessageBoxPort* messageBoxes = nullptr;
    DialogHost* dialogs = nullptr;
    UiHost* ui = nullptr;
    FileChooser* chooser = nullptr;
    MainFramePort* frame = nullptr;
    RecordingReportPort* report = nullptr;
    InhibitorPort* inhibitor = nullptr;
    DesktopOpener* opener = nullptr;
    DriveBusyPort* drives = nullptr;
};

// The installed ports (all null until installed).
const Ports& CurrentPorts();
void InstallPorts(const Ports& ports);

// Installs ports for its lifetime and puts the previous ones back.
class PortsGuard {
  public:
    explicit PortsGuard(const Ports& ports) : previous_(CurrentPorts()) { InstallPorts(ports); }
    ~PortsGuard() { InstallPorts(previous_); }
    PortsGuard(const PortsGuard&) = delete;
    PortsGuard& operator=(const PortsGuard&) = delete;

  private:
    Ports previous_;
};

// A message box captioned with the product title (string 57347), through
// the installed message box port; returns the answer. `defaultButton`: 0
// the first button, 1 the second, 2 the third.
platform::ports::MsgResult ShowMessage(
    const std::string& text, platform::ports::MsgButtons buttons = platform::ports::MsgButtons::Ok,
    platform::ports::MsgIcon icon = platform::ports::MsgIcon::None, int defaultButton = 0);
// The same for a string number.
platform::ports::MsgResult ShowMessageId(
    uint32_t id, platform::ports::MsgButtons buttons = platform::ports::MsgButtons::Ok,
    platform::ports::MsgIcon icon = platform::ports::MsgIcon::None);

// Runs a dialog through the installed host (IDCANCEL without one).
int RunModal(DialogController& controller);

}  // namespace brislex
