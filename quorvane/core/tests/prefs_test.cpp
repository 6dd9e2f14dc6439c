/*
 * Tests the preference tree in three layers: paths, defaults and merging in memory; the text
 * encodings for strings and passwords; and the trip through a registry store. The store tests
 * write either through the tree and inspect the raw values, or write raw values and inspect the
 * loaded tree, so an error in one direction cannot hide behind the same error in the other. Their
 * fixture gives each test its own store and records message boxes instead of showing them. Loading
 * lays defaults, machine values and user values over each other in that order, and saving writes
 * to the user's store.
 */
#include "quorvane/core/prefs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "quorvane/core/log.h"

using namespace quorvane;
using platform::registry::Store;
using platform::registry::Value;
using platform::registry::ValueKind;
namespace fs = std::filesystem;

namespace {

// A settings store in a temporary folder, and the boxes shown meanwhile.
class PrefsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        user = Store::open(tmp.path() / "user.sqlite", Store::Mode::ReadWrite);
        ASSERT_TRUE(user);
        SetMessageBoxPort(&boxes);
    }
    // The port was given the address of a fixture member, so it has to be cleared before that
    // member is destroyed.
    void TearDown() override { SetMessageBoxPort(nullptr); }

    // A machine-wide hive: written here, then opened read-only as the
    // program opens it.
    std::unique_ptr<Store> MachineHive(const std::function<void(Store&)>& fill) {
        {
            // The inner scope closes the writable store before the same file is opened read-only.
            auto rw = Store::open(tmp.path() / "machine.sqlite", Store::Mode::ReadWrite);
            fill(*rw);
        }
        return Store::open(tmp.path() / "machine.sqlite", Store::Mode::ReadOnly);
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        for (const auto& b : boxes.shown()) out.push_back(b.text);
        return out;
    }

    // Declared first so that it is destroyed last: members go in reverse order, and user must
    // close its file before the folder is removed.
    platform::testing::TempDir tmp{"qprefs"};
    std::unique_ptr<Store> user;
    platform::ports::RecordingMessageBoxes boxes;
};

const std::string kKey = kPrefsKey;

}  // namespace

TEST(PrefsTree, PathsIgnoreCaseAndEmptySegments) {
    TPrefs root;
    ASSERT_TRUE(root.SetDefault("ACCOUNT\\Home\\PopServer", "pop.example"));
    EXPECT_EQ(root.GetPref("account\\home\\popserver"), TPrefValue("pop.example"));
    // The leading and the doubled backslash produce empty segments, which are skipped, so this is
    // the same three-part path as above.
    EXPECT_EQ(root.GetPref("\\account\\\\home\\popserver"), TPrefValue("pop.example"));
    EXPECT_EQ(root.FindFolder("account\\HOME"), root.FindFolder("Account\\home"));
    // An empty path means the folder on which the call is made.
    EXPECT_EQ(root.FindFolder(""), &root);
    EXPECT_TRUE(root.GetPref("account\\work\\popserver").IsNull());
    EXPECT_TRUE(root.GetPref("nothing").IsNull());
    EXPECT_EQ(root.FolderCount(), 1);
    // A later SetDefault takes the new letter case and default, keeps the value.
    root.SetPref("account\\home\\popserver", "mail.example");
    ASSERT_TRUE(root.SetDefault("account\\home\\POPSERVER", "other"));
    const TPrefItem* item = root.FindItem("account\\home\\popserver");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Name, "POPSERVER");
    EXPECT_EQ(item->Value, TPrefValue("mail.example"));
    EXPECT_EQ(item->Default, TPrefValue("other"));
    // Null stands for "no such item", so it is refused as a default and the call returns false.
    EXPECT_FALSE(root.SetDefault("x", TPrefValue()));
    // A bad item index gives a placeholder with a Null value instead of failing, while a bad
    // folder index gives a null pointer that callers must check.
    EXPECT_EQ(root.GetItem(5).Name, "error - index out of bounds");
    EXPECT_TRUE(root.GetItem(-1).Value.IsNull());
    EXPECT_EQ(root.GetFolder(3), nullptr);
}

