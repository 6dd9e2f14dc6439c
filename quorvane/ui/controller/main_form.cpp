/*
 * Builds the main form's working parts, wires sessions, timers and window to them, and takes
 * everything down again in a fixed order. The constructor creates the lists and session groups,
 * loads the preferences, attaches the window and then applies the settings; AfterStartup finishes
 * the start from a posted call. Handlers are wrapped in Guarded or check alive_, which the
 * destructor resets early. Closing can take two passes: FormClose aborts the sessions, and if some
 * are still busy the close timer tries again and then goes through regardless.
 */
#include "quorvane/ui/controller/main_form.h"

#include <climits>
#include <stdexcept>

#include "platform/registry/registry.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/heuristic_rbl.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"
#include "quorvane/core/kivo_calls.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/utils.h"
#include "quorvane/ui/controller/help_links.h"

namespace fs = std::filesystem;

namespace quorvane {

// One leading dash or slash is removed and the rest must equal the word, letter case aside:
// "-minimize" and "/MINIMIZE" match, while "--minimize" leaves "-minimize" and does not. The empty
// test guards the access to the first character.
bool HasMinimizeSwitch(const std::vector<std::string>& arguments) {
    for (const auto& a : arguments)
        if (!a.empty() && (a[0] == '-' || a[0] == '/') && SameTextAscii(a.substr(1), "minimize"))
            return true;
    return false;
}

namespace {
// Milliseconds: busy sessions get three seconds to end after a close was asked for.
constexpr int kCloseTimerInterval = 3000;

// Called from the initialiser of services_, so a missing host throws before host_ dereferences it.
// This relies on services_ being declared ahead of host_ in the class.
TMainFormServices CheckedServices(TMainFormServices services) {
    if (!services.Host) throw std::invalid_argument("TMainForm needs a host");
    if (!services.Invoker) throw std::invalid_argument("TMainForm needs the program's invoker");
    return services;
}
constexpr int kUpdateStatusBarInterval = 60000;
}  // namespace

// The order of the steps matters: the status bar exists before the session groups, the lists and
// preferences before the window that is given them, and the loaded preferences before LoadSettings
// and the Kivo client that read them.
TMainForm::TMainForm(TMainFormServices services)
    : services_(CheckedServices(std::move(services))), host_(*services_.Host) {
    // Undone by RestoreExceptionHandler as the destructor's last step, so the handler covers the
    // whole life of the form.
    InstallExceptionHandler();
    // The form's timers: the check timer off until the settings set it,
    // the close timer off, the status bar's minute tick on.
    host_.CheckMailTimer().SetEnabled(false);
    host_.CheckMailTimer().OnTimer = Guarded([this] { CheckMailTimerFired(); });
    host_.CloseTimer().SetInterval(kCloseTimerInterval);
    host_.CloseTimer().SetEnabled(false);
    host_.CloseTimer().OnTimer = Guarded([this] { CloseTimerTimer(); });
    host_.UpdateStatusBarTimer().SetInterval(kUpdateStatusBarInterval);
    host_.UpdateStatusBarTimer().OnTimer = Guarded([this] { UpdateStatusBarTimerTimer(); });
    host_.UpdateStatusBarTimer().SetEnabled(true);
    closing_ = false;
    closeTimerFired_ = false;
    BindCommands();
    BindOtherCommands();

    // Sessions made from now on hand their events to the program's invoker.
    TMailSessionEnvironment env = MailSessionEnvironment();
    // The deleter does nothing: the invoker belongs to whoever supplied the services, and it must
    // outlive the sessions that hold this pointer.
    env.Invoker = std::shared_ptr<platform::threads::UiInvoker>(
        services_.Invoker, [](platform::threads::UiInvoker*) {});
    SetMailSessionEnvironment(std::move(env));

    statusBar_ = std::make_unique<TStatusBarManager2>(services_.Clock);
    prefs_ = std::make_unique<TPrefs>();
    prefs_->ForceFolder("account");
    // Set before LoadPreferences runs, so the handler is in place when the stored tree is read.
    prefs_->SetOnGetPreferenceEncryption(PasswordEncryptionHandler());
    controlEnable_ = std::make_unique<TControlEnable>();
    messageList_ = std::make_unique<THeuristicEmailList>(true, "MainList");
    blacklist_ = std::make_unique<TSharedBlacklist>();
    filterList_ = std::make_unique<TMessageFilterList>();
    startupCheckDone_ = false;
    dnsList_ = std::make_unique<TDNSList>(true);
    CreateSessionGroups();
    BindKivoClient();
    InstallHeuristicPorts();
    LoadPreferences();
    // The host may return no window. The form then runs without one, which is why later uses test
    // window_ first.
    if (TAbstractQuorvaneUIForm* window = host_.CreateVisibleWindow(*this)) SetWindow(window);
    LoadSettings();
    if (IKivoClient* kivo = services_.KivoClient) {
        // The client is optional. It gets its URL, namespace and library path from the preferences
        // before Start is called.
        kivo->SetServiceURL(ReadStringPref(*prefs_, pref::KivoServiceURL));
        kivo->SetGatewayNamespace(
            prefs_->GetPrefString(kKivoGatewayNamespacePref, kDefaultKivoGatewayNamespace));
        kivo->SetSignatureLibraryPath(prefs_->GetPrefString(kKivoSignatureLibraryPref, ""));
        kivo->Start();
    }
}

// Ties the events of both groups to the form's methods. The two state change events share
// SessionStateChange; the others have separate POP3 and SMTP methods.
void TMainForm::CreateSessionGroups() {
    incoming_ = std::make_unique<TIncomingMailSessionGroup>();
    TIncomingMailSessionGroup& in = *incoming_;
    in.OnMessageDownloaded = Guarded(
        [this](TMailSession& s, TMailSessionAccountInfo& a, const std::vector<std::string>& lines,
               const TMailSessionMessageInfo& m) { POP3ReceivedMessage(&s, a, lines, m); });
    in.OnMessageDeleted =
        Guarded([this](TMailSession& s, TMailSessionAccountInfo& a, const std::string& uidl,
                       const std::string& id, int n) { POP3DeletedMessage(s, a, uidl, id, n); });
    in.OnMessageList =
        Guarded([this](TMailSession& s, TMailSessionAccountInfo& a,
                       const TMailSessionMessageInfoArray& list) { POP3MessageList(s, a, list); });
    in.OnSessionStateChange =
        Guarded([this](TMailSession& s, TMailSessionAccountInfo& a, int oldState, int newState) {
            SessionStateChange(s, a, oldState, newState);
        });
    in.OnSessionProgress = Guarded([this](TMailSession& s) { POP3Progress(s); });
    in.OnSessionStart =
        Guarded([this](TMailSessionGroup& g, TMailSession& s) { POP3SessionStart(g, s); });
    in.OnSessionEnd =
        Guarded([this](TMailSessionGroup& g, TMailSession& s) { POP3SessionEnd(g, s); });
    in.OnSessionAbort =
        Guarded([this](TMailSessionGroup& g, TMailSession& s) { POP3SessionAbort(g, s); });
    in.OnAllSessionsEnded = Guarded([this](TMailSessionGroup& g) { POP3AllSessionsEnded(g); });
    // The group receives a plain pointer to the status bar, so statusBar_ must be created before
    // this call and destroyed after the group.
    outgoingRemote_ = std::make_unique<TOutgoingRemoteMailSessionGroup>(statusBar_.get());
    TOutgoingRemoteMailSessionGroup& out = *outgoingRemote_;
    out.OnMessageSent = Guarded([this](TMailSession* s, TMailSessionAccountInfo& a,
                                       TMailSessionMessage& m) { SMTPMessageSent(s, a, m); });
    out.OnBounceMessageSent = Guarded([this](TMailSession* s, TMailSessionAccountInfo& a,
                                             TMailSessionMessage& m) { SMTPBounceSent(s, a, m); });
    out.OnBounceMessageNotSent =
        Guarded([this](TMailSession* s, TMailSessionAccountInfo& a, bool flag,
                       const TMailSessionErrorInfo& e,
                       TMailSessionMessage& m) { SMTPBounceNotSent(s, a, flag, e, m); });
    out.OnSessionStateChange =
        Guarded([this](TMailSession& s, TMailSessionAccountInfo& a, int oldState, int newState) {
            SessionStateChange(s, a, oldState, newState);
        });
    out.OnSessionProgress = Guarded([this](TMailSession& s) { SMTPProgress(s); });
    out.OnSessionStart =
        Guarded([this](TMailSessionGroup& g, TMailSession& s) { SMTPSessionStart(g, s); });
    out.OnSessionEnd =
        Guarded([this](TMailSessionGroup& g, TMailSession& s) { SMTPSessionEnd(g, s); });
    out.OnSessionAbort =
        Guarded([this](TMailSessionGroup& g, TMailSession& s) { SMTPSessionAbort(g, s); });
    out.OnAllSessionsEnded = Guarded([this](TMailSessionGroup& g) { SMTPAllSessionsEnded(g); });
}

// Takes things down in dependency order: first the ways back into the form, then the sessions,
// then what the sessions use, and the preferences near the end.
TMainForm::~TMainForm() {
    StopNewMailNotify();
    // No posted work, timer or session event reaches the form from here on.
    alive_.reset();
    UnbindKivoClient();
    host_.CheckMailTimer().OnTimer = nullptr;
    host_.CloseTimer().OnTimer = nullptr;
    host_.UpdateStatusBarTimer().OnTimer = nullptr;
    host_.CloseTimer().SetEnabled(false);
    DeleteInstallerLeftovers();
    // The sessions call back into the lists, the status bar and the
    // judging: they are aborted and ended (each within its group's bound)
    // before any of those goes.
    incoming_.reset();
    outgoingRemote_.reset();
    // The seen-message file; the window's list follows the emptied one.
    messageList_->SaveSeenEmails();
    messageList_->Clear();
    // The window is handed the list again after the clearing, while the list still exists;
    // messageList_ itself is destroyed further down.
    if (window_) window_->SetMessageList(*messageList_);
    // The shared DNS blacklist object ends its thread while the invoker
    // still serves it; nothing creates another one afterwards.
    FreeHeuristicRBL();
    THeuristicPorts ports = HeuristicPorts();
    ports.CreateHeuristicRBL = nullptr;
    // The ports are program-wide, so a pointer is cleared only if it is still this form's; one
    // that was installed by someone else since then stays.
    if (ports.BounceCheck == &bounceCheck_) ports.BounceCheck = nullptr;
    if (ports.Preferences == judgingPrefs_.get()) ports.Preferences = nullptr;
    if (services_.Digest && ports.ErrorsDigest == services_.Digest) ports.ErrorsDigest = nullptr;
    SetHeuristicPorts(ports);
    host_.UpdateStatusBarTimer().SetEnabled(false);
    // The window is detached from the status bar manager before the manager is destroyed.
    if (window_) statusBar_->SetWindow(nullptr);
    statusBar_.reset();
    host_.CheckMailTimer().SetEnabled(false);
    blacklist_.reset();
    filterList_.reset();
    messageList_.reset();
    controlEnable_.reset();
    accountNames_.clear();
    defaultAccountNames_.clear();
    dnsList_.reset();
    // Goes before prefs_, since it was built on a reference to that object.
    judgingPrefs_.reset();
    prefs_.reset();
    RestoreExceptionHandler();
}

// Starts from the ports already installed and changes only the form's own, so the other settings
// survive. The destructor takes these same ones back.
void TMainForm::InstallHeuristicPorts() {
    THeuristicPorts ports = HeuristicPorts();
    ports.BounceCheck = &bounceCheck_;
    // The digest is the judging's errors digest too (none: the judging's
    // notices go to no window).
    if (services_.Digest) ports.ErrorsDigest = services_.Digest;
    judgingPrefs_ = std::make_unique<TPrefsJudgingPreferences>(*prefs_);
    ports.Preferences = judgingPrefs_.get();
    ports.CreateHeuristicRBL = services_.CreateHeuristicRBL;
    if (!ports.CreateHeuristicRBL) {
        // The factory captures the invoker pointer alone and not the form, so calling it does not
        // depend on the form being alive.
        platform::threads::UiInvoker* invoker = services_.Invoker;
        ports.CreateHeuristicRBL = [invoker]() -> std::unique_ptr<IHeuristicRBL> {
            return std::make_unique<THeuristicRBL>(*invoker);
        };
    }
    SetHeuristicPorts(ports);
}

void TMainForm::LoadPreferences() {
    // The conditional gives a temporary function object, and binding it to a const reference keeps
    // it alive until the method ends. Services without a function of their own get the standard
    // SetPrefDefaults.
    const auto& setDefaults = services_.SetPrefDefaults
                                  ? services_.SetPrefDefaults
                                  : std::function<void(TPrefs&)>(SetPrefDefaults);
    LoadPreferenceTree(*prefs_, setDefaults, services_.LocalMachine.get(),
                       services_.CurrentUser.get());
    // Read here because LoadSettings and AfterStartup both test DebugMode afterwards.
    DebugMode = prefs_->GetPrefBoolean("DebugMode", false);
    // Both folders are forced after the load, so code that follows can count on them whatever the
    // stored tree held.
    prefs_->ForceFolder("accounts");
    prefs_->ForceFolder("account");
    PruneOldAccountList();
}

// Runs once from the constructor, after the window is attached. Steps that need a window are
// skipped when there is none; the accounts, settings and lists are loaded either way.
void TMainForm::LoadSettings() {
    // The " -log" switch, "log" and debug mode keep extended logging on:
    // the stored "extended logging" alone would undo them here.
    const bool switchOn = LowerAscii(ProgramCommandLine()).find(" -log") != std::string::npos;
    // One source is enough: with the stored value false and the switch given, logging is still on.
    SetExtendedLogging(prefs_->GetPrefBoolean("extended logging", false) || switchOn ||
                       prefs_->GetPrefBoolean("log", false) || DebugMode);
    ExtendedLoggingAction.SetChecked(ExtendedLogging);
    ApplyAccounts();
    ApplySettings();
    // Comes before LoadLists, with Blacklist.txt and filters.txt among the files that can be
    // moved.
    MigrateDataFiles();
    LoadLists();
    if (window_) window_->NotifyChange(change::Blacklist | change::Filters, false);
    // The tray texts and the start-up show mode are the window's.
    LoadWindowPlacement();
    // Either the command line switch or the stored preference is enough to start minimised.
    if (window_)
        host_.ShowVisibleWindow(HasMinimizeSwitch(services_.Arguments) ||
                                ReadBoolPref(*prefs_, pref::MinimizeOnStartup));
    // Posted and not called directly, because the constructor still has the Kivo client to start
    // after this method returns.
    host_.Post(Guarded([this] { AfterStartup(); }));
}

// Moves old data files from the program folder to the data folder. A file that already exists at
// the target is left where it is and never overwritten, so running this at each start does no
// harm.
void TMainForm::MigrateDataFiles() {
    const fs::path from = services_.ProgramFolder;
    if (from.empty()) return;
    const fs::path to = GetDataFolder();
    std::error_code ec;
    // When both paths are the same folder there is nothing to move. If the comparison fails it
    // gives false, and the checks on each file below decide.
    if (fs::equivalent(from, to, ec)) return;
    fs::remove(from / "Quorvane_registry.reg", ec);
    // The names are collected first and moved afterwards, so the folder is not changed while it is
    // being iterated.
    std::vector<std::string> names;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(sec) && MatchesMask(name, "socketlog*.txt")) names.push_back(name);
    }
    for (const char* name : {"Quorvane_debug.txt", "spamlog.txt", "Blacklist.txt", "filters.txt"})
        if (fs::exists(from / name, ec)) names.emplace_back(name);
    for (const auto& name : names) {
        if (!fs::exists(from / name, ec) || fs::exists(to / name, ec)) continue;
        ProgramLog.Add("[ Prestartup  ] transfering file " + name + " from " + from.string() +
                       "/ to " + to.string() + "/");
        std::error_code mec;
        fs::rename(from / name, to / name, mec);
        if (mec) {
            // Another file system: copy, then remove the original.
            mec.clear();
            fs::copy_file(from / name, to / name, mec);
            if (!mec) fs::remove(from / name, mec);
        }
        // After the fallback the code holds the result of the copy or, if that worked, of the
        // removal, so a failure of either one is logged.
        if (mec) ProgramLog.Add("[    Error    ] transfer failed");
    }
}

