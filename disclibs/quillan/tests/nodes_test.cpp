/*
 * Builds small layout trees in memory and checks names, totals, paths, moves, deletion and
 * searches on them. Most tests start from a local Root, hang nodes below it with add(), which
 * wraps a find-data entry in a CFileNodeEx, and then query the root or a folder. Ownership follows
 * AddChild: a node accepted with result 0 belongs to the tree, while a refused one stays with the
 * caller, who has to delete it. The standalone list has no tree behind it, so its test empties it
 * explicitly.
 */
#include <gtest/gtest.h>

#include <string>

#include "disclibs/quillan/quillan.h"
#include "platform/testing/testing.h"

namespace {

// Splits the 64-bit size over two 32-bit fields: 4294967296 becomes high 1 and low 0. Names too
// long for the fixed arrays are cut by snprintf, which still writes the terminator.
WIN32_FIND_DATAA entry(const std::string& name, uint64_t size = 0, uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE,
                       const std::string& shortName = "") {
    WIN32_FIND_DATAA e;
    std::snprintf(e.cFileName, sizeof e.cFileName, "%s", name.c_str());
    std::snprintf(e.cAlternateFileName, sizeof e.cAlternateFileName, "%s", shortName.c_str());
    e.dwFileAttributes = attributes;
    e.nFileSizeHigh = uint32_t(size >> 32);
    e.nFileSizeLow = uint32_t(size);
    return e;
}

// A root as a new layout makes it, owning its tree.
struct Root : CFileNodeEx {
    Root() {
        SetFileName("\\");
        SetShortFileName("\\");
        SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
    }
};

// Returns the new node, then owned by the parent, or nullptr when AddChild refuses it; the refused
// node is deleted here because nothing else holds it. A test that needs the refusal code has to
// call AddChild itself.
CFileNode* add(CFileNode* parent, const std::string& name, uint64_t size = 0, bool folder = false,
               const std::string& shortName = "") {
    WIN32_FIND_DATAA e = entry(name, size, folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE, shortName);
    auto* node = new CFileNodeEx(&e, 0, "", parent, 2, 0);
    if (parent->AddChild(node) != 0) {
        delete node;
        return nullptr;
    }
    return node;
}

TEST(Nodes, AddChildResultsAndTheParentsTotals) {
    Root root;
    CFileNode* docs = add(&root, "Docs", 0, true);
    ASSERT_NE(docs, nullptr);
    struct Case {
        const char* name;
        uint64_t size;
        uint32_t result;
        uint64_t files, bytes;
    };
    // The rows run in order on one folder, so files and bytes are running totals that a refused
    // row leaves alone: 5000 + 1 + 4294967295 = 4294972296. Result 4 means a namesake, 7 a name or
    // size that is not accepted; the largest accepted size is one byte below 4 GiB.
    const Case cases[] = {
        {"Report.txt", 5000, 0, 1, 5000},
        {"REPORT.TXT", 10, 4, 1, 5000},          // namesake by case
        {"Bericht Ä.txt", 1, 0, 2, 5001},
        {"bericht ä.TXT", 1, 4, 2, 5001},        // namesake outside ASCII
        {"Huge.bin", 4294967296ull, 7, 2, 5001},  // 4 GiB
        {"Largest.bin", 4294967295ull, 0, 3, 4294972296ull},
        {"a/b", 1, 7, 3, 4294972296ull},
        {"..", 1, 7, 3, 4294972296ull},
        {"", 1, 7, 3, 4294972296ull},
        {"tab\there", 1, 7, 3, 4294972296ull},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAA e = entry(c.name, c.size);
        auto* node = new CFileNodeEx(&e, 0, "", docs, 2, 0);
        // Starts non-null on purpose: the nullptr check below can pass only if AddChild itself
        // clears the pointer, both on success and on refusal with 7.
        CFileNode* existing = reinterpret_cast<CFileNode*>(1);
        const uint32_t result = docs->AddChild(node, &existing);
        EXPECT_EQ(result, c.result) << c.name;
        if (result == 4) {
            ASSERT_NE(existing, nullptr);
            EXPECT_TRUE(quillan::SameName(existing->GetFileName(), c.name));
        } else {
            EXPECT_EQ(existing, nullptr);
        }
        if (result != 0) delete node;  // the caller keeps what was refused
        // The files go into Docs but are counted at the root, so totals have to cover the whole
        // subtree. Docs itself is the one folder.
        EXPECT_EQ(root.GetTotalFiles(), c.files) << c.name;
        EXPECT_EQ(root.GetTotalFileSize(), c.bytes) << c.name;
        EXPECT_EQ(root.GetTotalDirs(), 1u);
    }
    const CFileNode* largest = docs->FindChildNode("LARGEST.BIN");
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->GetFileSize(), 4294967295u);
    EXPECT_EQ(largest->GetSectors(), 2097152u);
    // Sizes round up to 2048-byte sectors: 4294967295 bytes take 2097152, the 5000-byte file 3 and
    // the 1-byte file 1.
    EXPECT_EQ(docs->GetChildListPtr()->GetTotalSectors(), 2097152u + 3 + 1);
}