TEST(PrefsTree, SetPrefOnlyChangesExistingItemsSetOrAddCreates) {
    TPrefs root;
    // On a missing path SetPref does nothing and reports nothing; it does not even create the
    // folder "a".
    root.SetPref("a\\b", 5);
    EXPECT_TRUE(root.GetPref("a\\b").IsNull());
    EXPECT_FALSE(root.FolderExists("a"));
    root.SetOrAddPref("a\\b", 5);
    EXPECT_EQ(root.GetPref("a\\b"), TPrefValue(5));
    // An item created this way takes the given value as its default as well.
    EXPECT_EQ(root.FindItem("a\\b")->Default, TPrefValue(5));
    root.DeletePref("A\\B");
    EXPECT_TRUE(root.GetPref("a\\b").IsNull());
    // Deleting the last item leaves its folder behind, now empty.
    EXPECT_TRUE(root.FolderExists("a"));
}

TEST(PrefsTree, GetPrefSafelyYieldsTheDefaultOutsideKindAndRange) {
    TPrefs root;
    root.SetDefault("int", 10);
    root.SetDefault("flag", true);
    root.SetDefault("text", "hello");
    // The limits matter for integers only, so rows of other kinds pass 0 and 0. The item "int"
    // holds 10: the ranges 11 to 20 and 1 to 9 reject it and give 7, while 10 to 20 and 1 to 10
    // accept it, as both ends are inclusive.
    struct Case {
        const char* path;
        TPrefKind kind;
        TPrefValue def;
        int32_t min, max;
        TPrefValue expected;
    } cases[] = {
        {"missing", pkInteger, 7, INT32_MIN, INT32_MAX, 7},
        {"flag", pkInteger, 7, INT32_MIN, INT32_MAX, 7},
        {"text", pkBoolean, false, 0, 0, false},
        {"int", pkString, "d", 0, 0, "d"},
        {"int", pkInteger, 7, 11, 20, 7},
        {"int", pkInteger, 7, 1, 9, 7},
        {"int", pkInteger, 7, 10, 20, 10},
        {"int", pkInteger, 7, 1, 10, 10},
        {"flag", pkBoolean, false, 0, 0, true},
        {"text", pkString, "", 0, 0, "hello"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(root.GetPrefSafely(c.path, c.kind, c.def, c.min, c.max), c.expected)
            << c.path << " " << c.kind;
    try {
        // A default that does not match the requested kind is an error of the caller, so it
        // throws, even though the stored item itself is a valid integer.
        root.GetPrefSafely("int", pkInteger, "ten");
        FAIL() << "no exception";
    } catch (const EPrefsError& e) {
        EXPECT_STREQ(
            e.what(),
            "GetPrefSafely asked to retrieve int but type does not match default value provided");
    }
}

TEST(PrefsTree, DeleteFolderRefusesTheRootAndRemovesChildren) {
    TPrefs root;
    root.ForceFolder("a\\b");
    // An empty path names the folder itself, and the root has no parent to be removed from. A
    // missing folder gives false as well.
    EXPECT_FALSE(root.DeleteFolder(""));
    EXPECT_FALSE(root.DeleteFolder("missing"));
    // After the self-removal below, b is no longer part of the tree and must not be used; the
    // check therefore starts from root.
    TPrefs* b = root.FindFolder("a\\b");
    EXPECT_TRUE(b->DeleteFolder(""));  // a child removes itself
    EXPECT_FALSE(root.FolderExists("a\\b"));
    EXPECT_TRUE(root.DeleteFolder("A"));
    EXPECT_EQ(root.FolderCount(), 0);
}

TEST(PrefsTree, ImportMergesAndAssignRemovesOnlyAtTheTop) {
    TPrefs mine, source;
    // At the top, "gone" and "toplevel" are missing from the source and must disappear.
    // "keep\extra" is missing there too but lies one level down, where Assign merges without
    // removing.
    mine.SetDefault("keep\\extra", 1);
    mine.SetDefault("gone\\x", 1);
    mine.SetDefault("toplevel", 1);
    source.SetDefault("KEEP\\shared", "s");
    // Makes the value differ from the default "s", so the checks can tell that both were carried
    // over.
    source.SetPref("keep\\shared", "value");
    source.SetDefault("Fresh", 3);
    mine.Assign(source);
    EXPECT_FALSE(mine.FolderExists("gone"));
    EXPECT_TRUE(mine.GetPref("toplevel").IsNull());
    EXPECT_EQ(mine.GetPref("keep\\extra"), TPrefValue(1));  // deeper extras stay
    EXPECT_EQ(mine.GetPref("keep\\shared"), TPrefValue("value"));
    EXPECT_EQ(mine.FindItem("keep\\shared")->Default, TPrefValue("s"));
    EXPECT_EQ(mine.FindItem("fresh")->Name, "Fresh");

    // Handlers: adopted when missing; a different routine is refused.
    TPrefs withHandler;
    withHandler.SetOnGetPreferenceEncryption(PasswordEncryptionHandler());
    TPrefs adopter;
    adopter.Import(withHandler);
    EXPECT_EQ(adopter.OnGetPreferenceEncryption().Code, PasswordEncryptionHandler().Code);
    TPrefs other;
    // Its body does nothing, since Import never gets as far as needing an answer from it: being a
    // different routine is enough for the refusal.
    other.SetOnGetPreferenceEncryption(
        {[](void*, const std::string&, const std::string&, bool&) {}, nullptr});
    try {
        other.Import(withHandler);
        FAIL() << "no exception";
    } catch (const EPrefsError& e) {
        EXPECT_STREQ(e.what(),
                     "Tried to import a TPrefs with a dfferent OnGetPreferenceEncryption handler");
    }
}

TEST(PrefsEncoding, HashRunEscapeRoundTrips) {
    // Text needs escaping only when it is a run of hashes, possibly empty, followed by true or
    // false in any letter case. In these rows no hash becomes one, one becomes two and two become
    // four, as in "##False" to "####False". Other text, such as "##word" or "truex", stays as it
    // is.
    struct Case {
        const char* text;
        const char* stored;
    } cases[] = {
        {"true", "#true"},
        {"TRUE", "#TRUE"},
        {"#true", "##true"},
        {"##False", "####False"},
        {"##word", "##word"},
        {"#", "#"},
        {"", ""},
        {"truex", "truex"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeHashRun(c.text), c.stored) << c.text;
        // The same rows are read backwards, which proves that no two of these texts share a stored
        // form.
        EXPECT_EQ(UnescapeHashRun(c.stored), c.text) << c.stored;
    }
}

TEST(PrefsEncoding, ScrambleRoundTripsAnyBytesAndRejectsBadText) {
    // Holds each byte value once, including zero, so an implementation that stopped at a
    // terminating zero would fail.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (const std::string& s : {std::string("a"), std::string("secret"), all}) {
        const std::string stored = Scramble(s);
        EXPECT_EQ(stored.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(Unscramble(stored), s);
    }
    EXPECT_EQ(Scramble(""), "");
    EXPECT_EQ(Unscramble(""), "");
    // An empty result is the only sign of bad input: Unscramble throws nothing here, so callers
    // cannot tell a damaged password from an empty one.
    EXPECT_EQ(Unscramble("QUJD"), "");    // four bytes or fewer
    EXPECT_EQ(Unscramble("QUJDRE"), "");  // length not a multiple of four
}

TEST(PrefsEncoding, StoredFormsFromTheFixtureScriptReadBack) {
    // Each fixture line holds a form name, the plain text as hex digits and the stored text,
    // separated by white space. The expected results thus come from outside Scramble, unlike in
    // the round trip above.
    std::ifstream in(std::string(TEST_DATA_DIR) + "/scramble_fixtures.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int count = 0, old = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string form, hex, stored;
        fields >> form >> hex >> stored;
        std::string plain;
        // Takes two hex digits per byte, so "6162" would give "ab". The bound i + 1 keeps substr
        // from starting on a lone last digit.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            plain += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        EXPECT_EQ(Unscramble(stored), plain) << line;
        ++count;
        old += form == "old";
    }
    // Without these counts an empty or shortened fixture would pass, because the loop would simply
    // check fewer lines. Half of the lines use the old form, which must remain readable.
    EXPECT_EQ(count, 6);
    EXPECT_EQ(old, 3);
}

TEST_F(PrefsStoreTest, SaveWritesKindsEscapesAndScramblesThenLoadsBack) {
    TPrefs root;
    // The handler decides which items are scrambled, so it must be in place before the save; the
    // tree that loads needs it as well.
    root.SetOnGetPreferenceEncryption(PasswordEncryptionHandler());
    root.SetDefault("minutes between check", 15);
    root.SetDefault("negative", -2);
    root.SetDefault("Check often", false);
    root.SetDefault("caps", "TRUE");
    root.SetDefault("hashes", "##word");
    root.SetDefault("account\\home\\Password", "s3cret");
    ASSERT_TRUE(root.SaveToRegistry(user.get(), kKey, true));

    EXPECT_EQ(user->read(kKey, "minutes between check"), Value::dword(15));
    // Registry integers are unsigned, so -2 is stored as its 32-bit two's complement, 0xFFFFFFFE,
    // and has to come back as -2 below.
    EXPECT_EQ(user->read(kKey, "negative"), Value::dword(0xFFFFFFFEu));
    EXPECT_EQ(user->read(kKey, "check often"), Value::string("false"));
    EXPECT_EQ(user->read(kKey, "caps"), Value::string("#TRUE"));
    EXPECT_EQ(user->read(kKey, "hashes"), Value::string("##word"));
    const auto pw = user->read(kKey + "\\account\\home", "password");
    ASSERT_TRUE(pw);
    EXPECT_EQ(pw->data.find("s3cret"), std::string::npos);
    EXPECT_EQ(Unscramble(pw->data), "s3cret");

    TPrefs loaded;
    loaded.SetOnGetPreferenceEncryption(PasswordEncryptionHandler());
    // This tree has no defaults, so the kinds of its items come entirely from the stored values
    // and their text.
    loaded.LoadFromRegistry(user.get(), kKey);
    EXPECT_EQ(loaded.GetPref("minutes between check"), TPrefValue(15));
    EXPECT_EQ(loaded.GetPref("negative"), TPrefValue(-2));
    EXPECT_EQ(loaded.GetPref("check often"), TPrefValue(false));
    EXPECT_EQ(loaded.GetPref("caps"), TPrefValue("TRUE"));
    EXPECT_EQ(loaded.GetPref("hashes"), TPrefValue("##word"));
    EXPECT_EQ(loaded.GetPref("account\\home\\password"), TPrefValue("s3cret"));
    // Loading also records in each folder the registry key it belongs to.
    EXPECT_EQ(loaded.FindFolder("account\\home")->KeyPath(), kKey + "\\account\\home");
    EXPECT_TRUE(boxes.shown().empty());
}

// For values the tree does not know, the stored kind decides: a number becomes an integer, the
// text true or false in any case a Boolean, other text a string. The new item gets a neutral
// default, so "Count" has value 3 but default 0.
TEST_F(PrefsStoreTest, LoadDefinesUnknownItemsByStoredKind) {
    user->write(kKey, "Flag", Value::string("False"));
    user->write(kKey, "Count", Value::dword(3));
    user->write(kKey, "Text", Value::string("plain"));
    // The tree has no binary kind. Loading defines no item for this value and reports it in two
    // message boxes, then goes on with the rest.
    user->write(kKey, "Blob", Value::binary("\x01\x02"));
    TPrefs root;
    root.LoadFromRegistry(user.get(), kKey);
    const TPrefItem* flag = root.FindItem("flag");
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->Value, TPrefValue(false));
    EXPECT_EQ(flag->Default, TPrefValue(false));
    EXPECT_EQ(root.FindItem("count")->Default, TPrefValue(0));
    EXPECT_EQ(root.GetPref("count"), TPrefValue(3));
    EXPECT_EQ(root.FindItem("text")->Default, TPrefValue(""));
    EXPECT_TRUE(root.GetPref("blob").IsNull());
    const auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("Cryptic error message L948"), std::string::npos);
    EXPECT_NE(texts[1].find("Cryptic error message L949"), std::string::npos);
    EXPECT_EQ(boxes.shown()[0].caption, "Error");
}