// A close may begin while the warning or the start-up check is on screen, so closing_ is tested
// again after each of them and the remaining steps are dropped.
void TMainForm::AfterStartup() {
    if (closing_) return;
    if (!services_.StartupWarning.empty()) {
        // The text is taken out and the member cleared before the message is shown, so it cannot
        // be shown a second time. The explicit clear is needed because a moved-from string has no
        // guaranteed content.
        const std::string text = std::move(services_.StartupWarning);
        services_.StartupWarning.clear();
        ShowWarningMessage(text);
        if (closing_) return;
    }
    if (!DebugMode) DebugAction.SetVisible(false);
    StartupCheck();
    if (closing_) return;
    // Count the program starts (the counter stops at its top).
    const int32_t sessions = prefs_->GetPrefInteger("sessions", 0);
    // A first start goes from the default 0 to 1; at INT32_MAX the value is stored unchanged, as
    // adding one would overflow.
    prefs_->SetOrAddPref("sessions", sessions < INT32_MAX ? sessions + 1 : sessions);
    // Last, the quick-start guide is offered (it shows while "Show hint
    // dialog" is set, once per run): after the accounts dialog of an empty
    // start has closed, and not once a close has begun.
    host_.Post(Guarded([this] {
        if (!closing_) (void)ShowHintAction.Execute();
    }));
}

