// Ambrel's settings against the real store in temporary folders: defaults,
// stored forms, the loading guard, the port rule, the proxy rules and the
// tray-menu cache.
#include "traytools/ambrel/settings_model.h"

#include "platform/registry/registry.h"
#include "traytools/ambrel/tests/core_fixture.h"
#include "traytools/common/text.h"

using namespace ambrel_testing;
using traytools::GetAppSetting;
using traytools::SaveAppSetting;

namespace {

// Starts each test with the loading guard down, as at program start. Tests that expect edits to be
// stored raise it themselves with SetLoaded(true).
class AmbrelSettingsTest : public RecordedCore {
  protected:
    void SetUp() override {
        RecordedCore::SetUp();
        settings().SetLoaded(false);
    }
    AmbrelSettings& settings() { return core_->Settings(); }
    // Tells a missing key from an empty value: a key stored as "" counts as stored.
    static bool stored(const char* key) { return GetAppSetting(key, "<none>") != "<none>"; }
};

}  // namespace

TEST_F(AmbrelSettingsTest, DefaultsFillTheBoxesAndLoadingStoresNothing) {
    // Emptied first, so that the address seen below can only have come from LoadSettings.
    view_.mainAddress = view_.password = "";
    settings().LoadSettings();
    EXPECT_EQ(view_.mainAddress, DefaultMainAddress);
    EXPECT_EQ(view_.password, "");
    EXPECT_FALSE(view_.proxy);
    EXPECT_EQ(view_.proxyName, "MeinProxy");
    EXPECT_EQ(view_.proxyPort, "8080");
    EXPECT_FALSE(view_.login);
    EXPECT_EQ(view_.loginName, "IhrLoginName");
    // The default is a stored text and is read back as one.
    EXPECT_EQ(view_.loginPassword, traytools::ScrambleText("583920", false));
    // Makes sure that unscrambling really changes the text; otherwise the check above would also
    // pass if the default were shown as it stands.
    EXPECT_NE(view_.loginPassword, "583920");
    EXPECT_FALSE(view_.proxyBoxesVisible);
    EXPECT_FALSE(view_.loginFrameVisible);
    EXPECT_EQ(view_.autostart.tag(), "OK");
    // Filling the boxes must leave the store untouched, so that a default is not frozen into it as
    // if the user had chosen it.
    for (const char* key : {keys::User, keys::Password, keys::Prefix, keys::UseProxy,
                            keys::ProxyPort, keys::UseLogin, keys::LoginPassword})
        EXPECT_FALSE(stored(key)) << key;

    // Edits before loading has finished store nothing either.
    settings().MainAddressChanged("x@y.de");
    settings().PrefixLostFocus("p");
    settings().ProxyPortLostFocus();
    EXPECT_FALSE(stored(keys::User));
    EXPECT_FALSE(stored(keys::Prefix));
    EXPECT_FALSE(stored(keys::ProxyPort));
}

// Addresses, names and the account password lose the blanks around them, but the proxy password
// keeps its own, as the last check shows.
TEST_F(AmbrelSettingsTest, EditsAreStoredInTheirFormsAndReadBack) {
    settings().SetLoaded(true);
    settings().MainAddressChanged("  neu@example.org ");
    settings().PasswordChanged(" geh&eim ");
    settings().PrefixLostFocus(" shop ");
    settings().LoginNameLostFocus(" proxyuser ");
    settings().LoginPasswordLostFocus(" mit blank ");
    EXPECT_EQ(GetAppSetting(keys::User, ""), "neu@example.org");
    EXPECT_EQ(GetAppSetting(keys::Prefix, ""), "shop");
    EXPECT_EQ(GetAppSetting(keys::LoginName, ""), "proxyuser");
    const std::string scrambled = GetAppSetting(keys::Password, "");
    // "geh&eim" without its blanks has 7 characters. With one group more and four characters to a
    // group that makes 32, so the blanks went before the scrambling.
    EXPECT_EQ(scrambled.size(), 4u * (7 + 1));
    EXPECT_EQ(scrambled.find("geh"), std::string::npos);

    // A second start shows what was stored.
    FakeView fresh;
    // A second model on an empty view shares nothing with the first but the store, so whatever it
    // shows was really written there.
    AmbrelSettings again(fresh);
    again.LoadSettings();
    EXPECT_EQ(fresh.mainAddress, "neu@example.org");
    EXPECT_EQ(fresh.password, "geh&eim");
    EXPECT_EQ(fresh.prefix, "shop");
    EXPECT_EQ(fresh.loginPassword, " mit blank ");
}

