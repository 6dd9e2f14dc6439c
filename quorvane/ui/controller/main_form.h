#pragma once
// The hidden controller: owns the preferences, the lists, the session
// groups, the status bar manager and the control enabler, runs start-up and
// shut-down. Plain C++; a thin Qt host drives it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/core/dns_lists.h"
#include "quorvane/core/filters.h"
#include "quorvane/core/heuristic_list.h"
#include "quorvane/core/heuristic_ports.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/shared_blacklist.h"
#include "quorvane/sessions/bouncecheck.h"
#include "quorvane/sessions/remotegroup.h"
#include "quorvane/sessions/sessiongroups.h"
#include "quorvane/sessions/smtp.h"
#include "quorvane/ui/controller/abstract_ui_form.h"
#include "quorvane/ui/controller/command_ports.h"
#include "quorvane/ui/controller/control_enable.h"
#include "quorvane/ui/controller/controller_action.h"
#include "quorvane/ui/controller/host_ports.h"
#include "quorvane/ui/controller/kivo_port.h"
#include "quorvane/ui/controller/road_ports.h"
#include "quorvane/ui/controller/status_bar_manager.h"

namespace platform::threads {
class UiInvoker;
}  // namespace platform::threads
namespace platform::ports {
class Clock;
class RandomSource;
}  // namespace platform::ports
namespace platform::registry {
class Store;
}

namespace quorvane {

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
    // The program's user-interface invoker (required): workers (the mail
    // sessions, the MX and DNS blacklist lookups) hand their events to the
    // controller through it; the controller gives it to the sessions'
    // environment. It must outlive the controller.
    platform::threads::UiInvoker* Invoker = nullptr;
    // Stamps the status bar's log lines (the system clock when null).
    const platform::ports::Clock* Clock = nullptr;
    // --- settings ---
    // The running program's file, for the autostart entry (the running
    // executable when empty).
    std::filesystem::path ProgramFile;
    // The Kivo client the settings go to and whose answers the controller
    // takes (not owned; it must outlive the controller; none: only the
    // fetch limits are set).
    IKivoClient* KivoClient = nullptr;
    // Makes the shared DNS blacklist lookup object (empty: the real one on
    // the program's invoker).
    std::function<std::unique_ptr<IHeuristicRBL>()> CreateHeuristicRBL;
    // --- the mail roads and feedback (not owned; null: none) ---
    ITrayNotice* TrayNotice = nullptr;
    ISessionDigest* Digest = nullptr;
    ILogonPrompt* LogonPrompt = nullptr;
    IAccountsPort* Accounts = nullptr;
    // --- the commands' windows and services (not owned; null: none) ---
    IMailClientLauncher* MailClient = nullptr;
    IPreviewWindow* Preview = nullptr;
    IOptionsDialog* Options = nullptr;
    IAboutBox* About = nullptr;
    IDebugWindow* DebugWindow = nullptr;
    IQuickStartGuide* QuickStartGuide = nullptr;
    ITellAFriendForm* TellAFriendForm = nullptr;
    IMessageFileChoice* MessageFile = nullptr;
    // Null: the desktop's handler.
    IWebPageOpener* WebPages = nullptr;
    // The number an imported message gets (null: the system's source).
    platform::ports::RandomSource* Random = nullptr;
    // The Internet connection (null: the network interfaces' state, no
    // modem).
    IConnectionState* Connection = nullptr;
};

// Opens the user's settings store. A damaged store is kept under a new name
// beside it and a fresh one started; the reason goes to the program log and
// `warning` receives the text that tells the user where the old file is.
// Null (logged) when no store can be opened.
std::shared_ptr<platform::registry::Store> OpenUserSettings(std::string& warning);

// How the roads' log lines name a message: its subject in double quotes,
// its sender (each cut to a log excerpt) and its ID in brackets.
std::string MessageLogTail(const THeuristicEmail& message);

