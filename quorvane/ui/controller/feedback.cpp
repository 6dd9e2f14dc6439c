// The controller's feedback: the window's list of visible messages, the
// new-mail notice, the Internet connection a check needs, the status text of
// the last check, the Kivo answers and the handler of exceptions that reach
// the event loop.
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "platform/ports/ports.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/utils.h"
#include "quorvane/ui/controller/controller_boxes.h"
#include "quorvane/ui/controller/main_form.h"

namespace quorvane {

namespace {
// The time in milliseconds handed to StartNewMailAnimation by NewMailNotify.
constexpr int kNewMailFrameMilliseconds = 500;
constexpr const char* kLookupsCancelledReason = "lookups already cancelled";

// The names the log gives the Kivo result codes.
std::string KivoCodeName(int code) {
    switch (code) {
        case 0:
            return "Success";
        case 1:
            return "No Connect";
        case 2:
            return "Invalid Response";
        case 3:
            return "Server Error";
        case 4:
            return "Invalid Login";
        case 5:
            return "Error";
        default:
            // An unknown code is logged as its digits, so the log still tells which one came even
            // though KivoErrorText has no text for it.
            return std::to_string(code);
    }
}

// The digest's text for a Kivo error code (empty for an unknown code).
std::string KivoErrorText(int code) {
    switch (code) {
        case 1:
            return "No connection could be made to the spam database";
        case 2:
            return "Invalid response, spam database might be offline";
        case 3:
            return "An server error occurred in the spam database";
        case 4:
            return "The username or password for the spam database is incorrect";
        case 5:
            return "An unspecific error occurred";
        default:
            return "";
    }
}

constexpr int kKivoDigestKind = 3;
constexpr int64_t kMinuteMs = 60000;

// Whole minutes in `ms`, rounded to the nearest, halves to even.
int64_t RoundedMinutes(int64_t ms) {
    // A tie goes up only from an odd minute: 90000 ms is 1 minute with rest 30000 and gives 2,
    // while 150000 ms is 2 minutes with the same rest and stays 2. The rule holds for values of
    // zero or more; a negative rest would never round up.
    const int64_t whole = ms / kMinuteMs, rest = ms % kMinuteMs;
    if (2 * rest > kMinuteMs || (2 * rest == kMinuteMs && (whole & 1))) return whole + 1;
    return whole;
}

// "hh:mm:ss.zzz" of the local time the clock gives.
std::string LocalTimeOfDay(const platform::ports::Clock& clock) {
    const auto now = clock.now();
    // The clock's time counts from the epoch in UTC, so the offset in minutes is added before the
    // day is cut off. At 23:30 UTC with an offset of 60 the result reads 00:30.
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() +
        int64_t{clock.utcOffsetMinutes(now)} * kMinuteMs;
    constexpr int64_t kDayMs = 24 * 60 * kMinuteMs;
    // In C++ the remainder of a negative number is negative, so a day is added and the remainder
    // taken again. For -1 ms this gives 86399999, printed as 23:59:59.999, and ofDay stays within
    // 0 and kDayMs - 1.
    const int64_t ofDay = ((ms % kDayMs) + kDayMs) % kDayMs;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(ofDay / 3600000),
                  static_cast<int>(ofDay / 60000 % 60), static_cast<int>(ofDay / 1000 % 60),
                  static_cast<int>(ofDay % 1000));
    return text;
}

// The address the exception line ends with: the low 32 bits of the
// exception object's address, in 8 upper-case hexadecimal digits.
std::string ExceptionAddressText(const std::exception& error) {
    char text[16];
    std::snprintf(text, sizeof text, "%08" PRIX32,
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&error)));
    return text;
}

// The standard exception box: the message, the program's title as caption.
void ShowStandardExceptionBox(const std::exception& error) {
    // Without a message box port nothing is shown and the exception ends here.
    if (platform::ports::MessageBoxPort* port = MessageBoxPortInUse())
        port->show({error.what(), "Quorvane", platform::ports::MsgButtons::Ok,
                    platform::ports::MsgIcon::Error});
}

// The controller's handler as installed on the host; its type tells at
// destruction whether the hook still holds it.
struct TControllerExceptionHandler {
    // A bare pointer that may outlive the form, so it must not be followed unless Alive can still
    // be locked.
    TMainForm* Form;
    std::weak_ptr<bool> Alive;
    void operator()(const std::string& senderClass, const std::exception& error) const;
};
}  // namespace