// Gives null when no store could be opened, which is only logged. The warning is filled only when
// a damaged file was set aside and is otherwise left as the caller passed it.
std::shared_ptr<platform::registry::Store> OpenUserSettings(std::string& warning) {
    const auto opening = platform::registry::openCurrentUserRecovering();
    if (!opening.store) {
        ProgramLog.Add("[    Error    ] Could not open the preferences store " +
                       opening.file.string() + ": " + opening.error);
        return nullptr;
    }
    if (opening.setAside()) {
        ProgramLog.Add("[    Error    ] The preferences store " + opening.setAsideReport());
        warning =
            "Your settings could not be read, so Quorvane starts with its default "
            "settings. The damaged settings file was kept as " +
            opening.kept.string();
    }
    return opening.store;
}

// A failed save is logged and reported as false. The message allows for a missing store, so
// CurrentUser may be null here.
bool TMainForm::SavePreferences() {
    if (SavePreferenceTree(*prefs_, services_.CurrentUser.get())) return true;
    ProgramLog.Add(
        "[    Error    ] Could not save the preferences to " +
        (services_.CurrentUser ? services_.CurrentUser->file().string()
                               : std::string("(no store)")) +
        (services_.CurrentUser ? ": " + services_.CurrentUser->lastError() : std::string()));
    return false;
}

