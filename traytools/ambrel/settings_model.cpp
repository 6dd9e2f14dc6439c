/*
 * Carries the settings between the store and the window's boxes. LoadSettings fills the boxes
 * first; afterwards each handler cleans its value and hands it to store, which writes only once
 * the loaded flag is set. Both passwords and the tray cache pass through ScrambleText, with true
 * on the way into the store and false on the way back, and the two directions must stay paired.
 * The static functions read or write the store directly and do not depend on that flag.
 */
#include "traytools/ambrel/settings_model.h"

#include <cmath>
#include <cstdio>

#include "platform/text/ascii.h"
#include "traytools/ambrel/constants.h"
#include "traytools/ambrel/protocol.h"
#include "traytools/common/numbers.h"
#include "traytools/common/settings.h"
#include "traytools/common/text.h"

namespace traytools::ambrel {
namespace {

constexpr int MaxPort = 65535;

// Any stored number other than 0 counts as ticked, not just the "1" that the click handlers write.
bool storedTick(const char* key) {
    return LeadingNumber(GetAppSetting(key, 0)) != 0;
}

// A number as the box shows it: whole numbers without a decimal point.
std::string numberText(double v) {
    char buf[64];
    // Below 1e15 a double holds whole numbers exactly and the text fits the buffer easily. With
    // "%g" alone, 1234567 would appear as 1.23457e+06.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

int ProxyPortValue(const std::string& text) {
    // Text without a usable number becomes 0, which lies below the range and so gives the default,
    // as 70000 does from above.
    const int32_t value = ToInt32(LeadingNumber(text)).value_or(0);
    return LimitOrDefault(value, 1, MaxPort, defaults::ProxyPort);
}

void AmbrelSettings::store(const char* key, const std::string& value) {
    // Setting a box from code can run its handler, so without this test loading could write to the
    // store.
    if (loaded_) (void)SaveAppSettingReported(key, value);  // reported; the program goes on
}

void AmbrelSettings::LoadSettings() {
    InitAutostartCheckBox(view_.AutostartBox());
    view_.SetMainAddressText(GetAppSetting(keys::User, DefaultMainAddress));
    view_.SetPasswordText(ScrambleText(GetAppSetting(keys::Password, ""), false));
    view_.SetPrefixText(GetAppSetting(keys::Prefix, ""));
    view_.SetSuffixText(GetAppSetting(keys::Suffix, ""));
    view_.SetProxyTicked(storedTick(keys::UseProxy));
    view_.SetProxyNameText(GetAppSetting(keys::ProxyName, defaults::ProxyName));
    view_.SetProxyPortText(
        numberText(LeadingNumber(GetAppSetting(keys::ProxyPort, defaults::ProxyPort))));
    view_.SetLoginTicked(storedTick(keys::UseLogin));
    view_.SetLoginNameText(GetAppSetting(keys::LoginName, defaults::LoginName));
    view_.SetLoginPasswordText(
        ScrambleText(GetAppSetting(keys::LoginPassword, defaults::LoginPassword), false));
    // Must come last, as it reads both ticks set above. If it unticks the login box before the
    // flag is set, the stored tick stays unchanged.
    UpdateProxyControls();
}

void AmbrelSettings::MainAddressChanged(const std::string& text) {
    store(keys::User, platform::text::TrimSpaces(text));
}

void AmbrelSettings::PasswordChanged(const std::string& text) {
    store(keys::Password, ScrambleText(platform::text::TrimSpaces(text), true));
}

void AmbrelSettings::PrefixLostFocus(const std::string& text) {
    store(keys::Prefix, platform::text::TrimSpaces(text));
}

void AmbrelSettings::SuffixLostFocus(const std::string& text) {
    store(keys::Suffix, platform::text::TrimSpaces(text));
}

void AmbrelSettings::ProxyNameLostFocus(const std::string& text) {
    store(keys::ProxyName, platform::text::TrimSpaces(text));
}

void AmbrelSettings::LoginNameLostFocus(const std::string& text) {
    store(keys::LoginName, platform::text::TrimSpaces(text));
}

void AmbrelSettings::LoginPasswordLostFocus(const std::string& text) {
    store(keys::LoginPassword, ScrambleText(text, true));
}

void AmbrelSettings::ProxyPortLostFocus() {
    // Box and store get the same text, so an entry of 99999 turns into 8080 in both.
    const std::string value = std::to_string(ProxyPortValue(view_.ProxyPortText()));
    view_.SetProxyPortText(value);
    store(keys::ProxyPort, value);
}

void AmbrelSettings::ProxyClicked() {
    store(keys::UseProxy, view_.ProxyTicked() ? "1" : "0");
    UpdateProxyControls();
}

void AmbrelSettings::LoginClicked() {
    store(keys::UseLogin, view_.LoginTicked() ? "1" : "0");
    UpdateProxyControls();
}

void AmbrelSettings::UpdateProxyControls() {
    const bool proxy = view_.ProxyTicked();
    view_.ShowProxyBoxes(proxy);
    view_.ShowLoginFrame(proxy);
    // Unticking runs the login box's click handler, which stores 0 and
    // comes back here with the login boxes hidden.
    if (!proxy && view_.LoginTicked()) view_.SetLoginTicked(false);
    // Reads the tick again, because the line above may have cleared it. The nested call finds it
    // cleared and goes no deeper.
    view_.ShowLoginBoxes(view_.LoginTicked());
}

void AmbrelSettings::StoreTrayMenuList(const std::string& listText) {
    (void)SaveAppSettingReported(keys::TrayCache, ScrambleText(TrayCacheText(listText), true));
}

std::vector<std::string> AmbrelSettings::TrayMenuCache() {
    const std::string text = ScrambleText(GetAppSetting(keys::TrayCache, ""), false);
    std::vector<std::string> entries;
    size_t start = 0;
    // Runs of blanks give no empty entries. For "a b" start goes 0, 2, 4 and the loop ends; an
    // empty text ends after one pass without an entry.
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

std::string AmbrelSettings::ServiceBaseUrl() {
    // Every slash at the end is removed, since ServiceUrl adds its own "/?".
    std::string url = platform::text::TrimSpaces(GetAppSetting(keys::ServiceUrl, DefaultServiceUrl));
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::chrono::milliseconds AmbrelSettings::RequestTimeout() {
    // A value out of range is not moved to the nearest limit: 0 and 7200 both give 120 seconds,
    // while 3600 is kept.
    const int32_t seconds = LimitOrDefault(
        ToInt32(LeadingNumber(GetAppSetting(keys::RequestTimeout, defaults::RequestTimeoutSeconds)))
            .value_or(0),
        1, 3600, defaults::RequestTimeoutSeconds);
    return std::chrono::seconds(seconds);
}

}  // namespace traytools::ambrel