class TMainForm {
  public:
    // Builds everything in order (status bar manager, preferences, account
    // lists, control enabler, message list, blacklist, filter list, DNS
    // zones, the session groups with their events bound, the judging's
    // ports), loads the settings and posts the after-start-up message.
    // Raises std::invalid_argument without a host or an invoker.
    explicit TMainForm(TMainFormServices services);
    // Ends in order: the groups' sessions are aborted and ended (bounded)
    // first, so that no event reaches what is freed after; then the
    // seen-message file is written, the DNS blacklist lookups end, and the
    // rest goes. Nothing posted runs afterwards.
    virtual ~TMainForm();
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // A close request (Exit, the window, a signal): aborts the sessions,
    // saves once, then asks the host to end the loop. While a group is still
    // busy the request is refused (once the close timer has fired, granted).
    // Returns whether the close was granted.
    bool Close();
    // The message posted at the end of start-up.
    void AfterStartup();
    // SetForegroundWindow on the controller, then restore the application.
    void BringToFront();
    // A second start of the program spoke to this copy ("activate", or
    // "minimize" when it asked to leave a hidden copy hidden).
    void SecondInstanceStarted(const std::string& message);

    // The visible window (not owned; it must outlive the controller or be
    // replaced by none first). Binds its events, hands it the lists and the
    // preferences, points the status bar at it and gives it the stored
    // column order.
    void SetWindow(TAbstractQuorvaneUIForm* window);
    TAbstractQuorvaneUIForm* Window() const { return window_; }
    // The stored column order into the window's (only when they differ).
    void LoadColumnOrder();
    // The window's column order into the preferences.
    void SaveColumnOrder();

    TPrefs& Prefs() { return *prefs_; }
    bool Closing() const { return closing_; }
    TStatusBarManager2& StatusBarManager() { return *statusBar_; }
    TControlEnable& ControlEnable() { return *controlEnable_; }
    std::vector<std::string>& AccountNames() { return accountNames_; }
    std::vector<std::string>& DefaultAccountNames() { return defaultAccountNames_; }
    THeuristicEmailList& MessageList() { return *messageList_; }
    TSharedBlacklist& Blacklist() { return *blacklist_; }
    TMessageFilterList& FilterList() { return *filterList_; }
    TDNSList& DNSList() { return *dnsList_; }
    TIncomingMailSessionGroup& IncomingGroup() { return *incoming_; }
    TOutgoingRemoteMailSessionGroup& OutgoingRemoteGroup() { return *outgoingRemote_; }
    // The controller's own status text ("Closing down").
    const std::string& StatusText() const { return statusText_; }

    // --- settings: apply and save (settings_apply.cpp) ---
    // Account keys, default account keys, the window's monikers; the listed
    // messages bound again to their account folders (those whose folder is
    // gone leave the list).
    void ApplyAccounts();
    // The DNS zones, the judging options, the listed messages judged again,
    // the fetch limits, the Kivo client, the visible list, autostart and the
    // check timer.
    void ApplySettings();
    // The Kivo client's batching, credentials and proxy; the fetch limits.
    void ApplyKivoSettings();
    // The check timer's interval and enabling from the preferences.
    void SetCheckTimer();
    // The autostart entry from "Load on startup".
    void UpdateRunAtStartup();
    // The proxy of an account's folder, or of the root when none.
    TProxySettings GetProxySettings(const TPrefs* folder = nullptr) const;
    // Window placement, the preferences and both list files; each save is
    // attempted whatever the others did.
    void SaveSettings();
    // The tree into the user's store; false (logged) on failure.
    bool SavePreferences();
    // The list files in the data folder; false (warned) on failure.
    bool SaveBlacklist();
    bool SaveFilters();
    // The folder "account\" + key, or none (logged).
    TPrefs* GetAccountPrefs(const std::string& accountKey);
    // The window's column order from the preferences, then the visible list.
    void RefreshMessageList();
    // The window's list from the controller's: the visible messages (those
    // off the server only with includeNotOnServer, none whose deletion is
    // pending); the hidden count goes to the status bar.
    void RebuildVisibleList(bool includeNotOnServer);
    // "", "1 email hidden from list" or "<n> emails hidden from list".
    std::string HiddenCountText() const;
    int HiddenCount() const { return hiddenCount_; }
    int DeletePendingCount() const { return deletePendingCount_; }
    // Body lines fetched per message and the size up to which a message is
    // fetched whole.
    int LinesToFetch() const { return linesToFetch_; }
    int WholeMessageLimit() const { return wholeMessageLimit_; }
    // The placement read from the preferences at start (bounds only when
    // stored).
    const std::optional<TWindowBounds>& StoredWindowBounds() const { return storedBounds_; }
    TWindowState StoredWindowState() const { return storedState_; }

