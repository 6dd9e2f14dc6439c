#pragma once
// The errors digest: one list of what went wrong while the mail sessions
// ran (a clone of the error report of every session that ended with errors)
// and of general entries other parts add (Kivo failures, a sender matched
// by both wildcard lists). It turns logon failures into a prompt for the
// account's logon details. Plain C++: the window that shows the rows is a
// port, so the digest runs and is tested without one.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/core/prefs.h"
#include "quorvane/ui/controller/road_ports.h"

namespace platform::ports {
class Clock;
}

namespace quorvane {

class TMainForm;
class TMailSessionErrorReport;

// A general entry: equal when all four fields are.
struct TGeneralErrorReport {
    int ImageIndex = -1;  // -1: no image
    std::string AccountText;
    std::string DetailsText;
    std::string ErrorText;
    bool operator==(const TGeneralErrorReport&) const = default;
};

// One row of the digest's grid, as the window shows it.
struct TDigestRow {
    std::string Account;  // column 0
    std::string Details;  // column 1
    std::string Error;    // column 2
    int ImageIndex = -1;  // at column 0; -1: none
};

// The images the rows name, in the window's image list.
enum TDigestImage : int {
    diSending = 0,    // outgoing sessions; general kind 1
    diReceiving = 1,  // incoming sessions; general kind 2
    diService = 2,    // general kind 3
};

// The digest's window: the grid and its buttons. The window tells the
// digest when it is shown (FormShow), runs AfterShow once the show is done
// (posted to itself), and passes on its buttons and its close command.
class ISessionErrorWindow {
  public:
    virtual ~ISessionErrorWindow() = default;
    virtual bool IsShown() const = 0;
    // Shows and focuses the window (FormShow runs as it shows).
    virtual void ShowWindow() = 0;
    virtual void CloseWindow() = 0;
    // The rows or the caption changed: show them.
    virtual void RowsChanged() = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // Row 1 becomes the top row, focused, selected and grown to its text.
    virtual void ExpandFirstRow() = 0;
};

// The windows the digest makes: its own (once, on first use) and the modal
// options dialog, which edits the four options in the tree it is given and
// answers true on OK.
struct TDigestWindows {
    std::function<std::unique_ptr<ISessionErrorWindow>()> CreateWindow;
    std::function<bool(TPrefs& prefs)> RunOptionsDialog;
};

class TErrorsDigest : public ISessionDigest {
  public:
    // `clock` gives the local time of the session times (the system's when
    // null).
    explicit TErrorsDigest(TDigestWindows windows,
                           const platform::ports::Clock* clock = nullptr);
    ~TErrorsDigest() override;
    TErrorsDigest(const TErrorsDigest&) = delete;
    TErrorsDigest& operator=(const TErrorsDigest&) = delete;

    // The windows, when they could not be given at construction.
    void SetWindows(TDigestWindows windows) { windows_ = std::move(windows); }
    // The controller whose preferences, prompts and commands the digest
    // uses (not owned; none: no logon prompts, and the options are read
    // from an empty tree).
    void SetController(TMainForm* controller) { controller_ = controller; }

    // Makes the window on first use and applies the options of `prefs` (an
    // empty tree when none) on every call.
    TErrorsDigest& SessionErrorFormInstance(const TPrefs* prefs);

    // --- ISessionDigest, each through SessionErrorFormInstance with the
    // controller's preferences ---
    bool AddGeneralError(const std::string& errorText, const std::string& accountText,
                         const std::string& detailsText, int kind, bool allowDuplicate) override;
    void ShowIfAny() override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void AddSessionReport(const TMailSessionErrorReport& report) override;
    void Show() override;
    bool RunOptionsDialog(TPrefs& prefs) override;
    void TakeOptions() override;

    // Options := a copy of prefs; the four options read; refreshed.
    void ApplyOptions(const TPrefs* prefs);
    // Whether the report is already put to the user as a logon failure of
    // its kind and code (false), or is a new one (true).
    bool IsNewAuthFailure(const TMailSessionErrorReport& report) const;
    // Puts every pending logon failure to the user (not re-entered).
    void HandlePendingAuthFailures();

    // --- the window's events ---
    // As the window shows: its caption, and with extended logging the rows.
    void FormShow();
    // Posted by the window to itself after showing.
    void AfterShow();
    // "OK" and the close command: both lists emptied, the window closed.
    void OKButtonClick();
    // "Hide": only the pending logon failures dropped, the window closed.
    void HideButtonClick();

    // What the window shows, newest first.
    const std::vector<TDigestRow>& Rows() const { return rows_; }
    const std::string& Caption() const { return caption_; }
    int EntryCount() const { return static_cast<int>(entries_.size()); }
    int PendingAuthCount() const { return static_cast<int>(pending_.size()); }
    int HoldCount() const { return holdCount_; }
    bool ShowBounceFailures() const { return showBounceFailures_; }
    bool ShowUserAborts() const { return showUserAborts_; }
    bool VerboseErrors() const { return verboseErrors_; }
    bool ShowKivoErrors() const { return showKivoErrors_; }
    ISessionErrorWindow* Window() const { return window_.get(); }

    // The texts of a session report's columns.
    std::string SessionDetailsText(const TMailSessionErrorReport& report) const;
    std::string ErrorColumnText(const TMailSessionErrorReport& report) const;

  private:
    struct Entry {
        std::unique_ptr<TMailSessionErrorReport> Session;
        std::unique_ptr<TGeneralErrorReport> General;
    };
    TErrorsDigest& Instance();
    void Refresh();
    void RefreshUnlessHeld();
    bool IsReportShown(const TMailSessionErrorReport& report) const;
    void HandleAuthReport(const TMailSessionErrorReport& report);
    void LogRows() const;

    TDigestWindows windows_;
    const platform::ports::Clock* clock_;
    TMainForm* controller_ = nullptr;
    std::unique_ptr<ISessionErrorWindow> window_;
    std::vector<Entry> entries_;  // oldest first
    std::vector<std::unique_ptr<TMailSessionErrorReport>> pending_;
    int holdCount_ = 0;
    TPrefs options_;
    bool showBounceFailures_ = false;
    bool showUserAborts_ = false;
    bool verboseErrors_ = false;
    bool showKivoErrors_ = true;
    bool handlingAuth_ = false;
    std::vector<TDigestRow> rows_;
    std::string caption_ = "Session encountered errors";
};

// CR LF inside a cell as the log shows it: " -" + pilcrow (byte B6) + "- ".
std::string DigestLogCell(const std::string& cell);

}  // namespace quorvane
