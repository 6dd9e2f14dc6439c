/*
 * Runs MountCommands against scripted windows and a fake driver, and checks what was asked, sent,
 * stored and shown. A test builds a Bed, writes settings to its profile, fills ManagerState and
 * sets the dialog answers in FakeUi. It then calls a command and reads the results from the
 * driver's request lists, the message boxes, the profile and FakeUi's event list, which also shows
 * the order of steps. Settings are filed under ContainerKey(path) while the driver receives the
 * path itself, so many tests need both forms.
 */
#include "velmorex/engine/mount_commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "platform/bytes/byte_order.h"
#include "platform/testing/testing.h"
#include "velmorex/engine/driver_requests.h"
#include "velmorex/engine/tests/fake_driver.h"

namespace velmorex {
namespace {
namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgOwner;
using platform::registry::Value;

// Bed::container registers this password with the driver for each file it makes.
constexpr char kPassword[] = "right pw";

using test::FakeDriver;
using test::MountBed;

// The windows: scripted answers, and what ran in which order.
struct FakeUi : MountCommandsUi {
    // Bed points this at its own state. The dialogs read the filter flag through it, so it must be
    // set before a command runs.
    const ManagerState* state = nullptr;
    std::vector<std::string> events;
    // An empty optional stands for a cancelled dialog, and that is the default of all three
    // answers.
    std::optional<std::string> fileAnswer;
    std::optional<std::string> passwordAnswer;
    std::optional<std::string> dismountAnswer;
    std::function<void()> properties;  // what Properties changes, run inside the dialog
    std::vector<FileDialogRequest> fileRequests;
    std::vector<std::pair<std::string, std::string>> passwordPrompts;  // file name, folder
    bool filterSeenOn = false;  // the key filter was on while a dialog ran

    std::optional<std::string> OpenFileDialog(const FileDialogRequest& request) override {
        events.push_back("file dialog");
        fileRequests.push_back(request);
        return fileAnswer;
    }
    std::optional<std::string> PasswordDialog(const std::string& fileName,
                                              const std::string& folder) override {
        events.push_back("password");
        // The flag is gathered over all dialogs and not reset, so a single dialog run with the
        // filter on is enough to fail the check made after the command.
        filterSeenOn = filterSeenOn || state->g_bFilterDialogKeys;
        passwordPrompts.emplace_back(fileName, folder);
        // Runs before the answer goes back, so a command that had read the settings ahead of the
        // dialog would miss the change.
        if (properties) properties();
        return passwordAnswer;
    }
    std::optional<std::string> DismountDialog() override {
        events.push_back("dismount choice");
        filterSeenOn = filterSeenOn || state->g_bFilterDialogKeys;
        return dismountAnswer;
    }
    void Refresh() override { events.push_back("refresh"); }
    void OpenFolder(const fs::path& folder) override {
        events.push_back("open " + folder.string());
    }
};

// A container's first sectors: the magic and the volume-information packet.
std::string HeaderHead(const std::string& name) {
    std::string head = "VX  ";
    std::vector<uint8_t> packet;
    // Four big-endian 16-bit fields follow the four magic bytes, so the name begins at offset 12.
    // For "Box" the fields are 1, 15, 0 and 3.
    platform::bytes::AppendBe16(packet, 1);
    platform::bytes::AppendBe16(packet, static_cast<uint16_t>(name.size() + 12));
    platform::bytes::AppendBe16(packet, 0);
    platform::bytes::AppendBe16(packet, static_cast<uint16_t>(name.size()));
    head.append(packet.begin(), packet.end());
    head += name;
    // Fills the head with zeros to one 512-byte sector; a longer one would be cut.
    head.resize(512, '\0');
    return head;
}

// The mount road's stores and driver with the commands over them, and the
// system drives A: and C:.
struct Bed : MountBed {
    FakeUi ui;
    ManagerState state;
    // Declared after state and ui because members are built in this order and the commands are
    // given both. Later changes to state and ui reach the commands, which is how a test scripts
    // several calls on one Bed.
    MountCommands commands{state, settings, client, drives, boxes, ui};

