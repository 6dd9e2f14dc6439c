#pragma once
// The windows and services the mail roads and the controller's feedback
// talk to: the tray notice, the session errors digest, the logon prompt, the
// accounts dialog, the mail-client launcher, and the Internet connection. The
// program installs the real ones as they exist; tests install fakes. Any of
// them may be missing (null in TMainFormServices).
#include <string>

#include "quorvane/core/heuristic_ports.h"

namespace quorvane {

class TPrefs;
class TMailSessionErrorReport;

// The tray icons' new-mail notice, the foreground test and the system sound.
class ITrayNotice {
  public:
    virtual ~ITrayNotice() = default;
    // Whether the foreground window belongs to another program.
    virtual bool ForegroundIsAnotherProgram() const = 0;
    // Whether the window sits in the tray (minimised to its icon).
    virtual bool WindowInTray() const = 0;
    virtual bool NewMailIconShown() const = 0;
    virtual void ShowNewMailIcon(bool show) = 0;
    // Animates the minimised icon with the new-mail frames until stopped;
    // stopping gives the icon its first frame again.
    virtual void StartNewMailAnimation(int frameMilliseconds) = 0;
    virtual void StopNewMailAnimation() = 0;
    // Plays a system sound alias ("MailBeep") without waiting for it.
    virtual void PlaySystemSound(const std::string& alias) = 0;
};

// The errors digest window: general entries (IErrorsDigest) and the error
// reports of finished sessions, added in batches.
class ISessionDigest : public IErrorsDigest {
  public:
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void AddSessionReport(const TMailSessionErrorReport& report) = 0;
    // Shows the window, with or without entries.
    virtual void Show() = 0;
    // The digest's options dialog on the preference root, modal; true on OK.
    virtual bool RunOptionsDialog(TPrefs& prefs) = 0;
    // The window takes the options (after an OK of the dialog).
    virtual void TakeOptions() = 0;
};

// The logon prompt for an account's password. `kind` says why it is asked;
// on OK the prompt has stored the password in the account's folder.
class ILogonPrompt {
  public:
    virtual ~ILogonPrompt() = default;
    virtual bool AskPassword(int kind, TPrefs& accountFolder, const std::string& message) = 0;
};

// The accounts dialog ("AccountsEditAction"): edits the account folders in
// the "account" folder it is given, modally.
class IAccountsPort {
  public:
    virtual ~IAccountsPort() = default;
    virtual void EditAccounts(TPrefs& accountFolder) = 0;
};

// Starts the user's mail program as the preference root names it
// ("LanchEmailClientAction"): 0 started, 1 no program is set, 2 the start
// failed, 3 the configured program was not found.
class IMailClientLauncher {
  public:
    virtual ~IMailClientLauncher() = default;
    virtual int LaunchMailClient(const TPrefs& prefs) = 0;
};

// The system's Internet connection.
class IConnectionState {
  public:
    virtual ~IConnectionState() = default;
    virtual bool Connected() = 0;
    virtual bool HasModem() = 0;
    virtual bool ModemBusy() = 0;
    // Brings a dial-up connection up; true when it is up.
    virtual bool Autodial() = 0;
};

}  // namespace quorvane
