/*
 * Turns window events of the Ambrel tray tool into service requests and acts on the replies. A tab
 * or button click passes the busy check, a request method notes in kind_ what is being asked, and
 * StartRequest hands the URL to the shared transfer. The end handler leads through FinishRequest
 * to HandleServiceReply, which branches on kind_ and may start the next request or show a page.
 * One transfer runs at a time, so kind_ and the account_ fields must still describe the running
 * request when its reply arrives. Tick drives the status text and the seconds display alongside.
 */
#include "traytools/ambrel/ambrel_core.h"

#include <ctime>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/text/cp1252.h"
#include "traytools/ambrel/constants.h"
#include "traytools/ambrel/protocol.h"
#include "traytools/common/app.h"
#include "traytools/common/desktop.h"
#include "traytools/common/log_line.h"
#include "traytools/common/numbers.h"
#include "traytools/common/settings.h"
#include "traytools/common/text.h"

namespace traytools::ambrel {
namespace {

using platform::ports::MessageBoxRequest;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// Shown for two cases: a reply that does not begin with the expected marker, and one with a good
// code but too few fields.
constexpr const char* IncompleteData =
    "Unvollständige Daten auf Anfrage an den Ambrel-Server erhalten.";
constexpr const char* WaitingText = "Bitte warten, die letzte Anforderung wird noch bearbeitet...";
// The reply is read in steps of this many bytes, each step shown.
constexpr size_t ChunkBytes = 2048;
// Seconds after which the status gives up waiting.
constexpr int32_t GiveUpSeconds = 29;
// Ticks after which the status returns to "Bereit".
constexpr int StatusAgeLimit = 5;
// The longest wait for a cancelled transfer to stop.
constexpr auto CancelLimit = std::chrono::seconds(10);
// Shown after a communication error. SelectPage starts no request for it, so a failing connection
// cannot set off another failing request from there.
constexpr int OptionsPage = 6;
// Also the upper end of the page range that TabClicked treats as needing a log-on.
constexpr int AccountPage = 5;

// Changes ASCII letters only. The bytes of UTF-8 umlauts lie outside 'a' to 'z' and pass through
// unchanged.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

MsgResult showBox(const std::string& text, MsgIcon icon, MsgButtons buttons = MsgButtons::Ok,
                  int defaultButton = 0) {
    MessageBoxRequest r;
    r.text = text;
    r.caption = AppProductName();
    r.icon = icon;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return MessageBoxes().show(r);
}

// "dd.mm.yyyy hh:mm:ss" in local time.
std::string localDateTime(const platform::ports::Clock& clock) {
    const auto now = clock.now();
    // The offset is added to the time itself and the sum is formatted as UTC, so the time zone of
    // the process plays no part. With an offset of 120 minutes, 7200 seconds are added and 10:00
    // UTC is written as 12:00.
    const time_t t = std::chrono::system_clock::to_time_t(now) +
                     static_cast<time_t>(clock.utcOffsetMinutes(now)) * 60;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
    return buf;
}

// Returns null for a level without a word. handleLogon then writes the number itself, so level 300
// gives "300-Account".
const char* levelWord(int32_t level) {
    switch (level) {
        case 0:
            return "Test";
        case 100:
            return "Basic";
        case 250:
            return "Profi";
        case 1000:
            return "Magnum";
        default:
            return nullptr;
    }
}

}  // namespace

// What the handling of one reply produces before it is shown, and the
// request or step that follows it.
struct AmbrelCore::Outcome {
    enum class Next { None, ChangeList, DeleteNext, EndProgram, Auth, SelectPage };
    std::string status;
    std::string error;
    // The defaults mean "show nothing, do nothing more". A branch of handleByKind that sets no
    // field therefore ends the exchange silently.
    Next next = Next::None;
    int page = 0;
    bool incomplete = false;
};

AmbrelCore::AmbrelCore(AmbrelView& view, platform::inet::HttpTransfer& transfer,
                       ConnectionPort& connection, HintPort& hint,
                       const platform::ports::Clock& clock, platform::ports::RandomSource& random)
    : view_(view),
      transfer_(transfer),
      connection_(connection),
      hint_(hint),
      clock_(clock),
      random_(random),
      settings_(view) {
    // The handler captures this, so the object must stay at its address for as long as the handler
    // is set.
    transfer_.setEndHandler([this](const platform::inet::HttpResult& r) { onTransferEnd(r); });
}

AmbrelCore::~AmbrelCore() {
    // The transfer is held by reference and can outlive this object. Without clearing the handler,
    // a later end event would call into a destroyed core.
    transfer_.setEndHandler(nullptr);
}

std::string AmbrelCore::MainAddress() const {
    return platform::text::TrimSpaces(view_.MainAddressText());
}

std::string AmbrelCore::ServicePassword() const {
    return platform::text::TrimSpaces(view_.PasswordText());
}

// --- Requests ---------------------------------------------------------------

void AmbrelCore::SendServiceCommand(std::string_view command,
                                    std::initializer_list<std::string_view> values) {
    StartRequest(ServiceUrl(AmbrelSettings::ServiceBaseUrl(), ServiceQuery(command, values)));
}

// Address and password are read from the window at the time of the call, so a changed entry takes
// effect with the next log-on. The reply goes to handleLogon, which picks the page to show.
void AmbrelCore::RequestAuth() {
    kind_ = RequestKind::Auth;
    SendServiceCommand("auth", {MainAddress(), ServicePassword()});
}

void AmbrelCore::RequestPassword() {
    const std::string main = MainAddress();
    // The check comes before the password box is cleared, so a mistyped address costs the user
    // nothing but the message.
    if (!CheckMainAddress(main)) return;
    view_.SetPasswordText("");
    kind_ = RequestKind::RequestPassword;
    SendServiceCommand("reqpw", {main});
}

void AmbrelCore::RequestAddAddress() {
    const std::string local = view_.NewLocalPartText();
    const std::string domain = view_.SelectedDomain();
    // Kept for the reply: on success handleByKind copies this address to the clipboard and names
    // it in the hint. The window's boxes may have changed by then.
    account_.NewAddress = local + "@" + domain;
    // An empty expiry value is sent when the box is not ticked. ButtonClicked catches the ticked
    // box without a chosen day, which would otherwise send the same empty value.
    const std::string expiry = view_.ExpiryTicked() ? view_.NewCalendarText() : "";
    const std::string main = MainAddress();
    kind_ = RequestKind::Add;
    SendServiceCommand("add", {main, ServicePassword(), local, domain, main, expiry});
}

void AmbrelCore::RequestChangeList() {
    kind_ = RequestKind::ChangeList;
    const std::string main = MainAddress();
    SendServiceCommand("list", {main, ServicePassword(), main});
}

void AmbrelCore::RequestSetExpiry(bool set) {
    const std::string entry = view_.SelectedChangeEntry();
    const size_t at = entry.find('@');
    if (at == std::string::npos) return;  // nothing selected, or not an address
    // Removing an expiry date uses the same command as setting one, with an empty date.
    const std::string date = set ? view_.ChangeCalendarText() : "";
    const std::string main = MainAddress();
    kind_ = RequestKind::SetExpiry;
    SendServiceCommand(
        "date", {main, ServicePassword(), entry.substr(0, at), entry.substr(at + 1), main, date});
}

// Sends the same command as RequestChangeList. Only kind_ differs, and it decides which of the two
// lists the reply fills.
void AmbrelCore::RequestDeleteList() {
    kind_ = RequestKind::DeleteList;
    const std::string main = MainAddress();
    SendServiceCommand("list", {main, ServicePassword(), main});
}

void AmbrelCore::RequestDeleteAddress(const std::string& address) {
    // Remembered because the reply handler needs the address if the service answers with a nonzero
    // code.
    account_.AddressBeingDeleted = address;
    const size_t at = address.find('@');
    if (at == std::string::npos) {
        // Not an address the service could delete: reported with the others.
        account_.FailedDeletes += address + "\r";
        // No request goes out for this entry, so no reply would carry the chain on. The next entry
        // has to be taken from here.
        DeleteNextCheckedAddress();
        return;
    }
    const std::string main = MainAddress();
    kind_ = RequestKind::Delete;
    SendServiceCommand(
        "del", {main, ServicePassword(), address.substr(0, at), address.substr(at + 1), main});
}

void AmbrelCore::RequestTrayMenuList() {
    kind_ = RequestKind::TrayList;
    const std::string main = MainAddress();
    SendServiceCommand("list", {main, ServicePassword(), main});
}

void AmbrelCore::RequestMoveAccount() {
    kind_ = RequestKind::MoveAccount;
    const std::string main = MainAddress();
    SendServiceCommand("hearen", {main, ServicePassword(), main, account_.NewMainAddress});
}

void AmbrelCore::DeleteNextCheckedAddress() {
    // One step of the delete chain: each entry leads to a request, whose reply calls this method
    // again. The chain ends when the view has no checked entry left, so the view must hand out
    // each entry once. The final list request refreshes the page and lets FillAddressList report
    // the failures. With nothing checked, the list is simply reloaded.
    if (auto address = view_.TakeFirstCheckedDeleteEntry())
        RequestDeleteAddress(*address);
    else
        RequestDeleteList();
}

void AmbrelCore::AskMoveAccount() {
    static const char* const prompt =
        "Ihre Haupt-Email-Adresse hat sich geändert?\\n\\nÜber diesen Dialog können Sie einen "
        "bestehenden Ambrel-Account (der Mails auf Ihre alte Haupt-Email-Adresse leitet) auf eine "
        "neue Adresse übertragen. Alle bestehenden Überleitungen bleiben dabei erhalten und "
        "natürlich auch Ihr aktueller Kontostand.\\n\\nBitte beachten Sie, dass diese Funktion "
        "Anwendern mit Test-Account nicht zur Verfügung steht.\\n\\nBitte geben Sie hier Ihre "
        "neue Haupt-Email-Adresse an und drücken Sie ''OK'' oder klicken Sie ''Abbrechen'', um "
        "diese Aktion sofort abzubrechen.";
    // Asks again until the address passes the check or the input is empty, which ends the action
    // without a request. A rejected address is offered again as the default text, so the user can
    // correct it. The accepted one stays in account_ for the request and its reply.
    for (;;) {
        account_.NewMainAddress =
            InputBox(FormatText(prompt), AppProductName(), account_.NewMainAddress);
        if (account_.NewMainAddress.empty()) return;
        if (CheckMainAddress(account_.NewMainAddress)) break;
    }
    RequestMoveAccount();
}

void AmbrelCore::OpenUpgradePage() {
    ShellOpen(std::string("https://www.") + ServiceDomains[0] +
                  "/?upgrade=" + EncodeRequestValue(MainAddress()),
              3);
}

// --- Replies ----------------------------------------------------------------

void AmbrelCore::ShowCommunicationError(const std::string& problem) {
    SetStatusText("Kommunikationsfehler");
    const MsgResult answer =
        showBox("Beim Zugriff auf den Server gab es folgendes Problem:\r\r" + problem +
                    "\r\rBitte überprüfen Sie Ihre Verbindung und deren Einstellungen.",
                MsgIcon::Error, MsgButtons::OkCancel);
    // Cancel ends the program. OK leads to the options page, where the connection settings named
    // in the message can be checked.
    if (answer == MsgResult::Cancel)
        view_.EndProgram();
    else
        SelectPage(OptionsPage);
}

void AmbrelCore::showError(const std::string& text) {
    SetStatusText("Anwendungsfehler");
    showBox(text + "\r\rBitte überprüfen Sie Ihre Eingaben ...", MsgIcon::Error);
}

// Shows the message itself when the address is bad, so callers only need to stop or ask again.
bool AmbrelCore::CheckMainAddress(const std::string& address) {
    if (IsMailAddress(address)) return true;
    showBox(std::string("Problem: Die angegebene Email-Adresse weißt Fehler auf!\r\n\r\n"
                        "Ein Beispiel für korrekte Syntax: ") +
                ExampleMailAddress + "\r\n\r\nBitte korrigieren.",
            MsgIcon::Information);
    return false;
}

void AmbrelCore::ShowAccountReport(const std::string& text) {
    view_.SetAccountReport(FormatText(text));
}

void AmbrelCore::ShowLoginProblem() {
    view_.SetAccountReport("...");
    // LoggedIn and AccountReportText are set together by handleLogon, so a report exists whenever
    // this branch is taken.
    if (account_.LoggedIn) {
        ShowAccountReport(account_.AccountReportText);
        return;
    }
    // Not logged on: the code of the last log-on reply selects the explanation. A code without its
    // own text is shown as a number together with the support address.
    switch (account_.LastAuthCode) {
        case 190:
            ShowAccountReport(LoginTextUnknownAccount);
            break;
        case 191:
            ShowAccountReport(LoginTextWrongPassword);
            break;
        default:
            ShowAccountReport("Fehler " + std::to_string(account_.LastAuthCode) +
                              " bei der Anmeldung. Bitte setzen Sie sich per E-Mail mit " +
                              upper(ServiceSupportAddress) + " in Verbindung.");
    }
}

void AmbrelCore::ShowStartInfo(const std::string& text) {
    const std::string version = AppVersionText(1);
    // The hint is tied to the version text stored in the settings. Once ShowHint has returned
    // true, the current version is saved and later calls return here, until the program's version
    // text changes. While ShowHint returns false nothing is saved, and the next call shows the
    // hint again.
    if (GetAppSetting(keys::HintVersion, "") == version) return;
    if (hint_.ShowHint(text)) (void)SaveAppSettingReported(keys::HintVersion, version);
}

void AmbrelCore::HandleServiceReply(const std::string& reply, bool ok) {
    // For a failed transfer, reply holds the error text instead of service data.
    if (!ok) {
        ShowCommunicationError(reply);
        return;
    }
    if (reply.empty()) {
        ShowCommunicationError("Keine Daten auf Anfrage an den Ambrel-Server erhalten.");
        return;
    }
    // Everything before the first ':' must equal the marker exactly. A longer or shorter prefix,
    // such as that of an HTML error page, is rejected before any field is read.
    const size_t colon = reply.find(':');
    if (colon == std::string::npos || reply.compare(0, colon, ResponseMarker) != 0) {
        ShowCommunicationError(IncompleteData);
        return;
    }
    // The marker is cut off first, so the code is fields[0]. A reply of marker, "0", "x" and
    // "list" gives three fields, with the list in fields[2].
    const std::vector<std::string> fields = SplitText(reply.substr(colon + 1), ':');
    const int32_t code = FieldNumber(fields[0]);

    Outcome out;
    handleByKind(code, fields, reply, out);
    // Missing data overrides whatever else the handler put into out: neither a status nor a
    // follow-up step is carried out.
    if (out.incomplete) {
        ShowCommunicationError(IncompleteData);
        return;
    }
    // An error takes precedence over a status text. Both come before the next step, because a new
    // request writes its own status.
    if (!out.error.empty())
        showError(out.error);
    else if (!out.status.empty())
        SetStatusText(out.status);

    // The follow-up runs only once the current reply is dealt with. The request methods overwrite
    // kind_, which handleByKind still reads while it works.
    switch (out.next) {
        case Outcome::Next::None:
            break;
        case Outcome::Next::ChangeList:
            RequestChangeList();
            break;
        case Outcome::Next::DeleteNext:
            DeleteNextCheckedAddress();
            break;
        case Outcome::Next::EndProgram:
            view_.EndProgram();
            break;
        case Outcome::Next::Auth:
            RequestAuth();
            break;
        case Outcome::Next::SelectPage:
            SelectPage(out.page);
            break;
    }
}

void AmbrelCore::handleByKind(int32_t code, const std::vector<std::string>& fields,
                              const std::string& reply, Outcome& out) {
    // List replies need three fields after the marker. The branches that read fields[2] test this
    // first, since a shorter reply would be read past its end.
    const bool hasList = fields.size() > 2;
    switch (kind_) {
        case RequestKind::None:
            break;
        case RequestKind::Add:
            if (code == 0) {
                out.status = "Neue Adresse angelegt.";
                ClipboardClear();
                ClipboardSetText(account_.NewAddress);
                ShowStartInfo("Die Adresse " + account_.NewAddress +
                              " wurde erfolgreich beantragt.\r\rIn etwa 60 Sekunden können Sie "
                              "über die neue Adresse verfügen.");
            } else {
                out.error = "Fehler beim Anlegen der gewünschten E-Mail-Adresse:\r\r" +
                            ResultCodeText(code, 1);
            }
            break;
        case RequestKind::ChangeList:
        case RequestKind::DeleteList:
            if (code != 0) break;
            if (!hasList) {
                out.incomplete = true;
                break;
            }
            FillAddressList(
                kind_ == RequestKind::ChangeList ? AddressList::Change : AddressList::Delete,
                fields[2]);
            out.status = "Liste erneuert.";
            break;
        case RequestKind::SetExpiry:
            if (code == 0)
                out.status = "Liste erneuert.";
            else
                out.error = "Fehler beim Ändern des Verfallsdatums:\r\r" + ResultCodeText(code, 1);
            // The list is fetched again after a failure too, so the page shows what the service
            // holds and not what the user tried to set.
            out.next = Outcome::Next::ChangeList;
            break;
        case RequestKind::Delete:
            // A failed delete is collected and not shown at once, so no message box interrupts the
            // chain. FillAddressList names all collected addresses when the closing list arrives.
            if (code != 0) account_.FailedDeletes += account_.AddressBeingDeleted + "\r";
            out.status = "Adresse gelöscht.";
            out.next = Outcome::Next::DeleteNext;
            break;
        case RequestKind::TrayList:
            if (code != 0) {
                out.error = "Problem beim Auffrischen der Adressliste im Popup-Menü.";
            } else if (!hasList) {
                out.incomplete = true;
            } else {
                AmbrelSettings::StoreTrayMenuList(fields[2]);
                // Set by RefreshTrayList(1). The program ends here and not earlier, so that the
                // fresh list is stored for the next start.
                if (QuitAfterRefresh == 1) out.next = Outcome::Next::EndProgram;
            }
            break;
        case RequestKind::MoveAccount:
            if (code == 0) {
                out.status = "Ihre neue Haupt-Email-Adresse " + account_.NewMainAddress +
                             " wurde übernommen.";
                // Must happen before the log-on that follows: RequestAuth reads the main address
                // from this box and would otherwise use the old one.
                view_.SetMainAddressText(account_.NewMainAddress);
                showBox(out.status, MsgIcon::Information);
                out.next = Outcome::Next::Auth;
            } else if (code == 700) {
                // This code is put to the user as a question, with the upgrade page as the way on.
                // Neither error nor status is set, so no second message follows.
                if (showBox(ResultCodeText(700, 0), MsgIcon::Question, MsgButtons::YesNo) ==
                    MsgResult::Yes)
                    OpenUpgradePage();
            } else {
                out.error =
                    "Fehler beim Umbenennen der Haupt-Email-Adresse:\r\r" + ResultCodeText(code, 1);
            }
            break;
        case RequestKind::Auth:
            handleLogon(code, reply, out);
            break;
        case RequestKind::RequestPassword:
            if (code == 0) {
                view_.SetAccountReport(
                    "Das neue Passwort wurde angefordert: Bitte prüfen Sie Ihren Posteingang und "
                    "tragen Sie das Passwort an der betreffenden Stelle auf dieser Seite ein.");
                out.status = "Passwort wurde angefordert.";
            } else {
                out.error = "Fehler beim Anlegen Ihres Kontos:\r\n\r\n" + ResultCodeText(code, 1);
                // The error text also goes into the account report, where it stays readable after
                // the message box is closed.
                view_.SetAccountReport(out.error);
            }
            break;
    }
}

void AmbrelCore::handleLogon(int32_t code, const std::string& reply, Outcome& out) {
    // Stored for success and failure alike. ShowLoginProblem reads it later to explain a failed
    // log-on.
    account_.LastAuthCode = code;
    if (code != 0) {
        account_.LoggedIn = false;
        // Whoever asked for the account page finds the reason there, so no error box is needed.
        // For other pages the box explains why the account page appears instead of the wanted one.
        if (WantedPage == AccountPage)
            out.status = "OK";
        else
            out.error = "Sie konnten nicht angemeldet werden.";
        out.next = Outcome::Next::SelectPage;
        out.page = AccountPage;
        return;
    }
    // marker, code, field 1, level, free, active, and everything after the
    // sixth ":" (version line and news).
    constexpr size_t LogonParts = 7;
    // The whole reply is split again with a limit, because the earlier split cut at each ':' and
    // would have torn news such as "ab 12:30 Uhr" apart. The marker is still included here, so the
    // code is parts[1] and the level parts[3].
    const std::vector<std::string> parts = SplitText(reply, ':', LogonParts);
    if (parts.size() < LogonParts) {
        out.incomplete = true;
        return;
    }
    const int32_t level = FieldNumber(parts[3]);
    const char* word = levelWord(level);
    std::string rest = parts[6];
    // Carriage returns go first, so that both line-end styles look alike and the later change to
    // "\r\n" doubles nothing. "2.5\r\nA\nB" becomes version line "2.5" and news "A\r\nB". Without
    // a line feed, the whole rest is the version line and the news stays empty.
    ReplaceAll(rest, "\r", "");
    const size_t lf = rest.find('\n');
    const std::string versionLine = rest.substr(0, lf);
    std::string news = lf == std::string::npos ? "" : rest.substr(lf + 1);
    ReplaceAll(news, "\n", "\r\n");

    const std::vector<std::string> version = SplitText(versionLine, '.');
    // Major and minor are joined into one number that can be compared, which holds as long as the
    // minor part stays below 1000. "2.15" gives 2015, so an own version 2.9, which gives 2009,
    // counts as older. A missing minor part counts as 0.
    const double latest =
        LeadingNumber(version[0]) * 1000 + (version.size() > 1 ? LeadingNumber(version[1]) : 0);
    const AppVersion own = AppVersionNumbers();
    const bool current = own.major * 1000.0 + own.minor >= latest;

    std::string report = "Ihr aktueller Ambrel-Status:\r\n  ";
    report += word ? word : std::to_string(level);
    report += "-Account mit " + parts[5] + " aktiven und " + parts[4] +
              " freien Adressen\r\n\r\nVersionsprüfung:\r\n  ";
    if (current)
        report += "Sie benutzen die aktuellste Version von Ambrel";
    else
        report += "Es liegt bereits eine neuere Version von Ambrel vor.\r\n  Weitere Infos unter " +
                  upper(std::string("www.") + ServiceDomains[0]);
    report += "\r\n\r\nNews und Anwender-Infos:\r\n" + news;
    account_.AccountReportText = report;
    account_.LoggedIn = true;
    out.status = "OK";
    out.next = Outcome::Next::SelectPage;
    // The page the user clicked before the log-on. SelectPage opens it now and, for the list
    // pages, sends the next request.
    out.page = WantedPage;
}

// --- Runner -----------------------------------------------------------------

bool AmbrelCore::RequestBusy() {
    // Asks the transfer and not requestRunning_, because Tick clears that flag after its time
    // limit although the transfer may still be running.
    if (!transfer_.executing()) return false;
    Beep();
    SetStatusText(WaitingText);
    return true;
}

void AmbrelCore::StartRequest(const std::string& url) {
    platform::inet::HttpRequest request;
    request.url = url;
    // Proxy settings are read from the window for each request, so changes apply without a
    // restart. The proxy log-on is looked at only when a proxy is used.
    if (view_.ProxyTicked()) {
        request.access = platform::inet::HttpAccess::NamedProxy;
        request.proxy = platform::text::TrimSpaces(view_.ProxyNameText()) + ":" + platform::text::TrimSpaces(view_.ProxyPortText());
        if (view_.LoginTicked()) {
            request.proxyUser = platform::text::TrimSpaces(view_.LoginNameText());
            request.proxyPassword = platform::text::TrimSpaces(view_.LoginPasswordText());
        }
    } else {
        request.access = platform::inet::HttpAccess::Direct;
    }
    request.transferTimeout = AmbrelSettings::RequestTimeout();
    // The user can edit the password box while the request runs. LogProtocolLine masks this copy
    // as well as the current text, so the password that was sent stays out of the log.
    sentPassword_ = ServicePassword();

    requestSeconds_ = 0;
    requestRunning_ = true;
    ShowRequestProgress(0);
    SetStatusText("Starte Anfrage ...");
    switch (transfer_.start(request)) {
        case platform::inet::StartOutcome::Started:
            break;
        case platform::inet::StartOutcome::Busy:
            requestRunning_ = false;
            ShowRequestProgress(-1);
            Beep();
            SetStatusText(WaitingText);
            return;
        case platform::inet::StartOutcome::Refused:
            // Nothing was started, so the end of the request is reported from here and takes the
            // same path as a failed transfer. The outgoing line is logged first to keep the
            // protocol in order: request, then result.
            LogProtocolLine(LogDirection::Out, url);
            FinishRequest(
                "ERROR " + std::to_string(platform::inet::inet_error::UnrecognizedScheme) + ": " +
                    platform::inet::transferErrorMessage(
                        platform::inet::inet_error::UnrecognizedScheme),
                false);
            return;
    }
    LogProtocolLine(LogDirection::Out, url);
}

void AmbrelCore::onTransferEnd(const platform::inet::HttpResult& result) {
    ShowRequestProgress(-1);
    // The error number and its text become the reply, and ok is false, so HandleServiceReply shows
    // them as the problem.
    if (!result.completed) {
        SetStatusText("Fehler");
        FinishRequest(std::to_string(result.error) + ": " + result.errorText, false);
        return;
    }
    // The reply is read in steps, each step's length shown, until a step
    // adds nothing.
    size_t length = 0;
    // The body is already complete; the loop only moves the displayed count. For 5000 bytes it
    // shows 2048, 4096, 5000 and 5000 again, then stops. An empty body shows 0 once.
    for (;;) {
        const size_t before = length;
        length = std::min(result.body.size(), length + ChunkBytes);
        SetStatusText("Erhalte Daten ... (" + std::to_string(length) + " byte)");
        if (length == before) break;
    }
    // Conversion comes after the loop, so the displayed length counts the bytes received and not
    // the UTF-8 bytes, of which an umlaut takes two. From here on the text is UTF-8, like the
    // texts in this source.
    FinishRequest(platform::text::cp1252ToUtf8(result.body), true);
}

void AmbrelCore::FinishRequest(const std::string& reply, bool ok) {
    if (!ok) {
        Beep();
        CancelRequest();
    }
    SetStatusText("OK");
    // Must be cleared before HandleServiceReply, which can start the next request and set the flag
    // again. Clearing it afterwards would stop the seconds count of that new request.
    requestRunning_ = false;
    LogProtocolLine(LogDirection::In, std::string("(") + (ok ? "True" : "False") + ") " + reply);
    HandleServiceReply(reply, ok);
}

void AmbrelCore::CancelRequest() {
    // Blocks the caller until the transfer has stopped or CancelLimit has passed. The result of
    // the wait is ignored, so the callers go on in either case.
    transfer_.cancel();
    (void)transfer_.waitUntilStopped(std::chrono::steady_clock::now() + CancelLimit);
    // No end event follows a cancelled transfer.
    requestRunning_ = false;
}

void AmbrelCore::Tick() {
    // statusAge_ counts calls since the last status text, and -1 means there is nothing to
    // replace. SetStatusText sets it to 0, so the text gives way on the fifth call after that.
    if (statusAge_ >= 0 && ++statusAge_ >= StatusAgeLimit) {
        statusAge_ = -1;
        // Goes straight to the view: SetStatusText would reset the age to 0, and the idle text
        // would be written again and again.
        view_.SetStatusText("Bereit");
        if (!transfer_.executing()) ShowRequestProgress(-1);
    }
    if (!requestRunning_) return;
    // One call counts as one second, so Tick has to be called at that interval for the display and
    // the limit to be right.
    ++requestSeconds_;
    ShowRequestProgress(requestSeconds_);
    // Reached on the 30th call. Only the display gives up: the transfer is not cancelled,
    // RequestBusy still refuses new requests while it runs, and a late reply is handled as usual.
    if (requestSeconds_ > GiveUpSeconds) {
        SetStatusText("Keine Verbindung ...");
        ShowRequestProgress(-1);
        requestRunning_ = false;
    }
}

void AmbrelCore::ShowRequestProgress(int seconds) {
    // Callers pass 0 when a request starts, then the seconds waited, and -1 when there is no wait
    // to show.
    view_.SetProgressWidth(ProgressWidth(seconds));
}

void AmbrelCore::LogProtocolLine(LogDirection direction, const std::string& text) {
    const std::string password = ServicePassword();
    // The password is masked in plain and in encoded form, since the request URL carries the
    // encoded one while other text may hold it as typed.
    const std::string masked = MaskProtocolText(
        text,
        {password, EncodeRequestValue(password), sentPassword_, EncodeRequestValue(sentPassword_)});
    if (!ProtocolLogOn) return;
    // Indexed by the numeric value of LogDirection, so the order of the words must follow the
    // order of that enumeration.
    static const char* const words[] = {"OUT", "IN", "OTHER"};
    AppendLogLine(localDateTime(clock_) + "\t" + words[static_cast<int>(direction)] + "\t" +
                  masked + "\r\n");
}

// --- Connection -------------------------------------------------------------

bool AmbrelCore::EnsureConnection() {
    // A connection that is not by modem is taken as usable without a test. If it is down, the
    // request itself fails and ShowCommunicationError reports it.
    if (connection_.IsConnected() || !connection_.IsModemConnection()) return true;
    if (connection_.AutoDial(true)) {
        // Remembered so that OfferHangUp later asks only about a connection the program dialled,
        // not one the user had already opened.
        DialledByProgram = true;
        return true;
    }
    showBox("Abbruch, da keine Verbindung ins Internet!", MsgIcon::Error);
    DialledByProgram = false;
    return false;
}

void AmbrelCore::OfferHangUp() {
    if (!(connection_.IsConnected() && connection_.IsModemConnection() && DialledByProgram)) return;
    if (showBox("Soll die Internetverbindung jetzt wieder unterbrochen werden?", MsgIcon::Question,
                MsgButtons::YesNo) == MsgResult::Yes) {
        (void)connection_.HangUp();  // nothing to report when it fails
        // Cleared even when hanging up fails, so the question is not repeated for this connection.
        // Answering no leaves it set.
        DialledByProgram = false;
    }
}

// --- Status, pages, tray cache ------------------------------------------------

void AmbrelCore::SetStatusText(const std::string& text) {
    view_.SetStatusText(text);
    // Starts the count after which Tick puts the idle text back.
    statusAge_ = 0;
}

void AmbrelCore::SelectPage(int n) {
    // The tab is switched first, then the page is filled. Pages 3 and 4 start a request of their
    // own, so no other transfer may be running at this point. TabClicked ensures this by waiting
    // for the log-on reply.
    view_.SelectTab(n);
    switch (n) {
        case 2:
            view_.SetTargetLabel(TargetLabelText(MainAddress()));
            NewProposal();
            view_.SetExpiryTicked(true);
            break;
        case 3:
            // Emptied before the request, so that old entries cannot be chosen while the new list
            // is on its way.
            view_.ClearAddressList(AddressList::Change);
            RequestChangeList();
            break;
        case 4:
            view_.ClearAddressList(AddressList::Delete);
            RequestDeleteList();
            break;
        case AccountPage:
            ShowLoginProblem();
            break;
        default:
            break;
    }
}

std::string AmbrelCore::RandomDigits(int count) {
    std::string digits;
    for (int i = 0; i < count; ++i) {
        // Rnd has 24 bits, as the old generator's.
        const double rnd = random_.below(1u << 24) / 16777216.0;
        // rnd is at least 0 and below 1, so the value lies from 48 to just under 57 and rounds to
        // a code from '0' to '9'. For rnd 0.5 it is 52.5, which rounds to the even 52, the digit
        // '4'. '0' and '9' come up about half as often as the others, as only half a step rounds
        // to each.
        digits += static_cast<char>(RoundHalfEven(rnd * 9 + 48));
    }
    return digits;
}

std::string AmbrelCore::MakeAddressProposal(bool withDomain) {
    const std::string prefix = platform::text::TrimSpaces(view_.PrefixText());
    const std::string suffix = platform::text::TrimSpaces(view_.SuffixText());
    std::string proposal;
    // The random part fills whatever the user left open. Prefix "shop" alone gives a form like
    // "shop-4821", suffix "web" alone "4821-web", and both together "shop-48-web". With neither,
    // two groups of four digits are used.
    if (prefix.empty() && suffix.empty())
        proposal = RandomDigits(4) + "-" + RandomDigits(4);
    else if (suffix.empty())
        proposal = prefix + "-" + RandomDigits(4);
    else if (prefix.empty())
        proposal = RandomDigits(4) + "-" + suffix;
    else
        proposal = prefix + "-" + RandomDigits(2) + "-" + suffix;
    if (withDomain) proposal += std::string("@") + ServiceDomains[0];
    return proposal;
}

void AmbrelCore::NewProposal() {
    view_.SetNewLocalPartText(MakeAddressProposal(false));
}

// Fetches the tray list if a visit to a service page has made it due, and ends the program when
// quit is 1. It does not dial: without a usable connection the old list is kept.
void AmbrelCore::RefreshTrayList(int quit) {
    // Stored because the request returns before the reply is there. The TrayList branch of
    // handleByKind reads it and ends the program then.
    QuitAfterRefresh = quit;
    if ((connection_.IsConnected() || !connection_.IsModemConnection()) && TrayCacheDue) {
        TrayCacheDue = false;
        RequestTrayMenuList();
    } else if (quit == 1) {
        // No request was started, so no reply will come to end the program; it has to happen here.
        view_.EndProgram();
    }
}

void AmbrelCore::FillAddressList(AddressList list, const std::string& listText) {
    // Each list shown in the window also renews the stored tray menu, so both hold the same
    // addresses.
    AmbrelSettings::StoreTrayMenuList(listText);
    view_.FillAddressList(list, ParseAddressList(listText));
    if (account_.FailedDeletes.empty()) return;
    ShowInformation(FormatText(
        "Die folgenden Adressen konnten noch nicht gelöscht werden,\\nda sie gerade eben erst "
        "angelegt wurden. Bitte warten Sie\\nein paar Sekunden und versuchen Sie es dann "
        "erneut.\\n\\n%1",
        {account_.FailedDeletes}));
    // Emptied after the message, otherwise the same addresses would be reported again with the
    // next list.
    account_.FailedDeletes.clear();
}

// --- Window events ------------------------------------------------------------

void AmbrelCore::AskCalendarDay() {
    ShowInformation("Bitte geben Sie im Kalender noch den gewünschten Tag an.");
}

void AmbrelCore::TabClicked(int n) {
    if (RequestBusy()) {
        // The click has already moved the tab in the window, so a refused click must put back the
        // last accepted one.
        view_.SelectTab(CurrentTab);
        return;
    }
    WantedPage = n;
    // Pages 2 to 5 work with service data and need a connection and a log-on. The others are shown
    // at once.
    const bool servicePage = n >= 2 && n <= AccountPage;
    if (servicePage && !EnsureConnection()) {
        view_.SelectTab(CurrentTab);
        return;
    }
    CurrentTab = n;
    view_.ForgetListSelection();
    if (servicePage) {
        // The page shows once the log-on reply has come.
        TrayCacheDue = true;
        // Page n is not selected here. handleLogon opens WantedPage on success and the account
        // page when the service refuses the log-on.
        RequestAuth();
    } else {
        SelectPage(n);
    }
}

void AmbrelCore::ButtonClicked(int index) {
    // Info and help send nothing and stay usable during a request. The other buttons are refused
    // with a beep and the waiting text while a transfer runs.
    if (index != ButtonInfo && index != ButtonHelp && RequestBusy()) return;
    switch (index) {
        case 1:
            NewProposal();
            break;
        case 2:
            if (!view_.ExpiryTicked() || !view_.NewCalendarText().empty())
                RequestAddAddress();
            else
                AskCalendarDay();
            break;
        case 3:
            // Starts the chain that deletes the checked entries one after the other.
            DeleteNextCheckedAddress();
            break;
        case 4:
            RequestPassword();
            break;
        case 6:
            RequestAuth();
            break;
        case 7:
            OpenUpgradePage();
            break;
        case 8:
            if (!view_.ChangeCalendarText().empty())
                RequestSetExpiry(true);
            else
                AskCalendarDay();
            break;
        case 9:
            RequestSetExpiry(false);
            break;
        case 10:
            AskMoveAccount();
            break;
        case ButtonHide:
            view_.HideMainWindow();
            RefreshTrayList(0);
            break;
        case ButtonInfo:
            view_.ShowAbout();
            break;
        case ButtonHelp:
            ShowHtmlHelp("", false);
            break;
        case ButtonEnd:
            // Does not end the program at once if the tray list is due; the end then follows the
            // reply.
            RefreshTrayList(1);
            break;
        default:
            break;
    }
}

// Returning true keeps the program open. Closing by the user only hides the window, so that path
// returns true in each case, and during a transfer the window even stays visible. Otherwise a
// running transfer leads to a question, and only a yes cancels it and lets the program end.
bool AmbrelCore::QueryUnload(bool byUser) {
    if (byUser) {
        if (!RequestBusy()) {
            view_.HideMainWindow();
            RefreshTrayList(0);
        }
        return true;
    }
    if (!transfer_.executing()) return false;
    if (showBox("Die Anwendung ist noch aktiv! Wollen Sie wirklich jetzt abbrechen?",
                MsgIcon::Question, MsgButtons::YesNo, 1) != MsgResult::Yes)
        return true;
    SetStatusText("Anwendung wird beendet - bitte warten ...");
    CancelRequest();
    return false;
}

void AmbrelCore::Unloading() {
    // The transfer is stopped before the line may be hung up, so it is not cut off in the middle.
    CancelRequest();
    OfferHangUp();
}

std::vector<AmbrelCore::TrayMenuItem> AmbrelCore::BuildTrayMenu() {
    // A copy of the stored list, so sorting and lower-casing here leave the cache unchanged.
    std::vector<std::string> entries = AmbrelSettings::TrayMenuCache();
    // Passes that swap neighbours until one swaps nothing: an exact,
    // case-sensitive ascending order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 0; i + 1 < entries.size(); ++i) {
            // Equal entries are not swapped. Swapping them would set swapped in each pass, and the
            // loop would never end.
            if (entries[i].compare(entries[i + 1]) > 0) {
                std::swap(entries[i], entries[i + 1]);
                swapped = true;
            }
        }
    }
    std::vector<TrayMenuItem> items;
    int number = 0;
    for (auto& e : entries) {
        // Lower-casing comes after sorting, so the order still follows the original letters:
        // "Zeta" stands before "alpha", because 'Z' has the smaller code, and the menu shows
        // "zeta", "alpha".
        for (char& c : e)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        items.push_back({e, ++number});
    }
    items.push_back({"-", TrayTagSeparator});
    items.push_back({"&Öffnen", TrayTagOpen});
    items.push_back({"-", TrayTagSeparator});
    items.push_back({"&Abbrechen", TrayTagCancel});
    return items;
}