    // --- the commands of the mail roads ---
    TControllerAction CheckDefaultAccountsAction{"CheckDefaultAccountsAction"};
    TControllerAction CheckDefaultAccountsNoDialupAction{"CheckDefaultAccountsNoDialupAction"};
    TControllerAction CheckAllAccountsAction{"CheckAllAccountsAction"};
    TControllerAction ProcessMailAction{"ProcessMailAction"};
    TControllerAction OptionsAction{"OptionsAction"};
    TControllerAction OptionsBlacklistAction{"OptionsBlacklistAction"};
    TControllerAction OptionsFiltersAction{"OptionsFiltersAction"};
    TControllerAction CancelAllRBLLookupsAction{"CancelAllRBLLookupsAction"};

    // --- the other commands (commands.cpp, window_commands.cpp,
    // tell_a_friend.cpp) ---
    TControllerAction LanchEmailClientAction{"LanchEmailClientAction"};
    TControllerAction TellAFriend{"TellAFriend"};
    TControllerAction PreviewMessageAction{"PreviewMessageAction"};
    TControllerAction ViewCompleteHeaderAction{"ViewCompleteHeaderAction"};
    TControllerAction MarkForDeleteAction{"MarkForDeleteAction"};
    TControllerAction MarkForBounceAction{"MarkForBounceAction"};
    TControllerAction MarkForBlacklistAction{"MarkForBlacklistAction"};
    TControllerAction MarkForWhitelistAction{"MarkForWhitelistAction"};
    TControllerAction MarkForReportAction{"MarkForReportAction"};
    TControllerAction MarkAllForDeleteAction{"MarkAllForDeleteAction"};
    TControllerAction MarkAllForBounceAction{"MarkAllForBounceAction"};
    TControllerAction UnMarkAllForDeleteAction{"UnMarkAllForDeleteAction"};
    TControllerAction UnMarkAllForBounceAction{"UnMarkAllForBounceAction"};
    TControllerAction AddToBlacklistAction{"AddToBlacklistAction"};
    TControllerAction AddToWhitelistAction{"AddToWhitelistAction"};
    TControllerAction AddDomainToBlacklistAction{"AddDomainToBlacklistAction"};
    TControllerAction AddDomainToWhitelistAction{"AddDomainToWhitelistAction"};
    TControllerAction ClearMessagesAction{"ClearMessagesAction"};
    TControllerAction ToggleAllVisibleAction{"ToggleAllVisibleAction"};
    TControllerAction AccountsEditAction{"AccountsEditAction"};
    TControllerAction ErrorsDigestOptionsAction{"ErrorsDigestOptionsAction"};
    TControllerAction ExtendedLoggingAction{"ExtendedLoggingAction"};
    TControllerAction ShowErrorDigestAction{"ShowErrorDigestAction"};
    TControllerAction StopAction{"StopAction"};
    TControllerAction ExitAction{"ExitAction"};
    TControllerAction ProgramHelpAction{"ProgramHelpAction"};
    TControllerAction AboutAction{"AboutAction"};
    TControllerAction DebugAction{"DebugAction"};
    TControllerAction ShowDebugInfoAction{"ShowDebugInfoAction"};
    TControllerAction ImportMessageAction{"ImportMessageAction"};
    TControllerAction RestoreAction{"RestoreAction"};
    TControllerAction CloseAction{"CloseAction"};
    TControllerAction OptionsMinimizedAction{"OptionsMinimizedAction"};
    TControllerAction ShowHintAction{"ShowHintAction"};
    // The action of that name, or none; every action in the list's order.
    TControllerAction* FindAction(std::string_view name);
    std::vector<TControllerAction*> Actions();
    // The action list's update: enabling goes through the control enabler,
    // so it does nothing.
    void ActionListUpdate() {}

    // A check box of the window was clicked, or the window's mark actions
    // ran: the mark set or cleared, with the refusals and warnings.
    // `control` is kept for the window; nothing is sent to it.
    void UserMarkedEmail(TAbstractQuorvaneUIForm* sender, THeuristicEmail& message,
                         TMessageAction action, bool state, bool verbose, void* control);
    // The window's blacklist options and filters changed.
    void BlacklistOptionsChanged();
    void FiltersChanged();
    // The first account (default accounts first) whose folder exists and
    // that can send; empty when none.
    std::string FindSendingAccount();
    // "smtpserver" is a host name that resolves and "emailaddress" a valid
    // address. The lookup runs on a worker while the UI thread waits.
    bool AccountCanSend(const TPrefs& accountFolder);
    // Queues one invitation on the outgoing group and starts it.
    void SendTellAFriendMail(const TPrefs& accountFolder, const std::string& comment,
                             const std::string& yourName, const std::string& friendName,
                             const std::string& friendAddress);
    // The lines of an invitation (the headers' names made safe).
    static std::vector<std::string> TellAFriendLines(const std::string& accountAddress,
                                                     const std::string& comment,
                                                     const std::string& yourName,
                                                     const std::string& friendName,
                                                     const std::string& friendAddress);
    bool QuickStartShown() const { return quickStartShown_; }

