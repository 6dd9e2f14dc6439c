/*
 * Carries an address from trigger to upload. StartIpUpdate, called by the timer or directly,
 * checks the switch, the settings and running work in that order, then gets the address at once
 * from the interfaces or later through echoEnded. Both ways meet in PublishIp, and UploadIpPage
 * fills, stores and uploads the page and may send the invitation. updating_ and the transfer's
 * executing() hold off a second update, while lastLocalIp_ and lastInvitedIp_ remember which
 * addresses were handled.
 */
#include "traytools/oskadel/publisher_engine.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/inet/interfaces.h"
#include "platform/text/ascii.h"
#include "traytools/common/app.h"
#include "traytools/common/desktop.h"
#include "traytools/common/simple_ftp.h"
#include "traytools/common/text.h"
#include "traytools/oskadel/invitation.h"

namespace inet = platform::inet;

namespace traytools::oskadel {
namespace {

const char* const NoEchoAddress =
    "Die aktuelle IP konnte nicht ermittelt werden (Ggf. ist der Pellago-IP-Server down. Sind "
    "Sie online?)";
const char* const NoLocalAddress =
    "Die aktuelle IP konnte nicht ermittelt werden (Ist der PC bereits ins Internet "
    "EINGEWÄHLT? Sind Sie online?)";

void errorBox(const std::string& text) {
    platform::ports::MessageBoxRequest request;
    request.text = text;
    request.caption = AppProductName();
    request.icon = platform::ports::MsgIcon::Error;
    MessageBoxes().show(request);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    // From position 0 rfind can match only at the start, so the rest of the text is not searched.
    return text.rfind(prefix, 0) == 0;
}

std::string stripWhiteSpace(const std::string& text) {
    static const char* const white = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(white);
    if (first == std::string::npos) return "";
    // A character that is not white space exists here, so find_last_not_of finds one too and the
    // length is at least 1.
    return text.substr(first, text.find_last_not_of(white) - first + 1);
}

std::string crLfToLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR goes only when an LF follows: "a\rb\r\n" becomes "a\rb\n".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// The update's busy flag and the state display: busy while it lives, the
// switch's state again when it goes.
class BusyState {
  public:
    explicit BusyState(PublisherView& view) : view_(view) { view_.ShowPublisherState(1); }
    ~BusyState() { view_.ShowPublisherState(0); }
    BusyState(const BusyState&) = delete;
    BusyState& operator=(const BusyState&) = delete;

  private:
    PublisherView& view_;
};

// Holds a flag true for a scope and clears it on each way out, exceptions included. It clears to
// false, not to the former value, so a nested guard on the same flag would release it early.
class FlagGuard {
  public:
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

