/*
 * Plants preference values in a TPrefs tree, reads them back through the typed key readers, and
 * compares the results with what the key table promises: default, range, accepted words, account
 * folder. The first tests stay in memory and build a fresh tree where cases must not influence
 * each other. The fixture near the end adds a settings store in a temporary folder and sends trees
 * through SavePreferenceTree and LoadPreferenceTree. For passwords, the encryption handler must be
 * on the tree before it is saved or loaded.
 */
#include "quorvane/core/pref_keys.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>

#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "quorvane/core/utils.h"

using namespace quorvane;
using platform::registry::Store;
using platform::registry::Value;
namespace fs = std::filesystem;

namespace {

struct ReadCase {
    const TPrefKey* key;
    TPrefValue stored;  // Null: missing
    TPrefValue expected;
};

TEST(PrefKeys, ReadsFallBackToTheDefault) {
    // Range ends are inclusive. For MinutesBetweenCheck 1 and 999 are returned as stored, while 0
    // and 1000 give the default 10; for DaysToExpireBlacklistEmail 1000 still counts and 1001
    // gives 200. An out-of-range value is replaced by the default, not clamped to the nearest end.
    const ReadCase cases[] = {
        {&pref::MinutesBetweenCheck, TPrefValue(), TPrefValue(10)},
        {&pref::MinutesBetweenCheck, TPrefValue(0), TPrefValue(10)},
        {&pref::MinutesBetweenCheck, TPrefValue(1000), TPrefValue(10)},
        {&pref::MinutesBetweenCheck, TPrefValue(1), TPrefValue(1)},
        {&pref::MinutesBetweenCheck, TPrefValue(999), TPrefValue(999)},
        {&pref::MinutesBetweenCheck, TPrefValue("5"), TPrefValue(10)},  // wrong kind
        {&pref::MinutesBetweenCheck, TPrefValue(true), TPrefValue(10)},
        {&pref::DaysToExpireBlacklistEmail, TPrefValue(0), TPrefValue(200)},
        {&pref::DaysToExpireBlacklistEmail, TPrefValue(1001), TPrefValue(200)},
        {&pref::DaysToExpireBlacklistEmail, TPrefValue(1000), TPrefValue(1000)},
        {&pref::DaysToExpireWhitelistWildcards, TPrefValue(-5), TPrefValue(200)},
        {&pref::LinesToDownload, TPrefValue(-7), TPrefValue(-7)},  // no range
        {&pref::ExclusionTimeStart, TPrefValue(), TPrefValue(64800)},
        {&pref::ExclusionTimeEnd, TPrefValue(), TPrefValue(28800)},
        {&pref::HeuristicStrength, TPrefValue("strong"), TPrefValue("Careful")},  // exact
        {&pref::HeuristicStrength, TPrefValue("Strong"), TPrefValue("Strong")},
        {&pref::HeuristicStrength, TPrefValue("None"), TPrefValue("None")},
        {&pref::HeuristicStrength, TPrefValue(2), TPrefValue("Careful")},
        {&pref::WindowState, TPrefValue("maximized"), TPrefValue("maximized")},
        {&pref::WindowState, TPrefValue("fullscreen"), TPrefValue("normal")},
        {&pref::CheckOften, TPrefValue("false"), TPrefValue(true)},  // a string is no Boolean
        {&pref::CheckOften, TPrefValue(false), TPrefValue(false)},
        {&pref::ShowKivoErrors, TPrefValue(), TPrefValue(true)},
        {&pref::BlackholeLists, TPrefValue(),
         TPrefValue("\"bl.spamcop.net (SpamCop)\", \"relays.ordb.org (ORDB)\"")},
        {&pref::SharedBlacklistFile, TPrefValue(7), TPrefValue("")},
        {&pref::KivoServiceURL, TPrefValue(), TPrefValue("http://localhost:4050/")},
        {&pref::OldAccountList, TPrefValue("a,b"), TPrefValue("a,b")},
    };
    for (const auto& c : cases) {
        // Several rows use the same key, so each row needs its own tree or it would see the value
        // of the row before.
        TPrefs prefs;
        // SetDefault on a new item also sets its value, which makes it a short way to plant a
        // stored value. A Null row plants nothing and so tests the missing item.
        if (!c.stored.IsNull()) prefs.SetDefault(c.key->Name, c.stored);
        EXPECT_EQ(ReadPref(prefs, *c.key), c.expected) << c.key->Name;
    }
}

TEST(PrefKeys, AccountItemsLieInTheAccountFolder) {
    TPrefs prefs;
    prefs.SetDefault("account\\work\\popserver", "pop.example.com");
    // Has the same item name but lies at the root. The read for "home" below still gives an empty
    // string, which shows that account reads do not fall back to the root.
    prefs.SetDefault("popserver", "root-level, ignored");
    EXPECT_EQ(PrefPath(pref::PopServer, "work"), "account\\work\\popserver");
    EXPECT_EQ(ReadStringPref(prefs, pref::PopServer, "work"), "pop.example.com");
    EXPECT_EQ(ReadStringPref(prefs, pref::PopServer, "home"), "");
    // Neither item was planted for "work", so these two reads return the key defaults.
    EXPECT_EQ(ReadStringPref(prefs, pref::AccountKind, "work"), "pop");
    EXPECT_EQ(ReadIntPref(prefs, pref::SmtpPort, "work"), 25);
    // Folder and item names compare without case.
    prefs.SetDefault("Account\\WORK\\Smtp Port", 587);
    EXPECT_EQ(ReadIntPref(prefs, pref::SmtpPort, "work"), 587);
}

TEST(PrefKeys, PopPortDependsOnSsl) {
    struct Case {
        TPrefValue ssl, port;
        int32_t expected;
    };
    const Case cases[] = {
        {TPrefValue(), TPrefValue(), 110},
        {TPrefValue(true), TPrefValue(), 995},
        {TPrefValue(false), TPrefValue(), 110},
        {TPrefValue(true), TPrefValue(110), 110},    // a stored port wins
        {TPrefValue(true), TPrefValue(0), 0},        // any value
        {TPrefValue(true), TPrefValue("995"), 995},  // wrong kind: the default
        {TPrefValue("true"), TPrefValue(), 110},     // a string "true" is no Boolean
    };
    // The SSL flag only selects the default port: 995 when it is a Boolean true, otherwise 110. A
    // stored integer port is returned unchanged, so SSL on with port 110 gives 110, and even 0 is
    // passed through.
    for (const auto& c : cases) {
        TPrefs prefs;
        if (!c.ssl.IsNull()) prefs.SetDefault("account\\a\\pop uses ssl", c.ssl);
        if (!c.port.IsNull()) prefs.SetDefault("account\\a\\pop port", c.port);
        EXPECT_EQ(ReadPopPort(prefs, "a"), c.expected);
    }
}

TEST(PrefKeys, SmtpSavePasswordFollowsSavePassword) {
    TPrefs prefs;
    // Three steps of one lookup: with nothing stored the answer is true, then the account's
    // "savepassword" decides, and at last the SMTP item overrides it. The order matters because
    // all steps share one tree.
    EXPECT_TRUE(ReadSmtpSavePassword(prefs, "a"));
    prefs.SetDefault("account\\a\\savepassword", false);
    EXPECT_FALSE(ReadSmtpSavePassword(prefs, "a"));
    prefs.SetDefault("account\\a\\smtp savepassword", true);
    EXPECT_TRUE(ReadSmtpSavePassword(prefs, "a"));
}

TEST(PrefKeys, ProxyItemsDefaultToTheSystemProxy) {
    TPrefs prefs;
    TProxyDefaults system{"proxy.local", 3128, true};
    TProxySettings s = ReadProxySettings(prefs, system);
    EXPECT_EQ(s.Server, "proxy.local");
    EXPECT_EQ(s.Port, 3128);
    EXPECT_TRUE(s.Use);
    // Switches the proxy off for the read without an account. The read for "hm" further down still
    // gives true, so a missing account item is filled from the system defaults and not from this
    // root item.
    prefs.SetDefault("use proxy", false);
    prefs.SetDefault("account\\hm\\proxy server", "other.local");
    prefs.SetDefault("account\\hm\\proxy port", 8080);
    EXPECT_FALSE(ReadProxySettings(prefs, system).Use);
    TProxySettings a = ReadProxySettings(prefs, system, "hm");
    EXPECT_EQ(a.Server, "other.local");
    EXPECT_EQ(a.Port, 8080);
    EXPECT_TRUE(a.Use);  // the account's own item is missing: the system's
}

TEST(PrefKeys, TableIsConsistent) {
    std::set<std::string> paths;
    for (const TPrefKey* k : AllPrefKeys()) {
        // Lower case is needed because the tree ignores letter case: two keys differing only in
        // case would share one item. The account name "key" is the same for the whole table, so
        // account keys are compared within one folder.
        std::string path = LowerAscii(PrefPath(*k, "key"));
        EXPECT_TRUE(paths.insert(path).second) << "twice: " << k->Name;
        // The default is what a reader returns for an out-of-range value, so it must itself lie
        // within the range.
        if (k->Kind == pkInteger) {
            EXPECT_GE(k->IntDefault, k->Min) << k->Name;
            EXPECT_LE(k->IntDefault, k->Max) << k->Name;
        }
        // The kind matters: a Boolean such as "savepassword" has the word in its name but holds no
        // secret. The comparison below works both ways, so a string password that is not scrambled
        // fails, and so does a scrambled item that is no password.
        const bool password =
            LowerAscii(k->Name).find("password") != std::string::npos && k->Kind == pkString;
        EXPECT_EQ(k->Scrambled, password) << k->Name;
    }
    // Adding or removing a key means changing this number too; the same goes for the count of 28
    // in the next test when SetAtStart changes.
    EXPECT_EQ(AllPrefKeys().size(), 95u);
}

TEST(PrefKeys, SetPrefDefaultsGivesTheStarredItemsOnly) {
    TPrefs prefs;
    // Planted before SetPrefDefaults to show that the call replaces the default, 25 becoming 10,
    // but leaves the value at 25.
    prefs.SetDefault("minutes between check", 25);
    SetPrefDefaults(prefs);
    int starred = 0;
    for (const TPrefKey* k : AllPrefKeys()) {
        // Checks both directions: a starred key must exist after the call, and an unstarred one
        // must not have been created.
        EXPECT_EQ(prefs.FindItem(k->Name) != nullptr, k->SetAtStart) << k->Name;
        if (k->SetAtStart) ++starred;
    }
    EXPECT_EQ(starred, 28);
    EXPECT_EQ(prefs.GetPref("minutes between check"), TPrefValue(25));  // value kept
    EXPECT_EQ(prefs.FindItem("minutes between check")->Default, TPrefValue(10));
    EXPECT_EQ(prefs.GetPref("accounts\\accounts"), TPrefValue(""));
    EXPECT_EQ(prefs.GetPref("column order"),
              TPrefValue("\"Delete\", \"Bounce\", \"Blacklist\", \"Status\", \"Size\", "
                         "\"From\", \"Subject\", \"Sent\", \"Account\""));
}

class PrefKeysStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        user = Store::open(dir / "user.sqlite", Store::Mode::ReadWrite);
        ASSERT_TRUE(user);
    }
    // Closes the store before the temporary folder that holds its file is removed.
    void TearDown() override { user.reset(); }
    // Loads as a program without machine-wide settings would: the starting defaults first, then
    // the user's store over them. The null argument is the machine store.
    void load(TPrefs& prefs) {
        LoadPreferenceTree(
            prefs, [](TPrefs& p) { SetPrefDefaults(p); }, nullptr, user.get());
    }
    // Must stay above dir, which is initialised from it; members are initialised in the order of
    // declaration.
    const platform::testing::TempDir tempDir_{"qprefkeys"};
    const fs::path dir = tempDir_.path();
    std::unique_ptr<Store> user;
};