// May run more than once for one close. True means the form may go; false means sessions are still
// ending and the close timer will call again. With a busy session the first pass returns false,
// and about 3000 ms later closeTimerFired_ is set and the next pass returns true even if the
// session is still busy.
bool TMainForm::FormClose() {
    for (TControllerAction* action :
         {&CheckDefaultAccountsAction, &CheckDefaultAccountsNoDialupAction, &CheckAllAccountsAction,
          &ProcessMailAction})
        controlEnable_->Disable(*action, "closing");
    // Both groups are told to abort before the decision to wait, so they wind down at the same
    // time.
    incoming_->AbortSessions();
    bool busy = incoming_->IsBusy();
    outgoingRemote_->AbortSessions();
    // IsBusy stands first so that it is called even when the incoming group is already known to be
    // busy.
    busy = outgoingRemote_->IsBusy() || busy;
    // Saving happens on the first pass only. The flag is set before the saving starts, so a close
    // that comes in meanwhile does not save again.
    if (!closing_) {
        closing_ = true;
        SaveColumnOrder();
        SaveSettings();
        CloseHelpWindows();
    }
    if (busy && !closeTimerFired_) {
        host_.CloseTimer().SetEnabled(true);
        SetStatusText("Closing down");
        return false;
    }
    // Reached only when the close is granted, so the Kivo client keeps running while sessions are
    // still ending.
    UnbindKivoClient();
    if (IKivoClient* kivo = services_.KivoClient) kivo->Stop();
    return true;
}