// Result 2 means the node would end up below itself, directly or through a descendant. The refusal
// must leave the links as they were, so A still hangs below the root afterwards; a loop would
// leave walks up the parents without an end.
TEST(Nodes, AFolderCannotGoBelowItself) {
    Root root;
    CFileNode* a = add(&root, "A", 0, true);
    CFileNode* b = add(a, "B", 0, true);
    EXPECT_EQ(b->AddChild(a), 2u);
    EXPECT_EQ(a->AddChild(a), 2u);
    EXPECT_EQ(b->AddChild(&root), 2u);
    EXPECT_TRUE(a->IsAncestor(b));
    EXPECT_FALSE(b->IsAncestor(a));
    EXPECT_EQ(a->GetParent(), &root);
}

// Format 1 joins short names, format 2 prefers an ISO name and falls back to the short one, and 0,
// 3, 4 and 5 give long names here. A part without a short name appears in upper case, so data
// becomes DATA. The report shows the difference: QUARTE~1.XLS in format 1, but QREPORT.XLS in
// format 2.
TEST(Nodes, PathsInTheNamesOfEachFormat) {
    Root root;
    CFileNode* programs = add(&root, "Program Files", 0, true);  // short name generated
    CFileNode* data = add(programs, "data", 0, true);            // fits 8.3, no short name
    CFileNode* file = add(data, "Quarterly Report.xlsx", 10);
    file->SetISOFileName("QREPORT.XLS");
    CFileNode* plain = add(data, "notes.txt", 10);
    ASSERT_TRUE(programs && data && file && plain);
    EXPECT_EQ(programs->GetShortFileName(1), "PROGRA~1");
    EXPECT_EQ(data->GetShortFileName(1), "");

    struct Case {
        int format;
        const char* file;
        const char* plain;
    };
    const Case cases[] = {
        {0, "\\Program Files\\data\\Quarterly Report.xlsx", "\\Program Files\\data\\notes.txt"},
        {1, "\\PROGRA~1\\DATA\\QUARTE~1.XLS", "\\PROGRA~1\\DATA\\NOTES.TXT"},
        {2, "\\PROGRA~1\\DATA\\QREPORT.XLS", "\\PROGRA~1\\DATA\\NOTES.TXT"},
        {3, "\\Program Files\\data\\Quarterly Report.xlsx", "\\Program Files\\data\\notes.txt"},
        {4, "\\Program Files\\data\\Quarterly Report.xlsx", "\\Program Files\\data\\notes.txt"},
        {5, "\\Program Files\\data\\Quarterly Report.xlsx", "\\Program Files\\data\\notes.txt"},
    };
    for (const Case& c : cases) {
        CString text;
        file->GetFullPathNameA(text, c.format);
        EXPECT_EQ(text, c.file) << c.format;
        plain->GetFullPathNameA(text, c.format);
        EXPECT_EQ(text, c.plain) << c.format;
        // The root's name is itself the separator, so its path is one backslash, and the paths of
        // its children must not start with two.
        root.GetFullPathNameA(text, c.format);
        EXPECT_EQ(text, "\\");
    }
}