    // --- the check road (check_road.cpp) ---
    // Checks one account (the window's request); no connection attempt.
    void CheckIndividualAccount(const std::string& accountKey);
    // Requests a check of each named child folder of `folder` and starts
    // the sessions; a missing folder gives "U178".
    void CheckAccounts(const std::vector<std::string>& names, const TPrefs& folder);
    // The POP3 identity of an account's folder, owned by the caller; none
    // (logged) for an HTTPMail account.
    std::unique_ptr<TMailSessionAccountInfo> CreateAccountInfo(const TPrefs& accountFolder);
    // The same for the folder "account\" + key; none when it is missing.
    std::unique_ptr<TMailSessionAccountInfo> CreateAccountInfoByName(const std::string& accountKey);
    // The non-empty UIDLs of the listed messages of that account.
    std::vector<std::string> GetKnownUIDLs(const std::string& accountKey);
    // The logon prompt (none: cancelled); the no-dial-up check is disabled
    // with "getting auth details" while it is open. True when confirmed.
    bool AskPassword(int kind, TPrefs& accountFolder, const std::string& message);

    // --- the processing road (process_road.cpp) ---
    // The pending sides of processing.
    enum : int { psBounces = 1, psDeletes = 2, psReports = 4 };
    int PendingSides() const { return pendingSides_; }
    // Queue a bounce / a deletion for every listed message of the accounts
    // that carries the mark; the number counted as queued. A message whose
    // deletion only its report mark suggests, and whose report is queued,
    // waits for its report: it is deleted once the report went through
    // (ReportAnswered), so a failed report can be sent again.
    int QueueBounces(const std::vector<std::string>& accounts);
    int QueueDeletes(const std::vector<std::string>& accounts);
    // Hands every listed message with the report mark to the Kivo submitter
    // (with ReportsCanBeQueued); the number queued.
    int QueueReports();
    // "Use Kivo" on and credentials the client accepts.
    bool ReportsCanBeQueued() const;
    // The submitter's answer for a message: a deletion that waited for it
    // is queued when the report went through, dropped when it failed.
    void ReportAnswered(const std::string& id, bool reported);
    // The SMTP identity of an account's folder, owned by the caller.
    std::unique_ptr<TMailSessionSMTPAccountInfo> CreateSMTPAccountInfo(const TPrefs& accountFolder);
    // Clear their side; the last of the bounce and delete sides finishes.
    void BounceSideEnded();
    void DeleteSideEnded();
    // Clears the reports bit; refreshes the list and shows the digest.
    void ReportSideEnded();
    // The mail program when asked for, the commands enabled, the list.
    void FinishProcessing();

    // --- feedback (feedback.cpp) ---
    // Whether a check may go on: the connection is up, or was brought up;
    // the messages only when asked for.
    bool ConnectToInternet(bool showMessages);
    void NewMailNotify();
    void StopNewMailNotify();
    void ForceForeground();
    // The window's list: a visible message without a pending deletion is
    // added; a message is taken out.
    void AddToVisibleList(THeuristicEmail& message);
    void RemoveFromVisibleList(THeuristicEmail& message);
    // The window redraws the marks (deferred).
    void RedrawMarks();
    void SetLookupsCancelled(bool value);
    bool LookupsCancelled() const { return lookupsCancelled_; }
    // The tray icons: a double click on the new-mail icon shows the window
    // and brings it to the foreground; a click on the minimised icon
    // restores the application.
    void NewMailTrayBarIconLDblClk();
    void MinimizedTrayBarIconLMouseUp();
    // The host reports that the application was activated: the new-mail
    // notice stops.
    void ApplicationActivated();
    // An exception reached the event loop: logged, then handed to the
    // handler installed before the controller's, or the standard box.
    void AppException(const std::string& senderClass, const std::exception& error);

