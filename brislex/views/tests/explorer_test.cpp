// The Explorer source pane over a temporary home, desktop folder and mount
// table: the namespace's order, reading folders once, drive arrivals, the
// audio disc's track files, the list's columns and sort keys, and the
// drops of its sources into the data panes.
#include "brislex/views/explorer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "brislex/document/dates.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/views/adding.h"
#include "brislex/views/tests/pane_fakes.h"
#include "platform/testing/testing.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode writes the text byte for byte, so the file size equals the string length. The parent
// folder must exist already, as the stream does not create it.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Answers from public fields at each call, so a test can change a drive halfway and have the next
// query see it.
class FakeNamespace : public ExplorerNamespacePort {
  public:
    fs::path HomeFolder() override { return home; }
    fs::path DesktopFolder() override { return desktop; }
    std::vector<ExplorerDrive> Drives() override { return drives; }
    fs::path MountTable() override { return table; }
    fs::path home, desktop, table;
    std::vector<ExplorerDrive> drives;
};

// Joins the recording tree of the data panes to the Explorer's port. Each forwarder names FakeTree
// explicitly, because an unqualified call would come back to the override here and recurse without
// end.
class FakeExplorerTree : public FakeTree, public ExplorerTreePort {
  public:
    void InsertItem(TreeItem parent, TreeItem item, size_t index, const std::string& label, int image,
                    int selectedImage) override {
        FakeTree::InsertItem(parent, item, index, label, image, selectedImage);
    }
    void DeleteItem(TreeItem item) override { FakeTree::DeleteItem(item); }
    void SetItem(TreeItem item, const std::string& label, int image, int selectedImage) override {
        FakeTree::SetItem(item, label, image, selectedImage);
    }
    void ExpandItem(TreeItem item) override { FakeTree::ExpandItem(item); }
    void SetCaret(TreeItem item) override { FakeTree::SetCaret(item); }
    void EditLabel(TreeItem item) override { FakeTree::EditLabel(item); }
    bool IsEditingLabel() override { return FakeTree::IsEditingLabel(); }
    void DeleteEditSelection() override { FakeTree::DeleteEditSelection(); }
    void ShowContextMenu(int menu) override { FakeTree::ShowContextMenu(menu); }
    // Clears the expanded mark and leaves the child nodes in place.
    void CollapseItem(TreeItem item) override { nodes[item].expanded = false; }
};

// Keeps the last rows pushed and counts the pushes, so a test can tell that the list was read
// again even where the rows alone would not show it.
class FakeExplorerList : public ExplorerListPort {
  public:
    void SetRows(const std::vector<ExplorerRow>& r) override {
        rows = r;
        ++fills;
    }
    void SetSelected(const std::vector<bool>& s) override { selected = s; }
    void Focus() override { ++focuses; }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const ExplorerRow& r : rows) out.push_back(r.texts[0]);
        return out;
    }
    std::vector<ExplorerRow> rows;
    std::vector<bool> selected;
    int fills = 0, focuses = 0;
};

// Fixed type names keep the type column and its sort independent of the system's type database. A
// folder is tested first, so one named x.wav would still be a Folder.
class FixedTypes : public TypeNamePort {
  public:
    std::string TypeName(const std::string& name, bool folder) override {
        if (folder) return "Folder";
        return name.ends_with(".wav") ? "Wave audio" : "Plain text";
    }
};

