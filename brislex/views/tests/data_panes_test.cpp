// The folder tree and the file list over a layout made in memory: labels
// by file-name format, finding items by path, renames, New Folder, the
// delete loops, the list's order and sort toggles.
#include "brislex/views/data_panes.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/views/adding.h"
#include "brislex/views/tests/pane_fakes.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;

// The tree and the file list work on one document and know each other, so a selection in the tree
// can decide what the list shows. Both are built from doc and the widgets, which therefore have to
// be declared above them.
class Panes : public ::testing::Test {
  protected:
    void SetUp() override {
        doc.InitNewLayout(kLayoutData);
        ASSERT_EQ(doc.SetVolumeLabel("LABEL"), 0u);
        tree.SetFileView(&list);
        list.SetDirView(&tree);
    }
    // Makes a node from a hand-filled find record with an empty source path, so nothing is read
    // from disk. A null parent means the root, and the attribute alone decides between folder and
    // file.
    CFileNode* add(CFileNode* parent, const std::string& name, bool folder, uint32_t size = 0) {
        WIN32_FIND_DATAA data{};
        data.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        data.nFileSizeLow = size;
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
        CFileNode* node = doc.AddFileNode(&data, "", parent ? parent : &doc.m_root, 2);
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    // FillTree has to come first, as it makes the root item that SelectRoot then picks. Tests that
    // change names or formats in the document call this again, so that the labels are made anew.
    void fill() {
        tree.FillTree();
        tree.SelectRoot();
    }

    FakeBrislexDesktop desktop;
    CBrislexDoc doc;
    FakeTree treeWidget;
    FakeList listWidget;
    CDirView tree{doc, treeWidget};
    CFileView list{doc, listWidget};
};

TEST_F(Panes, FolderLabelsFollowTheFileNameFormat) {
    CFileNode* docs = add(nullptr, "Long Folder Name", true);
    add(docs, "inner", true);
    add(nullptr, "a file.txt", false);
    struct Case {
        uint8_t format;
        const char* outline;
    };
    // Formats 1 and 2 show short names: the spaces go, six characters are kept and ~1 is added, so
    // Long Folder Name becomes LONGFO~1. The name inner fits and is only put in capitals. The file
    // is missing from each outline because the tree holds folders only.
    const Case cases[] = {
        {0, "LABEL\n  Long Folder Name\n    inner\n"},
        {1, "LABEL\n  LONGFO~1\n    INNER\n"},
        {2, "LABEL\n  LONGFO~1\n    INNER\n"},
        {3, "LABEL\n  Long Folder Name\n    inner\n"},
    };
    for (const Case& c : cases) {
        doc.FileNameFormat = c.format;
        fill();
        EXPECT_EQ(treeWidget.Outline(), c.outline) << int(c.format);
        // Row 0 of the list is the same folder as the root's first child in the tree, so both
        // panes must follow the format together.
        EXPECT_EQ(listWidget.Names()[0], treeWidget.nodes[treeWidget.nodes[tree.RootItem()].children[0]].label);
    }
    EXPECT_EQ(tree.ItemImage(tree.RootItem()), kImageDisc);
}

TEST_F(Panes, TheRootShowsTheLabelElseItsNameElseNoVolumeLabel) {
    fill();
    EXPECT_EQ(tree.ItemLabel(tree.RootItem()), "LABEL");
    // Each step takes away one source of the name. With the label empty the root node's own name
    // is used, and once that is empty too the fixed text appears.
    ASSERT_EQ(doc.SetVolumeLabel(""), 0u);
    doc.m_root.SetFileName("ROOTNAME");
    fill();
    EXPECT_EQ(tree.ItemLabel(tree.RootItem()), "ROOTNAME");
    doc.m_root.SetFileName("");
    fill();
    EXPECT_EQ(tree.ItemLabel(tree.RootItem()), "No Volume Label");
}

TEST_F(Panes, PathsMatchTheItemWithoutCaseAndItsChildrenWithCase) {
    CFileNode* docs = add(nullptr, "Docs", true);
    CFileNode* inner = add(docs, "Inner", true);
    fill();
    const TreeItem docsItem = tree.FindItemByNode(docs);
    // A TreeItem of 0 means not found, so the lookup has to be checked before its children are
    // used below.
    ASSERT_NE(docsItem, 0u);
    EXPECT_EQ(tree.FindItemByNode(inner), tree.ChildItems(docsItem)[0]);
    EXPECT_EQ(tree.FindItemByPath(tree.RootItem(), "\\Docs\\Inner"), tree.FindItemByNode(inner));
    EXPECT_EQ(tree.FindItemByPath(tree.RootItem(), "\\docs"), 0u);           // children: case counts
    EXPECT_EQ(tree.FindItemByPath(docsItem, "DOCS"), docsItem);               // the item: it does not
    EXPECT_EQ(tree.FindItemByPath(tree.RootItem(), "\\Docs\\inner"), 0u);
    EXPECT_EQ(tree.FindChildItemByName(docsItem, "Inner"), tree.FindItemByNode(inner));
}

TEST_F(Panes, RenamesRefuseClashesUnsafeAndOverlongNames) {
    CFileNode* docs = add(nullptr, "Docs", true);
    add(nullptr, "Other", true);
    fill();
    const TreeItem item = tree.FindItemByNode(docs);
    // Only the clash and the overlong name bring up a box. The name with a slash is turned down
    // with a beep, so a box for it would be one too many.
    desktop.boxes.expect(MsgIcon::Warning, FormatString(IDS_RENAME_EXISTS, {"Other"}));
    tree.OnEndLabelEdit(item, "Other");
    tree.OnEndLabelEdit(item, "a/b");
    EXPECT_EQ(desktop.ui.beeps, 1);
    // One character over the limit of 128, the shortest name that has to be refused for its
    // length.
    const std::string long129(129, 'x');
    desktop.boxes.expect(MsgIcon::None, FormatString(IDS_NAME_OVER_128, {long129}));
    tree.OnEndLabelEdit(item, long129);
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(docs->GetFileName(), "Docs");
    EXPECT_FALSE(doc.IsModified() && docs->GetFileName() != "Docs");

    tree.OnEndLabelEdit(item, "Renamed");
    // An accepted rename has to reach both the node and the tree's item, since the widget keeps
    // its own copy of the label.
    EXPECT_EQ(docs->GetFileName(), "Renamed");
    EXPECT_EQ(treeWidget.nodes[item].label, "Renamed");
    EXPECT_TRUE(doc.IsModified());

    // The root: the label; one the document refuses leaves the old one.
    tree.OnEndLabelEdit(tree.RootItem(), "NEW LABEL");
    EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kVolumeId), "NEW LABEL");
    tree.OnEndLabelEdit(tree.RootItem(), std::string(40, 'L'));
    EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kVolumeId), "NEW LABEL");
    EXPECT_EQ(treeWidget.nodes[tree.RootItem()].label, "NEW LABEL");
}