// --- the window's list ------------------------------------------------------------------

void TMainForm::AddToVisibleList(THeuristicEmail& message) {
    if (!window_) return;
    // A message waiting to be deleted stays out even if it counts as visible. shared_from_this
    // needs the message to be owned by a shared_ptr already; a message on the stack would fail
    // here.
    if (message.IsVisible() && !(message.StateFlags & msDeletePending))
        window_->MessageList().Add(message.shared_from_this());
}

void TMainForm::RemoveFromVisibleList(THeuristicEmail& message) {
    if (window_) window_->MessageList().Remove(&message);
}

void TMainForm::RedrawMarks() {
    if (window_) window_->NotifyChange(change::Marks, false);
}

void TMainForm::SetLookupsCancelled(bool value) {
    // Cancelling needs at least one incoming session; without one the call changes nothing and the
    // action stays as it was. Clearing the flag is not tied to sessions, so the action can be
    // enabled again after the last one has gone.
    if (value && incoming_->SessionCount() == 0) return;
    lookupsCancelled_ = value;
    controlEnable_->SetComponentEnabled(CancelAllRBLLookupsAction, !value, kLookupsCancelledReason);
}

// --- the new-mail notice ----------------------------------------------------------------

void TMainForm::NewMailNotify() {
    ITrayNotice* tray = services_.TrayNotice;
    // The notice is for a user who is looking at another program. An icon that is already up ends
    // the call here, so further mail does not play the sound again while it stays.
    if (!tray || !tray->ForegroundIsAnotherProgram() || tray->NewMailIconShown()) return;
    if (tray->WindowInTray())
        tray->StartNewMailAnimation(kNewMailFrameMilliseconds);
    else
        tray->ShowNewMailIcon(true);
    if (ReadBoolPref(*prefs_, pref::EnableSound)) tray->PlaySystemSound("MailBeep");
}

void TMainForm::StopNewMailNotify() {
    ITrayNotice* tray = services_.TrayNotice;
    if (!tray) return;
    // NewMailNotify starts either the icon or the animation, depending on where the window was.
    // That may have changed since, so both are ended here without asking which one was used.
    if (tray->NewMailIconShown()) tray->ShowNewMailIcon(false);
    tray->StopNewMailAnimation();
}

void TMainForm::ForceForeground() {
    host_.ForceForeground();
}

// --- the Internet connection ------------------------------------------------------------

bool TMainForm::ConnectToInternet(bool showMessages) {
    // The result is the same whether messages are shown or not; with showMessages false the
    // failures are silent.
    const auto say = [showMessages](const char* text) {
        if (showMessages) ShowPlainMessage(text);
    };
    const bool dial = ReadBoolPref(*prefs_, pref::DialUp);
    IConnectionState* connection = services_.Connection;
    // Without a connection port there is no dial-up: a modem shows only
    // while its link is up, so an unconnected computer has none.
    const bool connected =
        connection ? connection->Connected() : InterfaceInternetState().Connected;
    if (connected) return true;
    // The null test must come first: the lines below use the connection without testing it again.
    // With the dial-up preference off the answer is true even though no link was found, so true
    // means that the caller may try, not that a connection exists.
    if (!connection || !connection->HasModem()) {
        if (!dial) return true;
        say("The computer currently has no connection to the internet and Quorvane is unable "
            "to create one.");
        return false;
    }
    if (!dial) return true;
    if (connection->ModemBusy()) {
        say("Quorvane could not connect to the internet as the computer is currently not "
            "connected to the internet and the modem is already in use.");
        return false;
    }
    // Reached only with the dial-up preference on, a modem present and that modem free; dialling
    // is the last resort after every other way to an answer.
    if (connection->Autodial()) return true;
    say("Quorvane was unable to bring up the dialup Internet connection.");
    return false;
}

// --- the status text of the last check --------------------------------------------------

int64_t TMainForm::TickCount() const {
    const auto now =
        services_.Clock ? services_.Clock->monotonic() : std::chrono::steady_clock::now();
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // A reading of exactly 0 becomes 1, which costs a millisecond but keeps a real check from
    // looking like none.
    return ms == 0 ? 1 : ms;  // 0 stands for "no check yet"
}

