/*
 * Tests the folder tree that ShellNamespace builds from the desktop folder, the home folder and
 * the drives. The fixture lays out real folders in a temporary directory and puts fake drives on
 * top of them, so listings come from the disk while letters and labels are under the test's
 * control. Enumerate turns one item into its children, CompareIDs gives their order, and Resolve
 * walks a display path down from the root one level at a time. Several tests change the folders or
 * the drive list after the set-up to see how the tree reacts.
 */
#include "velmorex/ui/controller/shell_namespace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/testing/testing.h"
#include "velmorex/ui/controller/tests/fake_drives.h"

using namespace velmorex::ui;
using velmorex::DriveEntry;
namespace fs = std::filesystem;

namespace {

class Namespace : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = dir_ / "home";
        desktop_ = home_ / "Desktop";
        fs::create_directories(desktop_ / "Projects" / "inner");
        fs::create_directories(desktop_ / "empty");
        // A folder despite its name, which lets the tests tell apart being a folder and being
        // shown as one in the tree.
        fs::create_directories(desktop_ / "x.zip");
        fs::create_directories(desktop_ / ".hidden");
        platform::testing::WriteFile(desktop_ / "notes.txt", "n");
        platform::testing::WriteFile(desktop_ / ".secret", "s");
        fs::create_directories(dir_ / "drive-c" / "usr");
        fs::create_directories(dir_ / "drive-f");
        // C: gets no label here, so its item falls back to the name "Local Disk (C:)", while F:
        // shows as "Data (F:)".
        drives_.drives = {{"C:", dir_ / "drive-c", true}, {"F:", dir_ / "drive-f", false}};
        drives_.labels["F:"] = "Data";
    }

    // Lists one level and puts it in CompareIDs order, so the tests can use fixed indexes without
    // relying on the order in which the directory is read.
    std::vector<ShellItem> sorted(const ShellNamespace& ns, const ShellItem& folder) {
        std::vector<ShellItem> level = ns.Enumerate(folder);
        std::stable_sort(level.begin(), level.end(), [](const ShellItem& a, const ShellItem& b) {
            return ShellNamespace::CompareIDs(*a, *b) < 0;
        });
        return level;
    }
    std::vector<std::string> names(const std::vector<ShellItem>& items) {
        std::vector<std::string> out;
        for (const ShellItem& i : items) out.push_back(i->displayName);
        return out;
    }

    // Declared first, because the paths below are built from it; it also goes last, after the
    // members that refer to its folders.
    platform::testing::TempDir dir_;
    fs::path home_, desktop_;
    velmorex::ui::testing::FakeDrives drives_;
};

TEST_F(Namespace, TheRootListsComputerHomeAndTheDesktopWithoutHiddenItems) {
    ShellNamespace ns(drives_, home_, desktop_);
    const ShellItem root = ns.Root();
    EXPECT_EQ(root->displayName, "Desktop");
    EXPECT_EQ(root->fileSystemPath(), desktop_);
    // The root has an empty id, and an item directly below it has an id of one part.
    EXPECT_TRUE(root->absoluteId.empty());
    const std::vector<ShellItem> level = sorted(ns, root);
    // Computer and Home come ahead of the file system items, which follow without regard to case:
    // "notes.txt" stands before "Projects", where a plain byte order would put the capital first.
    // The two dot names are missing.
    const std::vector<std::string> expected = {"Computer", "Home", "empty", "notes.txt", "Projects", "x.zip"};
    EXPECT_EQ(names(level), expected);
    // Computer has no folder on disk, so callers must check for a path before using it; its
    // parsing name takes the "::{...}" form instead.
    EXPECT_FALSE(level[0]->fileSystemPath());
    EXPECT_EQ(level[0]->parsingName(), "::{Computer}");
    EXPECT_EQ(level[1]->fileSystemPath(), home_);
    EXPECT_EQ(level[3]->parsingName(), (desktop_ / "notes.txt").string());
    EXPECT_EQ(level[4]->absoluteId, std::vector<std::string>{"Projects"});
    EXPECT_EQ(level[4]->folder, root);
    EXPECT_TRUE(level[4]->hasSubfolder);
    EXPECT_FALSE(level[2]->hasSubfolder);
    EXPECT_FALSE(level[3]->isFolder);
    // Archives are never folders of the tree.
    EXPECT_TRUE(level[5]->isFolder);
    EXPECT_FALSE(ShellNamespace::IsTreeFolder(*level[5]));
    EXPECT_TRUE(ShellNamespace::IsTreeFolder(*level[4]));
    EXPECT_EQ(level[5]->icon(), IconKind::Folder);
    EXPECT_EQ(level[3]->icon(), IconKind::File);
    EXPECT_EQ(level[4]->icon(true), IconKind::OpenFolder);
}

