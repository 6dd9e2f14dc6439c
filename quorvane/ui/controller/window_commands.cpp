// The commands that open a window or start another program: the preview,
// the options and accounts dialogs, the errors digest and its options, the
// About box, the debug table, the quick-start guide, the help page and the
// user's mail program. Each holds its reason against new checks while its
// window is open.
#include "platform/shell/shell.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/product_site.h"
#include "quorvane/ui/controller/main_form.h"

namespace quorvane {

namespace {

// The grid's column names as the options dialog lists them.
constexpr const char* kOptionsColumnNames =
    "\"Blacklist\", \"Friends list\", \"Status\", \"Subject\", \"From\", \"Size\", \"Account\", "
    "\"Priority\", \"Attachments\", \"To\", \"Sent\"";

// One check 70 seconds after the mail program was started (tag 1: it
// ignores "Check often" and the exclusion window).
constexpr int kAfterLaunchCheckInterval = 70000;
constexpr int kAfterLaunchCheckTag = 1;

enum TLaunchResult { lrStarted = 0, lrNoProgram = 1, lrFailed = 2, lrNotFound = 3 };

}  // namespace

bool TShellWebPageOpener::OpenWebPage(const std::string& url) {
    return platform::shell::openUrl(url);
}

void TMainForm::PreviewMessageActionExecute(bool showRaw) {
    if (!window_) return;
    std::shared_ptr<THeuristicEmail> message = window_->GetCurrentEmail();
    if (!message) return;
    if (!services_.Preview) return NotInstalled("message preview");
    message->SetStateFlags(message->StateFlags | msSeen);
    const bool wasComplete = (message->StateFlags & msComplete) != 0;
    const int bodyLines = message->BodyLineCount;
    const std::unique_ptr<TMailSessionAccountInfo> account =
        CreateAccountInfoByName(message->AccountFolder);
    TReasonHold hold(*controlEnable_,
                     {&CheckDefaultAccountsAction, &CheckDefaultAccountsNoDialupAction},
                     "previewing");
    services_.Preview->ShowPreview(*message, account.get(), *prefs_, showRaw);
    const bool becameComplete = !wasComplete && (message->StateFlags & msComplete);
    if (becameComplete || message->BodyLineCount > bodyLines) {
        message->ApplyFilters(*filterList_);
        message->ComputeHeuristicFlags();
        message->UpdateSuggestedActions();
        RefreshMessageList();
    }
}

void TMainForm::OptionsActionExecute(TOptionsPage page) {
    if (!services_.Options) return NotInstalled("options dialog");
    TReasonHold hold(*controlEnable_,
                     {&CheckDefaultAccountsAction, &CheckDefaultAccountsNoDialupAction},
                     "editing options");
    TPrefs working;
    working.Import(*prefs_);
    const bool kivoAvailable =
        services_.KivoClient && services_.KivoClient->SignatureLibraryAvailable();
    if (services_.Options->RunOptions(kOptionsColumnNames, working, kivoAvailable, *filterList_,
                                      *blacklist_, page)) {
        prefs_->Assign(working);
        ApplySettings();
        SaveSettings();
    }
}

void TMainForm::AccountsEditActionExecute() {
    if (!services_.Accounts) return NotInstalled("accounts dialog");
    TReasonHold hold(*controlEnable_, {&host_.CheckMailTimer()}, "Editing Accounts");
    services_.Accounts->EditAccounts(*prefs_->ForceFolder(kAccountFolder));
    // A close asked for while the dialog was up has saved the settings.
    if (closing_) return;
    ApplyAccounts();
    (void)SavePreferences();  // a failure is logged
    RefreshMessageList();
}

void TMainForm::ErrorsDigestOptionsActionExecute() {
    if (!services_.Digest) return NotInstalled("errors digest");
    if (services_.Digest->RunOptionsDialog(*prefs_)) services_.Digest->TakeOptions();
}

void TMainForm::ShowErrorDigestActionExecute() {
    if (!services_.Digest) return NotInstalled("errors digest");
    services_.Digest->Show();
}

void TMainForm::AboutActionExecute() {
    if (!services_.About) return NotInstalled("About box");
    services_.About->ShowAbout(*prefs_);
}

void TMainForm::ShowDebugInfoActionExecute() {
    if (!services_.DebugWindow) return NotInstalled("debug window");
    services_.DebugWindow->ShowDebugTable(*messageList_, *controlEnable_);
}

void TMainForm::ProgramHelpActionExecute() {
    TShellWebPageOpener desktop;
    IWebPageOpener& opener = services_.WebPages ? *services_.WebPages : desktop;
    if (!opener.OpenWebPage(kProductHelpPage))
        ProgramLog.Add(std::string("[    Error    ] Could not open ") + kProductHelpPage);
}

void TMainForm::ShowHintActionExecute() {
    if (!ReadBoolPref(*prefs_, pref::ShowHintDialog) || quickStartShown_) return;
    if (!services_.QuickStartGuide) return NotInstalled("quick-start guide");
    services_.QuickStartGuide->ShowGuide();
    quickStartShown_ = true;
}

void TMainForm::LanchEmailClientActionExecute(bool afterProcessing) {
    if (!services_.MailClient) return NotInstalled("mail-client launcher");
    switch (services_.MailClient->LaunchMailClient(*prefs_)) {
        case lrStarted: {
            TTimerPort& timer = host_.CheckMailTimer();
            timer.SetInterval(kAfterLaunchCheckInterval);
            timer.Tag = kAfterLaunchCheckTag;
            timer.SetEnabled(true);
            break;
        }
        case lrNoProgram:
            ShowWarningMessage(
                "Cannot run the email application as none is specified. To choose an email "
                "client, go to Tools \xC2\xBB Options \xC2\xBB Specify.");
            prefs_->SetOrAddPref(pref::LaunchMailReaderAfterProcessing.Name, false);
            break;
        case lrNotFound:
            if (afterProcessing)
                ProgramLog.Add("[ Process mail] No default email application was found");
            else
                ShowWarningMessage("No default email application was found");
            break;
        default:  // lrFailed: the launcher has said why
            break;
    }
}

}  // namespace quorvane
