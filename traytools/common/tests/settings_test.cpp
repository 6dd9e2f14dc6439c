/*
 * Runs the settings, window position, registry and autostart helpers against real stores inside a
 * temporary folder. The fixture points the environment at that folder and sets the program's name
 * before each test, so stored values and autostart entries start out empty. Several tests write
 * through a helper and read back through the platform layer, which checks the stored form as well
 * as the round trip. The autostart tests drive a fake check box whose state change calls the click
 * handler, just as initialising it does.
 */
#include "traytools/common/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/testing/testing.h"
#include "traytools/common/app.h"
#include "traytools/common/testing/scripted_desktop.h"

using namespace traytools;
namespace fs = std::filesystem;

namespace {

// Gives each test its own folder for the user and machine stores. The environment variables stay
// set after a test, so a new test that needs these stores should use this fixture too.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        setenv("SETTINGS_STORE_MACHINE", (dir_ / "machine.sqlite").c_str(), 1);
        // The name chooses the registry section and the autostart entry that the tests look for.
        SetAppIdentity("Oskadel", {1, 2, 0});
    }
    const platform::testing::TempDir tempDir_{"traysettings"};
    // Must stay below tempDir_: members are initialised in the order they are declared, and this
    // one reads the other.
    const fs::path dir_ = tempDir_.path();
};

// A check box that runs the click handler when its state changes, as the
// windows do.
class FakeBox : public AutostartCheckBox {
  public:
    bool isChecked() const override { return checked_; }
    void setChecked(bool checked) override {
        // Without this check, setting the state the box already has would count as a click and run
        // the handler.
        if (checked == checked_) return;
        // The new state is stored first, because the handler may ask isChecked() about it.
        checked_ = checked;
        ++clicks;
        AutostartCheckBoxClick(*this);
    }
    std::string tag() const override { return tag_; }
    void setTag(const std::string& tag) override { tag_ = tag; }
    int clicks = 0;

  private:
    bool checked_ = false;
    std::string tag_;
};

}  // namespace

TEST_F(SettingsTest, SettingsLiveInTheProgramsSection) {
    EXPECT_EQ(GetAppSetting("Server", "ftp.example.org"), "ftp.example.org");
    // A numeric default comes back as text, like a stored value.
    EXPECT_EQ(GetAppSetting("Intervall", 15), "15");
    SaveAppSetting("Server", "ftp.pellago.example");
    SaveAppSetting("Intervall", 30);
    SaveAppSetting("Leer", "");
    // Names are found whatever their case: saved as "Server", read as "server".
    EXPECT_EQ(GetAppSetting("server", "x"), "ftp.pellago.example");
    EXPECT_EQ(GetAppSetting("Intervall", 15), "30");
    // A stored empty text counts as a value, so the default does not replace it.
    EXPECT_EQ(GetAppSetting("Leer", "default"), "");

    auto store = platform::registry::currentUser();
    ASSERT_TRUE(store);
    auto raw = store->read("Software\\Pellago Software\\Oskadel", "Intervall");
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, platform::registry::Value::string("30"));

    // The section follows the current identity, so the value saved under the first name is out of
    // reach here.
    SetAppIdentity("Ambrel", {1, 0, 0});
    EXPECT_EQ(GetAppSetting("Server", "none"), "none");
}

TEST_F(SettingsTest, RefusedWriteRaisesAndReadsFallBack) {
    // A plain file stands where the configuration folder should be, so the store cannot be created
    // beneath it.
    std::ofstream(dir_ / "notafolder") << "x";
    setenv("XDG_CONFIG_HOME", (dir_ / "notafolder").c_str(), 1);
    EXPECT_THROW(SaveAppSetting("Server", "x"), std::runtime_error);
    EXPECT_EQ(GetAppSetting("Server", "fallback"), "fallback");
}

