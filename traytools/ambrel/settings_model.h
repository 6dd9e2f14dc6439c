#pragma once
// Ambrel's settings (section "Ambrel" of the tray programs' store): the keys
// with their defaults and stored forms, loading them into the window's
// boxes, the boxes' handlers that store each value as it is edited (only
// once loading has finished), the proxy rules, and the tray-menu cache.
#include <chrono>
#include <string>
#include <vector>

#include "traytools/ambrel/view.h"

namespace traytools::ambrel {

namespace keys {
inline constexpr const char* User = "User";
inline constexpr const char* Password = "9455";  // scrambled
inline constexpr const char* Prefix = "Prefix";
inline constexpr const char* Suffix = "Suffix";
inline constexpr const char* UseProxy = "UseProxy";
inline constexpr const char* ProxyName = "ProxyName";
inline constexpr const char* ProxyPort = "ProxyPort";
inline constexpr const char* UseLogin = "UseLogin";
inline constexpr const char* LoginName = "LoginName";
inline constexpr const char* LoginPassword = "LoginPW";  // scrambled
inline constexpr const char* TrayCache = "Local4PUM";    // scrambled
inline constexpr const char* HintVersion = "_SID";
// Where requests go and how long one may take as a whole (seconds).
inline constexpr const char* ServiceUrl = "ServiceUrl";
inline constexpr const char* RequestTimeout = "RequestTimeout";
}  // namespace keys

namespace defaults {
inline constexpr const char* ProxyName = "MeinProxy";
inline constexpr int ProxyPort = 8080;
inline constexpr const char* LoginName = "IhrLoginName";
// The stored text the proxy password is read back from when none is stored.
inline constexpr const char* LoginPassword = "583920";
inline constexpr int RequestTimeoutSeconds = 120;
}  // namespace defaults

// The proxy port box's rule: the text's leading number when it is a port
// (1 to 65535), else 8080.
int ProxyPortValue(const std::string& text);

class AmbrelSettings {
  public:
    explicit AmbrelSettings(AmbrelView& view) : view_(view) {}

    // Fills the boxes, in order: autostart box, main address, password,
    // prefix, suffix, proxy box, proxy name, port, login box, login name,
    // login password; then the proxy controls. Stores nothing.
    void LoadSettings();
    // Set by the window at the end of its load; the handlers store only
    // from then on.
    void SetLoaded(bool loaded) { loaded_ = loaded; }
    bool Loaded() const { return loaded_; }

    // Change handlers of the boxes of page "Konto" (every change, trimmed).
    void MainAddressChanged(const std::string& text);
    void PasswordChanged(const std::string& text);
    // Lost-focus handlers of page "Optionen" (trimmed, but the proxy
    // password as typed).
    void PrefixLostFocus(const std::string& text);
    void SuffixLostFocus(const std::string& text);
    void ProxyNameLostFocus(const std::string& text);
    void LoginNameLostFocus(const std::string& text);
    void LoginPasswordLostFocus(const std::string& text);
    // Puts the port rule's value back into the box and stores it.
    void ProxyPortLostFocus();
    // Click handlers: store 0 or 1 and update the controls. (The proxy
    // box's restart is the window's.)
    void ProxyClicked();
    void LoginClicked();
    // The proxy boxes and the login frame are visible exactly when the proxy
    // box is ticked (unticked, it unticks the login box); the login boxes
    // exactly when the login box is ticked.
    void UpdateProxyControls();

    // The tray-menu cache from a list reply's list field, and read back.
    static void StoreTrayMenuList(const std::string& listText);
    static std::vector<std::string> TrayMenuCache();

    static std::string ServiceBaseUrl();
    static std::chrono::milliseconds RequestTimeout();

  private:
    void store(const char* key, const std::string& value);

    AmbrelView& view_;
    bool loaded_ = false;
};

}  // namespace traytools::ambrel