void TMainForm::UpdateStatusBarTimerTimer() {
    const int64_t now = TickCount();
    // A last check that lies ahead of the present reading cannot be measured, so it is treated as
    // no check at all.
    if (now < lastCheckTime_) lastCheckTime_ = 0;
    // The age is rounded to whole minutes and turned back into seconds, so it is a multiple of 60.
    // After 30 seconds the tie goes to 0 and the text says "within the minute"; after 31 seconds
    // it is 60. With lastCheckTime_ at 0 the number means nothing, and the first branch below
    // ignores it.
    const int64_t seconds = std::max<int64_t>(0, RoundedMinutes(now - lastCheckTime_) * 60);
    // Messages are removed by their text, so the old one has to go before lastCheckText_ is
    // overwritten; afterwards it could no longer be named and would stay in the bar.
    statusBar_->RemoveMessage(lastCheckText_);
    if (lastCheckTime_ == 0)
        lastCheckText_ = "Mail has not yet been checked";
    else if (seconds > 0)
        lastCheckText_ = "Mail was last checked " + FormatDuration(seconds, "") + " ago";
    else
        lastCheckText_ = "Mail was last checked within the minute";
    if (hiddenCount_ > 0) {
        // The hidden count may stand in the bar as a message of its own. It is taken out because
        // the same text is now appended to the last-check message.
        statusBar_->RemoveMessage(HiddenCountText());
        lastCheckText_ += " (" + HiddenCountText() + ")";
    }
    statusBar_->PushMessage(lastCheckText_);
}

// --- the tray icons and activation ------------------------------------------------------

void TMainForm::NewMailTrayBarIconLDblClk() {
    host_.RestoreApplication();
    ForceForeground();
}

void TMainForm::MinimizedTrayBarIconLMouseUp() {
    host_.RestoreApplication();
}

void TMainForm::ApplicationActivated() {
    StopNewMailNotify();
}

// --- the Kivo answers -------------------------------------------------------------------

void TMainForm::BindKivoClient() {
    IKivoClient* kivo = services_.KivoClient;
    if (!kivo) return;
    // Both callbacks hold a bare this, and UnbindKivoClient takes them out of the client again.
    // Without a client neither is set.
    kivo->OnCheckResult =
        Guarded([this](const std::string& id, int code, const std::vector<std::string>& cats) {
            KivoCheckResult(id, code, cats);
        });
    kivo->OnSubmitResult =
        Guarded([this](const std::string& id, int code) { KivoSubmitResult(id, code); });
}

void TMainForm::UnbindKivoClient() {
    if (IKivoClient* kivo = services_.KivoClient) {
        kivo->OnCheckResult = nullptr;
        kivo->OnSubmitResult = nullptr;
    }
}

void TMainForm::KivoCheckResult(const std::string& id, int code,
                                const std::vector<std::string>& categories) {
    // BindKivoClient connects this method only when there is a client, so the pointer is used
    // without a test.
    IKivoClient& kivo = *services_.KivoClient;
    const int index = messageList_->IndexOfID(id);
    if (const auto message = index >= 0 ? messageList_->GetEmail(index) : nullptr) {
        // Answered, well or not: the check is no longer pending.
        message->SetStateFlags(message->StateFlags & ~msKivoPending);
        if (code != 0) {
            ShowKivoError(code, true);
            // Errors gather in the digest, which is opened once no check is queued and no incoming
            // work is running, rather than once for each failed message.
            if (kivo.CheckQueueCount() == 0 && !incoming_->IsBusy() && services_.Digest)
                services_.Digest->ShowIfAny();
        } else {
            ApplyKivoResult(*message, categories);
        }
    } else {
        ProgramLog.Add(
            "[    Kivo     ] Recieved message-check result, but could not find the message the "
            "result was for - it may have already been deleted by the user. Message: " +
            id + " Result: " + KivoCodeName(code));
    }
    // The list is rebuilt once, when the queue has run empty, whatever the last answer was and
    // even if its message is gone.
    if (kivo.CheckQueueCount() == 0) RebuildVisibleList(true);
}