TEST_F(SettingsTest, WindowPositionIsRestoredOnlyInsideTheScreen) {
    const ScreenArea screen{15 * 800, 15 * 600};
    const FormPlacement form{0, 0, 15 * 400, 15 * 300};
    // The screen is 12000 by 9000 and the form 6000 by 4500, so the centred position is (12000 -
    // 6000) / 2 = 3000 and (9000 - 4500) / 2 = 2250.
    const FormPlacement centred = CenterForm(form, screen);
    EXPECT_EQ(centred.left, 15 * 200);
    EXPECT_EQ(centred.top, 15 * 150);
    EXPECT_EQ(RestoreFormPosition(form, screen).top, centred.top);  // first start

    // The last positions inside are 8999 and 11999; the screen's own height and width are already
    // outside. One bad coordinate rejects both, so the form is then centred rather than moved
    // along one axis.
    struct Case {
        const char* top;
        const char* left;
        bool moved;
    } cases[] = {
        {"0", "0", true},      {"8999", "11999", true}, {"9000", "0", false},
        {"0", "12000", false}, {"-1", "10", false},     {"10", "-15", false},
        {"abc", "10", false},  {"120.5", "10", true},   {"", "10", false},
    };
    for (const auto& c : cases) {
        SaveAppSetting("_Top", c.top);
        SaveAppSetting("_Left", c.left);
        FormPlacement got = RestoreFormPosition(form, screen);
        if (c.moved) {
            // The saved "120.5" is expected as 120, so a fraction does not make a position
            // invalid.
            EXPECT_EQ(got.top, static_cast<int32_t>(std::stod(c.top))) << c.top;
            EXPECT_EQ(got.left, std::stoi(c.left)) << c.left;
        } else {
            EXPECT_EQ(got.top, centred.top) << c.top << "/" << c.left;
            EXPECT_EQ(got.left, centred.left) << c.top << "/" << c.left;
        }
        EXPECT_EQ(got.width, form.width);
    }

    // The order is left, top, width, height; only the first two are looked up afterwards.
    SaveFormPosition({330, 450, 1, 1});
    EXPECT_EQ(GetAppSetting("_Top", -1), "450");
    EXPECT_EQ(GetAppSetting("_Left", -1), "330");
    // A form larger than the screen: halves truncated toward zero.
    EXPECT_EQ(CenterForm({0, 0, 1003, 1001}, {1000, 1000}).left, -1);
    // (1000 - 1003) / 2 is -1.5 and gives -1, while (1000 - 1001) / 2 is -0.5 and gives 0.
    EXPECT_EQ(CenterForm({0, 0, 1003, 1001}, {1000, 1000}).top, 0);
}

TEST_F(SettingsTest, RegistryHelpers) {
    using R = RegistryRoot;
    const char* key = "Software\\Pellago Software\\Test";
    EXPECT_FALSE(RegValueExists(R::CurrentUser, key, "a"));
    EXPECT_EQ(RegReadValue(R::CurrentUser, key, "a"), "");
    RegWriteValue(R::CurrentUser, key, "a", "text", RegSz);
    // The explicit length keeps the NUL bytes that end each entry; from a plain literal the text
    // would stop after "x".
    RegWriteValue(R::CurrentUser, key, "m", std::string("x\0yz\0", 5), RegMultiSz);
    // Four bytes with the lowest first, which the store reads back as the number 1 below.
    RegWriteValue(R::CurrentUser, key, "d", std::string("\x01\x00\x00\x00", 4), RegDword);
    EXPECT_TRUE(RegValueExists(R::CurrentUser, key, "A"));
    EXPECT_EQ(RegReadValue(R::CurrentUser, key, "a"), "text");
    EXPECT_EQ(RegReadValue(R::CurrentUser, key, "m"), std::string("x\0yz\0", 5));
    EXPECT_EQ(RegReadValue(R::CurrentUser, key, "d"), std::string("\x01\x00\x00\x00", 4));
    auto store = platform::registry::currentUser();
    EXPECT_EQ(store->read(key, "d")->asDWord(), 1u);
    EXPECT_EQ(store->read(key, "m")->asMulti(), (std::vector<std::string>{"x", "yz"}));
    RegDeleteValue(R::CurrentUser, key, "a");
    EXPECT_FALSE(RegValueExists(R::CurrentUser, key, "a"));
    // No machine store here: reads are empty, writes change nothing.
    RegWriteValue(R::LocalMachine, key, "a", "text", RegSz);
    EXPECT_FALSE(RegValueExists(R::LocalMachine, key, "a"));
    EXPECT_EQ(RegReadValue(R::LocalMachine, key, "a"), "");
    // Neither the refused write nor the reads may create the machine store as a side effect.
    EXPECT_FALSE(fs::exists(dir_ / "machine.sqlite"));
}