TEST_F(Panes, NewFolderTwiceRefusesTheSecond) {
    fill();
    tree.NewFolder();
    ASSERT_NE(doc.m_root.FindChildNode("New folder"), nullptr);
    EXPECT_EQ(doc.m_root.FindChildNode("New folder")->GetSourceFileName(), "");
    // The new folder goes straight into label editing in the file list, where editing holds the
    // row number. The check guards the cast to size_t in the next line, which would turn a
    // negative value into a huge index.
    ASSERT_GE(listWidget.editing, 0);
    EXPECT_EQ(listWidget.rows[size_t(listWidget.editing)].texts[5], "");
    desktop.boxes.expect(MsgIcon::Warning, FormatString(IDS_FOLDER_EXISTS, {"\\New folder"}));
    tree.NewFolder();
    desktop.boxes.verifyAllShown();
    // The second call finds the name taken and must stop before adding anything, so the root still
    // has a single child.
    EXPECT_EQ(doc.m_root.GetChildListPtr()->GetCount(), 1u);
}

TEST_F(Panes, DeletingTheRootEmptiesTheLayoutAndKeepsItsItem) {
    // Measured on the new layout before anything is added. Deleting the root's content must give
    // back the space of both the folder and the file, or the sizes will not match at the end.
    const uint32_t emptySize = doc.m_dataSize;
    add(add(nullptr, "Docs", true), "f.txt", false, 10);
    fill();
    // A single question covers the whole tree below the root: neither Docs nor f.txt gets a box of
    // its own. It is queued before Delete because the dialog runs inside that call.
    desktop.dialogs.expect(IDD_CONFIRM_FOLDER_DELETE, [this](DialogController& c, FakeDialogView& v) {
        EXPECT_EQ(v.text(IDC_QUESTION), FormatString(IDS_CONFIRM_DELETE, {doc.m_root.GetFileName()}));
        c.onCommand(int(kAnswerYes), 0);
    });
    tree.Delete();
    EXPECT_EQ(doc.m_root.GetChildListPtr()->GetCount(), 0u);
    EXPECT_EQ(treeWidget.Outline(), "LABEL\n");
    EXPECT_EQ(doc.m_dataSize, emptySize);
    EXPECT_TRUE(listWidget.rows.empty());
}

