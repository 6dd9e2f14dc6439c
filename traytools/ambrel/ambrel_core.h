#pragma once
// Ambrel's core: the conversation with the address service (one request at
// a time on the window's transfer control, the reply handled by the kind of
// the last request), the account state, the protocol log, the connection
// test, the page logic and the tray-menu refresh. Plain C++ behind the
// ports of view.h; the window drives it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/inet/http.h"
#include "platform/ports/ports.h"
#include "traytools/ambrel/settings_model.h"
#include "traytools/ambrel/view.h"

namespace traytools::ambrel {

// The kind of the request now pending.
enum class RequestKind : int32_t {
    None = 0,
    Add = 200,
    ChangeList = 300,
    SetExpiry = 310,
    DeleteList = 400,
    Delete = 410,
    TrayList = 500,
    MoveAccount = 700,
    Auth = 900,
    RequestPassword = 950,
};

// What the last replies told about the account; nothing of it is stored.
struct AccountState {
    bool LoggedIn = false;
    int32_t LastAuthCode = 0;
    std::string AccountReportText;
    std::string NewAddress;
    std::string NewMainAddress;
    std::string AddressBeingDeleted;
    std::string FailedDeletes;  // each address followed by CR
};

enum class LogDirection { Out = 0, In = 1, Other = 2 };

// Indexes of the four buttons outside the pages.
inline constexpr int ButtonHide = 101, ButtonInfo = 120, ButtonHelp = 121, ButtonEnd = 122;
// Tags of the tray menu's own items.
inline constexpr int TrayTagSeparator = -1, TrayTagOpen = -2, TrayTagCancel = -3;

class AmbrelCore {
  public:
    AmbrelCore(AmbrelView& view, platform::inet::HttpTransfer& transfer, ConnectionPort& connection,
               HintPort& hint, const platform::ports::Clock& clock,
               platform::ports::RandomSource& random);
    ~AmbrelCore();
    AmbrelCore(const AmbrelCore&) = delete;
    AmbrelCore& operator=(const AmbrelCore&) = delete;

    AmbrelSettings& Settings() { return settings_; }

    // --- Requests ----------------------------------------------------------
    void SendServiceCommand(std::string_view command,
                            std::initializer_list<std::string_view> values);
    void RequestAuth();
    void RequestPassword();
    void RequestAddAddress();
    void RequestChangeList();
    void RequestSetExpiry(bool set);
    void RequestDeleteList();
    void RequestDeleteAddress(const std::string& address);
    void RequestTrayMenuList();
    void RequestMoveAccount();
    void DeleteNextCheckedAddress();
    void AskMoveAccount();
    void OpenUpgradePage();

    // --- Replies -----------------------------------------------------------
    void HandleServiceReply(const std::string& reply, bool ok);
    void ShowCommunicationError(const std::string& problem);
    bool CheckMainAddress(const std::string& address);
    void ShowAccountReport(const std::string& text);
    void ShowLoginProblem();
    // The hint after a new address, unless it is switched off for this
    // version.
    void ShowStartInfo(const std::string& text);

    // --- Runner ------------------------------------------------------------
    // True (after a beep and the waiting text) while the control executes.
    bool RequestBusy();
    void StartRequest(const std::string& url);
    void FinishRequest(const std::string& reply, bool ok);
    // Cancels the transfer and waits (bounded) until it has stopped.
    void CancelRequest();
    // The window's one-second timer: request seconds and the status age.
    void Tick();
    void ShowRequestProgress(int seconds);
    void LogProtocolLine(LogDirection direction, const std::string& text);
    bool ProtocolLogOn = false;
    bool RequestRunning() const { return requestRunning_; }
    int32_t RequestSeconds() const { return requestSeconds_; }
    bool Executing() const { return transfer_.executing(); }

    // --- Connection --------------------------------------------------------
    bool EnsureConnection();
    void OfferHangUp();
    bool DialledByProgram = false;

    // --- Status ------------------------------------------------------------
    void SetStatusText(const std::string& text);
    int StatusAge() const { return statusAge_; }

    // --- Pages -------------------------------------------------------------
    // Selects tab n and does what its page needs (2: proposal and target
    // label, 3 and 4: list requests, 5: the account report).
    void SelectPage(int n);
    int WantedPage = 1;
    // Asks for a day in the calendar.
    void AskCalendarDay();
    // Proposals for a new address from the options' prefix and suffix and
    // random digits; with the domain, "@" and the first service domain.
    std::string MakeAddressProposal(bool withDomain);
    void NewProposal();
    // count digits, each the character Rnd * 9 + 48 rounded (0 and 9 half
    // as often as the others).
    std::string RandomDigits(int count);
    int CurrentTab = 1;
    // --- Tray cache --------------------------------------------------------
    bool TrayCacheDue = false;
    int QuitAfterRefresh = 0;
    // Refreshes the tray cache when due and the line is not a modem line
    // that is down; else ends the program at once when quit is 1.
    void RefreshTrayList(int quit);
    // A list reply's entries into a list view (and the tray cache), then the
    // addresses whose deletion failed in one box.
    void FillAddressList(AddressList list, const std::string& listText);

    // --- Window events -------------------------------------------------------
    // A click on tab n of the tab strip (not one of SelectPage's).
    void TabClicked(int n);
    // The command buttons by their index (Btn table).
    void ButtonClicked(int index);
    // The window's query-unload: true cancels the close. `byUser` is the
    // close box (the window hides instead).
    [[nodiscard]] bool QueryUnload(bool byUser);
    // The first part of unloading: the running request cancelled and the
    // hang-up offered.
    void Unloading();

    // --- Tray menu -----------------------------------------------------------
    struct TrayMenuItem {
        std::string caption;  // "-" for a separator
        int tag;              // 1, 2, ... addresses; -1 separator; -2 open; -3 cancel
        bool operator==(const TrayMenuItem&) const = default;
    };
    // The menu from the cache: the addresses sorted exactly, in lower case,
    // then "-", "&Öffnen", "-", "&Abbrechen".
    static std::vector<TrayMenuItem> BuildTrayMenu();
    // A chosen item: an address goes to the clipboard; "&Öffnen" shows the
    // window.
    void TrayMenuChosen(const TrayMenuItem& item);
    // The right button on the tray icon: hides a visible window, else shows it.
    void TrayRightButton();

    RequestKind Kind() const { return kind_; }
    const AccountState& Account() const { return account_; }
    AccountState& Account() { return account_; }

    // The main address and the service password: the boxes' texts, trimmed.
    std::string MainAddress() const;
    std::string ServicePassword() const;

  private:
    struct Outcome;
    void onTransferEnd(const platform::inet::HttpResult& result);
    void handleByKind(int32_t code, const std::vector<std::string>& fields,
                      const std::string& reply, Outcome& out);
    void handleLogon(int32_t code, const std::string& reply, Outcome& out);
    void showError(const std::string& text);

    AmbrelView& view_;
    platform::inet::HttpTransfer& transfer_;
    ConnectionPort& connection_;
    HintPort& hint_;
    const platform::ports::Clock& clock_;
    platform::ports::RandomSource& random_;
    AmbrelSettings settings_;

    RequestKind kind_ = RequestKind::None;
    AccountState account_;
    bool requestRunning_ = false;
    int32_t requestSeconds_ = 0;
    int statusAge_ = -1;
    // The password that went out with the last request, masked in the log
    // even after the box has changed.
    std::string sentPassword_;
};

}  // namespace traytools::ambrel