    Bed() {
        ui.state = &state;
        systemDrives({"A:", "C:"});
    }
    void systemDrives(std::initializer_list<const char*> letters) {
        // The old list goes first, so a second call replaces the drives set by the constructor
        // instead of adding to them.
        store->deleteTree(kSystemDrivesKey);
        for (const char* letter : letters)
            store->write(kSystemDrivesKey, letter, Value::string("/" + std::string(1, letter[0])));
    }
    // A container file with the right password known to the driver.
    std::string container(const std::string& name, const std::string& label = "Box") {
        const fs::path path = dir / name;
        platform::testing::WriteFile(path, HeaderHead(label));
        driver.passwords[path.string()] = kPassword;
        return path.string();
    }
    std::string storedPassword(const std::string& path) {
        // The raw text from the profile, whether protected or plain.
        return profile.GetProfileString(kSectionPassword, ContainerKey(path));
    }
    std::string openedPassword(const std::string& path) {
        std::string secret;
        // The marker differs from the test passwords, so a value that does not open shows up as a
        // mismatch. A plain value opens as itself, which the "plain:" rows below depend on.
        if (!secrets.open(ContainerKey(path), storedPassword(path), secret)) return "(unreadable)";
        return secret;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& box : boxes.shown()) out.push_back(box.text);
        return out;
    }
    std::string mountedDrive() const {
        // driver.mounts holds requests, refused ones included, so after a wrong password this
        // still names the drive that was asked for.
        return driver.mounts.empty() ? "" : LetterOfDrive(driver.mounts.back().driveNumber);
    }
};

// In these rows the dialog is skipped when the command line brings a password or a remembered one
// is stored and not empty. After a dialog the stored drive wins, even over a letter from the
// command line; a one-shot mount without a dialog ignores it and takes its own letter or the first
// free one. A password is stored only after a successful mount, and a one-shot without REMEMBER
// leaves the stored text as it was.
TEST(MountCommands, PasswordDriveAndRememberingFollowTheSettingsAndTheCommandLine) {
    struct Case {
        const char* what;
        // Stored for the container: password (plain), remember flag, drive.
        const char* storedPassword;
        uint32_t remember;
        // A small letter is taken as a capital, so "h:" gives H:, and a value without the colon
        // counts as no fixed drive.
        const char* storedDrive;
        // The command line.
        const char* cmdPassword;
        bool cmdMount;
        const char* cmdLetter;
        bool cmdRemember;
        // Left empty both for the cancelled dialog and where no dialog is expected. If one ran
        // there by mistake it would cancel the mount, and the row would fail.
        std::optional<std::string> dialog;
        // Expected.
        bool dialogRuns;
        const char* drive;          // "" when no request is sent
        const char* passwordAfter;  // "plain:", "protected:" or "" and the password
        uint32_t rememberAfter;
    } cases[] = {
        {"nothing stored", "", 0, "", "", false, "", false, kPassword, true, "D:", "", 0},
        {"remembered",
         kPassword,
         1,
         "",
         "",
         false,
         "",
         false,
         {},
         false,
         "D:",
         "protected:right pw",
         1},
        {"remembered but empty", "", 1, "", "", false, "", false, kPassword, true,
         "D:", "protected:right pw", 1},
        {"kept but not remembered", kPassword, 0, "", "", false, "", false, kPassword, true,
         "D:", "plain:right pw", 0},
        {"a fixed drive", "", 0, "h:", "", false, "", false, kPassword, true, "H:", "", 0},
        {"a damaged fixed drive", "", 0, "H", "", false, "", false, kPassword, true, "D:", "", 0},
        {"dialog cancelled", "", 0, "", "", false, "", false, std::nullopt, true, "", "", 0},
        {"wrong password: refused, nothing stored", "", 1, "", "", false, "", false, "wrong", true,
         "D:", "", 1},
        {"one-shot: remembered, stored drive ignored, not stored again",
         kPassword,
         1,
         "H:",
         "",
         true,
         "",
         false,
         {},
         false,
         "D:",
         "plain:right pw",
         1},
        {"one-shot with REMEMBER: protected at this store",
         kPassword,
         1,
         "H:",
         "",
         true,
         "",
         true,
         {},
         false,
         "D:",
         "protected:right pw",
         1},
        {"one-shot with a password",
         "",
         0,
         "H:",
         kPassword,
         true,
         "",
         false,
         {},
         false,
         "D:",
         "",
         0},
        {"one-shot with a password and REMEMBER",
         "",
         0,
         "",
         kPassword,
         true,
         "",
         true,
         {},
         false,
         "D:",
         "protected:right pw",
         1},
        {"one-shot with a password and a letter",
         "",
         0,
         "H:",
         kPassword,
         true,
         "j:",
         false,
         {},
         false,
         "J:",
         "",
         0},
        {"one-shot asking: the stored drive applies", "", 0, "H:", "", true, "", false, kPassword,
         true, "H:", "", 0},
        {"one-shot asking: the stored drive replaces the letter", "", 0, "H:", "", true,
         "K:", false, kPassword, true, "H:", "", 0},
        {"one-shot with a letter of another form",
         "",
         0,
         "",
         kPassword,
         true,
         "K",
         false,
         {},
         false,
         "",
         "",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bed bed;
        const std::string path = bed.container("Box.vx");
        const std::string key = ContainerKey(path);
        // Written straight to the profile, so a stored password starts out as plain text. A row
        // that ends with "protected:" therefore proves that the mount stored it anew.
        bed.profile.WriteProfileString(kSectionPassword, key, c.storedPassword);
        bed.profile.WriteProfileInt(kSectionRememberPassword, key, c.remember);
        bed.profile.WriteProfileString(kSectionLetter, key, c.storedDrive);
        bed.state.g_strCmdPassword = c.cmdPassword;
        bed.state.g_bCmdMount = c.cmdMount;
        bed.state.g_strCmdLetter = c.cmdLetter;
        bed.state.g_bCmdRemember = c.cmdRemember;
        bed.ui.passwordAnswer = c.dialog;
        bed.state.g_strMountPath = path;

        bed.commands.OnMount();
        const bool asked = std::count(bed.ui.events.begin(), bed.ui.events.end(), "password") == 1;
        EXPECT_EQ(asked, c.dialogRuns);
        // The key filter must be off while a dialog is open and on again after the command, also
        // when the dialog was cancelled or the mount refused.
        EXPECT_FALSE(bed.ui.filterSeenOn);
        EXPECT_TRUE(bed.state.g_bFilterDialogKeys);
        const bool sent = !bed.driver.mounts.empty();
        EXPECT_EQ(sent, std::string(c.drive) != "");
        if (sent) {
            EXPECT_EQ(bed.mountedDrive(), c.drive);
            // The path goes to the driver as given, not lower-cased.
            EXPECT_EQ(bed.driver.mounts[0].path, path);
        }
        const std::string stored = bed.storedPassword(path);
        std::string after;
        // The prefix "vxk1:" tells a protected value from plain text, and opening it shows that
        // either form still yields the password. An empty value stays empty instead of turning
        // into "plain:".
        if (!stored.empty())
            after = (stored.rfind("vxk1:", 0) == 0 ? "protected:" : "plain:") +
                    bed.openedPassword(path);
        EXPECT_EQ(after, c.passwordAfter);
        EXPECT_EQ(bed.profile.GetProfileInt(kSectionRememberPassword, key, 0), c.rememberAfter);
        // A mount uses the preset path up, even when cancelled or refused. If it stayed, the next
        // Mount would take the same file without asking for one.
        EXPECT_TRUE(bed.state.g_strMountPath.empty());
    }
}

TEST(MountCommands, MessagesOfARefusedMount) {
    struct Case {
        const char* what;
        const char* cmdLetter;
        const char* answer;
        std::vector<std::string> texts;
        const char* caption;
    } cases[] = {
        {"wrong password", "", "wrong", {"Wrong password"}, "Error"},
        {"a letter of another form", "K", kPassword, {"Bad drive letter"}, "Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bed bed;
        bed.state.g_strMountPath = bed.container("box.vx");
        // g_bCmdMount stays false here, so the second row also shows that a letter is checked when
        // no one-shot mount is under way.
        bed.state.g_strCmdLetter = c.cmdLetter;
        bed.ui.passwordAnswer = c.answer;
        bed.commands.OnMount();
        EXPECT_EQ(bed.texts(), c.texts);
        // at(0) throws if no box was shown, where operator[] would read past the end.
        EXPECT_EQ(bed.boxes.shown().at(0).caption, c.caption);
        EXPECT_EQ(bed.boxes.shown().at(0).owner, MsgOwner::MainWindow);
    }
}

TEST(MountCommands, PropertiesInThePasswordDialogChangeWhatIsReadAfterIt) {
    Bed bed;
    const std::string path = bed.container("Props.vx");
    const std::string key = ContainerKey(path);
    bed.ui.passwordAnswer = kPassword;
    // Both settings change while the dialog is open. Drive M: is used and the password stored only
    // if the command reads them after the dialog has closed.
    bed.ui.properties = [&] {
        bed.settings.setRememberPassword(key, 1);
        bed.settings.setFixedDrive(key, "M:");
    };
    bed.state.g_strMountPath = path;
    bed.commands.OnMount();
    EXPECT_EQ(bed.mountedDrive(), "M:");
    EXPECT_EQ(bed.openedPassword(path), kPassword);
    // The prompt receives the file name and the folder separately, the folder with its closing
    // slash.
    EXPECT_EQ(bed.ui.passwordPrompts.at(0),
              std::make_pair(std::string("Props.vx"), bed.dir.path().string() + "/"));

    // The next mount asks nothing.
    bed.state.g_strDismountDrive = "M:";
    bed.commands.OnDismount();
    // Stops here if the volume is still there, since the second half needs the same file to be
    // free for mounting.
    ASSERT_TRUE(bed.driver.volumes.empty());
    // Drops the events of the first mount, so the count below speaks of the second one alone.
    bed.ui.events.clear();
    bed.state.g_strMountPath = path;
    bed.commands.OnMount();
    EXPECT_EQ(std::count(bed.ui.events.begin(), bed.ui.events.end(), "password"), 0);
    EXPECT_EQ(bed.driver.mounts.size(), 2u);
    // The driver receives the password itself, opened from its protected form.
    EXPECT_EQ(bed.driver.mounts.back().password, kPassword);
}

TEST(MountCommands, AProtectedPasswordThatDoesNotOpenIsAskedForAndNotLogged) {
    Bed bed;
    const std::string path = bed.container("box.vx");
    const std::string key = ContainerKey(path);
    bed.settings.setRememberPassword(key, 1);
    // Only the protected text of this other name is needed; no such file exists. The text is bound
    // to the key it was stored under, so the copy made below does not open under this container's
    // key.
    ASSERT_TRUE(bed.settings.storePassword("/elsewhere/other.vx", kPassword));
    // A value moved from another container's name.
    bed.profile.WriteProfileString(kSectionPassword, key,
                                   bed.storedPassword("/elsewhere/other.vx"));
    bed.ui.passwordAnswer = kPassword;
    bed.state.g_strMountPath = path;
    bed.commands.OnMount();
    // A value that does not open is treated like a missing one: the dialog runs once and the mount
    // goes on.
    EXPECT_EQ(std::count(bed.ui.events.begin(), bed.ui.events.end(), "password"), 1);
    EXPECT_EQ(bed.mountedDrive(), "D:");
    // The failed opening is logged in one line, which must not quote the password.
    EXPECT_EQ(bed.secretLog.size(), 1u);
    for (const auto& line : bed.secretLog) EXPECT_EQ(line.find(kPassword), std::string::npos);
    EXPECT_EQ(bed.openedPassword(path), kPassword);  // stored anew under its own name
}

TEST(MountCommands, TheFileDialogAndAPresetThatIsUsedOnce) {
    Bed bed;
    bed.state.g_strMountPath = bed.container("box.vx");
    // The refusal is deliberate: it shows that a failed mount also uses up the preset, so the
    // second Mount has to open the file dialog.
    bed.ui.passwordAnswer = "wrong";
    bed.commands.OnMount();
    EXPECT_TRUE(bed.ui.fileRequests.empty());
    EXPECT_EQ(bed.driver.mounts.size(), 1u);
    EXPECT_TRUE(bed.state.g_strMountPath.empty());

    // The next Mount asks for a file; cancelled, nothing happens.
    bed.commands.OnMount();
    ASSERT_EQ(bed.ui.fileRequests.size(), 1u);
    // This reference holds only until the next OnMount that asks for a file, because that appends
    // to fileRequests and may move its elements.
    const auto& request = bed.ui.fileRequests[0];
    EXPECT_TRUE(request.open);
    EXPECT_EQ(request.flags, OFN_EXPLORER);
    EXPECT_EQ(request.title, "Open a Velmora Container");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].name, "Velmora Containers (*.vx)");
    EXPECT_EQ(request.filters[0].pattern, "*.vx");
    EXPECT_EQ(request.filters[1].name, "All Files (*.*)");
    EXPECT_EQ(request.filters[1].pattern, "*.*");
    // Still the one request of the first mount: cancelling the file dialog sends nothing.
    EXPECT_EQ(bed.driver.mounts.size(), 1u);

    // A file that does not open: the system's text, then the path in quotes.
    bed.boxes.clear();
    // The path lies in the test folder, but no file was made there, so opening it fails with
    // ENOENT.
    bed.ui.fileAnswer = (bed.dir / "Missing.vx").string();
    bed.commands.OnMount();
    ASSERT_EQ(bed.boxes.shown().size(), 2u);
    EXPECT_EQ(bed.boxes.shown()[0].text, std::strerror(ENOENT));
    EXPECT_EQ(bed.boxes.shown()[0].caption, "Velmora");
    EXPECT_EQ(bed.boxes.shown()[0].owner, MsgOwner::None);
    EXPECT_EQ(bed.boxes.shown()[1].text, "Unable to mount \"" + *bed.ui.fileAnswer + "\"");
    EXPECT_EQ(bed.boxes.shown()[1].caption, "Velmora");
    EXPECT_EQ(bed.boxes.shown()[1].icon, MsgIcon::Error);
    EXPECT_EQ(bed.boxes.shown()[1].owner, MsgOwner::MainWindow);
    EXPECT_EQ(bed.driver.mounts.size(), 1u);
}

// Drive numbers count from A: as 0, so 5 is F: and 25 is Z:. A fixed drive is taken if neither the
// system nor another container holds it; otherwise the first free letter from D: on is used. In
// the last row the system has D: to Y: and a container has Z:, so the mount gives up although A:
// to C: are not listed as taken.
TEST(MountCommands, TheDriveIsTheFixedOneOrTheFirstThatNothingUses) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> system;
        std::vector<uint32_t> mounted;  // drives other containers hold
        const char* fixed;
        const char* drive;  // "" : no request, the code-34 text
    } cases[] = {
        {"A: C: D: E: present, F: the driver's", {"A:", "C:", "D:", "E:"}, {5}, "", "G:"},
        {"a fixed drive another container holds", {"C:"}, {4}, "E:", "D:"},
        {"a fixed system drive", {"C:", "D:"}, {}, "C:", "E:"},
        {"a fixed drive that is free", {"C:"}, {4}, "F:", "F:"},
        {"no letter free",
         {"D:", "E:", "F:", "G:", "H:", "I:", "J:", "K:", "L:", "M:", "N:",
          "O:", "P:", "Q:", "R:", "S:", "T:", "U:", "V:", "W:", "X:", "Y:"},
         {25},
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bed bed;
        bed.systemDrives(c.system);
        // mountDirect puts a volume into the driver without recording a request, so mountedDrive
        // still speaks only of the mount under test.
        for (uint32_t n : c.mounted)
            bed.driver.mountDirect(n, "/other" + std::to_string(n) + ".vx");
        const std::string path = bed.container("box.vx");
        bed.settings.setFixedDrive(ContainerKey(path), c.fixed);
        bed.state.g_strMountPath = path;
        bed.ui.passwordAnswer = kPassword;
        bed.commands.OnMount();
        EXPECT_EQ(bed.mountedDrive(), c.drive);
        if (std::string(c.drive).empty())
            EXPECT_EQ(bed.texts(),
                      std::vector<std::string>{"There are no free drive letters available."});
        else
            EXPECT_TRUE(bed.boxes.shown().empty());
    }
}

