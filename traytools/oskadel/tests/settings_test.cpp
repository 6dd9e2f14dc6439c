// The settings model against the real settings store in temporary XDG
// folders.
#include "traytools/common/settings.h"

#include <gtest/gtest.h>

#include "platform/testing/testing.h"
#include "traytools/common/app.h"
#include "traytools/common/text.h"
#include "traytools/oskadel/publisher_settings.h"

using namespace traytools;
using namespace traytools::oskadel;

namespace {

// Each test gets its own temporary folder and so starts with an empty settings store. The tests
// either save a model and load it back, or write single raw values and look at what loading makes
// of them.
class OskadelSettingsTest : public ::testing::Test {
  protected:
    // The variables must be set before the first setting is read or written, so that the store is
    // created in dir_ and not in the user's folders. The last argument, 1, replaces values that
    // are already set.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("SETTINGS_STORE_MACHINE", (dir_ / "machine.sqlite").c_str(), 1);
        SetAppIdentity("Oskadel", {1, 2, 0});
    }
    // Stores the seven boxes as loading expects them: one scrambled string with a tab after each
    // element. Passing a string with fewer tabs gives a damaged entry.
    static void saveBoxes(const std::string& clear) {
        SaveAppSetting("FTP", ScrambleText(clear, true));
    }
    // Loads into a new model, so nothing from an earlier step can hide a value that was not read.
    static OskadelModel loaded() {
        OskadelModel m;
        platform::ports::FakeRandom random(7);
        LoadSaveSettings(Load, m, random);
        return m;
    }

    platform::testing::TempDir dir_{"oskadel-settings"};
};

TEST_F(OskadelSettingsTest, FirstStartGivesDefaultsAndANewIdentifier) {
    OskadelModel m;
    // Old values are put in first to show that loading without stored settings clears them rather
    // than leaving them alone.
    m.publisher.server = "alt";
    m.invitation.fields[0] = "alt";
    platform::ports::FakeRandom random(7);
    LoadSaveSettings(Load, m, random);
    EXPECT_EQ(m.publisher.server, "");
    EXPECT_EQ(m.publisher.remoteName, "");
    EXPECT_EQ(m.publisher.intervalMinutes, 1);
    EXPECT_EQ(m.publisher.accessType, 0);
    EXPECT_EQ(m.publisher.updateType, 0);
    EXPECT_FALSE(m.publisher.passive);
    EXPECT_FALSE(m.publisher.inviteByMail);
    EXPECT_EQ(m.invitation.fields[0], "");
    EXPECT_EQ(m.publisher.echoUrl, DefaultEchoUrl);
    // The two characters of the prefix and 22 letters from A to Z make 24.
    ASSERT_EQ(m.identifier.size(), 24u);
    EXPECT_EQ(m.identifier.substr(0, 2), IdentifierPrefix);
    for (char c : m.identifier.substr(2)) EXPECT_TRUE(c >= 'A' && c <= 'Z') << m.identifier;
    // Nothing is written by loading; the identifier is kept by the next save.
    EXPECT_EQ(GetAppSetting("Speed", "none"), "none");
}

TEST_F(OskadelSettingsTest, SavedSettingsLoadBackTrimmedAndScrambled) {
    OskadelModel m;
    PublisherSettings& p = m.publisher;
    // The server has outer blanks and the password an inner one: the first are trimmed on the way
    // to the store, the second must survive.
    p = {" ftp.example.org ",
         "/htdocs",
         "web",
         "geh eim",
         "/home/u/ip.htm",
         "ip.htm",
         15,
         1,
         1,
         true,
         true,
         true};
    m.invitation.fields = {"ich@ambrel.example", " pw ", "a@example.org b@example.org",
                           "Neue IP: %IP%\r\nGruß"};
    m.identifier = "OKABCDEFGHIJKLMNOPQRSTUV";
    LoadSaveSettings(Save, m);
    // A second call in its own mode, which writes the invitation data without touching the other
    // keys.
    LoadSaveSettings(SaveInvitationOnly, m);

    // The stored form: scrambled, never the clear password.
    const std::string stored = GetAppSetting("FTP", "");
    EXPECT_EQ(stored.find("geh"), std::string::npos);
    // Unscrambling gives seven elements, each closed by a tab. The tab after 15 belongs to the
    // format.
    EXPECT_EQ(ScrambleText(stored, false),
              "ftp.example.org\t/htdocs\tweb\tgeh eim\t/home/u/ip.htm\tip.htm\t15\t");
    EXPECT_EQ(GetAppSetting("AccessType", ""), "1");
    EXPECT_EQ(GetAppSetting("Passiv", ""), "1");

    const OskadelModel back = loaded();
    EXPECT_EQ(back.publisher.server, "ftp.example.org");
    EXPECT_EQ(back.publisher.password, "geh eim");
    EXPECT_EQ(back.publisher.templateFile, "/home/u/ip.htm");
    EXPECT_EQ(back.publisher.intervalMinutes, 15);
    EXPECT_EQ(back.publisher.accessType, 1);
    EXPECT_EQ(back.publisher.updateType, 1);
    EXPECT_TRUE(back.publisher.passive);
    EXPECT_TRUE(back.publisher.inviteByMail);
    // Unlike passive and inviteByMail, publisherOn is false after loading.
    EXPECT_FALSE(back.publisher.publisherOn);
    EXPECT_EQ(back.invitation.fields[1], "pw");
    // Line breaks, the placeholder and non-ASCII letters inside the message come back unchanged;
    // the address is not filled in when saving.
    EXPECT_EQ(back.invitation.fields[3], "Neue IP: %IP%\r\nGruß");
    EXPECT_EQ(back.identifier, "OKABCDEFGHIJKLMNOPQRSTUV");
}