  protected:
    // The handlers of the incoming group; the mail check fills them.
    virtual void POP3SessionStart(TMailSessionGroup& group, TMailSession& session);
    virtual void POP3MessageList(TMailSession& sender, TMailSessionAccountInfo& account,
                                 const TMailSessionMessageInfoArray& messages);
    // `sender` is none for an imported message: nothing is deleted at once.
    virtual void POP3ReceivedMessage(TMailSession* sender, TMailSessionAccountInfo& account,
                                     const std::vector<std::string>& lines,
                                     const TMailSessionMessageInfo& message);
    virtual void POP3DeletedMessage(TMailSession& sender, TMailSessionAccountInfo& account,
                                    const std::string& uidl, const std::string& messageId,
                                    int msgNum);
    virtual void POP3Progress(TMailSession& sender);
    virtual void POP3SessionEnd(TMailSessionGroup& group, TMailSession& session);
    virtual void POP3SessionAbort(TMailSessionGroup& group, TMailSession& session);
    virtual void POP3AllSessionsEnded(TMailSessionGroup& group);
    // The handlers of the outgoing remote group; the processing fills them.
    virtual void SMTPMessageSent(TMailSession* sender, TMailSessionAccountInfo& account,
                                 TMailSessionMessage& message);
    virtual void SMTPBounceSent(TMailSession* sender, TMailSessionAccountInfo& account,
                                TMailSessionMessage& message);
    virtual void SMTPBounceNotSent(TMailSession* sender, TMailSessionAccountInfo& account,
                                   bool flag, const TMailSessionErrorInfo& error,
                                   TMailSessionMessage& message);
    virtual void SMTPProgress(TMailSession& sender);
    virtual void SMTPSessionStart(TMailSessionGroup& group, TMailSession& session);
    virtual void SMTPSessionEnd(TMailSessionGroup& group, TMailSession& session);
    virtual void SMTPAllSessionsEnded(TMailSessionGroup& group);
    // Bound to the state-change events of both groups and to the outgoing
    // group's abort; they do nothing.
    void SessionStateChange(TMailSession& sender, TMailSessionAccountInfo& account, int oldState,
                            int newState);
    void SMTPSessionAbort(TMailSessionGroup& group, TMailSession& session);
    // The timers: the timed check and the status bar's minute tick come
    // with the mail check and the controller's feedback.
    virtual void CheckMailTimerFired();
    virtual void UpdateStatusBarTimerTimer();
    // The close timer has fired: the next close is granted.
    void CloseTimerTimer();
    // The Kivo client's answers (bound when the services give a client).
    void KivoCheckResult(const std::string& id, int code,
                         const std::vector<std::string>& categories);
    void ApplyKivoResult(THeuristicEmail& message, const std::vector<std::string>& categories);
    void KivoSubmitResult(const std::string& id, int code);
    // One digest entry per distinct error (without a digest, one log line).
    void ShowKivoError(int code, bool checking);