TEST_F(PrefsStoreTest, RemoveUnknownDeletesStrangersButKeepsCaseOnlyDifferences) {
    user->write(kKey, "STRANGER", Value::string("x"));
    // Differs from the tree's item in letter case and value. Saving must overwrite it in place, 5
    // becoming 20, and keep the stored spelling. A comparison that respected case would take it
    // for a stranger and delete the value just saved.
    user->write(kKey, "Lines To Download", Value::dword(5));
    // The unknown folder has a key below it, so removal has to clear the whole branch.
    user->write(kKey + "\\old folder\\deep", "v", Value::dword(1));
    user->write(kKey + "\\ACCOUNT", "kept", Value::dword(1));
    TPrefs root;
    root.SetDefault("lines to download", 20);
    // The tree's folder is empty but known, so its key stays while the unknown value inside it is
    // deleted.
    root.ForceFolder("account");
    ASSERT_TRUE(root.SaveToRegistry(user.get(), kKey, true));
    EXPECT_FALSE(user->read(kKey, "stranger"));
    EXPECT_EQ(user->read(kKey, "lines to download"), Value::dword(20));
    EXPECT_EQ(user->valueNames(kKey), std::vector<std::string>{"Lines To Download"});
    EXPECT_FALSE(user->keyExists(kKey + "\\old folder"));
    EXPECT_TRUE(user->keyExists(kKey + "\\account"));
    EXPECT_FALSE(user->read(kKey + "\\account", "kept"));
    // Without RemoveUnknown nothing is deleted.
    user->write(kKey, "STRANGER", Value::string("x"));
    ASSERT_TRUE(root.SaveToRegistry(user.get(), kKey, false));
    EXPECT_TRUE(user->read(kKey, "stranger"));
}