// In these rows the label is the name up to the first space or hyphen, and at most 11 characters,
// the length of a FAT volume label.
TEST(MountCommands, LabelFromTheHeadOfTheContainer) {
    struct Case {
        std::string name;
        // Cuts the head short. The name starts at offset 12, so 20 bytes hold 8 of its characters
        // and 11 bytes hold none.
        size_t fileBytes;
        std::string label;
    } cases[] = {
        {"AB CD", 512, "AB"},
        {"ELEVENCHARS", 512, "ELEVENCHARS"},
        {"TwelveLetter", 512, "TwelveLetter"},  // the length says 12: 11 are taken
        {"Box-1", 512, "Box"},
        {"", 512, ""},
        {"ABCDEFGHIJK", 20, "ABCDEFGH"},  // a short file: only the bytes read
        {"ABCDEFGHIJK", 11, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " in " + std::to_string(c.fileBytes) + " bytes");
        const std::string head = HeaderHead(c.name).substr(0, c.fileBytes);
        // The table spells the twelve-letter name in full; its cut to 11 happens here.
        std::string expected = c.label.substr(0, 11);
        EXPECT_EQ(ContainerLabel(reinterpret_cast<const uint8_t*>(head.data()), head.size()),
                  expected);
    }

    // The label goes to a new volume without one, and leaves one alone.
    for (const char* existing : {"", "KEEP"}) {
        SCOPED_TRACE(existing);
        Bed bed;
        const std::string path = bed.container("box.vx", "Data Box");
        bed.driver.passwords[path] = kPassword;
        bed.state.g_strMountPath = path;
        bed.ui.passwordAnswer = kPassword;
        // The fake volume carries this label from the moment it is mounted, so it has to be set
        // before OnMount.
        bed.driver.labelOnMount = existing;
        bed.commands.OnMount();
        // "Data Box" ends at its space, so a volume without a label is given "Data".
        if (std::string(existing).empty())
            EXPECT_EQ(bed.driver.labelsSet,
                      (std::vector<std::pair<std::string, std::string>>{{"D:", "Data"}}));
        else
            EXPECT_TRUE(bed.driver.labelsSet.empty());
    }
}

