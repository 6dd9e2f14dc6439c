#pragma once
// The ports through which Ambrel's core reaches its window, the hint dialog
// and the machine's connection. The window library implements them; tests
// use fakes.
#include <optional>
#include <string>
#include <vector>

#include "platform/netstate/netstate.h"
#include "traytools/common/settings.h"

namespace traytools::ambrel {

// One entry of an address list: the address and its expiry date as shown
// ("(kein)" when there is none).
struct AddressEntry {
    std::string address;
    std::string expiry;
    bool operator==(const AddressEntry&) const = default;
};

enum class AddressList { Change, Delete };

// The main window as the core sees it: its status bar, pages, boxes and
// lists. Setting a box's text or tick runs the box's change handler, as an
// edit by the user does.
class AmbrelView {
  public:
    virtual ~AmbrelView() = default;

    // Status bar: the text panel and the progress strip (filled pixels from
    // the left, 0 = cleared).
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetProgressWidth(int pixels) = 0;

    // Selects tab n (1 to 6) without it counting as a click and shows its page.
    virtual void SelectTab(int n) = 0;
    virtual void EndProgram() = 0;
    // Shows the main window; hides it (into the tray, or minimised where
    // there is none); whether it is shown.
    virtual void ShowMainWindow() = 0;
    virtual void HideMainWindow() = 0;
    virtual bool MainWindowVisible() const = 0;
    // The About box, modal, owned by the main window.
    virtual void ShowAbout() = 0;

    // Page "Konto".
    virtual std::string MainAddressText() const = 0;
    virtual void SetMainAddressText(const std::string& text) = 0;
    virtual std::string PasswordText() const = 0;
    virtual void SetPasswordText(const std::string& text) = 0;
    virtual void SetAccountReport(const std::string& text) = 0;

    // Page "Neu".
    virtual std::string NewLocalPartText() const = 0;
    virtual void SetNewLocalPartText(const std::string& text) = 0;
    virtual std::string SelectedDomain() const = 0;
    virtual void SetTargetLabel(const std::string& text) = 0;
    virtual bool ExpiryTicked() const = 0;
    virtual void SetExpiryTicked(bool ticked) = 0;
    // The day chosen in the new-address calendar as dd.mm.yy, or "" when
    // none is chosen.
    virtual std::string NewCalendarText() const = 0;

    // Pages "Ändern" and "Löschen".
    virtual void ClearAddressList(AddressList list) = 0;
    virtual void FillAddressList(AddressList list, const std::vector<AddressEntry>& entries) = 0;
    // The selected change-list entry's address, or "" when none is selected.
    virtual std::string SelectedChangeEntry() const = 0;
    // The day chosen in the change calendar as dd.mm.yy, or "".
    virtual std::string ChangeCalendarText() const = 0;
    // Forgets which change-list entry was selected (a new page was entered).
    virtual void ForgetListSelection() = 0;
    // Removes the first ticked entry of the delete list and gives its address.
    virtual std::optional<std::string> TakeFirstCheckedDeleteEntry() = 0;

    // Page "Optionen".
    virtual std::string PrefixText() const = 0;
    virtual void SetPrefixText(const std::string& text) = 0;
    virtual std::string SuffixText() const = 0;
    virtual void SetSuffixText(const std::string& text) = 0;
    virtual bool ProxyTicked() const = 0;
    virtual void SetProxyTicked(bool ticked) = 0;
    virtual std::string ProxyNameText() const = 0;
    virtual void SetProxyNameText(const std::string& text) = 0;
    virtual std::string ProxyPortText() const = 0;
    virtual void SetProxyPortText(const std::string& text) = 0;
    virtual bool LoginTicked() const = 0;
    virtual void SetLoginTicked(bool ticked) = 0;
    virtual std::string LoginNameText() const = 0;
    virtual void SetLoginNameText(const std::string& text) = 0;
    virtual std::string LoginPasswordText() const = 0;
    virtual void SetLoginPasswordText(const std::string& text) = 0;
    // The proxy name and port boxes with their labels; the login frame;
    // the login name and password boxes with their labels.
    virtual void ShowProxyBoxes(bool visible) = 0;
    virtual void ShowLoginFrame(bool visible) = 0;
    virtual void ShowLoginBoxes(bool visible) = 0;
    virtual AutostartCheckBox& AutostartBox() = 0;
};

// The hint after a new address: shows the text modally (with a beep) and
// gives whether "Diesen Hinweis in Zukunft nicht mehr anzeigen" was ticked
// when it closed.
class HintPort {
  public:
    virtual ~HintPort() = default;
    virtual bool ShowHint(const std::string& text) = 0;
};

// The machine's way out to the Internet.
class ConnectionPort {
  public:
    virtual ~ConnectionPort() = default;
    virtual bool IsConnected() = 0;
    virtual bool IsModemConnection() = 0;
    // Dials the modem connection (force: go online even if the user is
    // asked); true on success.
    virtual bool AutoDial(bool force) = 0;
    virtual bool HangUp() = 0;
};

// The connection as NetworkManager holds it: it dials the user's dial-up
// profile and hangs up only the connection this program brought up. Without
// NetworkManager the machine counts as connected through no modem.
class SystemConnection : public ConnectionPort {
  public:
    explicit SystemConnection(platform::netstate::Options options = {});
    bool IsConnected() override;
    bool IsModemConnection() override;
    // NetworkManager asks nobody before it dials: there is nothing for
    // `force` to override.
    bool AutoDial(bool force) override;
    bool HangUp() override;

  private:
    platform::netstate::DialUpConnection connection_;
};

}  // namespace traytools::ambrel