TEST_F(PrefKeysStoreTest, StringTrueSurvivesSaveAndLoad) {
    TPrefs live;
    load(live);
    // SetOrAddPref works whether or not the item exists. The two SetPref calls after it change
    // existing items only, so they rely on load having created the defaults.
    live.SetOrAddPref("Shared blacklist file", "true");
    live.SetPref("window position", "FALSE");
    live.SetPref("Check often", false);
    ASSERT_TRUE(SavePreferenceTree(live, user.get()));
    // Booleans are stored as the plain text "true" or "false". The added hash marks this one as a
    // string, so loading does not turn it into a Boolean.
    EXPECT_EQ(user->read(kPrefsKey, "Shared blacklist file"), Value::string("#true"));

    TPrefs loaded;
    load(loaded);
    EXPECT_EQ(ReadStringPref(loaded, pref::SharedBlacklistFile), "true");
    EXPECT_EQ(ReadStringPref(loaded, pref::WindowPosition), "FALSE");
    EXPECT_FALSE(ReadBoolPref(loaded, pref::CheckOften));
    EXPECT_EQ(ReadIntPref(loaded, pref::MinutesBetweenCheck), 10);
}

TEST_F(PrefKeysStoreTest, PasswordsAreScrambledAndUnsavedOnesBlanked) {
    TPrefs live;
    load(live);
    live.SetOnGetPreferenceEncryption(PasswordEncryptionHandler());
    live.SetOrAddPref(PrefPath(pref::Password, "a"), "secret");
    live.SetOrAddPref(PrefPath(pref::SavePassword, "a"), true);
    live.SetOrAddPref(PrefPath(pref::Password, "b"), "kept in memory");
    // Account "b" has a password but asks not to save it; account "a" is its counterpart with
    // saving switched on.
    live.SetOrAddPref(PrefPath(pref::SavePassword, "b"), false);
    ASSERT_TRUE(SavePreferenceTree(live, user.get()));
    auto raw = user->read(std::string(kPrefsKey) + "\\account\\a", "password");
    ASSERT_TRUE(raw);
    EXPECT_NE(*raw, Value::string("secret"));
    // The blanking for "b" must not reach the live tree, or the running program would lose a
    // password it still needs.
    EXPECT_EQ(ReadStringPref(live, pref::Password, "b"), "kept in memory");

    TPrefs loaded;
    // Set before load, because loading has to know which items are scrambled in order to return
    // the plain text.
    loaded.SetOnGetPreferenceEncryption(PasswordEncryptionHandler());
    load(loaded);
    EXPECT_EQ(ReadStringPref(loaded, pref::Password, "a"), "secret");
    EXPECT_EQ(ReadStringPref(loaded, pref::Password, "b"), "");
}

}  // namespace