TEST(MountCommands, RecentListKeepsTenWithoutDuplicates) {
    Bed bed;
    bed.systemDrives({"C:"});
    std::vector<std::string> paths;
    for (int i = 0; i < 11; ++i) paths.push_back(bed.container("c" + std::to_string(i) + ".vx"));
    // Each mount is undone at once, so the same file can be mounted again and no letter stays
    // taken.
    auto mount = [&](const std::string& path) {
        bed.state.g_strMountPath = path;
        bed.ui.passwordAnswer = kPassword;
        bed.commands.OnMount();
        bed.state.g_strDismountDrive = bed.mountedDrive();
        bed.commands.OnDismount();
    };
    mount(paths[0]);
    mount(paths[0]);
    EXPECT_EQ(bed.state.g_recentContainers, std::vector<std::string>{paths[0]});
    for (int i = 1; i < 10; ++i) mount(paths[i]);
    EXPECT_EQ(bed.state.g_recentContainers.size(), 10u);
    mount(paths[10]);
    // New files go to the end and the eleventh pushes out the oldest: c0.vx is gone, and c1.vx to
    // c10.vx remain in the order they were mounted.
    EXPECT_EQ(bed.state.g_recentContainers,
              std::vector<std::string>(paths.begin() + 1, paths.end()));
    EXPECT_TRUE(bed.boxes.shown().empty());
}

