/*
 * Exercises the folder tree, file list and path label against a small folder structure on disk and
 * two fake drives. A selection in the tree sets the path and refills the list, so most tests
 * select an item and then read the other two views. Others change the disk behind the pane to see
 * when it reads again, resize it to check the layout table, or call the drop and hover functions
 * directly instead of simulating a mouse.
 */
#include "velmorex/ui/shell_views.h"

#include <QSignalSpy>
#include <filesystem>

#include "platform/testing/testing.h"
#include "velmorex/ui/controller/tests/fake_drives.h"
#include "velmorex/ui/tests/ui_test.h"

using namespace velmorex::ui;
namespace fs = std::filesystem;

namespace {

class ShellViews : public velmorex::ui::testing::VelmorexUiTest {
  protected:
    // Builds the desktop before the pane, because the pane selects the desktop and lists it as
    // soon as it is constructed. The dot names must stay out of the views, and a.txt beside A.txt
    // needs a file system that tells case apart.
    void SetUp() override {
        VelmorexUiTest::SetUp();
        home_ = dir_ / "home";
        desktop_ = home_ / "Desktop";
        fs::create_directories(desktop_ / "Projects" / "inner");
        fs::create_directories(desktop_ / "zeta");
        fs::create_directories(desktop_ / ".hidden");
        for (const char* name : {"b.txt", "a.txt", "A.txt", ".dot"})
            platform::testing::WriteFile(desktop_ / name, name);
        fs::create_directories(dir_ / "drive-c" / "usr");
        fs::create_directories(dir_ / "drive-f");
        drives_.drives = {{"C:", dir_ / "drive-c", true}, {"F:", dir_ / "drive-f", false}};
        // Only F: gets a label. C: has none and therefore appears as "Local Disk (C:)", while this
        // one becomes "Data (F:)".
        drives_.labels["F:"] = "Data";
        ns_ = std::make_unique<ShellNamespace>(drives_, home_, desktop_);
        pane_ = std::make_unique<CShellViewsPane>(*ns_);
    }
    void TearDown() override {
        // The widgets have to go before the base class cleans up, and before the namespace they
        // were built on, which is destroyed later with the members.
        pane_.reset();
        VelmorexUiTest::TearDown();
    }
    QStringList listTexts() {
        QStringList out;
        for (int i = 0; i < pane_->list().count(); ++i) out << pane_->list().item(i)->text();
        return out;
    }
    QTreeWidgetItem* root() { return pane_->tree().topLevelItem(0); }
    QTreeWidgetItem* child(QTreeWidgetItem* parent, const QString& text) {
        return pane_->tree().FindChildByText(parent, text);
    }

