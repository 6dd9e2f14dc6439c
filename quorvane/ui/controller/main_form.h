#pragma once
// The hidden controller: owns the preferences (and, as the program grows,
// the lists and the session groups), runs start-up and shut-down. Plain
// C++; a thin Qt host drives it.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/core/prefs.h"
#include "quorvane/sessions/bouncecheck.h"

namespace platform {
class UiInvoker;
}
namespace platform::registry {
class Store;
}

namespace quorvane {

// What the controller needs from the program around it.
class TMainFormHost {
  public:
    virtual ~TMainFormHost() = default;
    // Runs `fn` on the UI thread once the current event is done (a message
    // the controller posts to itself).
    virtual void Post(std::function<void()> fn) = 0;
    // The close was granted: end the message loop.
    virtual void CloseGranted() = 0;
    // Shows and raises the application's windows.
    virtual void BringApplicationToFront() = 0;
    // Whether a window of the application is shown and not minimised.
    virtual bool ApplicationShown() const = 0;
};

struct TMainFormServices {
    TMainFormHost* Host = nullptr;
    std::shared_ptr<platform::registry::Store> LocalMachine;  // may be null
    std::shared_ptr<platform::registry::Store> CurrentUser;
    std::vector<std::string> Arguments;  // without the program name
    std::filesystem::path ProgramFolder;
    // The start-up defaults of the tree; when empty only the defaults the
    // tree itself owns (the check-exclusion window) are set.
    std::function<void(TPrefs&)> SetPrefDefaults;
    // Shown to the user once start-up is done (empty: nothing).
    std::string StartupWarning;
    // The program's user-interface invoker: workers (the DNS blacklist
    // lookups) hand their events to the controller through it. Without one
    // no DNS blacklist lookups are made.
    platform::UiInvoker* Invoker = nullptr;
};

// Opens the user's settings store. A damaged store is kept under a new name
// beside it and a fresh one started; the reason goes to the program log and
// `warning` receives the text that tells the user where the old file is.
// Null (logged) when no store can be opened.
std::shared_ptr<platform::registry::Store> OpenUserSettings(std::string& warning);

class TMainForm {
  public:
    // Builds everything, loads the settings and posts the after-start-up
    // message.
    explicit TMainForm(TMainFormServices services);
    // Ends in order.
    ~TMainForm();
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // A close request (Exit, the window, a signal): saves once, then asks the
    // host to end the loop unless work is still running. Returns whether the
    // close was granted.
    bool Close();
    // The message posted at the end of start-up.
    void AfterStartup();
    // SetForegroundWindow on the controller, then restore the application.
    void BringToFront();
    // A second start of the program spoke to this copy ("activate", or
    // "minimize" when it asked to leave a hidden copy hidden).
    void SecondInstanceStarted(const std::string& message);

    TPrefs& Prefs() { return *prefs_; }
    bool Closing() const { return closing_; }

  private:
    void InstallHeuristicPorts();
    void LoadPreferences();
    void LoadSettings();
    void MigrateDataFiles();
    bool FormClose();
    bool SavePreferences();

    TMainFormServices services_;
    std::unique_ptr<TPrefs> prefs_;
    bool closing_ = false;
    bool closeTimerFired_ = false;
    bool startupCheckDone_ = false;
    // The judging's bounce check; installed while the form lives.
    TAccountBounceCheck bounceCheck_;
};

// The "minimize" switch: an argument "-minimize" or "/minimize", any case.
bool HasMinimizeSwitch(const std::vector<std::string>& arguments);

}  // namespace quorvane