void AmbrelCore::TrayMenuChosen(const TrayMenuItem& item) {
    // Addresses carry tags from 1 upwards, and choosing one copies its lower-case caption to the
    // clipboard. The tags of the fixed entries must be negative to get past this test. Separator
    // and cancel match neither branch and do nothing.
    if (item.tag >= 0) {
        ClipboardClear();
        ClipboardSetText(item.caption);
    } else if (item.tag == TrayTagOpen) {
        view_.ShowMainWindow();
    }
}

void AmbrelCore::TrayRightButton() {
    if (view_.MainWindowVisible())
        view_.HideMainWindow();
    else
        view_.ShowMainWindow();
}

// --- Connection on this machine ---------------------------------------------

SystemConnection::SystemConnection(platform::netstate::Options options)
    : connection_(std::move(options)) {}

bool SystemConnection::IsConnected() {
    // The state is asked anew on each call and not kept, so a connection that has come up or
    // dropped since is noticed.
    return connection_.State().connected;
}

bool SystemConnection::IsModemConnection() {
    return connection_.State().modem;
}

// The argument required by the port is ignored; dialling works the same for either value.
bool SystemConnection::AutoDial(bool) {
    return connection_.AutoDial();
}

bool SystemConnection::HangUp() {
    return connection_.HangUp();
}

}  // namespace traytools::ambrel