// Builds the disk, the mount table and two joined panes. The panes keep to the end of the class
// because they are constructed from the ports and widgets above them; moving them up would pass
// them members that are not yet constructed.
class Explorer : public ::testing::Test {
  protected:
    void SetUp() override {
        ns.home = dir.path() / "home";
        ns.desktop = ns.home / "Desktop";
        ns.table = dir.path() / "mounts";
        fs::create_directories(ns.desktop / "zeta");
        fs::create_directories(ns.desktop / "Alpha");
        fs::create_directories(ns.desktop / ".hidden");
        writeText(ns.desktop / "note.txt", "n");
        fs::create_directories(dir.path() / "discD" / "sub");
        fs::create_directories(dir.path() / "discE");
        fs::create_directories(dir.path() / "usb stick");
        // The mount table writes a space as the octal escape \040, so the stick's line must be
        // decoded to find the folder "usb stick". The proc and tmpfs lines yield no volume, the
        // root mount appears as File System, and discE is already shown as drive E.
        writeText(ns.table, "proc /proc proc rw 0 0\n"
                            "/dev/sda1 / ext4 rw 0 0\n"
                            "tmpfs /run tmpfs rw 0 0\n"
                            "/dev/sdb1 " + (dir.path() / "usb\\040stick").string() + " vfat rw 0 0\n"
                            "/dev/sr1 " + (dir.path() / "discE").string() + " iso9660 ro 0 0\n");
        // The last field is the number of audio tracks, zero for a data disc. The empty volume
        // name of E makes its label just "(E:)".
        ns.drives = {{'D', "DISC_D", dir.path() / "discD", 0}, {'E', "", dir.path() / "discE", 0}};
        // Both links are needed: a selection in the tree fills the list, and a double click in the
        // list moves the tree.
        tree.SetFileView(&list);
        list.SetDirView(&tree);
    }
    // A missing label records a failure and returns 0, but does not stop the test; the calls that
    // follow then run with item 0.
    TreeItem child(TreeItem parent, const std::string& label) {
        for (TreeItem c : tree.ChildItems(parent))
            if (tree.ItemLabel(c) == label) return c;
        ADD_FAILURE() << "no " << label << " under " << tree.ItemLabel(parent);
        return 0;
    }
    std::vector<std::string> labels(TreeItem parent) {
        std::vector<std::string> out;
        for (TreeItem c : tree.ChildItems(parent)) out.push_back(tree.ItemLabel(c));
        return out;
    }

    platform::testing::TempDir dir{"brislex-explorer"};
    FakeBrislexDesktop desktop;
    FakeNamespace ns;
    FakeExplorerTree treeWidget;
    FakeExplorerList listWidget;
    FixedTypes types;
    CExplrDirView tree{ns, treeWidget};
    CExplrFileView list{ns, listWidget, &types};
};

TEST_F(Explorer, TheRootHoldsHomeMyComputerAndTheDesktopFoldersAndMyComputerItsDrivesAndVolumes) {
    tree.FillRoot();
    tree.ExpandMyComputer();
    const TreeItem root = tree.RootItem();
    // The home folder and My Computer keep their places ahead of the folders, although "Alpha"
    // sorts before "home". The hidden folder and note.txt do not appear in the tree.
    EXPECT_EQ(labels(root), (std::vector<std::string>{"home", "My Computer", "Alpha", "zeta"}));
    EXPECT_EQ(tree.FindMyComputerItem(), child(root, "My Computer"));
    // Drives come first, then the mounted volumes. The mount at discE adds no second entry.
    EXPECT_EQ(labels(tree.FindMyComputerItem()),
              (std::vector<std::string>{"DISC_D (D:)", "(E:)", "File System", "usb stick"}));
    // The list of the Desktop shows files and hidden items too.
    EXPECT_EQ(listWidget.Names(), (std::vector<std::string>{".hidden", "Alpha", "home", "My Computer", "zeta",
                                                            "note.txt"}))
        << "folders first, then files, by name without case";
    const TreeItem d = child(tree.FindMyComputerItem(), "DISC_D (D:)");
    // The path shown is the drive letter form and not the folder that backs the drive.
    EXPECT_EQ(tree.GetItemPath(d), "D:\\");
    EXPECT_FALSE(tree.ExpandedOnce(d));
    // Children are read when the item is about to expand, which is why the drive counted as not
    // yet expanded just before.
    tree.OnItemExpanding(d);
    EXPECT_EQ(labels(d), (std::vector<std::string>{"sub"}));
}