    // Members are destroyed in reverse order, so the folder outlives the namespace, and the drives
    // outlive the namespace that was given them.
    platform::testing::TempDir dir_;
    fs::path home_, desktop_;
    velmorex::ui::testing::FakeDrives drives_;
    std::unique_ptr<ShellNamespace> ns_;
    std::unique_ptr<CShellViewsPane> pane_;
};

TEST_F(ShellViews, TheDesktopIsSelectedAtStartAndListsItsItems) {
    ASSERT_TRUE(root());
    EXPECT_EQ(pane_->tree().currentItem(), root());
    EXPECT_TRUE(root()->isExpanded());
    EXPECT_EQ(pane_->tree().objectName(), "1013");
    EXPECT_EQ(pane_->list().objectName(), "1077");
    EXPECT_EQ(pane_->pathLabel().objectName(), "1122");
    // Folders first (Computer, Home, then by name), then files in lower-cased order.
    const QStringList texts = listTexts();
    // Two fixed entries, two visible folders and three visible files make 7; .hidden and .dot are
    // left out.
    ASSERT_EQ(texts.size(), 7);
    EXPECT_EQ(texts.mid(0, 4), (QStringList{"Computer", "Home", "Projects", "zeta"}));
    // Lower-cased, a.txt and A.txt are equal, so their order among themselves is left open and
    // only the pair is checked.
    EXPECT_EQ(texts.mid(4, 2).join(",").toLower(), "a.txt,a.txt");
    EXPECT_EQ(texts[6], "b.txt");
    EXPECT_EQ(pane_->pathLabel().text(), QString::fromStdString(desktop_.string()));
    EXPECT_EQ(pane_->tree().currentPath(), desktop_);
    // The tree shows folders only, without the hidden one.
    QStringList folders;
    for (int i = 0; i < root()->childCount(); ++i) folders << root()->child(i)->text(0);
    EXPECT_EQ(folders, (QStringList{"Computer", "Home", "Projects", "zeta"}));
}

TEST_F(ShellViews, ComputerHasNoPathAndListsTheDrives) {
    pane_->tree().setCurrentItem(child(root(), "Computer"));
    EXPECT_TRUE(pane_->tree().currentPath().empty());
    EXPECT_EQ(pane_->pathLabel().text(), "Computer");
    EXPECT_EQ(listTexts(), (QStringList{"Local Disk (C:)", "Data (F:)"}));
    fs::path path;
    // The function reports a missing path by returning false. The display path still works, as it
    // is made of item texts joined with backslashes.
    EXPECT_FALSE(pane_->tree().GetItemFileSystemPath(path));
    EXPECT_EQ(pane_->tree().GetItemDisplayPath(), "Desktop\\Computer");
}

TEST_F(ShellViews, ListTextsFollowTheShortcutAndClassRules) {
    auto item = [](std::string path, std::string display, bool folder = false) {
        ShellItemData d;
        d.path = path;
        d.displayName = std::move(display);
        d.isFolder = folder;
        return d;
    };
    ShellItemData computer;
    computer.kind = ItemKind::Computer;
    computer.displayName = "Computer";
    const struct {
        ShellItemData item;
        const char* text;
    } cases[] = {
        {item("/d/notes.txt.lnk", "notes.txt"), "notes.txt"},
        {item("/d/NOTES.LNK", "NOTES"), "NOTES.LNK"},
        {item("/d/plain.txt", "shown"), "plain.txt"},
        {item("/d/folder", "Folder name", true), "Folder name"},
        {computer, "Computer"},
    };
    // An ordinary file shows its file name and ignores the display name, as plain.txt does. A
    // folder, Computer, or a file ending in lower-case .lnk shows the display name; the upper-case
    // .LNK is treated as an ordinary file.
    for (const auto& c : cases) EXPECT_EQ(CFileListCtrl::ItemText(c.item), c.text) << c.text;
}

TEST_F(ShellViews, AWalkToAMissingFolderLeavesTheSelectionAndExpandsTheWayDown) {
    CFolderTreeCtrl& tree = pane_->tree();
    EXPECT_TRUE(tree.SelectDisplayPath("Desktop\\Projects\\inner"));
    EXPECT_EQ(tree.currentItem()->text(0), "inner");
    EXPECT_EQ(tree.GetItemDisplayPath(), "Desktop\\Projects\\inner");
    // Moves the selection away from the folder about to be deleted, so that the failed walk has a
    // known selection to leave untouched.
    tree.setCurrentItem(root());
    fs::remove_all(desktop_ / "Projects" / "inner");
    // Case and a closing backslash don't matter in the walk. It gets as far as Projects, which
    // stays expanded, and fails at the last step because inner is gone from the disk.
    EXPECT_FALSE(tree.SelectDisplayPath("DESKTOP\\projects\\inner\\"));
    EXPECT_EQ(tree.currentItem(), root());
    EXPECT_TRUE(child(root(), "Projects")->isExpanded());
    EXPECT_TRUE(tree.SelectDisplayPath("desktop\\computer\\data (f:)"));
    EXPECT_EQ(tree.currentPath(), dir_ / "drive-f");
}

TEST_F(ShellViews, ChildrenAreFoundLowerCasedAndSelectedExactly) {
    CFolderTreeCtrl& tree = pane_->tree();
    EXPECT_EQ(tree.FindChildByText(root(), "PROJECTS"), child(root(), "Projects"));
    // Finding ignores case but selecting doesn't, so the same text that found the item above
    // yields null here.
    EXPECT_EQ(tree.SelectChildByText(root(), "PROJECTS"), nullptr);
    QTreeWidgetItem* projects = tree.SelectChildByText(root(), "Projects");
    ASSERT_TRUE(projects);
    EXPECT_EQ(tree.currentItem(), projects);
    EXPECT_EQ(listTexts(), QStringList{"inner"});
}

TEST_F(ShellViews, EveryExpansionReadsTheFolderAgain) {
    CFolderTreeCtrl& tree = pane_->tree();
    QTreeWidgetItem* projects = child(root(), "Projects");
    projects->setExpanded(true);
    EXPECT_EQ(projects->childCount(), 1);
    projects->setExpanded(false);
    // Created while the item is collapsed, so it can only show up if expanding reads the disk
    // again instead of reusing the earlier children. It sorts before inner and becomes child 0.
    fs::create_directories(desktop_ / "Projects" / "added");
    projects->setExpanded(true);
    ASSERT_EQ(projects->childCount(), 2);
    EXPECT_EQ(projects->child(0)->text(0), "added");
    (void)tree;
}

TEST_F(ShellViews, RefreshSelectionDropsADeletedFile) {
    ASSERT_TRUE(listTexts().contains("b.txt"));
    fs::remove(desktop_ / "b.txt");
    // The selected item stays the same, so no selection change would refill the list; the refresh
    // has to be asked for.
    pane_->tree().RefreshSelection();
    EXPECT_FALSE(listTexts().contains("b.txt"));
    EXPECT_EQ(pane_->tree().currentItem(), root());
}

TEST_F(ShellViews, TheLayoutFollowsTheTableAtEverySize) {
    const auto& rows = pane_->layoutRows();
    pane_->show();  // a hidden widget gets its resize only when shown
    for (QSize size : {QSize(717, 536), QSize(900, 700), QSize(600, 400)}) {
        pane_->resize(size);
        for (const auto& row : rows) {
            const QRect d = row.design;
            // Each flag pins one thing: 1 the left edge, 2 the top, 4 the width, 8 the height.
            // What isn't pinned takes the whole difference to the design size of 717 by 536, so at
            // 900 wide an unpinned width grows by 900 - 717 = 183.
            const bool l = row.flags & 1, t = row.flags & 2, w = row.flags & 4, h = row.flags & 8;
            // QRect::right() is left plus width minus 1, so right - left + 1 is the design width,
            // and right - left - 716 + size.width() is that width plus the change. The heights
            // work the same way with 535.
            const QRect expected(l ? d.left() : d.left() - 717 + size.width(), t ? d.top() : d.top() - 536 + size.height(),
                                 w ? d.right() - d.left() + 1 : d.right() - d.left() - 716 + size.width(),
                                 h ? d.bottom() - d.top() + 1 : d.bottom() - d.top() - 535 + size.height());
            EXPECT_EQ(row.control->geometry(), expected) << row.control->objectName().toStdString() << " at "
                                                         << size.width() << "x" << size.height();
        }
    }
    EXPECT_EQ(rows[0].control->objectName(), "1122");
    // 9 is 1 + 8: the label keeps its left edge and height, moves with the bottom and stretches
    // sideways. 7 below keeps everything but the height, and 3 lets both width and height grow.
    EXPECT_EQ(rows[0].flags, 9);
    EXPECT_EQ(rows[1].flags, 7);
    EXPECT_EQ(rows[2].flags, 3);
    // At the design size every control is where it was built.
    pane_->resize(717, 536);
    for (const auto& row : rows) EXPECT_EQ(row.control->geometry(), row.design);
}

TEST_F(ShellViews, ADropOnTheTreeOpensCopyMoveWithTheTargetsPath) {
    std::vector<fs::path> targets;
    // Stands in for the copy or move dialog and records the folder it would be opened with.
    pane_->SetCopyMovePort([&targets](const fs::path& p) { targets.push_back(p); });
    CFolderTreeCtrl& tree = pane_->tree();
    QTreeWidgetItem* projects = child(root(), "Projects");
    QTreeWidgetItem* zeta = child(root(), "zeta");
    tree.SetDropTarget(projects);
    EXPECT_TRUE(tree.HoverTimer().isActive());
    // A drop reports the path of the item and also ends the hover: the timer stops and the target
    // is cleared, so nothing expands afterwards.
    tree.DropOnItem(projects);
    EXPECT_EQ(targets, std::vector<fs::path>{desktop_ / "Projects"});
    EXPECT_FALSE(tree.HoverTimer().isActive());
    EXPECT_EQ(tree.DropTarget(), nullptr);
    tree.DropOnItem(child(root(), "Computer"));  // no file-system path: nothing opens
    EXPECT_EQ(targets.size(), 1u);

    // The hover timer expands a collapsed target with children, not a childless one.
    projects->setExpanded(false);
    tree.SetDropTarget(projects);
    // Calling the handler directly avoids waiting for the timer. Projects holds inner and
    // therefore expands, while zeta is empty and stays as it is.
    tree.HoverTimerFired();
    EXPECT_TRUE(projects->isExpanded());
    tree.SetDropTarget(zeta);
    tree.HoverTimerFired();
    EXPECT_FALSE(zeta->isExpanded());
    // A null target means the drag has left the tree, and it has to stop the timer too.
    tree.SetDropTarget(nullptr);
    EXPECT_FALSE(tree.HoverTimer().isActive());
}

}  // namespace