// Ports from 1 to 65535 are kept and anything else becomes 8080. Leading digits count, so "12ab"
// gives 12, and the eleven nines show that a number too large for 32 bits must not wrap into the
// range.
TEST_F(AmbrelSettingsTest, ThePortRule) {
    settings().SetLoaded(true);
    const std::pair<const char*, const char*> cases[] = {
        {"0", "8080"},      {"1", "1"},         {"8080", "8080"},        {"32767", "32767"},
        {"32768", "32768"}, {"65535", "65535"}, {"65536", "8080"},       {"70000", "8080"},
        {"", "8080"},       {"12ab", "12"},     {"99999999999", "8080"}, {"-1", "8080"},
    };
    for (auto [typed, kept] : cases) {
        view_.proxyPort = typed;
        settings().ProxyPortLostFocus();
        // The corrected value has to appear in the box as well as in the store, or the two would
        // disagree until the next start.
        EXPECT_EQ(view_.proxyPort, kept) << typed;
        EXPECT_EQ(GetAppSetting(keys::ProxyPort, ""), kept) << typed;
    }
    // A stored value outside the range is shown as stored until the box
    // loses the focus.
    SaveAppSetting(keys::ProxyPort, "99999999999");
    settings().LoadSettings();
    EXPECT_EQ(view_.proxyPort, "99999999999");
}

// The login depends on the proxy: without one its tick is taken away and "0" is stored, so it does
// not return by itself at the next start.
TEST_F(AmbrelSettingsTest, UntickingTheProxyUnticksAndStoresTheLogin) {
    SaveAppSetting(keys::UseProxy, "1");
    SaveAppSetting(keys::UseLogin, "1");
    // Loaded while the guard is still down, so that filling the boxes does not count as clicks.
    settings().LoadSettings();
    EXPECT_TRUE(view_.proxy);
    EXPECT_TRUE(view_.login);
    EXPECT_TRUE(view_.proxyBoxesVisible);
    EXPECT_TRUE(view_.loginFrameVisible);
    EXPECT_TRUE(view_.loginBoxesVisible);
    settings().SetLoaded(true);

    view_.SetProxyTicked(false);
    EXPECT_EQ(GetAppSetting(keys::UseProxy, ""), "0");
    EXPECT_FALSE(view_.login);
    EXPECT_EQ(GetAppSetting(keys::UseLogin, ""), "0");
    EXPECT_FALSE(view_.proxyBoxesVisible);
    EXPECT_FALSE(view_.loginFrameVisible);
    EXPECT_FALSE(view_.loginBoxesVisible);

    // Ticking the proxy again brings back the login frame but not the login's tick; the user has
    // to set that anew.
    view_.SetProxyTicked(true);
    EXPECT_TRUE(view_.loginFrameVisible);
    EXPECT_FALSE(view_.loginBoxesVisible);
    view_.SetLoginTicked(true);
    EXPECT_EQ(GetAppSetting(keys::UseLogin, ""), "1");
    EXPECT_TRUE(view_.loginBoxesVisible);
}

TEST_F(AmbrelSettingsTest, TheTrayCacheFromAListField) {
    // Each line is an address, a semicolon and a date that may be empty. The blank line is
    // skipped, while order and letter case stay as they came.
    AmbrelSettings::StoreTrayMenuList("B@X.DE;01.02.25\n\na@y.de;\nc@Z.de;11.12.26\n");
    const std::string stored = GetAppSetting(keys::TrayCache, "");
    // The cache is one scrambled text with the addresses separated by single blanks, which works
    // because the dates are left out.
    EXPECT_EQ(traytools::ScrambleText(stored, false), "B@X.DE a@y.de c@Z.de");
    EXPECT_EQ(AmbrelSettings::TrayMenuCache(),
              (std::vector<std::string>{"B@X.DE", "a@y.de", "c@Z.de"}));
    AmbrelSettings::StoreTrayMenuList("");
    EXPECT_TRUE(AmbrelSettings::TrayMenuCache().empty());
    SaveAppSetting(keys::TrayCache, "not hex at all");
    // Only the absence of an exception is required for a damaged cache, not a particular result.
    EXPECT_NO_THROW(AmbrelSettings::TrayMenuCache());
}

TEST_F(AmbrelSettingsTest, ServiceUrlAndRequestTimeout) {
    SaveAppSetting(keys::ServiceUrl, "http://127.0.0.1:8081/");
    // The trailing slash is cut off, so a path that begins with a slash can be appended without
    // doubling it.
    EXPECT_EQ(AmbrelSettings::ServiceBaseUrl(), "http://127.0.0.1:8081");
    EXPECT_EQ(AmbrelSettings::RequestTimeout(), std::chrono::seconds(120));
    SaveAppSetting(keys::RequestTimeout, "5");
    EXPECT_EQ(AmbrelSettings::RequestTimeout(), std::chrono::seconds(5));
    // A stored 0 counts like no entry and gives the default of 120 seconds, not an immediate
    // timeout.
    SaveAppSetting(keys::RequestTimeout, "0");
    EXPECT_EQ(AmbrelSettings::RequestTimeout(), std::chrono::seconds(120));
}