TEST_F(Explorer, AFolderIsReadOnceAndRefreshReadsItAgainWithMyComputerExpanded) {
    tree.FillRoot();
    const TreeItem alpha = child(tree.RootItem(), "Alpha");
    // The folder is empty, and the empty result still counts as read: the second expansion below
    // does not look at the disk again.
    tree.OnItemExpanding(alpha);
    EXPECT_TRUE(labels(alpha).empty());
    fs::create_directories(ns.desktop / "Alpha" / "later");
    tree.OnItemExpanding(alpha);
    EXPECT_TRUE(labels(alpha).empty()) << "read on the first expansion only";
    EXPECT_TRUE(tree.OnCommand(ID_REFRESH));
    // The refresh builds the items anew, so Alpha is looked up again instead of reusing the handle
    // from before.
    const TreeItem alpha2 = child(tree.RootItem(), "Alpha");
    tree.OnItemExpanding(alpha2);
    EXPECT_EQ(labels(alpha2), (std::vector<std::string>{"later"}));
    EXPECT_TRUE(treeWidget.nodes[tree.FindMyComputerItem()].expanded);
    EXPECT_TRUE(tree.ExpandedOnce(tree.FindMyComputerItem()));
}

// Each item is compared together with its position, the number after it. The positions below often
// contradict the expected result to show when they count and when they do not.
TEST_F(Explorer, TheSiblingOrderPutsDrivesFirstThenNamesWithoutCaseThenOurItemsInOrder) {
    const auto make = [](ShellKind kind, const std::string& name, char letter = 0) {
        ShellItem item;
        item.kind = kind;
        item.name = name;
        item.letter = letter;
        return item;
    };
    const ShellItem d = make(ShellKind::Drive, "Z (D:)", 'D'), e = make(ShellKind::Drive, "A (E:)", 'E');
    const ShellItem lower = make(ShellKind::Folder, "apple"), upper = make(ShellKind::Folder, "Banana");
    const ShellItem own = make(ShellKind::Volume, "File System");
    // Drives go by letter: D comes before E although its name starts with Z and its position is 5
    // against 0.
    EXPECT_LT(CompareExplorerItems(d, 5, e, 0), 0);
    EXPECT_LT(CompareExplorerItems(e, 9, lower, 0), 0);
    // In plain byte order the capital B of Banana would come before the small a of apple; ignoring
    // case puts apple first.
    EXPECT_LT(CompareExplorerItems(lower, 9, upper, 0), 0);
    EXPECT_GT(CompareExplorerItems(upper, 0, lower, 9), 0);
    // Between a volume and a folder the position decides: 1 is before 2 here and 3 is after 2 in
    // the next line, while the names stay the same.
    EXPECT_LT(CompareExplorerItems(own, 1, lower, 2), 0);
    EXPECT_GT(CompareExplorerItems(own, 3, lower, 2), 0);
}

TEST_F(Explorer, AnArrivalCollapsesAndRelabelsTheDriveAndRereadsTheListWhenItIsSelected) {
    tree.FillRoot();
    tree.ExpandMyComputer();
    const TreeItem computer = tree.FindMyComputerItem();
    const TreeItem e = child(computer, "(E:)");
    // The pane reads the drive's folders in this call, and the widget is then expanded separately,
    // since no real control links the two steps.
    tree.OnItemExpanding(e);
    treeWidget.ExpandItem(e);
    tree.SelectItem(e);
    EXPECT_TRUE(listWidget.rows.empty());
    // The whole outline is compared, so a refresh for an unknown letter may neither relabel, add
    // nor collapse an item.
    const std::string before = treeWidget.Outline();
    tree.RefreshDrive('Q');  // a letter My Computer does not show
    EXPECT_EQ(treeWidget.Outline(), before);

    fs::create_directories(dir.path() / "discE" / "new");
    // Entry 1 is drive E. The new name reaches the tree when the refresh asks the namespace again.
    ns.drives[1].volumeName = "NEW_DISC";
    const int fills = listWidget.fills;
    tree.RefreshDrive('E');
    // The item is relabelled in place: the handle e stays valid and remains the caret. The pane's
    // own label and the widget's are checked separately because either could be left behind.
    EXPECT_EQ(tree.ItemLabel(e), "NEW_DISC (E:)");
    EXPECT_EQ(treeWidget.nodes[e].label, "NEW_DISC (E:)");
    EXPECT_FALSE(treeWidget.nodes[e].expanded);
    // Collapsing alone would not be enough. The read mark must be cleared as well, or the next
    // expansion would keep the old empty contents and miss the new folder.
    EXPECT_FALSE(tree.ExpandedOnce(e));
    EXPECT_EQ(tree.CaretItem(), e);
    EXPECT_GT(listWidget.fills, fills);
    EXPECT_EQ(listWidget.Names(), (std::vector<std::string>{"new"}));
    tree.OnItemExpanding(e);
    EXPECT_EQ(labels(e), (std::vector<std::string>{"new"}));
}