  private:
    bool& flag_;
};

// Removes the temporary page whatever the upload's outcome.
class TempFile {
  public:
    explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TempFile() {
        // The error_code form keeps a failed removal from throwing out of the destructor. An empty
        // path means that no file was made.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove(path_, ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

std::vector<std::string> SystemLocalAddresses() {
    std::vector<std::string> addresses;
    // Loopback and private addresses stay in the list; GetPublicLocalIp sorts them out.
    for (const auto& i : inet::ListNetworkInterfaces())
        if (i.up) addresses.insert(addresses.end(), i.ipv4.begin(), i.ipv4.end());
    return addresses;
}

bool IsPublicAddress(const std::string& a) {
    for (const char* skipped : {"0.", "127.", "10.", "192.168.", "169.254.", "192.0.2."})
        if (startsWith(a, skipped)) return false;
    if (startsWith(a, "172.")) {
        size_t end = 4;
        int second = 0;
        while (end < a.size() && end < 7 && a[end] >= '0' && a[end] <= '9')
            second = second * 10 + (a[end++] - '0');
        if (end > 4 && end < a.size() && a[end] == '.' && second >= 16 && second <= 31)
            return false;
    }
    return true;
}

bool IsDottedQuad(const std::string& text) {
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        size_t digits = 0;
        int value = 0;
        // Up to four digits are taken so that a fourth is noticed and refused below, as in
        // "1.2.3.0004". The bound also keeps `value` at 9999 or less, far from an overflow.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + (text[i++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    // Text behind the fourth number, even a line end, makes the result false; callers strip it
    // first.
    return i == text.size();
}

std::string TimeOfDayText(const platform::ports::Clock& clock) {
    const auto now = clock.now();
    int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() +
        int64_t{clock.utcOffsetMinutes(now)} * 60;
    seconds %= 86400;
    // The remainder of a negative number is negative: -3600 becomes 82800, which is 23:00:00.
    if (seconds < 0) seconds += 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

PublisherEngine::PublisherEngine(OskadelModel& model, PublisherView& view,
                                 inet::HttpTransfer& transfer, const platform::ports::Clock& clock)
    : model_(model),
      view_(view),
      transfer_(transfer),
      clock_(clock),
      upload_(VornFTPSingleFileUpload),
      localAddresses_(SystemLocalAddresses) {
    // The handler captures `this`, so it must be taken back before the engine goes.
    transfer_.setEndHandler([this](const inet::HttpResult& r) { echoEnded(r); });
}

PublisherEngine::~PublisherEngine() {
    // The handler goes first, so an end event caused by the cancel cannot reach an engine that is
    // being destroyed.
    transfer_.setEndHandler(nullptr);
    transfer_.cancel();
}

void PublisherEngine::TimerEvent() {
    // Zero passes both remainder tests below, so the wrap is itself a trigger. With 7 minutes (420
    // seconds) the last regular one is at 599760, and the wrap brings the next after 240 ticks
    // instead of 420.
    if (++counter_ == CounterWrap) counter_ = 0;
    const PublisherSettings& p = model_.publisher;
    if (p.updateType == 1) {
        // An interval accepted while running counts from the next tick on.
        const int32_t seconds = std::max(p.intervalMinutes, MinIntervalMinutes) * 60;
        // The lower bound on the interval keeps the divisor at 60 or more; a zero here would be
        // undefined.
        if (counter_ % seconds == 0) StartIpUpdate(false);
    } else if (counter_ % DialInWatchSeconds == 0) {
        CheckLocalIpChange();
    }
}

void PublisherEngine::CheckLocalIpChange() {
    // An update started below may run UI work while it waits for the invitation, and a timer tick
    // can then come back into this method.
    if (watchBusy_) return;
    FlagGuard busy(watchBusy_);
    const std::string current = GetPublicLocalIp();
    // A first or changed address starts an update. Losing the address shows "Offline" once, as
    // lastLocalIp_ is empty from then on.
    if (!current.empty() && current != lastLocalIp_)
        StartIpUpdate(false);
    else if (current.empty() && !lastLocalIp_.empty())
        view_.SetStatusText("Offline");
    // Remembered whatever became of the update: the watch reacts to changes of the address, not to
    // failed uploads.
    lastLocalIp_ = current;
}

void PublisherEngine::StartIpUpdate(bool forced) {
    const PublisherSettings& p = model_.publisher;
    // Tested before the settings, so a timer trigger with publishing off leaves a status text and
    // does not open an error box.
    if (!p.publisherOn && !forced) {
        view_.SetStatusText("Automatisches IP-Publishing ist NICHT aktiviert");
        return;
    }
    if (!FtpSettingsComplete()) {
        errorBox(
            "Die Angaben über den Server, Ihre Kennung oder das Passwort sind nicht vollständig "
            "- bitte überprüfen.");
        view_.SetStatusText("Bitte Login-Angaben prüfen!");
        return;
    }
    // One update at a time: a trigger while one runs is dropped.
    if (updating_ || transfer_.executing()) return;
    // The echo way returns before the address is known and goes on in echoEnded; the local way has
    // finished its upload when this returns.
    if (p.accessType == 1)
        startEchoRequest();
    else
        PublishIp(GetPublicLocalIp());
}

void PublisherEngine::startEchoRequest() {
    inet::HttpRequest request;
    request.url = model_.publisher.echoUrl;
    // A refused start is reported like a failed request, so both end in the same branch.
    if (transfer_.start(request) == inet::StartOutcome::Refused)
        InetCtrlProcessReceivedData(
            std::to_string(inet::inet_error::UnrecognizedScheme) + ": " +
                inet::transferErrorMessage(inet::inet_error::UnrecognizedScheme),
            false);
}

void PublisherEngine::echoEnded(const inet::HttpResult& result) {
    if (!result.completed) {
        InetCtrlProcessReceivedData(std::to_string(result.error) + ": " + result.errorText, false);
        return;
    }
    InetCtrlProcessReceivedData(result.body, true);
}

void PublisherEngine::InetCtrlProcessReceivedData(const std::string& text, bool ok) {
    // A failure leaves the status text as it was; the beep is the sign of it. The wait makes sure,
    // within its bound, that the next trigger does not find the transfer still running.
    if (!ok) {
        Beep();
        InetCtrlWaitForEndOfExecution();
        return;
    }
    // Only an address is ever published: anything else the echo sends (an
    // error page, a proxy's notice) would land on the user's public page.
    const std::string body = stripWhiteSpace(text);
    // The empty text makes PublishIp show that no address was found, and nothing is uploaded.
    PublishIp(IsDottedQuad(body) ? body : "");
}

void PublisherEngine::InetCtrlWaitForEndOfExecution() {
    // The wait lasts at most stopWait_, and its outcome is not passed on to the caller.
    transfer_.cancel();
    (void)transfer_.waitUntilStopped(std::chrono::steady_clock::now() + stopWait_);
}

// The password and the remote folder are left out of the test: both may be empty.
bool PublisherEngine::FtpSettingsComplete() const {
    const PublisherSettings& p = model_.publisher;
    return !p.server.empty() && !p.user.empty() && !p.templateFile.empty() && !p.remoteName.empty();
}

std::string PublisherEngine::GetPublicLocalIp() const {
    for (const auto& address : localAddresses_())
        if (IsPublicAddress(address)) return address;
    return "";
}

void PublisherEngine::PublishIp(const std::string& ip) {
    if (ip.empty()) {
        view_.SetStatusText(model_.publisher.accessType == 1 ? NoEchoAddress : NoLocalAddress);
        return;
    }
    view_.SetStatusText("Die aktuelle IP lautet " + ip + " ... starte FTP-Upload ...");
    UploadIpPage(ip);
}

void PublisherEngine::uploadFailed(const std::string& why) {
    view_.SetStatusText("FTP-Upload-Problem: " + why + " [" + TimeOfDayText(clock_) + "]");
}

void PublisherEngine::UploadIpPage(const std::string& ip) {
    const PublisherSettings& p = model_.publisher;
    // Comes before the guards, so a missing template changes neither the busy display nor the
    // status text.
    if (!FileExists(p.templateFile)) {
        errorBox("Angegebene Wrapper-Datei nicht gefunden, daher kein Upload möglich.");
        return;
    }
    // Stays set through the invitation request at the end, when UI work can bring new triggers.
    // The guards end in reverse order: the temporary file goes first, then the busy display, then
    // this flag.
    FlagGuard updating(updating_);
    int32_t readError = 0;
    const std::string page = ReadFileText(p.templateFile, readError);
    BusyState busy(view_);
    if (readError != 0) {
        // A page read only in part would replace the user's page on the server.
        uploadFailed("Wrapper-Datei nicht lesbar (Fehler " + std::to_string(readError) + ")");
        return;
    }
    // The page goes up in binary mode, so the line ends written here are those the server gets.
    const std::string filled = crLfToLf(ReplaceIpPlaceholder(page, ip));

    // TempFile owns the file from here on, so every return below and an exception remove it.
    TempFile temp(MakeTempFileName("", "", 0));
    if (temp.path().empty()) {
        uploadFailed("Temporäre Datei nicht anlegbar in " + GetTempDir().string());
        return;
    }
    try {
        (void)WriteFileText(temp.path(), filled, 0);
    } catch (const std::exception& e) {
        uploadFailed(e.what());
        return;
    }
    std::string status;
    // The check box says passive while the uploader asks for active mode, hence the negation.
    const int16_t failed = upload_(p.server, p.user, p.password, ToBool16(!p.passive), True16,
                                   temp.path().string(), p.remoteFolder, p.remoteName, status);
    if (failed != 0) {
        uploadFailed(status);
        return;
    }
    view_.SetStatusText("Die aktuelle IP lautet " + ip + ", IP-Daten hochgeladen [" +
                        TimeOfDayText(clock_) + "]");
    // The address is noted before the request goes out, so a failed invitation is not repeated for
    // the same address. The note lives in memory only, so a new engine invites again.
    if (p.inviteByMail && ip != lastInvitedIp_) {
        lastInvitedIp_ = ip;
        SendInvitationMail(ip);
    }
}

void PublisherEngine::SendInvitationMail(const std::string& ip) {
    inet::HttpRequest request;
    request.url = InvitationUrl(model_.publisher.invitationUrl,
                                InvitationQuery(model_.invitation, ip, model_.identifier));
    // get() returns when the request has ended. An error text replaces the upload's success text;
    // a good reply leaves that in place.
    const inet::HttpResult reply = transfer_.get(request);
    if (!reply.completed) {
        view_.SetStatusText("Fehler beim Email-Versand: " + reply.errorText);
        return;
    }
    // Only a reply that starts with "ERR:" counts as refused; the text behind these four
    // characters is trimmed and shown.
    if (reply.body.rfind("ERR:", 0) == 0)
        view_.SetStatusText("Fehler beim Email-Versand: " + platform::text::TrimSpaces(reply.body.substr(4)));
}

}  // namespace traytools::oskadel