// The host is told only after FormClose agrees; a refused close leaves the form in place until the
// timer tries again.
bool TMainForm::Close() {
    if (!FormClose()) return false;
    host_.CloseGranted();
    return true;
}

void TMainForm::CloseTimerTimer() {
    // Set before Close, because FormClose reads it to stop waiting for busy sessions.
    closeTimerFired_ = true;
    Close();
}

void TMainForm::SetStatusText(const std::string& text) {
    statusText_ = text;
    // The form's own status bar shows no caption and no progress.
    if (ExtendedLogging)
        ProgramLog.Add("[  StatusBar  ]  - " + FormatStatusPercent(0) + "% - " + text);
}

// Accepts null to detach: the status bar is then told as well and nothing else is touched. For a
// real window the lists and preferences must already exist, since it receives pointers to them
// that the form still owns.
void TMainForm::SetWindow(TAbstractQuorvaneUIForm* window) {
    window_ = window;
    statusBar_->SetWindow(window);
    if (!window) return;
    window->OnColumnOrderChange = Guarded([this](TAbstractQuorvaneUIForm&) { SaveColumnOrder(); });
    window->OnCheckIndividualAccount =
        Guarded([this](const std::string& key) { CheckIndividualAccount(key); });
    // This handler returns a value, so it keeps its own weak reference to alive_ and answers null
    // once the destructor has reset it.
    window->OnGetAccountInfo =
        [this, alive = std::weak_ptr<bool>(alive_)](
            const std::string& key) -> std::unique_ptr<TMailSessionAccountInfo> {
        if (!alive.lock()) return nullptr;
        return CreateAccountInfoByName(key);
    };
    window->OnUserMarkedEmail =
        Guarded([this](TAbstractQuorvaneUIForm* sender, THeuristicEmail& message,
                       TMessageAction action, bool state, bool verbose, void* control) {
            UserMarkedEmail(sender, message, action, state, verbose, control);
        });
    window->OnBlacklistOptionsChange =
        Guarded([this](TAbstractQuorvaneUIForm&) { BlacklistOptionsChanged(); });
    window->OnFiltersChanged = Guarded([this](TAbstractQuorvaneUIForm&) { FiltersChanged(); });
    window->SetMessageList(*messageList_);
    window->SetFilterList(filterList_.get());
    window->SetBlacklist(blacklist_.get());
    window->SetPrefs(prefs_.get());
    LoadColumnOrder();
    GiveWindowSettings();
}

void TMainForm::LoadColumnOrder() {
    if (!window_) return;
    const auto stored = ReadColumnOrder(*prefs_);
    // The order is set only when it differs, so a window that already matches is left alone.
    if (!stored->Equals(window_->ColumnOrder())) window_->SetColumnOrder(*stored);
}

void TMainForm::SaveColumnOrder() {
    if (window_) WriteColumnOrder(*prefs_, window_->ColumnOrder());
}

void TMainForm::BringToFront() {
    host_.BringApplicationToFront();
}

// "activate" brings the running copy to the front, and so does "minimize" when the application is
// shown. A "minimize" that finds it hidden leaves it hidden, and an unknown message is ignored
// without a log line.
void TMainForm::SecondInstanceStarted(const std::string& message) {
    if (message == "minimize" && !host_.ApplicationShown()) {
        ProgramLog.Add("[    Note     ] A second start of Quorvane left this copy minimised");
        return;
    }
    if (message != "activate" && message != "minimize") return;
    ProgramLog.Add("[    Note     ] A second start of Quorvane brought this copy to the front");
    BringToFront();
}

}  // namespace quorvane