TEST_F(Explorer, AnAudioDiscListsItsTrackFilesWithDrivePaths) {
    // An audio disc has no folder behind it, just a track count; the count of 2 yields Track01.cda
    // and Track02.cda.
    ns.drives[0] = {'D', "AUDIO", {}, 2};
    tree.FillRoot();
    tree.ExpandMyComputer();
    const TreeItem d = child(tree.FindMyComputerItem(), "AUDIO (D:)");
    tree.OnItemExpanding(d);
    EXPECT_TRUE(labels(d).empty()) << "tracks are files";
    tree.SelectItem(d);
    EXPECT_EQ(listWidget.Names(), (std::vector<std::string>{"Track01.cda", "Track02.cda"}));
    EXPECT_EQ(list.GetItemPath(0), "D:\\Track01.cda");
    // The made-up track path must pass as an audio file name even though no such file exists on
    // disk.
    EXPECT_TRUE(IsAudioFileName(list.GetItemPath(1).c_str(), false));
}

TEST_F(Explorer, TheListShowsFourColumnsAndDoubleClickOpensAFolderInTheTree) {
    const fs::path folder = ns.desktop / "Alpha";
    // Seven digits, so that the size column has to show two thousands separators.
    writeText(folder / "song.wav", std::string(1234567, 'x'));
    writeText(folder / ".secret", "s");
    fs::create_directories(folder / "inner");
    fs::create_symlink(folder / "song.wav", folder / "link.wav");
    tree.FillRoot();
    tree.SelectItem(child(tree.RootItem(), "Alpha"));
    // The folder leads although its name sorts after .secret; among the files the dot sorts before
    // the letters.
    ASSERT_EQ(listWidget.Names(), (std::vector<std::string>{"inner", ".secret", "link.wav", "song.wav"}));
    // This refers into the widget's rows, which the next fill replaces, so it must not be used
    // after the double click below.
    const ExplorerRow& song = listWidget.rows[3];
    EXPECT_EQ(song.texts[1], "1,234,567");
    EXPECT_EQ(song.texts[2], "Wave audio");
    EXPECT_EQ(song.texts[3], FormatFileDate(song.item.modified) + " " + FormatFileTime(song.item.modified));
    EXPECT_FALSE(song.texts[3].empty());
    EXPECT_TRUE(listWidget.rows[2].item.link);
    EXPECT_EQ(listWidget.rows[0].texts[1], "") << "no size for a folder";
    EXPECT_EQ(list.GetItemPath(3), (folder / "song.wav").string());

    // Row 0 is the folder "inner". Opening it moves the tree's caret there, and the list then
    // shows that empty folder.
    list.OnDoubleClick(0);
    EXPECT_EQ(tree.ItemLabel(tree.CaretItem()), "inner");
    EXPECT_EQ(treeWidget.caret, tree.CaretItem());
    EXPECT_TRUE(listWidget.rows.empty());
    EXPECT_TRUE(tree.IsCommandEnabled(ID_UP_ONE_LEVEL));
    // The command is given to the list but moves the tree, and the list returns to the four rows
    // of Alpha.
    list.OnCommand(ID_UP_ONE_LEVEL);
    EXPECT_EQ(tree.ItemLabel(tree.CaretItem()), "Alpha");

    list.OnCommand(ID_SELECT_ALL);
    EXPECT_EQ(list.Selection(), std::vector<bool>(4, true));
    // Rows 0 and 2 are selected, so the inversion leaves rows 1 and 3. This time the command goes
    // through the tree and changes the list's selection.
    list.OnSelectionChanged({true, false, true, false});
    tree.OnCommand(ID_INVERT_SELECTION);
    EXPECT_EQ(listWidget.selected, (std::vector<bool>{false, true, false, true}));
    // The paths follow row order: row 1 is .secret and row 3 is song.wav.
    EXPECT_EQ(list.SelectedPaths(),
              (std::vector<std::string>{(folder / ".secret").string(), (folder / "song.wav").string()}));
}