// The order matters: AddChild links the node under To while From still lists it, and DeleteChild
// then takes it off the old list. At that point it must neither free the node nor reset its
// parent, which is already To. A second DeleteChild finds nothing in From and returns false.
TEST(Nodes, MoveByUnlinkAndAddKeepsTheSubtree) {
    Root root;
    CFileNode* from = add(&root, "From", 0, true);
    CFileNode* to = add(&root, "To", 0, true);
    CFileNode* moved = add(from, "Moved", 0, true);
    add(moved, "inside.txt", 3000);
    ASSERT_EQ(to->AddChild(moved), 0u);
    ASSERT_TRUE(from->DeleteChild(moved));
    EXPECT_EQ(moved->GetParent(), to);
    EXPECT_EQ(from->GetTotalFiles(), 0u);
    EXPECT_EQ(to->GetTotalFiles(), 1u);
    EXPECT_EQ(to->GetTotalFileSize(), 3000u);
    EXPECT_FALSE(from->DeleteChild(moved));
    CString path;
    // The inner file was never touched; its path changes only because its folder has a new place.
    moved->GetChildListPtr()->NodeAt(0)->GetFullPathNameA(path, 0);
    EXPECT_EQ(path, "\\To\\Moved\\inside.txt");
}

// DeleteNode removes what lies below the folder, not the folder itself. The count falls from 4,
// Folder and its three subfolders, to 1, and the name Sub0 is free again, or add() would return
// nullptr for a namesake.
TEST(Nodes, DeleteNodeEmptiesAFolderThatStaysUsable) {
    Root root;
    CFileNode* folder = add(&root, "Folder", 0, true);
    for (int i = 0; i < 3; ++i) add(add(folder, "Sub" + std::to_string(i), 0, true), "f.txt", 1);
    EXPECT_EQ(root.GetTotalDirs(), 4u);
    folder->DeleteNode();
    EXPECT_EQ(root.GetTotalDirs(), 1u);
    EXPECT_EQ(folder->GetChildListPtr()->GetCount(), 0u);
    EXPECT_NE(add(folder, "Sub0", 0, true), nullptr);
    EXPECT_EQ(root.FindChildNode("folder"), folder);
}

TEST(Nodes, ReplaceContentTakesTheNewerFileButKeepsItsPlace) {
    Root root;
    CFileNode* old = add(&root, "Data.bin", 100);
    old->SetNodeNum(7);
    old->SetWrittenInCD(1);
    WIN32_FIND_DATAA e = entry("DATA.bin", 5000);
    e.ftLastWriteTime = FILETIME{1, 2};
    // A local that names the root as its parent but is never passed to AddChild, so the tree does
    // not own it. ReplaceContent has to carry its values over into the old node, which keeps its
    // number and its place in the tree and loses the written flag, since the new content is not on
    // the disc.
    CFileNodeEx newer(&e, 40, "/src/DATA.bin", &root, 2, 0);
    old->ReplaceContent(&newer);
    EXPECT_EQ(old->GetFileName(), "DATA.bin");
    EXPECT_EQ(old->GetFileSize(), 5000u);
    EXPECT_EQ(old->GetSectors(), 3u);
    EXPECT_EQ(old->GetLBA(), 40u);
    EXPECT_EQ(old->GetSourceFileName(), "/src/DATA.bin");
    EXPECT_EQ(old->GetLastWriteTime().dwHighDateTime, 2u);
    EXPECT_FALSE(old->IsWrittenInCD());
    EXPECT_EQ(old->GetNodeNum(), 7u);
    EXPECT_EQ(old->GetParent(), &root);
}

// The level is the number of steps up to the root, so L12 has level 12 and the root 0. The last
// argument of FindNode sets the reach: 1 searches the folders below as well, 0 only the list
// itself, which holds just L1 here.
TEST(Nodes, LevelsCountFoldersBelowTheRoot) {
    Root root;
    CFileNode* node = &root;
    for (int level = 1; level <= 12; ++level) {
        node = add(node, "L" + std::to_string(level), 0, true);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetLevelNumber(), level);
        EXPECT_FALSE(node->IsRootDirNode());
    }
    EXPECT_TRUE(root.IsRootDirNode());
    EXPECT_EQ(root.GetLevelNumber(), 0);
    EXPECT_TRUE(root.IsAncestor(node));
    EXPECT_EQ(root.GetChildListPtr()->FindNode("l12", 1), node);
    EXPECT_EQ(root.GetChildListPtr()->FindNode("l12", 0), nullptr);
}