TEST_F(Panes, UpOneLevelAndTheTransferCommandsWaitOnTheRoot) {
    CFileNode* docs = add(nullptr, "Docs", true);
    fill();
    EXPECT_FALSE(tree.IsCommandEnabled(ID_UP_ONE_LEVEL));
    for (uint32_t c : {ID_EDIT_CUT, ID_EDIT_COPY}) EXPECT_FALSE(tree.IsCommandEnabled(c)) << c;
    // Selecting a folder below the root is what turns these commands on; with the root selected
    // there is no level above and nothing to cut or copy.
    tree.OnSelChanged(tree.FindItemByNode(docs));
    EXPECT_TRUE(tree.IsCommandEnabled(ID_UP_ONE_LEVEL));
    for (uint32_t c : {ID_EDIT_CUT, ID_EDIT_COPY}) EXPECT_TRUE(tree.IsCommandEnabled(c)) << c;
    // Nothing cut or copied yet; no item sheets.
    for (uint32_t c : {ID_EDIT_PASTE, ID_PROPERTIES}) EXPECT_FALSE(tree.IsCommandEnabled(c)) << c;
    tree.UpOneLevel();
    EXPECT_EQ(tree.CaretItem(), tree.RootItem());
    EXPECT_FALSE(static_cast<CFileNodeEx*>(docs)->IsSelected());
}

TEST_F(Panes, CompareItemsOrdersByKeyWithFoldersApart) {
    CFileNode* folderA = add(nullptr, "alpha", true);
    CFileNode* folderB = add(nullptr, "Beta", true);
    // The largest 32-bit size against 1. Subtracting the two and storing the result in an int
    // would give -2 and sort big first, so mode 2 has to compare the values instead.
    CFileNode* big = add(nullptr, "big", false, 4294967295u);
    CFileNode* small = add(nullptr, "Small", false, 1);
    small->SetWrittenInCD(1);
    struct Case {
        CFileNode* a;
        CFileNode* b;
        int mode;
        int sign;
    };
    // Even modes go up and odd ones down. Names ignore case: alpha comes before Beta although
    // capital B has the lower code. Folders come before files in the even modes. A null node sorts
    // after a real one, and equal items return 0 without falling back to the name, as with modes 4
    // and 5.
    const Case cases[] = {
        {folderA, folderB, 0, -1}, {folderA, folderB, 1, 1},  {folderB, big, 0, -1}, {folderB, big, 1, 1},
        {big, small, 0, -1},       {big, small, 2, 1},       {big, small, 3, -1},    {folderA, small, 2, -1},
        {big, small, 16, -1},      {big, small, 17, 1},      {folderA, small, 16, -1}, {big, small, 4, 0},
        {big, small, 5, 0},        {nullptr, big, 0, 1},     {big, nullptr, 0, -1},
    };
    for (const Case& c : cases) {
        const int r = CompareItems(c.a, c.b, c.mode);
        // Only the sign of the result is compared, so CompareItems may return any positive or
        // negative number.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << "mode " << c.mode;
    }
}