TEST_F(Explorer, TheSortKeysOrderFoldersAndFilesAndTheFullSize) {
    const fs::path folder = ns.desktop / "Alpha";
    fs::create_directories(folder / "dir");
    writeText(folder / "b.txt", "1");
    {
        // Seeking to the last byte and writing it gives the full 5,368,709,120 bytes without
        // filling the disk. That is more than 32 bits can hold.
        std::ofstream big(folder / "big.wav", std::ios::binary);
        big.seekp(std::streamoff(5) * 1024 * 1024 * 1024 - 1);  // sparse 5 GB
        big.put('\0');
    }
    {
        // Exactly 1 GB is chosen on purpose: 5 GB cut to its low 32 bits leaves 1,073,741,824 as
        // well, so a sort on the low half would see both files as equal.
        std::ofstream one(folder / "one.wav", std::ios::binary);
        one.seekp(std::streamoff(1024) * 1024 * 1024 - 1);
        one.put('\0');
    }
    // Times: b.txt oldest, then one.wav, then big.wav.
    const auto now = fs::file_time_type::clock::now();
    // The files are written within moments of each other, so their times are set an hour apart to
    // give the date sort a clear order.
    fs::last_write_time(folder / "b.txt", now - std::chrono::hours(3));
    fs::last_write_time(folder / "one.wav", now - std::chrono::hours(2));
    fs::last_write_time(folder / "big.wav", now - std::chrono::hours(1));
    tree.FillRoot();
    tree.SelectItem(child(tree.RootItem(), "Alpha"));
    struct Case {
        int column;
        int key;
        std::vector<std::string> names;
    };
    // The key is twice the column, plus one when descending. The list starts at key 0, so the
    // first click on column 0 gives 1. A click on another column starts ascending: the last case
    // returns to key 2 although column 1 was left at 3. Descending order also moves the folder to
    // the end. With equal types the names stay ascending, so big.wav precedes one.wav under both
    // key 4 and key 5.
    const Case cases[] = {
        {0, 1, {"one.wav", "big.wav", "b.txt", "dir"}},
        {0, 0, {"dir", "b.txt", "big.wav", "one.wav"}},
        {1, 2, {"dir", "b.txt", "one.wav", "big.wav"}},
        {1, 3, {"big.wav", "one.wav", "b.txt", "dir"}},
        {2, 4, {"dir", "b.txt", "big.wav", "one.wav"}},
        {2, 5, {"big.wav", "one.wav", "b.txt", "dir"}},
        {3, 6, {"dir", "b.txt", "one.wav", "big.wav"}},
        {3, 7, {"big.wav", "one.wav", "b.txt", "dir"}},
        {1, 2, {"dir", "b.txt", "one.wav", "big.wav"}},
    };
    // The order of the cases matters, since each click starts from the key the one before left
    // behind.
    for (const Case& c : cases) {
        list.OnColumnClick(c.column);
        EXPECT_EQ(list.SortKey(), c.key);
        EXPECT_EQ(listWidget.Names(), c.names) << "key " << c.key;
    }
    // The last case leaves the sizes ascending, so big.wav is in row 3.
    EXPECT_EQ(listWidget.rows[3].texts[1], "5,368,709,120");
}