// The fallback "none" tells a key that was never written from one stored with an empty value.
TEST_F(OskadelSettingsTest, SavingTheInvitationDataWritesNothingElse) {
    OskadelModel m;
    m.invitation.fields = {"a", "b", "c", "d"};
    LoadSaveSettings(SaveInvitationOnly, m);
    EXPECT_NE(GetAppSetting("InviteData", ""), "");
    for (const char* key : {"FTP", "Speed", "Invite", "AccessType", "UpdateType", "Passiv"})
        EXPECT_EQ(GetAppSetting(key, "none"), "none") << key;
}

TEST_F(OskadelSettingsTest, TooFewElementsEmptyTheBoxes) {
    // The closing tab alone makes the difference: with it there is an empty seventh element and
    // the boxes are accepted, without it there are six and all of them are dropped, even the
    // server that could be read.
    saveBoxes("srv\tdir\tuser\tpw\ttpl\tname\t");  // six elements and an empty seventh
    EXPECT_EQ(loaded().publisher.server, "srv");
    saveBoxes("srv\tdir\tuser\tpw\ttpl\tname");  // six
    const OskadelModel m = loaded();
    EXPECT_EQ(m.publisher.server, "");
    EXPECT_EQ(m.publisher.remoteName, "");
    EXPECT_EQ(m.publisher.intervalMinutes, 1);

    // The invitation data needs four elements by the same rule: three empty the first field too,
    // while four with a closing tab load, and the tab does not end up in the fourth.
    SaveAppSetting("InviteData", ScrambleText("a\tb\tc", true));
    EXPECT_EQ(loaded().invitation.fields[0], "");
    SaveAppSetting("InviteData", ScrambleText("a\tb\tc\td\t", true));
    EXPECT_EQ(loaded().invitation.fields[3], "d");
}

// Digits are read up to the first other character, so "12x" gives 12, and blanks around the number
// do no harm. A value outside the range becomes 1 and is not clamped: 10000 gives 1, not 9999.
TEST_F(OskadelSettingsTest, IntervalIsALeadingNumberFrom1To9999) {
    struct Case {
        const char* box;
        int32_t minutes;
    } cases[] = {{"0", 1}, {"1", 1}, {"9999", 9999},     {"10000", 1}, {"12x", 12},
                 {"", 1},  {"x", 1}, {"99999999999", 1}, {" 7 ", 7}};
    for (const auto& c : cases) {
        saveBoxes(std::string("s\td\tu\tp\tt\tn\t") + c.box + "\t");
        EXPECT_EQ(loaded().publisher.intervalMinutes, c.minutes) << c.box;
    }
}

// The same number is read in two ways. An option takes the lowest bit, so 3 gives 1 and 2 gives 0;
// a check box is on for any of the nonzero numbers here, so 2 switches it on.
TEST_F(OskadelSettingsTest, NumericSettingsAreLeadingNumbersAndOptionsTakeTheLowBit) {
    struct Case {
        const char* value;
        int option;
        bool box;
    } cases[] = {{"1", 1, true},    {"0", 0, false},   {"3", 1, true}, {"2", 0, true},
                 {"1abc", 1, true}, {"abc", 0, false}, {"", 0, false}, {"4294967297", 0, false}};
    for (const auto& c : cases) {
        SaveAppSetting("AccessType", c.value);
        SaveAppSetting("UpdateType", c.value);
        SaveAppSetting("Passiv", c.value);
        SaveAppSetting("Invite", c.value);
        const OskadelModel m = loaded();
        EXPECT_EQ(m.publisher.accessType, c.option) << c.value;
        EXPECT_EQ(m.publisher.updateType, c.option) << c.value;
        EXPECT_EQ(m.publisher.passive, c.box) << c.value;
        EXPECT_EQ(m.publisher.inviteByMail, c.box) << c.value;
    }
}

// A stored identifier survives only with the right prefix and exactly 24 characters; otherwise
// loading makes a new one.
TEST_F(OskadelSettingsTest, IdentifierKeptWhenValidElseRemade) {
    struct Case {
        std::string stored;
        bool kept;
    } cases[] = {{"OKABCDEFGHIJKLMNOPQRSTUV", true},
                 {"OKABCDEFGHIJKLMNOPQRSTU", false},    // 23 characters
                 {"OKABCDEFGHIJKLMNOPQRSTUVW", false},  // 25
                 {"XYABCDEFGHIJKLMNOPQRSTUV", false},   // another prefix
                 {"", false}};
    for (const auto& c : cases) {
        // The identifier is kept under "Speed", scrambled like the boxes.
        SaveAppSetting("Speed", ScrambleText(c.stored, true));
        const std::string id = loaded().identifier;
        if (c.kept) {
            EXPECT_EQ(id, c.stored);
        } else {
            EXPECT_NE(id, c.stored);
            // The replacement has to pass the validity check itself, or it would not be kept once
            // saved.
            EXPECT_TRUE(IdentifierValid(id)) << id;
        }
    }
}

}  // namespace