void TMainForm::ApplyKivoResult(THeuristicEmail& message,
                                const std::vector<std::string>& categories) {
    // Both old values must be read before SetKivoResult, because the comparisons below work out
    // from them what the answer changed.
    const bool wasKnownSpam = (message.GetHeuristicFlags() & hfKnownSpam) != 0;
    const bool wasVisible = message.IsVisible();
    // One category or more counts as a hit, an empty list as none. If the known-spam flag comes
    // out as it was, the window needs no update.
    message.SetKivoResult(!categories.empty());
    if (((message.GetHeuristicFlags() & hfKnownSpam) != 0) == wasKnownSpam) return;
    const bool visible = message.IsVisible();
    // Three cases remain. A message that stays shown or stays hidden needs just its marks redrawn.
    // One that was shown and is now hidden leaves the list and raises the hidden count by one. One
    // that was hidden and is now shown needs a full rebuild, which is also logged.
    if (visible == wasVisible) {
        RedrawMarks();
    } else if (wasVisible) {
        RemoveFromVisibleList(message);
        if (window_) ++window_->HiddenCount;
    } else {
        RebuildVisibleList(true);
        ProgramLog.Add("[    Note     ] W332");
        if (DebugMode) ShowPlainMessage("W332");
    }
}

void TMainForm::KivoSubmitResult(const std::string& id, int code) {
    if (code != 0) {
        ShowKivoError(code, false);
    } else {
        const int index = messageList_->IndexOfID(id);
        if (const auto message = index >= 0 ? messageList_->GetEmail(index) : nullptr) {
            message->SetStateFlags(message->StateFlags | msReported);
            // The report mark is cleared after a successful answer and only if reporting is still
            // among the suggested actions; a failed report leaves mark and flags alone.
            if (message->SuggestedActions & ActionBit(maReport)) message->ClearUserMark(maReport);
        }
    }
    // Runs for failures and for messages no longer in the list too, so each answer is passed on.
    // It comes before the queue test so that the last answer is handed over before
    // ReportSideEnded.
    ReportAnswered(id, code == 0);
    if (services_.KivoClient->SubmitQueueCount() == 0) ReportSideEnded();
}

void TMainForm::ShowKivoError(int code, bool checking) {
    const std::string text = KivoErrorText(code);
    const std::string details =
        checking ? "Checking email against spam database" : "Reporting email to spam database";
    // The digest gets the text alone, while the log line adds the code name. For code 7 the text
    // is empty, and the log still ends in "(7)".
    if (ISessionDigest* digest = services_.Digest)
        (void)digest->AddGeneralError(text, "Spam database", details, kKivoDigestKind, false);
    else
        ProgramLog.Add("[    Kivo     ] " + details + ": " + text + " (" + KivoCodeName(code) +
                       ")");
}

// --- exceptions that reach the event loop ----------------------------------------------

void TControllerExceptionHandler::operator()(const std::string& senderClass,
                                             const std::exception& error) const {
    // A copy of this handler can be kept by whoever replaced it and be called after the form is
    // gone. The lock then fails and the standard box takes over without touching Form.
    if (Alive.lock())
        Form->AppException(senderClass, error);
    else
        ShowStandardExceptionBox(error);
}

void TMainForm::InstallExceptionHandler() {
    // The handler found on the host is kept for two uses: AppException passes exceptions on to it,
    // and RestoreExceptionHandler puts it back.
    previousExceptionHandler_ =
        host_.SetExceptionHandler(TControllerExceptionHandler{this, alive_});
}

void TMainForm::RestoreExceptionHandler() {
    // Only while the hook still holds the controller's handler: one
    // installed after it stays.
    TMainFormHost::TExceptionHandler current =
        host_.SetExceptionHandler(std::move(previousExceptionHandler_));
    const auto* ours = current.target<TControllerExceptionHandler>();
    // A handler of another type, or one that belongs to another form, is put back in place. The
    // previous handler was moved out above, so this method is meant to run once per installation.
    if (!ours || ours->Form != this) (void)host_.SetExceptionHandler(std::move(current));
}

void TMainForm::AppException(const std::string& senderClass, const std::exception& error) {
    const platform::ports::Clock& clock =
        services_.Clock ? *services_.Clock : platform::ports::SystemClock::instance();
    // The line is logged before anything is shown, so it is there even while a message box waits
    // for the user.
    ProgramLog.Add("[  Exception  ] " + LocalTimeOfDay(clock) + " Unhandled exception \"" +
                   error.what() + "\" (" + ExceptionClassName(error) + ") from " + senderClass +
                   " at " + ExceptionAddressText(error));
    DebugBreakpoint();
    if (previousExceptionHandler_)
        previousExceptionHandler_(senderClass, error);
    else
        ShowStandardExceptionBox(error);
}

}  // namespace quorvane
