#pragma once
// What the main dialog does with its file list, without Qt:
//   ProgressWindowPort, WaitWindowPort, StatusWindowsPort  the two status
//                   windows of the file commands, as the window library
//                   makes them (user-interface thread only);
//   FileWorkerContext  what a Delete or Wipe worker works with;
//   DeleteSelectedFiles, WipeSelectedFiles  the bodies the worker runs;
//   the texts of the size command and the context menu of a right click.
//
// A worker never touches a window: it reads the selection, asks its question
// and refreshes the views through UiInvoker::invoke, and sets the progress
// window's caption, bars and lines through UiInvoker::post, the latest value
// of each winning.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports/ports.h"
#include "platform/threads/ui_invoker.h"
#include "velmorex/ui/controller/copy_move.h"
#include "velmorex/ui/controller/main_dialog.h"
#include "velmorex/ui/controller/system_tray.h"

namespace velmorex {

// The progress window (144): caption, the upper bar 1045 below line 1046 and
// the lower bar 1044 below line 1047, bars of range 0 to 99. Created hidden.
class ProgressWindowPort {
  public:
    virtual ~ProgressWindowPort() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void SetCaption(const std::string& text) = 0;
    virtual void SetUpperBar(int position) = 0;  // 1045
    virtual void SetLowerBar(int position) = 0;  // 1044
    virtual void SetFirstLine(const std::string& text) = 0;   // 1046
    virtual void SetSecondLine(const std::string& text) = 0;  // 1047
    // Ends the dialog with `result` (2: cancel) and takes it off the screen.
    virtual void Close(int result) = 0;
};

// The wait window (131): shown from creation until the object goes.
class WaitWindowPort {
  public:
    virtual ~WaitWindowPort() = default;
    virtual void SetText(const std::string& text) = 0;  // 32778, shown at once
};

// Makes the status windows, with the main dialog as their parent.
class StatusWindowsPort {
  public:
    virtual ~StatusWindowsPort() = default;
    virtual std::unique_ptr<ProgressWindowPort> CreateProgressWindow() = 0;
    virtual std::unique_ptr<WaitWindowPort> CreateWaitWindow() = 0;
    // The wait cursor over the program's windows, on or off.
    virtual void WaitCursor(bool on) = 0;
};

// The wait cursor for a scope.
class WaitCursorGuard {
  public:
    explicit WaitCursorGuard(StatusWindowsPort& port) : port_(port) { port_.WaitCursor(true); }
    ~WaitCursorGuard() { port_.WaitCursor(false); }
    WaitCursorGuard(const WaitCursorGuard&) = delete;
    WaitCursorGuard& operator=(const WaitCursorGuard&) = delete;

  private:
    StatusWindowsPort& port_;
};

// The framework's message box of the file commands: caption "Velmora",
// over the main window.
platform::ports::MessageBoxRequest CommandBox(const std::string& text,
                                              platform::ports::MsgButtons buttons,
                                              platform::ports::MsgIcon icon);

// What a Delete or Wipe worker works with. The views, the boxes and the
// progress window are touched on the user-interface thread only.
struct FileWorkerContext {
    platform::threads::UiInvoker& invoker;
    platform::ports::MessageBoxPort& boxes;
    ViewsPort& views;
    ProgressWindowPort& progress;
    // The "Shred" settings as they were at the start.
    ManagerSettings settings;
    platform::ports::RandomSource& random;
    // Set when the program goes: no further file is begun.
    const std::atomic<bool>* stop = nullptr;
};

// The operation bodies: the selection collected, the question, every file
// deleted (or shredded) with the progress shown, the folders removed from
// the last to the first, the views refreshed.
void DeleteSelectedFiles(FileWorkerContext& context);
void WipeSelectedFiles(FileWorkerContext& context);
// The progress display WipeFile calls after every buffer (WipeProgress):
// the upper bar and "Pass %d".
void ShowWipeProgress(FileWorkerContext& context, uint32_t pass, uint64_t written, uint64_t fileSize);

// The position of the lower bar and the number of "All - %d%%" after record
// n of `count`: n x 100 / count, the bar held at the top of its range.
struct AllProgress {
    int bar = 0;
    int percent = 0;
};
AllProgress AllProgressAfter(uint64_t n, uint64_t count);

// "%d Mb", "%d Kb" or "%d bytes" (integer division, strictly more than
// 1,048,576 and 1,024 for the larger units).
std::string SizeText(uint64_t total);
// The total with a comma between groups of three digits.
std::string ByteText(uint64_t total);
// "%d selected file(s) have summary size %s (%s bytes)".
std::string FileSizeMessage(uint64_t fileCount, uint64_t total);

// The context menu of a right click on `contextPath` (empty beside the
// items); `driveRoot` when it is a drive's mount folder.
TrayMenu BuildFileListContextMenu(const std::string& contextPath, bool driveRoot);

// True when the path ends in `tail` (ASCII letters without regard to case).
bool EndsWithNoCase(const std::string& path, const std::string& tail);

}  // namespace velmorex