TEST(MountCommands, ViewsAreRefreshedAroundOpeningTheDriveExceptForAOneShotMount) {
    struct Case {
        uint32_t explore;
        bool cmdMount;
        std::vector<std::string> events;
    } cases[] = {
        {0, false, {"password", "refresh", "refresh"}},
        {1, false, {"password", "refresh", "open /drives/D", "refresh"}},
        {1, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.explore) + (c.cmdMount ? " one-shot" : ""));
        Bed bed;
        bed.state.bExploreDrive = c.explore;
        bed.state.g_bCmdMount = c.cmdMount;
        // A password from the command line keeps the dialog away, so the one-shot row expects no
        // event at all, not even the folder that bExploreDrive would open.
        bed.state.g_strCmdPassword = c.cmdMount ? kPassword : "";
        bed.state.g_strMountPath = bed.container("box.vx");
        bed.ui.passwordAnswer = kPassword;
        bed.commands.OnMount();
        EXPECT_EQ(bed.mountedDrive(), "D:");
        EXPECT_EQ(bed.ui.events, c.events);
    }
}

TEST(MountCommands, DismountTakesTheCommandLineThePresetOrTheChoice) {
    struct Case {
        const char* what;
        bool cmdUnmount;
        const char* cmdLetter;
        const char* preset;
        // The choice is a whole line of text whose start names the drive: "E: [Container: /e.vx]"
        // gives E:, while "[E:]" gives none.
        std::optional<std::string> choice;
        bool choiceRuns;
        int dismounted;  // drive number, -1 for none
        bool refreshed;
    } cases[] = {
        {"the command line's letter", true, "E:", "", {}, false, 4, true},
        {"a letter without UNMOUNT is not taken", false, "E:", "", "F: [Container: /f.vx]", true, 5,
         true},
        {"the preset", false, "", "F:", {}, false, 5, true},
        {"the choice", false, "", "", "E: [Container: /e.vx]", true, 4, true},
        {"the choice cancelled", false, "", "", std::nullopt, true, -1, false},
        {"a choice that is no letter", false, "", "", "[E:]", true, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bed bed;
        // With two volumes mounted, taking the letter from the wrong source would dismount the
        // wrong one and show in the list.
        bed.driver.mountDirect(4, "/e.vx");
        bed.driver.mountDirect(5, "/f.vx");
        bed.state.g_bCmdUnmount = c.cmdUnmount;
        bed.state.g_strCmdLetter = c.cmdLetter;
        bed.state.g_strDismountDrive = c.preset;
        bed.ui.dismountAnswer = c.choice;
        bed.commands.OnDismount();
        EXPECT_EQ(std::count(bed.ui.events.begin(), bed.ui.events.end(), "dismount choice") == 1,
                  c.choiceRuns);
        EXPECT_FALSE(bed.ui.filterSeenOn);
        EXPECT_TRUE(bed.state.g_bFilterDialogKeys);
        if (c.dismounted < 0) {
            EXPECT_TRUE(bed.driver.dismounts.empty());
        } else {
            EXPECT_EQ(bed.driver.dismounts, std::vector<uint32_t>{uint32_t(c.dismounted)});
            // A finished dismount also gives the letter back, not just the volume.
            EXPECT_FALSE(bed.driver.letters.count(LetterOfDrive(c.dismounted)));
        }
        // The views are refreshed once a dismount was tried; a command that ends without a drive
        // leaves them alone.
        EXPECT_EQ(std::count(bed.ui.events.begin(), bed.ui.events.end(), "refresh"),
                  c.refreshed ? 1 : 0);
        // The preset is cleared on each of these paths, so a later Dismount cannot repeat an old
        // one.
        EXPECT_TRUE(bed.state.g_strDismountDrive.empty());
        EXPECT_TRUE(bed.boxes.shown().empty());
    }
}

// A dismount can fail at two stages: when the volume is locked, simulated by busy, and when the
// driver answers, simulated by a refusal other than 0. The outcome is the same apart from the
// text.
TEST(MountCommands, RefusedDismountsAreShownAndTheViewsRefreshed) {
    struct Case {
        const char* what;
        bool busy;
        uint32_t refusal;
        std::string text;
    } cases[] = {
        {"open files", true, 0,
         "Unable to lock the volume. There are still open files on this volume, the volume "
         "cannot be unmounted at this time."},
        {"the driver refuses", false, 7,
         "The Driver cannot unmount the volume at this time. The system still has outstanding "
         "references to this device."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bed bed;
        bed.driver.mountDirect(4, "/e.vx");
        if (c.busy) bed.driver.busy.insert("E:");
        bed.driver.dismountRefusal = c.refusal;
        bed.state.g_strDismountDrive = "E:";
        bed.commands.OnDismount();
        EXPECT_EQ(bed.texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(bed.boxes.shown()[0].caption, "Error");
        EXPECT_EQ(bed.boxes.shown()[0].owner, MsgOwner::MainWindow);
        // Volume and letter must both survive. Giving up the letter before the dismount has
        // succeeded would leave a mounted volume without a drive to reach it by.
        EXPECT_TRUE(bed.driver.volumes.count(4));
        EXPECT_TRUE(bed.driver.letters.count("E:"));
        EXPECT_EQ(bed.ui.events, std::vector<std::string>{"refresh"});
    }
}

TEST(MountCommands, DismountAllRunsOneDismountPerMountedDrive) {
    Bed bed;
    bed.commands.DismountAll();  // nothing mounted: nothing shown
    EXPECT_TRUE(bed.ui.events.empty());
    bed.driver.mountDirect(4, "/e.vx");
    bed.driver.mountDirect(7, "/h.vx");
    bed.driver.mountDirect(9, "/j.vx");
    // H: is drive 7. It cannot be locked, so no dismount for it is recorded in the driver and 7 is
    // absent from the list below.
    bed.driver.busy.insert("H:");
    bed.commands.DismountAll();
    EXPECT_EQ(bed.driver.dismounts, (std::vector<uint32_t>{4, 9}));
    EXPECT_EQ(bed.boxes.shown().size(), 1u);  // H: reported, the others went on
    // One refresh for each of the three drives, the failed one included.
    EXPECT_EQ(std::count(bed.ui.events.begin(), bed.ui.events.end(), "refresh"), 3);
    EXPECT_TRUE(bed.state.g_strDismountDrive.empty());
}

}  // namespace
}  // namespace velmorex

namespace velmorex {
namespace {

// The switches are first written to the container's settings and the mount then runs with them, so
// the test checks both the profile and the driver's request.
TEST(MountCommands, OneShotMountStoresTheSwitchesSettingsThenMounts) {
    Bed bed;
    const std::string path = bed.container("Tax Box.vx");
    const std::string key = ContainerKey(path);
    bed.state.g_bCmdMount = true;
    bed.state.g_strCmdContainer = path;
    bed.state.g_bCmdAutoMount = true;
    bed.state.g_bCmdRemember = true;
    bed.state.g_bCmdLetter = true;
    bed.state.g_strCmdLetter = "h:";
    // Has to come before the command: it makes the letter a capital and leaves the path alone,
    // since the driver is given the path as spelled.
    PrepareCommandLineValues(bed.state);
    EXPECT_EQ(bed.state.g_strCmdLetter, "H:");
    EXPECT_EQ(bed.state.g_strCmdContainer, path);
    // The command line has no password here, so the dialog runs, and REMEMBER makes the mount
    // store its answer.
    bed.ui.passwordAnswer = kPassword;
    bed.commands.CommandLineMount();
    EXPECT_EQ(bed.mountedDrive(), "H:");
    EXPECT_EQ(bed.driver.mounts.at(0).path, path);
    // The AutoMount entry keeps the path's spelling: start-up mounts it by
    // that name.
    EXPECT_EQ(bed.profile.valueNames(kSectionAutoMount), std::vector<std::string>{path});
    // Found by the key although the entry carries the path's own spelling, because names in the
    // profile compare without case.
    EXPECT_EQ(bed.settings.autoMount(key), 1u);
    // After a dialog the stored drive decides, so the letter has to be stored before the mount for
    // H: to be used.
    EXPECT_EQ(bed.settings.fixedDrive(key), "H:");
    EXPECT_EQ(bed.openedPassword(path), kPassword);
    EXPECT_TRUE(bed.ui.events == std::vector<std::string>{"password"});  // no views

    // A letter of another form is not stored, and Mount refuses it.
    Bed other;
    other.state.g_bCmdMount = other.state.g_bCmdLetter = true;
    other.state.g_strCmdContainer = other.container("b.vx");
    // PrepareCommandLineValues is not called for this Bed. The letter is already a capital, and
    // the missing colon alone makes it unusable.
    other.state.g_strCmdLetter = "H";
    other.commands.CommandLineMount();
    EXPECT_EQ(
        other.profile.GetProfileString(kSectionLetter, ContainerKey(other.state.g_strCmdContainer)),
        "");
    EXPECT_EQ(other.texts(), std::vector<std::string>{"Bad drive letter"});
    EXPECT_TRUE(other.driver.mounts.empty());
}

// Without a letter or a container, everything mounted is dismounted. Otherwise the text must match
// a mounted volume exactly: "e:" works because it is raised to "E:" first, "E" lacks the colon,
// and a path in another case names another file.
TEST(MountCommands, OneShotUnmountOfAllADriveOrAContainer) {
    struct Case {
        const char* what;
        bool letterGiven;
        const char* letter;
        const char* container;
        std::vector<uint32_t> dismounted;
        std::string text;  // told without owner
    } cases[] = {
        {"everything", false, "", "", {4, 5}, ""},
        {"a mounted drive", true, "e:", "", {4}, ""},
        {"a drive not mounted", true, "g:", "", {}, "No one container is mounted as drive G:"},
        {"a letter without colon", true, "E", "", {}, "No one container is mounted as drive E"},
        {"a mounted container", false, "", "/boxes/F.vx", {5}, ""},
        {"a container in another case",
         false,
         "",
         "/boxes/f.vx",
         {},
         "Container /boxes/f.vx is not mounted. Cannot unmount it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bed bed;
        bed.driver.mountDirect(4, "/boxes/E.vx");
        bed.driver.mountDirect(5, "/boxes/F.vx");
        bed.state.g_bCmdUnmount = true;
        bed.state.g_bCmdLetter = c.letterGiven;
        bed.state.g_strCmdLetter = c.letter;
        bed.state.g_strCmdContainer = c.container;
        PrepareCommandLineValues(bed.state);
        bed.commands.CommandLineUnmount();
        // Compares the whole list, so dismounting an extra volume fails the row as well.
        EXPECT_EQ(bed.driver.dismounts, c.dismounted);
        if (c.text.empty()) {
            EXPECT_TRUE(bed.boxes.shown().empty());
        } else {
            ASSERT_EQ(bed.boxes.shown().size(), 1u);
            EXPECT_EQ(bed.boxes.shown()[0].text, c.text);
            EXPECT_EQ(bed.boxes.shown()[0].caption, "Velmora");
            EXPECT_EQ(bed.boxes.shown()[0].icon, MsgIcon::Information);
            EXPECT_EQ(bed.boxes.shown()[0].owner, MsgOwner::None);
        }
    }
}

// Six containers are listed and three get mounted. Off.vx is switched off, Same.vx is already
// mounted by its own path, and Linked.vx is already mounted through a symbolic link.
TEST(MountCommands, AutoMountMountsTheListedContainersNotYetMountedInListOrder) {
    Bed bed;
    const std::string first = bed.container("First.vx");
    const std::string off = bed.container("Off.vx");
    const std::string same = bed.container("Same.vx");
    const std::string otherCase = bed.container("mounted.vx");  // another file than Mounted.vx
    const std::string linked = bed.container("Linked.vx");
    const std::string asks = bed.container("Asks.vx");
    fs::create_symlink(linked, bed.dir / "link.vx");
    // Names compare without case in the profile: one entry per spelling.
    for (const auto& path : {first, off, same, otherCase, linked, asks})
        bed.settings.setAutoMount(path, 1);
    // Writes 0 over the entry made above, so the value has to be looked at and not just the name
    // in the list.
    bed.settings.setAutoMount(off, 0);
    bed.driver.mountDirect(9, same);
    // Mounted.vx and the listed mounted.vx are two files, so a comparison without case would leave
    // the listed one out. This needs a file system that tells case apart.
    bed.driver.mountDirect(10, bed.container("Mounted.vx"));
    // Comparing the path texts would miss this one; the files themselves have to be compared to
    // find that Linked.vx is already mounted.
    bed.driver.mountDirect(11, (bed.dir / "link.vx").string());  // the same file by another name
    bed.settings.setRememberPassword(ContainerKey(first), 1);
    ASSERT_TRUE(bed.settings.storePassword(ContainerKey(first), kPassword));
    bed.ui.passwordAnswer = kPassword;
    bed.commands.MountAutoMountContainers();
    ASSERT_EQ(bed.driver.mounts.size(), 3u);
    EXPECT_EQ(bed.driver.mounts[0].path, first);
    EXPECT_EQ(bed.driver.mounts[1].path, otherCase);
    EXPECT_EQ(bed.driver.mounts[2].path, asks);
    ASSERT_EQ(bed.ui.passwordPrompts.size(), 2u);  // not for the one with a remembered password
    EXPECT_EQ(bed.ui.passwordPrompts[1].first, "Asks.vx");
}

}  // namespace
}  // namespace velmorex

namespace velmorex {
namespace {

// Covers the case that no key can be had: storing a password fails, and the plain text that was
// there before is emptied as well.
TEST(ContainerMountSettings, APasswordIsNeverKeptInPlainAndForgettingEmptiesIt) {
    platform::testing::TempDir dir("mount-settings");
    std::shared_ptr<platform::registry::Store> store = platform::registry::Store::open(
        dir / "user.sqlite", platform::registry::Store::Mode::ReadWrite);
    platform::profile::Profile profile(store, kProfileKey);
    // The key file cannot be made: its folder would have to be a file.
    platform::testing::WriteFile(dir / "config", "a file");
    auto options = PasswordSecretOptions();
    options.keyFile = dir / "config" / "velmora" / "passwords.key";
    // The service is switched off so that it cannot stand in for the key file, which would let the
    // storing succeed.
    options.useService = false;
    std::vector<std::string> log;
    // log is declared before secrets and so outlives it, which keeps the captured reference valid
    // for as long as the store can write a line.
    options.log = [&](const std::string& line) { log.push_back(line); };
    platform::secrets::SecretStore secrets(options);
    ContainerMountSettings settings(profile, secrets);
    const std::string key = "/boxes/a.vx";
    ASSERT_TRUE(profile.WriteProfileString(kSectionPassword, key, "old plain pw"));
    // Plain text is returned as it is, for which no key is needed.
    EXPECT_EQ(settings.password(key), "old plain pw");
    EXPECT_FALSE(settings.storePassword(key, "new pw"));
    // The entry is emptied rather than removed: a removed one would give the default "missing".
    EXPECT_EQ(profile.GetProfileString(kSectionPassword, key, "missing"), "");
    EXPECT_EQ(log.size(), 1u);
    // Both passwords contain "pw", so one search covers the old and the new.
    EXPECT_EQ(log[0].find("pw"), std::string::npos);

    // Puts the plain text back, so that forgetting is tested from the same start; it succeeds even
    // without a key.
    ASSERT_TRUE(profile.WriteProfileString(kSectionPassword, key, "old plain pw"));
    EXPECT_TRUE(settings.forgetPassword(key));
    EXPECT_EQ(profile.GetProfileString(kSectionPassword, key, "missing"), "");
    EXPECT_EQ(settings.password(key), "");
}

}  // namespace
}  // namespace velmorex