TEST_F(PrefsStoreTest, SaveRefusesTheRootKeyAndAReadOnlyHive) {
    TPrefs root;
    root.SetDefault("x", 1);
    try {
        root.SaveToRegistry(user.get(), "", true);
        FAIL() << "no exception";
    } catch (const EPrefsError& e) {
        EXPECT_STREQ(e.what(), "DeleteKeyCompletely() called on root key");
    }
    // The path consists of two backslashes, that is, of empty segments alone, so it names the root
    // key just as an empty string does.
    EXPECT_THROW(root.SaveToRegistry(user.get(), "\\\\", true), EPrefsError);
    auto machine = MachineHive([](Store&) {});
    // A read-only or missing store is reported by returning false; the exception is kept for the
    // root key.
    EXPECT_FALSE(root.SaveToRegistry(machine.get(), kKey, true));
    EXPECT_FALSE(root.SaveToRegistry(nullptr, kKey, true));
}

TEST_F(PrefsStoreTest, LoadOrderMachineThenUserAndMachineNeverWritten) {
    auto machine = MachineHive([](Store& s) {
        s.write(kKey, "both", Value::dword(1));
        s.write(kKey, "machine only", Value::string("m"));
        s.write(kKey + "\\account\\corp", "popserver", Value::string("pop.corp"));
    });
    // The read-only mode matters for the rest of the test, which goes on to show that a save
    // leaves this store alone.
    ASSERT_TRUE(machine && machine->readOnly());
    user->write(kKey, "both", Value::dword(2));
    TPrefs root;
    root.SetOnGetPreferenceEncryption(PasswordEncryptionHandler());
    // Later sources win: the callback sets defaults, then machine values are laid over them, then
    // user values. "both" is 1 in the machine store and 2 in the user's, so 2 remains.
    LoadPreferenceTree(
        root, [](TPrefs& r) { r.SetDefault("Exclusion time start", kDefaultExclusionStart); },
        machine.get(), user.get());
    EXPECT_EQ(root.GetPref("both"), TPrefValue(2));
    EXPECT_EQ(root.GetPref("machine only"), TPrefValue("m"));
    EXPECT_EQ(root.GetPref("account\\corp\\popserver"), TPrefValue("pop.corp"));
    EXPECT_EQ(root.GetPref("exclusion time start"), TPrefValue(64800));

    // Writes the whole merged tree to the user's store, so "machine only" is copied there as well
    // and from then on overrides the machine's value for this user.
    ASSERT_TRUE(SavePreferenceTree(root, user.get()));
    // Closes the store so that the check reads the file afresh.
    machine.reset();
    auto again = Store::open(tmp.path() / "machine.sqlite", Store::Mode::ReadOnly);
    EXPECT_EQ(again->read(kKey, "both"), Value::dword(1));
    EXPECT_TRUE(again->keyExists("software\\Tellmark\\Quorvane"));
    EXPECT_EQ(user->read(kKey, "machine only"), Value::string("m"));
}

