/*
 * Exercises the helpers behind the mount, dismount and options dialogs without opening a window.
 * Tests that need state build a fresh MountBed, so no mount or setting leaks from one case to the
 * next. They plant mounts directly in the fake driver or values in the settings, then compare what
 * the helpers return or store.
 */
#include "velmorex/ui/controller/mount_dialogs.h"

#include <gtest/gtest.h>

#include "platform/testing/testing.h"
#include "velmorex/engine/mount_commands.h"
#include "velmorex/engine/tests/fake_driver.h"

namespace velmorex::ui {
namespace {

using Bed = test::MountBed;

TEST(MountDialogs, DismountEntriesNameEveryMountedContainerWholeAndParseBackToItsPath) {
    Bed bed;
    const std::string longPath = "/home/user/" + std::string(52, 'p') + "/box.vx";  // 70 characters
    ASSERT_EQ(longPath.size(), 70u);
    // Slot numbers count from A: at 0, so 6 is G:, 7 is H: and 3 is D:. They are mounted out of
    // order because the entries must come back sorted by letter.
    bed.driver.mountDirect(6, longPath);
    bed.driver.mountDirect(7, "/x/ignored.vx");
    // The driver now reports this raw name for slot 7, and the H: entry has to show it unchanged
    // in place of the path given at the mount.
    bed.driver.rawNames[7] = "\\Device\\VxVolume7";
    bed.driver.mountDirect(3, "/data/Mixed Case.vx");
    bed.client.UpdateMountedList();

    const auto entries = DismountEntries(bed.client);
    EXPECT_EQ(entries, (std::vector<std::string>{"D: [Container: /data/Mixed Case.vx]",
                                                 "G: [Container: " + longPath + "]",
                                                 "H: [Container: \\Device\\VxVolume7]"}));
    EXPECT_EQ(DismountEntryPath(entries[0]), "/data/Mixed Case.vx");
    EXPECT_EQ(DismountEntryPath(entries[1]), longPath);
    // Brackets inside the path must survive: only the prefix and the final bracket are cut off, so
    // a search for the first closing bracket would return too little.
    EXPECT_EQ(DismountEntryPath("D: [Container: /a/[b] c].vx]"), "/a/[b] c].vx");
    EXPECT_EQ(DismountEntryPath("no brackets"), "");
    EXPECT_EQ(ShownInCapitals(entries[0]), "D: [CONTAINER: /DATA/MIXED CASE.VX]");
}

TEST(MountDialogs, PathsSplitAtTheirLastSlash) {
    const struct {
        const char *path, *file, *folder;
    } cases[] = {
        {"/data/box.vx", "box.vx", "/data/"},
        {"/box.vx", "box.vx", "/"},
        {"box.vx", "box.vx", ""},
        {"/data/", "", "/data/"},
    };
    for (const auto& c : cases) {
        const auto split = SplitPathLabelsOf(c.path);
        EXPECT_EQ(split.fileName, c.file) << c.path;
        EXPECT_EQ(split.folder, c.folder) << c.path;
    }
}

TEST(MountDialogs, FreeLettersLeaveOutLogicalAndMountedDrives) {
    Bed bed;
    bed.driver.mountDirect(5, "/data/a.vx");  // F:
    const auto free = FreeDriveLetters(bed.client, bed.drives);
    ASSERT_FALSE(free.empty());
    EXPECT_EQ(free.front(), "D:");
    EXPECT_EQ(std::count(free.begin(), free.end(), "E:"), 0);
    EXPECT_EQ(std::count(free.begin(), free.end(), "F:"), 0);
    EXPECT_EQ(free.back(), "Z:");
    // D: to Z: are 23 letters; E: is taken by the bed's logical drives and F: by the mount, which
    // leaves 21.
    EXPECT_EQ(free.size(), 21u);
}

TEST(MountDialogs, AutoMountListHoldsNonZeroValuesInFirstWrittenOrder) {
    Bed bed;
    EXPECT_TRUE(AutoMountList(bed.settings).empty());
    bed.settings.setAutoMount("/z/Last.vx", 1);
    bed.settings.setAutoMount("/a/off.vx", 0);
    bed.settings.setAutoMount("/m/Mid.vx", 7);
    EXPECT_EQ(AutoMountList(bed.settings), (std::vector<std::string>{"/z/Last.vx", "/m/Mid.vx"}));
    // Writing 0 takes a path off the list but leaves the order of the others alone.
    bed.settings.setAutoMount("/z/Last.vx", 0);
    EXPECT_EQ(AutoMountList(bed.settings), (std::vector<std::string>{"/m/Mid.vx"}));
}

TEST(MountDialogs, OptionsOkWritesTheThreeSections) {
    const struct {
        const char* what;
        MountOptions options;
        std::optional<std::string> selected;
        uint32_t autoMount, remember;
        const char* drive;
        bool passwordKept;
    } cases[] = {
        {"fixed F:", {true, true, true, "E:"}, "F:", 1, 1, "F:", true},
        {"automatically", {false, true, false, "E:"}, "F:", 0, 1, "", true},
        {"remember off forgets", {false, false, true, "E:"}, "G:", 0, 0, "G:", false},
        {"fixed, nothing selected", {true, true, true, "E:"}, std::nullopt, 1, 1, "E:", true},
    };
    for (const auto& c : cases) {
        Bed bed;
        const std::string path = "/data/Box.vx";
        // The earlier fixed drive shows that clearing the option really empties the stored value,
        // as in the "automatically" case.
        bed.settings.setFixedDrive(path, "E:");
        ASSERT_TRUE(bed.settings.storePassword(path, "secret"));
        ASSERT_TRUE(WriteMountOptions(bed.settings, path, c.options, c.selected)) << c.what;
        EXPECT_EQ(bed.settings.autoMount(path), c.autoMount) << c.what;
        EXPECT_EQ(bed.settings.rememberPassword(path), c.remember) << c.what;
        EXPECT_EQ(bed.settings.fixedDrive(path), c.drive) << c.what;
        EXPECT_EQ(bed.settings.password(path), c.passwordKept ? "secret" : "") << c.what;
        // The value name stays in the section even when auto-mount is off: it is stored as 0, not
        // removed.
        EXPECT_EQ(bed.profile.valueNames(kSectionAutoMount), std::vector<std::string>{path})
            << c.what;

        const auto read = ReadMountOptions(bed.settings, path);
        EXPECT_EQ(read.autoMount, c.autoMount != 0) << c.what;
        EXPECT_EQ(read.fixed, *c.drive != 0) << c.what;
    }
}

}  // namespace
}  // namespace velmorex::ui