  private:
    // The commands' handlers.
    void CheckDefaultAccounts();
    void CheckDefaultAccountsNoDialup();
    void CheckAllAccounts();
    void ProcessMail();
    void BindCommands();
    // The folder "account\\" + key, or none (not logged).
    TPrefs* FindAccountFolder(const std::string& accountKey) const;
    // An account item as read from the account's own folder.
    static TPrefKey InFolder(TPrefKey key);
    // The start-up check (or the accounts dialog when there is no account).
    void StartupCheck();
    // Every check request ends here: the sessions start.
    void CheckRequested();
    // A group's error reports into the digest (or the log), cleared; the
    // digest shown when reports came (or always).
    void DigestErrorReports(TMailSessionGroup& group, bool showAlways);
    void CreateSessionGroups();
    void InstallHeuristicPorts();
    void LoadPreferences();
    void LoadSettings();
    void MigrateDataFiles();
    bool FormClose();
    void SetStatusText(const std::string& text);
    // Wraps a handler so that it does nothing once the controller is being
    // destroyed.
    template <class F>
    auto Guarded(F fn) {
        return [alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)](auto&&... args) {
            if (alive.lock()) fn(std::forward<decltype(args)>(args)...);
        };
    }

    TMainFormServices services_;
    TMainFormHost& host_;
    // Posted work and bound handlers run only while this lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<TStatusBarManager2> statusBar_;
    std::unique_ptr<TPrefs> prefs_;
    std::vector<std::string> accountNames_;
    std::vector<std::string> defaultAccountNames_;
    std::unique_ptr<TControlEnable> controlEnable_;
    std::unique_ptr<THeuristicEmailList> messageList_;
    std::unique_ptr<TSharedBlacklist> blacklist_;
    std::unique_ptr<TMessageFilterList> filterList_;
    std::unique_ptr<TDNSList> dnsList_;
    std::unique_ptr<TIncomingMailSessionGroup> incoming_;
    std::unique_ptr<TOutgoingRemoteMailSessionGroup> outgoingRemote_;
    TAbstractQuorvaneUIForm* window_ = nullptr;
    std::string statusText_;
    bool closing_ = false;
    bool closeTimerFired_ = false;
    bool startupCheckDone_ = false;
    // The judging's ports; installed while the form lives.
    TAccountBounceCheck bounceCheck_;
    std::unique_ptr<TPrefsJudgingPreferences> judgingPrefs_;

    // --- settings (settings_apply.cpp) ---
    void PruneOldAccountList();
    void LoadLists();
    void LoadWindowPlacement();
    // The window's account monikers from the account keys.
    void GiveWindowMonikers();
    // Hands the monikers, the placement and the visible list to a newly
    // set window.
    void GiveWindowSettings();
    int lines_ = 20;  // "Lines to download" as last applied
    int linesToFetch_ = 20;
    int wholeMessageLimit_ = 4000;
    int hiddenCount_ = 0;
    int deletePendingCount_ = 0;
    std::optional<TWindowBounds> storedBounds_;
    TWindowState storedState_ = TWindowState::Normal;
    // A list file that was there but could not be read is not written over.
    bool blacklistUnreadable_ = false;
    bool filtersUnreadable_ = false;

    // --- feedback (feedback.cpp) ---
    // The controller's handler on the host's exception hook, and back.
    void InstallExceptionHandler();
    void RestoreExceptionHandler();
    // The Kivo client's answers to the controller, and detached again.
    void BindKivoClient();
    void UnbindKivoClient();
    TMainFormHost::TExceptionHandler previousExceptionHandler_;

    // The steady tick count in milliseconds from the clock port; never 0.
    int64_t TickCount() const;
    // --- the check road's state, shared with the feedback ---
    // Tick count (ms) when the last check started; 0 before the first.
    int64_t lastCheckTime_ = 0;
    // The text about the last check last pushed on the status bar.
    std::string lastCheckText_;
    bool newVisibleMail_ = false;
    bool lookupsCancelled_ = false;
    int autoDeleteBounceCount_ = 0;
    // The processing road's pending sides (ps* bits).
    int pendingSides_ = 0;
    // IDs of the messages whose deletion waits for their report; the delete
    // side does not end while one waits.
    std::set<std::string> deletesAfterReport_;

    // --- the other commands ---
    void BindOtherCommands();
    void MarkActionExecute(TMessageAction action);
    void MarkAllActionExecute(TMessageAction action, bool set);
    void AddToBlackOrWhitelistActionExecute(bool friends, bool wholeDomain);
    void ClearMessagesActionExecute();
    void PreviewMessageActionExecute(bool showRaw);
    void OptionsActionExecute(TOptionsPage page);
    void AccountsEditActionExecute();
    void ErrorsDigestOptionsActionExecute();
    void ShowErrorDigestActionExecute();
    void ExtendedLoggingActionExecute();
    void ToggleAllVisibleActionExecute();
    void AboutActionExecute();
    void ShowDebugInfoActionExecute();
    void ProgramHelpActionExecute();
    void ShowHintActionExecute();
    void StopActionExecute();
    void CancelAllRBLLookupsActionExecute();
    // The mail-client command. `afterProcessing`: started by the end of
    // "Process mail", not by the user; a missing default client is then
    // only logged, as that end comes after every run.
    void LanchEmailClientActionExecute(bool afterProcessing = false);
    void TellAFriendExecute(bool withSender);
    void ImportMessageActionExecute();
    // One log line for a command whose window or service is not installed.
    static void NotInstalled(const char* what);
    bool quickStartShown_ = false;
};

// The "minimize" switch: an argument "-minimize" or "/minimize", any case.
bool HasMinimizeSwitch(const std::vector<std::string>& arguments);

}  // namespace quorvane
