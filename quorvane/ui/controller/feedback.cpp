// The controller's feedback: the window's list of visible messages, the
// new-mail notice, the Internet connection a check needs, the status text of
// the last check, the Kivo answers and the handler of exceptions that reach
// the event loop.
#include <chrono>

#include "platform/ports/ports.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"
#include "quorvane/core/prefkeys.h"
#include "quorvane/ui/controller/main_form.h"

namespace quorvane {

namespace {
constexpr int kNewMailFrameMilliseconds = 500;
constexpr const char* kLookupsCancelledReason = "lookups already cancelled";

// The plain message box: the program's title as caption, one OK button.
void ShowPlainMessage(const std::string& text) {
    if (platform::MessageBoxPort* port = MessageBoxPortInUse())
        port->show({text, "Quorvane", platform::MsgButtons::Ok, platform::MsgIcon::None});
    else
        ProgramLog.Add("[   Message   ] " + text);
}
}  // namespace

// --- the window's list ------------------------------------------------------------------

void TMainForm::AddToVisibleList(THeuristicEmail& message) {
    if (!window_) return;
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
    if (value && incoming_->SessionCount() == 0) return;
    lookupsCancelled_ = value;
    controlEnable_->SetComponentEnabled(CancelAllRBLLookupsAction, !value, kLookupsCancelledReason);
}

// --- the new-mail notice ----------------------------------------------------------------

void TMainForm::NewMailNotify() {
    ITrayNotice* tray = services_.TrayNotice;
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
    if (tray->NewMailIconShown()) tray->ShowNewMailIcon(false);
    tray->StopNewMailAnimation();
}

void TMainForm::ForceForeground() {
    host_.ForceForeground();
}

// --- the Internet connection ------------------------------------------------------------

bool TMainForm::ConnectToInternet(bool showMessages) {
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
    if (connection->Autodial()) return true;
    say("Quorvane was unable to bring up the dialup Internet connection.");
    return false;
}

}  // namespace quorvane