TEST_F(Namespace, WithoutADesktopFolderTheHomeFolderIsTheRoot) {
    ShellNamespace ns(drives_, home_, dir_ / "no-desktop");
    EXPECT_EQ(ns.Root()->fileSystemPath(), home_);
    // Home is still listed as an item of its own although it is also the root, and the real
    // Desktop folder now appears as an ordinary child.
    const std::vector<std::string> expected = {"Computer", "Home", "Desktop"};
    EXPECT_EQ(names(sorted(ns, ns.Root())), expected);
}

TEST_F(Namespace, TheDesktopFolderComesFromTheUserDirsFile) {
    const char* oldHome = std::getenv("HOME");
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied into strings because setenv may invalidate the pointers that getenv returned.
    const std::string keepHome = oldHome ? oldHome : "", keepConfig = oldConfig ? oldConfig : "";
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    // No user-dirs file exists yet, so the default below the home folder is used.
    EXPECT_EQ(ShellNamespace::DesktopFolder(), home_ / "Desktop");
    platform::testing::WriteFile(dir_ / "config" / "user-dirs.dirs",
                                 "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    // $HOME inside the quoted value is expanded, and the folder is returned although it was never
    // created.
    EXPECT_EQ(ShellNamespace::DesktopFolder(), home_ / "Schreibtisch");
    // The environment belongs to the whole process, so a variable that was unset before has to be
    // unset again, not left as an empty string.
    if (oldHome) ::setenv("HOME", keepHome.c_str(), 1);
    else ::unsetenv("HOME");
    if (oldConfig) ::setenv("XDG_CONFIG_HOME", keepConfig.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Namespace, ComputerListsTheDrivesByLetterWithTheirFolders) {
    // Given in reverse, so that the order checked below comes from comparing the letters.
    drives_.drives = {{"F:", dir_ / "drive-f", false}, {"C:", dir_ / "drive-c", true}};
    ShellNamespace ns(drives_, home_, desktop_);
    const std::vector<ShellItem> top = sorted(ns, ns.Root());
    const std::vector<ShellItem> drives = sorted(ns, top[0]);
    const std::vector<std::string> expected = {"Local Disk (C:)", "Data (F:)"};
    EXPECT_EQ(names(drives), expected);
    EXPECT_EQ(drives[0]->fileSystemPath(), dir_ / "drive-c");
    EXPECT_EQ(drives[1]->fileSystemPath(), dir_ / "drive-f");
    EXPECT_TRUE(drives[0]->hasSubfolder);
    EXPECT_EQ(drives[1]->icon(), IconKind::Drive);
    // The id holds the drive letter and not the display name, so it doesn't depend on the label.
    EXPECT_EQ(drives[1]->absoluteId, (std::vector<std::string>{"Computer", "F:"}));
    const std::vector<std::string> usr = {"usr"};
    EXPECT_EQ(names(sorted(ns, drives[0])), usr);

    // A drive whose folder went away lists nothing.
    fs::remove_all(dir_ / "drive-f");
    // The item was made while the folder existed; enumerating it reads the disk again and must
    // cope with the folder being gone.
    EXPECT_TRUE(ns.Enumerate(drives[1]).empty());
}

TEST_F(Namespace, CompareIdsOrdersOneLevel) {
    // Fills in just the fields these comparisons are about, so no folder on disk is needed.
    auto item = [](ItemKind kind, std::string id, std::string letter = {}) {
        ShellItemData d;
        d.kind = kind;
        d.relativeId = std::move(id);
        d.driveLetter = std::move(letter);
        return d;
    };
    // The kind decides first, as with Home before "aaa"; within a kind, names are compared byte by
    // byte with ASCII case ignored. 0xC3 therefore sorts after 'z', and bytes have to be taken as
    // unsigned for that.
    const struct {
        ShellItemData a, b;
        int sign;
    } cases[] = {
        {item(ItemKind::Computer, "Computer"), item(ItemKind::Home, "Home"), -1},
        {item(ItemKind::Home, "Home"), item(ItemKind::FileSystem, "aaa"), -1},
        {item(ItemKind::FileSystem, "zz"), item(ItemKind::Computer, "Computer"), 1},
        {item(ItemKind::Drive, "C:", "C:"), item(ItemKind::Drive, "F:", "F:"), -1},
        {item(ItemKind::Drive, "f:", "f:"), item(ItemKind::Drive, "F:", "F:"), 0},
        {item(ItemKind::FileSystem, "B.txt"), item(ItemKind::FileSystem, "a.txt"), 1},
        {item(ItemKind::FileSystem, "A.txt"), item(ItemKind::FileSystem, "a.txt"), 0},
        {item(ItemKind::FileSystem, "a_b"), item(ItemKind::FileSystem, "A-B"), 1},  // '_' after '-'
        {item(ItemKind::FileSystem, "\xc3\xa4"), item(ItemKind::FileSystem, "z"), 1},  // bytes, not letters
    };
    for (const auto& c : cases) {
        const int r = ShellNamespace::CompareIDs(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since just the sign of CompareIDs matters.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.relativeId << " / " << c.b.relativeId;
    }
}

TEST_F(Namespace, DisplayPathsAreJoinedAndWalkedBack) {
    ShellNamespace ns(drives_, home_, desktop_);
    const std::string path = ShellNamespace::JoinDisplayPath({"Desktop", "Projects", "inner"});
    EXPECT_EQ(path, "Desktop\\Projects\\inner");
    // Splitting lowercases the parts, so they serve for matching and can't be used as names on
    // disk.
    EXPECT_EQ(ShellNamespace::SplitDisplayPath(path), (std::vector<std::string>{"desktop", "projects", "inner"}));
    // A trailing separator adds no empty last part.
    EXPECT_EQ(ShellNamespace::SplitDisplayPath("Desktop\\"), std::vector<std::string>{"desktop"});
    const ShellItem inner = ns.Resolve(path);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->fileSystemPath(), desktop_ / "Projects" / "inner");
    // Matching ignores case at each level, from the root's own name down to the drive's display
    // name with its label and letter.
    const ShellItem drive = ns.Resolve("DESKTOP\\computer\\data (f:)");
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->fileSystemPath(), dir_ / "drive-f");
    fs::remove_all(desktop_ / "Projects" / "inner");
    // The same path resolved a moment ago, so Resolve must see the current state of the disk and
    // give an empty item when a part is missing.
    EXPECT_FALSE(ns.Resolve(path));
    EXPECT_TRUE(ns.Resolve("Desktop\\Projects"));
    EXPECT_FALSE(ns.Resolve("Desktop\\x.zip"));  // no tree folder
}

TEST_F(Namespace, DriveRootsAreTheMountFoldersThemselves) {
    ShellNamespace ns(drives_, home_, desktop_);
    EXPECT_TRUE(ns.IsDriveRoot(dir_ / "drive-f"));
    // The path is normalized before it is compared: "drive-c/usr/.." is drive-c itself.
    EXPECT_TRUE(ns.IsDriveRoot(dir_ / "drive-c" / "usr" / ".."));
    EXPECT_FALSE(ns.IsDriveRoot(dir_ / "drive-c" / "usr"));
    EXPECT_FALSE(ns.IsDriveRoot(desktop_));
}

}  // namespace