TEST(Nodes, ListRenumbersCountsAndFreesItsNodes) {
    CFileNodeList list;
    Root parent;
    // 2048 bytes fill one sector, 2049 need two and an empty file needs none. Numbering starts at
    // 1 in list order, so the third node gets 3.
    for (uint64_t size : {2048u, 2049u, 0u}) {
        WIN32_FIND_DATAA e = entry("f" + std::to_string(size), size);
        list.AddTail(new CFileNodeEx(&e, 0, "", nullptr, 2, 0));
    }
    list.RenumberNodeNum();
    list.SetParent(&parent);
    EXPECT_EQ(list.NodeAt(2)->GetNodeNum(), 3u);
    EXPECT_EQ(list.NodeAt(0)->GetParent(), &parent);
    EXPECT_EQ(list.GetTotalSectors(), 1u + 2 + 0);
    EXPECT_EQ(list.FindNode("F2049", 0), list.NodeAt(1));
    list.RemoveFreeAll();
    EXPECT_TRUE(list.IsEmpty());
}

// The second argument is a node left out of the comparison, so that a node does not clash with its
// own name: ALPHAD~1.TXT is taken, but not once a is skipped. The node b counts under two names,
// B.TXT and its ISO name.
TEST(Nodes, ShortNameClashesCountShortAndIsoNames) {
    Root root;
    CFileNode* a = add(&root, "Alpha document.txt", 1);  // ALPHAD~1.TXT
    CFileNode* b = add(&root, "b.txt", 1);
    b->SetISOFileName("BETA.TXT");
    EXPECT_TRUE(root.IsShortFileNameExist("alphad~1.txt", nullptr, 1));
    EXPECT_FALSE(root.IsShortFileNameExist("ALPHAD~1.TXT", a, 1));
    EXPECT_TRUE(root.IsShortFileNameExist("B.TXT", nullptr, 1));
    EXPECT_TRUE(root.IsShortFileNameExist("BETA.TXT", a, 1));
    EXPECT_FALSE(root.IsShortFileNameExist("GAMMA.TXT", nullptr, 1));
}

// UpdateFileInfo reads the source again, so growth from 10 to 5000 bytes gives 3 sectors. A source
// that has gone gives false, while a node without a source path has nothing to look up and gives
// true.
TEST(Nodes, UpdateFileInfoFollowsTheSource) {
    platform::testing::TempDir dir;
    const auto path = dir / "grow.bin";
    platform::testing::WriteFile(path, std::string(10, 'x'));
    WIN32_FIND_DATAA e;
    ASSERT_TRUE(platform::findfile::FillFindData(path.c_str(), &e));
    CFileNodeEx node(&e, 0, path.c_str(), nullptr, 2, 0);
    platform::testing::WriteFile(path, std::string(5000, 'x'));
    EXPECT_TRUE(node.UpdateFileInfo());
    EXPECT_EQ(node.GetFileSize(), 5000u);
    EXPECT_EQ(node.GetSectors(), 3u);
    std::filesystem::remove(path);
    EXPECT_FALSE(node.UpdateFileInfo());
    EXPECT_TRUE(CFileNodeEx().UpdateFileInfo());  // a layout-only folder
}

// A new node starts unselected and collapsed, so the first toggle expands it and the second
// collapses it again.
TEST(Nodes, ExtendedNodesKeepTheirViewMarks) {
    CFileNodeEx node;
    EXPECT_FALSE(node.IsSelected());
    node.SetSelect(1);
    node.ToggleExpand();
    EXPECT_TRUE(node.IsSelected());
    EXPECT_TRUE(node.IsExpanded());
    node.ToggleExpand();
    EXPECT_FALSE(node.IsExpanded());
}

}  // namespace