TEST_F(Explorer, PlaySendsAudioToThePlayListVideoToThePlayerAndRefusesOtherFiles) {
    // Restores the environment when the test ends, so the changed runtime folder does not reach
    // other tests.
    platform::testing::ScopedEnvironment env;
    const fs::path runtime = dir.path() / "runtime";
    fs::create_directories(runtime);
    // The runtime folder is meant to be private to its user; replace also drops the group and
    // other rights that the umask may have left.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    env.set("XDG_RUNTIME_DIR", runtime.c_str());
    const fs::path folder = ns.desktop / "Alpha";
    // All three files hold the same single letter, so it is the name that decides how each is
    // played.
    for (const char* name : {"clip.mpg", "notes.txt", "song.wav"}) writeText(folder / name, "x");
    tree.FillRoot();
    tree.SelectItem(child(tree.RootItem(), "Alpha"));
    ASSERT_EQ(listWidget.Names(), (std::vector<std::string>{"clip.mpg", "notes.txt", "song.wav"}));
    list.OnSelectionChanged({false, false, true});
    EXPECT_TRUE(list.IsCommandEnabled(ID_PLAY));
    list.OnSelectionChanged({false, true, false});
    EXPECT_FALSE(list.IsCommandEnabled(ID_PLAY));

    // One mixed selection takes all three ways at once: the text file brings up the single message
    // box, and the other two are still played.
    list.OnSelectionChanged({true, true, true});
    desktop.boxes.expect(platform::ports::MsgIcon::None, "Unable to play the file: unknown format.");
    EXPECT_TRUE(list.OnCommand(ID_PLAY));
    desktop.boxes.verifyAllShown();
    const fs::path playList = runtime / "playtrks.m3u";
    // The video is opened directly by its path, while the audio file is handed over as a play list
    // with a file URL.
    ASSERT_EQ(desktop.opener.opened.size(), 2u);
    EXPECT_EQ(desktop.opener.opened[0], (folder / "clip.mpg").string());
    EXPECT_EQ(desktop.opener.opened[1], "file://" + playList.string());
    std::ifstream in(playList);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The play list has one path per line and contains neither the video nor the refused text
    // file.
    EXPECT_EQ(text, (folder / "song.wav").string() + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(playList.c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: the play list can be read
    // and written by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // No handler: 638.
    desktop.opener.opens = false;
    list.OnSelectionChanged({false, false, true});
    desktop.boxes.expect(platform::ports::MsgIcon::None, "Unable to start the audio player.");
    list.OnPlay();
    desktop.boxes.verifyAllShown();
}

// --- Drops into the data panes -----------------------------------------------------------

class ExplorerDrops : public Explorer {
  protected:
    // The base builds the folders and Explorer panes first. The layout must exist before FillTree,
    // because the data tree shows the document's nodes.
    void SetUp() override {
        Explorer::SetUp();
        doc.InitNewLayout(kLayoutData);
        dataTree.SetFileView(&dataList);
        dataList.SetDirView(&dataTree);
        dataTree.FillTree();
        dataTree.SelectRoot();
        source = dir.path() / "source";
        fs::create_directories(source / "pics");
        writeText(source / "pics" / "p.png", "p");
        writeText(source / "a.txt", "a");
        writeText(source / "b.txt", "b");
    }
    // Lists the children in the order the document stores them, not in the order the list pane
    // shows.
    std::vector<std::string> rootNames() {
        std::vector<std::string> out;
        const CFileNodeList* l = doc.m_root.GetChildListPtr();
        for (size_t i = 0; i < l->GetCount(); ++i) out.push_back(l->NodeAt(i)->GetFileName());
        return out;
    }
    fs::path source;
    DialogReplacePrompt replace;
    // The prompt is declared before the document because its address is passed while the document
    // is being constructed.
    CBrislexDoc doc{[this] {
        LayoutDocumentPorts p;
        p.replace = &replace;
        return p;
    }()};
    FakeTree dataTreeWidget;
    FakeList dataListWidget;
    CDirView dataTree{doc, dataTreeWidget};
    CFileView dataList{doc, dataListWidget};
};

TEST_F(ExplorerDrops, AFolderLandsInTheFolderRowTheCurrentFolderOrTheTreeItem) {
    // A find record made by hand puts a folder into the document without one on disk; its
    // attribute and name are filled in here.
    WIN32_FIND_DATAA data{};
    data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    std::snprintf(data.cFileName, sizeof data.cFileName, "%s", "Target");
    CFileNode* target = doc.AddFileNode(&data, "", &doc.m_root, 2);
    ASSERT_NE(target, nullptr);
    // The node was added directly to the document, so the panes are filled again; otherwise the
    // list would have no row for it.
    dataTree.FillTree();
    dataTree.SelectRoot();
    const std::string pics = (source / "pics").string();

    // Onto the folder row of the data list.
    int row = -1;
    // The row is looked up by node, so the test does not depend on where the sort places the
    // folder.
    for (size_t i = 0; i < dataList.Rows().size(); ++i)
        if (dataList.Rows()[i].node == target) row = int(i);
    ASSERT_GE(row, 0);
    // The row of a folder makes that folder the target. The drop takes the contents along, so
    // p.png arrives below pics.
    DropOnDataList(doc, dataList, dataTree, row, {pics});
    ASSERT_NE(target->FindChildNode("pics"), nullptr);
    EXPECT_NE(target->FindChildNode("pics")->FindChildNode("p.png"), nullptr);

    // Onto empty space of the list: the tree's current folder (the root).
    DropOnDataList(doc, dataList, dataTree, -1, {(source / "a.txt").string()});
    EXPECT_NE(doc.m_root.FindChildNode("a.txt"), nullptr);

    // Onto a tree item.
    const TreeItem targetItem = dataTree.FindItemByNode(target);
    ASSERT_NE(targetItem, 0u);
    // The item names the target itself: b.txt goes into Target although the tree's current folder
    // is still the root.
    DropOnDataTree(doc, dataTree, targetItem, {(source / "b.txt").string()});
    EXPECT_NE(target->FindChildNode("b.txt"), nullptr);
    // The root gained just a.txt; pics and b.txt are inside Target and must not appear here as
    // well.
    EXPECT_EQ(rootNames(), (std::vector<std::string>{"Target", "a.txt"}));
}

TEST_F(ExplorerDrops, TheAttachedTreeIsTheDocumentsExplorerAndANewLayoutExpandsMyComputer) {
    // A tree of its own, gone before the document.
    FakeExplorerTree widget;
    // The pane is declared after its widget and so is destroyed before it; both go before the
    // fixture's document, which has been given the pane's address.
    CExplrDirView attached{ns, widget};
    attached.FillRoot();
    // Filling the root leaves My Computer collapsed, so the expansion checked at the end comes
    // from the document's update.
    EXPECT_FALSE(widget.nodes[attached.FindMyComputerItem()].expanded);
    attached.AttachDocument(doc);
    EXPECT_EQ(doc.GetExplrDirView(), &attached);
    // A null sender leaves no view out, so the attached tree is notified too.
    doc.UpdateAllViews(nullptr);
    EXPECT_TRUE(widget.nodes[attached.FindMyComputerItem()].expanded);
}

TEST_F(ExplorerDrops, RowsOntoTheDataListStopAfterTheRowWhoseAddIsCancelled) {
    // The first drop places a.txt in the layout, so that the same name in the second drop leads to
    // the replace question.
    DropOnDataList(doc, dataList, dataTree, -1, {(source / "a.txt").string()});
    writeText(source / "a.txt", "changed");
    desktop.dialogs.expect(IDD_CONFIRM_REPLACE,
                           [](DialogController& c, FakeDialogView&) { c.onCommand(2 /* IDCANCEL */, 0); });
    // The order of the paths carries the test: a.txt is asked about and cancelled first, while
    // b.txt, which has no conflict, would have been added had the loop gone on.
    DropOnDataList(doc, dataList, dataTree, -1, {(source / "a.txt").string(), (source / "b.txt").string()});
    desktop.dialogs.verifyAllShown();
    // The cancel stays readable in the document's chain after the drop has returned.
    EXPECT_EQ(doc.Chain().LastAnswer, kAnswerCancel);
    EXPECT_EQ(rootNames(), (std::vector<std::string>{"a.txt"})) << "b.txt is not added after the cancel";
}

}  // namespace
}  // namespace brislex::testing