TEST_F(SettingsTest, AutostartCheckBox) {
    const std::vector<std::string> own = {AppExePath().string(), "/AUTOSTART"};
    FakeBox fresh;
    AutostartCheckBoxClick(fresh);  // not armed yet: nothing happens
    InitAutostartCheckBox(fresh);
    EXPECT_FALSE(fresh.isChecked());
    EXPECT_EQ(fresh.tag(), "OK");
    EXPECT_FALSE(AutostartEntryExists("Oskadel"));

    fresh.setChecked(true);
    EXPECT_EQ(platform::shell::autostartCommand(AutostartEntryId("Oskadel")), own);
    fresh.setChecked(false);
    EXPECT_FALSE(AutostartEntryExists("Oskadel"));

    // An existing entry ticks the box without being rewritten.
    ASSERT_TRUE(SetAutostartEntry("Oskadel", {"/opt/old place/oskadel", "/AUTOSTART"}));
    FakeBox box;
    InitAutostartCheckBox(box);
    EXPECT_TRUE(box.isChecked());
    // Ticking the box during initialisation runs the click handler once, yet the foreign path in
    // the entry has to survive it.
    EXPECT_EQ(box.clicks, 1);
    EXPECT_EQ(platform::shell::autostartCommand(AutostartEntryId("Oskadel")),
              (std::vector<std::string>{"/opt/old place/oskadel", "/AUTOSTART"}));
    box.setChecked(false);
    EXPECT_FALSE(AutostartEntryExists("Oskadel"));
}

TEST_F(SettingsTest, AutostartNamesBecomeSafeDistinctFileNames) {
    // These two names differ only in a blank and an underscore, so swapping unsafe characters for
    // "_" would not be enough to keep them apart.
    const std::string a = "/home/u/defs/site a.Tarnw";
    const std::string b = "/home/u/defs/site_a.Tarnw";
    const std::string longName = "/home/u/" + std::string(300, 'x') + ".Tarnw";
    // Differs from longName only after more than 300 characters, so merely cutting both to the
    // permitted 200 would give the same id.
    const std::string longOther = "/home/u/" + std::string(300, 'x') + "y.Tarnw";
    std::set<std::string> ids;
    for (const auto& name :
         {a, b, longName, longOther, std::string("Ambrel"), std::string(".hidden")}) {
        const std::string id = AutostartEntryId(name);
        EXPECT_EQ(id.find('/'), std::string::npos) << id;
        EXPECT_LE(id.size(), 200u);
        EXPECT_NE(id[0], '.');
        ids.insert(id);
        ASSERT_TRUE(SetAutostartEntry(name, {"/usr/bin/tarnwick", name}));
        EXPECT_EQ(platform::shell::autostartCommand(id),
                  (std::vector<std::string>{"/usr/bin/tarnwick", name}));
    }
    EXPECT_EQ(ids.size(), 6u);
    // A name that is already a good file name is kept as it is.
    EXPECT_EQ(AutostartEntryId("Ambrel"), "Ambrel");
    // Removing one entry must leave its lookalike alone.
    RemoveAutostartEntry(a);
    EXPECT_FALSE(AutostartEntryExists(a));
    EXPECT_TRUE(AutostartEntryExists(b));
}

TEST_F(SettingsTest, OldStartupShortcutGivesWayToAnAutostartEntry) {
    // Collects message boxes, so that the test can show that the change-over asks and reports
    // nothing.
    traytools::testing::ScriptedDesktop desktop;
    const fs::path startup = dir_ / "Startup Folder";
    fs::create_directories(startup);
    const fs::path shortcut = startup / "Oskadel.lnk";
    std::ofstream(shortcut) << "old shortcut";
    fs::permissions(shortcut, fs::perms::owner_read);  // read-only, as such files often were
    const fs::path other = startup / "Ambrel.lnk";
    std::ofstream(other) << "another program's";
    // Leads the lookup of the startup folder to the temporary one, through the same registry value
    // the helper reads.
    RegWriteValue(RegistryRoot::CurrentUser, StartupFolderKey, "Startup", startup.string(), RegSz);

    FakeBox box;
    InitAutostartCheckBox(box);
    EXPECT_FALSE(fs::exists(shortcut));
    // Only the shortcut carrying this program's name may go.
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(box.tag(), "OK");
    const auto own = std::vector<std::string>{AppExePath().string(), "/AUTOSTART"};
    EXPECT_EQ(platform::shell::autostartCommand(AutostartEntryId("Oskadel")), own);
    EXPECT_TRUE(desktop.boxes.shown().empty());

    // Next start: no shortcut any more, the entry ticks the box.
    FakeBox next;
    InitAutostartCheckBox(next);
    EXPECT_TRUE(next.isChecked());
    EXPECT_EQ(next.clicks, 1);
}