TEST_F(PrefsStoreTest, SavingBlanksUnsavedPasswordsInTheCopyOnly) {
    TPrefs root;
    root.SetOnGetPreferenceEncryption(PasswordEncryptionHandler());
    struct Account {
        const char* key;
        TPrefValue savePassword;  // Null: item missing
        TPrefValue smtpSavePassword;
        // A password is dropped only on a Boolean false. A missing item keeps it, and so does the
        // text "true", which is no Boolean. The SMTP password follows its own item if there is
        // one, otherwise "savepassword": "smtp only" keeps just the second, "drops" loses both.
        bool passwordKept, smtpKept;
    } accounts[] = {
        {"keeps", true, TPrefValue(), true, true},
        {"drops", false, TPrefValue(), false, false},
        {"missing", TPrefValue(), TPrefValue(), true, true},
        {"smtp only", false, true, false, true},
        {"not smtp", true, false, true, false},
        {"as text", "true", TPrefValue(), true, true},
    };
    for (const auto& a : accounts) {
        const std::string folder = std::string("account\\") + a.key + "\\";
        root.SetDefault(folder + "password", "pw");
        root.SetDefault(folder + "smtp password", "smtp");
        if (!a.savePassword.IsNull()) root.SetDefault(folder + "savepassword", a.savePassword);
        if (!a.smtpSavePassword.IsNull())
            root.SetDefault(folder + "smtp savepassword", a.smtpSavePassword);
    }
    // An account of the older layout, named in "accounts\accounts".
    root.SetDefault("accounts\\accounts", "legacy,dropped,\"not there\"");
    root.SetDefault("accounts\\legacy\\password", "old");
    root.SetDefault("accounts\\dropped\\password", "old");
    root.SetDefault("accounts\\dropped\\savepassword", false);
    // Has a folder but is not named in the list; its password is expected to be saved unchanged.
    root.SetDefault("accounts\\stray\\password", "stray");
    ASSERT_TRUE(SavePreferenceTree(root, user.get()));

    for (const auto& a : accounts) {
        const std::string key = kKey + "\\account\\" + a.key;
        // Dereferencing the result relies on the value being there: an unsaved password is written
        // as empty text, not left out. Empty text unscrambles to empty text, so one comparison
        // covers both outcomes.
        EXPECT_EQ(Unscramble(user->read(key, "password")->data), a.passwordKept ? "pw" : "")
            << a.key;
        EXPECT_EQ(Unscramble(user->read(key, "smtp password")->data), a.smtpKept ? "smtp" : "")
            << a.key;
        // The tree in memory must still hold the password, even for the accounts whose stored copy
        // was blanked.
        EXPECT_EQ(root.GetPref(std::string("account\\") + a.key + "\\password"), TPrefValue("pw"));
    }
    // Without "savepassword" the older layout's password is kept too.
    EXPECT_EQ(Unscramble(user->read(kKey + "\\accounts\\legacy", "password")->data), "old");
    EXPECT_EQ(user->read(kKey + "\\accounts\\dropped", "password"), Value::string(""));
    EXPECT_EQ(Unscramble(user->read(kKey + "\\accounts\\stray", "password")->data), "stray");
}
