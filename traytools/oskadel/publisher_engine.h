#pragma once
// Oskadel's publishing engine: decides when an update is due (a fixed
// timer, or a watch for a new dial-in address), finds the current address
// (the IP echo service, or this computer's own interfaces), fills it into
// the user's page template at "%IP%", uploads the page by FTP and, after a
// successful upload with a new address, asks the invitation service to
// mail the user's friends.
//
// Everything runs on the UI thread. The echo request runs inside the
// transfer control and ends through its end event; the upload and the
// invitation request block until they finish (the invitation keeps UI work
// running, so triggers that come meanwhile are dropped).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/inet/http.h"
#include "platform/ports/ports.h"
#include "traytools/oskadel/publisher_settings.h"

namespace traytools::oskadel {

// What the main window shows for the engine.
class PublisherView {
  public:
    virtual ~PublisherView() = default;
    // The single text of the status bar.
    virtual void SetStatusText(const std::string& text) = 0;
    // busy 1: "IP im Update"; 0: the publisher switch's on or off state.
    virtual void ShowPublisherState(int busy) = 0;
};

// The single-file upload (VornFTPSingleFileUpload's arguments): 0 when
// uploaded, -1 with `status` set when a step failed.
using PageUploader = std::function<int16_t(
    const std::string& server, const std::string& user, const std::string& password,
    int16_t activeMode, int16_t binary, const std::string& localFile,
    const std::string& remoteFolder, const std::string& remoteName, std::string& status)>;

// The IPv4 addresses of this computer's interfaces, in the system's order.
using LocalAddressSource = std::function<std::vector<std::string>()>;
// The addresses of the interfaces that are up, from the system's list.
std::vector<std::string> SystemLocalAddresses();

// False for addresses that are never published: "0.", "127.", "10.",
// "192.168.", "169.254.", "192.0.2." and 172.16 to 172.31.
bool IsPublicAddress(const std::string& address);
// A dotted quad: four decimal numbers from 0 to 255 and nothing else.
bool IsDottedQuad(const std::string& text);
// "HH:MM:SS" of the clock's local time.
std::string TimeOfDayText(const platform::ports::Clock& clock);

inline constexpr int32_t CounterWrap = 600000;
inline constexpr int32_t DialInWatchSeconds = 5;

class PublisherEngine {
  public:
    // `model`, `view`, `transfer` and `clock` must outlive the engine; the
    // engine takes the transfer's end events.
    PublisherEngine(OskadelModel& model, PublisherView& view,
                    platform::inet::HttpTransfer& transfer, const platform::ports::Clock& clock);
    ~PublisherEngine();
    PublisherEngine(const PublisherEngine&) = delete;
    PublisherEngine& operator=(const PublisherEngine&) = delete;

    void setUploader(PageUploader uploader) { upload_ = std::move(uploader); }
    void setLocalAddresses(LocalAddressSource source) { localAddresses_ = std::move(source); }
    // A bound for waiting on a cancelled echo request.
    void setStopWait(std::chrono::milliseconds wait) { stopWait_ = wait; }

    // One tick of the window's 1-second timer.
    void TimerEvent();
    // The dial-in watch.
    void CheckLocalIpChange();
    // One update; forced only for "Man. &Update".
    void StartIpUpdate(bool forced);
    // Status text and upload for one address; "" means none was found.
    void PublishIp(const std::string& ip);
    // Fills the template and uploads it.
    void UploadIpPage(const std::string& ip);
    // Server, user, template and remote name all non-empty.
    bool FtpSettingsComplete() const;
    // The first public IPv4 address of this computer's interfaces, or "".
    std::string GetPublicLocalIp() const;
    // The end of one echo request: the body on success, else the error.
    void InetCtrlProcessReceivedData(const std::string& text, bool ok);
    // Cancels the echo request and waits until it no longer runs.
    void InetCtrlWaitForEndOfExecution();
    // The invitation request for a newly published address.
    void SendInvitationMail(const std::string& ip);

    bool echoExecuting() const { return transfer_.executing(); }
    int32_t secondCounter() const { return counter_; }
    void setSecondCounter(int32_t value) { counter_ = value; }
    const std::string& lastInvitedIp() const { return lastInvitedIp_; }

  private:
    void echoEnded(const platform::inet::HttpResult& result);
    void uploadFailed(const std::string& why);
    void startEchoRequest();

    OskadelModel& model_;
    PublisherView& view_;
    platform::inet::HttpTransfer& transfer_;
    const platform::ports::Clock& clock_;
    PageUploader upload_;
    LocalAddressSource localAddresses_;
    std::chrono::milliseconds stopWait_{std::chrono::seconds(30)};

    int32_t counter_ = 0;
    std::string lastLocalIp_;
    bool watchBusy_ = false;
    bool updating_ = false;
    std::string lastInvitedIp_;
};

}  // namespace traytools::oskadel