TEST_F(Panes, ColumnClicksToggleTheDirection) {
    struct Case {
        int mode, column;
        bool shortNames;
        int expected;
    };
    // A click on the current column swaps its pair of modes, and a click on another starts at that
    // column's even mode. From mode 0, column 1 gives 2, then 3, then 2 again. With short names
    // shown, column 0 uses 14 and 15 in place of 0 and 1.
    const Case cases[] = {{0, 0, false, 1}, {1, 0, false, 0}, {0, 1, false, 2}, {2, 1, false, 3},
                          {3, 1, false, 2}, {0, 0, true, 14}, {14, 0, true, 15}, {0, 4, false, 16},
                          {16, 4, false, 17}, {0, 5, false, 18}, {18, 5, false, 19}, {4, 2, false, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(SortModeAfterClick(c.mode, c.column, c.shortNames), c.expected) << c.mode << " " << c.column;

    add(nullptr, "b folder", true);
    add(nullptr, "a folder", true);
    add(nullptr, "z.txt", false, 5);
    add(nullptr, "c.txt", false, 9);
    fill();
    EXPECT_EQ(listWidget.Names(), (std::vector<std::string>{"a folder", "b folder", "c.txt", "z.txt"}));
    // The list starts in mode 0, so this click leads to mode 1. The whole order turns round,
    // folders included, and the files now come first.
    list.OnColumnClick(0);
    EXPECT_EQ(listWidget.Names(), (std::vector<std::string>{"z.txt", "c.txt", "b folder", "a folder"}));
    // Size ascending puts the folders back on top, then 5 before 9. The folders tie on size and
    // stay as the previous click left them, b before a.
    list.OnColumnClick(1);
    EXPECT_EQ(listWidget.Names(), (std::vector<std::string>{"b folder", "a folder", "z.txt", "c.txt"}));
    EXPECT_EQ(listWidget.rows[3].texts[1], "9");
}

TEST_F(Panes, TheDeleteLoopFollowsTheAnswers) {
    struct Case {
        std::vector<int> answers;
        std::vector<std::string> left;
    };
    // In the third case only b.txt gets a Yes, so the loop must carry on past both a kept and a
    // deleted row without skipping one. Each case removes at least one file, so the layout is
    // expected to be modified every time.
    const Case cases[] = {
        {{int(kAnswerYes), int(kAnswerYes), int(kAnswerYes)}, {"keep.txt"}},
        {{int(kAnswerYesToAll)}, {"keep.txt"}},
        {{int(kAnswerNo), int(kAnswerYes), int(kAnswerNo)}, {"a.txt", "c.txt", "keep.txt"}},
        {{int(kAnswerYes), IDCANCEL}, {"b.txt", "c.txt", "keep.txt"}},
    };
    for (const Case& c : cases) {
        doc.InitNewLayout(kLayoutData);
        for (const char* name : {"a.txt", "b.txt", "c.txt", "keep.txt"}) add(nullptr, name, false, 100);
        fill();
        doc.SetModifiedFlag(false);
        list.OnSelectionChanged({true, true, true, false});
        // One dialog is queued per answer before Delete runs. Yes to all queues just one, so a
        // second question would find nothing waiting for it.
        for (int answer : c.answers)
            desktop.dialogs.expect(IDD_CONFIRM_FILE_DELETE,
                                   [answer](DialogController& d, FakeDialogView& v) {
                                       if (answer == IDCANCEL)
                                           v.endDialog(IDCANCEL);
                                       else
                                           d.onCommand(answer, 0);
                                   });
        list.Delete();
        desktop.dialogs.verifyAllShown();
        EXPECT_EQ(listWidget.Names(), c.left);
        EXPECT_EQ(doc.IsModified(), c.left.size() < 4);
    }
}

TEST_F(Panes, TheBootableBoxShowsOnlyForDataLayoutsAndMarksTheLayout) {
    struct Box : BootableBoxPort {
        void ShowBootable(bool v, bool c) override {
            visible = v;
            checked = c;
        }
        // Both flags start as false, so the first two checks pass only if the pane really called
        // ShowBootable with true values.
        bool visible = false, checked = false;
    } box;
    CDataTrackView pane(doc, box);
    doc.m_bootable = 1;
    pane.OnInitialUpdate();
    EXPECT_TRUE(box.visible);
    EXPECT_TRUE(box.checked);
    // Unticking the box writes 0 into the document and marks it as modified; the pane does not
    // keep the state to itself.
    pane.OnBootableClicked(false);
    EXPECT_EQ(doc.m_bootable, 0);
    EXPECT_TRUE(doc.IsModified());
    doc.InitNewLayout(kLayoutMixedMode);
    // Changing the layout type does not by itself reach the pane in this test. The update with
    // this hint makes it look at the type again and hide the box.
    pane.OnUpdate(kHintLayoutChanged, &doc.m_root);
    EXPECT_FALSE(box.visible);
}

}  // namespace
}  // namespace brislex::testing
