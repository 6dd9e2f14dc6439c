// Moving and copying inside a data layout: Cut, Copy and Paste in the tree
// and the list, drops between the panes, the refused destinations, the
// replace answers during a copy, the window the transfers run in, and the
// transfer set never outliving its nodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <deque>
#include <functional>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/views/adding.h"
#include "brislex/views/data_panes.h"
#include "brislex/views/tests/pane_fakes.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// The replace question answered from a queue; the names asked recorded.
class QueuedReplace : public ReplacePromptPort {
  public:
    // Records the name, lets the test act while the question is open, then hands out the next
    // answer. An empty queue fails the test and cancels, so an unexpected question ends the
    // transfer and front is never called on an empty deque.
    uint32_t ConfirmReplace(const CFileNode& existing, const CFileNode&) override {
        asked.push_back(existing.GetFileName());
        if (whileAsked) whileAsked();
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected replace question for " << existing.GetFileName();
            return kAnswerCancel;
        }
        const uint32_t a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<uint32_t> answers;
    std::vector<std::string> asked;
    std::function<void()> whileAsked;
};

// The "Adding files..." windows as they looked when they went: caption,
// first line and the last item shown.
class WindowRecorder : public ScriptedDialogHost {
  public:
    struct Seen {
        std::string caption, line, item;
    };
    // current is set before the base class opens the window, so a test acting during a transfer
    // can reach the controller.
    bool createModeless(DialogController& controller) override {
        current = &controller;
        return ScriptedDialogHost::createModeless(controller);
    }
    // Reads the texts first, since the base class takes the view away. A controller with no view
    // of its own adds no record.
    void destroy(DialogController& controller) override {
        if (current == &controller) current = nullptr;
        if (FakeDialogView* v = modelessView(controller))
            seen.push_back({v->caption(), v->text(IDC_ADDING_LINE), v->text(kProgressItemText)});
        ScriptedDialogHost::destroy(controller);
    }
    std::vector<Seen> seen;
    DialogController* current = nullptr;  // the window up now
};

class Transfers : public ::testing::Test {
  protected:
    void SetUp() override {
        // Starts from the ports in force and swaps the dialog host alone, so the message boxes
        // still reach the fake desktop.
        Ports ports = CurrentPorts();
        ports.dialogs = &windows;
        guard = std::make_unique<PortsGuard>(ports);
        doc.InitNewLayout(kLayoutData);
        ASSERT_EQ(doc.SetVolumeLabel("LABEL"), 0u);
        // Each view has to know the other, because what is cut or copied in one can be pasted in
        // the other, and that paste must clear the set where it is held.
        tree.SetFileView(&list);
        list.SetDirView(&tree);
    }
    void TearDown() override { desktop.boxes.verifyAllShown(); }
    // Adds a node straight to the document, with no file behind it; a null parent means the root.
    // Tests add their nodes first and then call fill, which builds the tree from them.
    CFileNode* add(CFileNode* parent, const std::string& name, bool folder, uint32_t size = 0) {
        WIN32_FIND_DATAA data{};
        data.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        data.nFileSizeLow = size;
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
        CFileNode* node = doc.AddFileNode(&data, "", parent ? parent : &doc.m_root, 2);
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    void fill() {
        tree.FillTree();
        tree.SelectRoot();
    }
    // The tree selects `folder`; the list shows it.
    void open(CFileNode* folder) { tree.OnSelChanged(tree.FindItemByNode(folder)); }
    // Selects the list's rows of these names.
    void select(std::initializer_list<const char*> names) {
        // Matches by name, because the rows are ordered differently from the child lists. A name
        // with no row is passed over silently.
        std::vector<bool> s(list.Rows().size(), false);
        for (size_t r = 0; r < list.Rows().size(); ++r)
            for (const char* n : names)
                if (list.Rows()[r].node->GetFileName() == n) s[r] = true;
        list.OnSelectionChanged(s);
    }
    int rowOf(const char* name) const {
        for (size_t r = 0; r < list.Rows().size(); ++r)
            if (list.Rows()[r].node->GetFileName() == name) return int(r);
        return -1;
    }
    // Follows the order of the child list, not of the rows, so a folder can come after files, as
    // in f1 f2 sub.
    static std::string names(const CFileNode* folder) {
        std::string out;
        const CFileNodeList* l = folder->GetChildListPtr();
        for (size_t i = 0; i < l->GetCount(); ++i) out += (out.empty() ? "" : " ") + l->NodeAt(i)->GetFileName();
        return out;
    }
    std::string path(const CFileNode* node) const {
        CString p;
        node->GetFullPathNameA(p, doc.FileNameFormat);
        return p;
    }

    // Members are destroyed from the bottom up, so the views go before the widgets and the
    // document they refer to, and the document goes before the replace port it points at.
    FakeBrislexDesktop desktop;
    WindowRecorder windows;
    std::unique_ptr<PortsGuard> guard;
    QueuedReplace replace;
    CBrislexDoc doc{LayoutDocumentPorts{.replace = &replace}};
    FakeTree treeWidget;
    FakeList listWidget;
    CDirView tree{doc, treeWidget};
    CFileView list{doc, listWidget};
};

TEST_F(Transfers, DestinationsInsideOrHoldingTheSourceAreRefusedWithTheirMessage) {
    struct Case {
        const char* name;
        bool move;
        const char* destination;  // "self", "inner", "parent" or "sibling"
        bool refused;
    };
    const Case cases[] = {
        {"copy onto itself", false, "self", true},  {"copy into its sub-folder", false, "inner", true},
        {"copy into its parent", false, "parent", true}, {"move onto itself", true, "self", true},
        {"move into its parent", true, "parent", true},  {"copy into a sibling", false, "sibling", false},
        {"move into a sibling", true, "sibling", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A successful move rearranges the layout, so each case builds its own. The node pointers
        // are taken again as well, because the old nodes go with the old layout.
        doc.InitNewLayout(kLayoutData);
        CFileNode* a = add(nullptr, "A", true);
        CFileNode* inner = add(a, "inner", true);
        add(a, "a1.txt", false, 5);
        CFileNode* b = add(nullptr, "B", true);
        fill();
        select({"A"});
        c.move ? list.Cut() : list.Copy();
        CFileNode* destination = std::string(c.destination) == "self"    ? a
                                 : std::string(c.destination) == "inner" ? inner
                                 : std::string(c.destination) == "parent" ? &doc.m_root
                                                                          : b;
        if (c.refused)
            desktop.boxes.expect(MsgIcon::Error, FormatString(c.move ? IDS_CANNOT_MOVE : IDS_CANNOT_COPY, {"\\A"}));
        // The result is 0 for a refusal too, so the message box and the unchanged child lists are
        // what tells it from a success.
        const uint32_t result = c.move ? list.MoveFiles(destination) : list.CopyFiles(destination);
        desktop.boxes.verifyAllShown();
        EXPECT_EQ(result, 0u);
        if (c.refused) {
            EXPECT_EQ(names(&doc.m_root), "A B");
            EXPECT_EQ(names(a), "inner a1.txt");
        } else {
            EXPECT_EQ(names(&doc.m_root), c.move ? "B" : "A B");
            ASSERT_EQ(names(b), "A");
            EXPECT_EQ(names(b->FindChildNode("A")), "inner a1.txt");
        }
    }
}

TEST_F(Transfers, ReplaceAnswersDuringACopyDecideWhatGoesOn) {
    struct Case {
        const char* name;
        std::vector<uint32_t> answers;
        uint32_t result;
        std::vector<std::string> asked;
        uint64_t f2Size;   // the destination's f2 afterwards
        bool gCopied;      // sub/g reached the destination
    };
    // The result follows the last file: No for f1 and then Yes for f2 ends in 0, while No for f2
    // gives kResultNotReplaced and leaves its size at 2. g arrives even when the user cancels,
    // because sub is handled before f1 raises its question.
    const Case cases[] = {
        {"Yes to each", {kAnswerYes, kAnswerYes}, 0, {"f1", "f2"}, 200, true},
        {"No skips one file and the copy goes on", {kAnswerNo, kAnswerYes}, 0, {"f1", "f2"}, 200, true},
        {"No to the last file", {kAnswerYes, kAnswerNo}, kResultNotReplaced, {"f1", "f2"}, 2, true},
        {"Cancel ends the copy", {kAnswerCancel}, kResultCancelled, {"f1"}, 2, true},
        {"Yes to All asks once", {kAnswerYesToAll}, 0, {"f1"}, 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.InitNewLayout(kLayoutData);
        CFileNode* s = add(nullptr, "S", true);
        add(s, "f1", false, 100);
        add(s, "f2", false, 200);
        add(add(s, "sub", true), "g", false, 300);
        CFileNode* d = add(nullptr, "D", true);
        add(d, "f1", false, 1);
        add(d, "f2", false, 2);
        fill();
        open(s);
        select({"f1", "f2", "sub"});
        list.Copy();
        replace.asked.clear();
        replace.answers.assign(c.answers.begin(), c.answers.end());
        // The chain remembers an answer such as Yes to All, and the document is shared by the
        // cases, so it is set back before each copy.
        doc.Chain().LastAnswer = kAnswerContinue;
        // Folders are listed before files: sub, then f1 and f2.
        EXPECT_EQ(list.CopyFiles(d), c.result);
        EXPECT_EQ(replace.asked, c.asked);
        EXPECT_EQ(d->FindChildNode("f2")->GetFileSize64(), c.f2Size);
        CFileNode* sub = d->FindChildNode("sub");
        EXPECT_EQ(sub && sub->FindChildNode("g"), c.gCopied);
        EXPECT_EQ(names(s), "f1 f2 sub") << "a copy leaves the sources";
    }
}

TEST_F(Transfers, ANoForOneFileStillFillsTheFoldersAfterIt) {
    CFileNode* s = add(nullptr, "S", true);
    add(s, "f1", false, 100);
    add(add(s, "later", true), "g", false, 300);
    CFileNode* d = add(nullptr, "D", true);
    // D gets its own S with an f1 of size 1, so pasting S into D merges the folders and raises the
    // question for f1.
    add(add(d, "S", true), "f1", false, 1);
    fill();
    open(s);
    tree.Copy();
    replace.answers = {kAnswerNo};
    tree.OnSelChanged(tree.FindItemByNode(d));
    tree.Paste();
    EXPECT_EQ(replace.asked, std::vector<std::string>{"f1"});
    CFileNode* copied = d->FindChildNode("S");
    ASSERT_NE(copied, nullptr);
    // Size 1 is the destination's own file; the copied one would have had 100.
    EXPECT_EQ(copied->FindChildNode("f1")->GetFileSize64(), 1u);
    ASSERT_NE(copied->FindChildNode("later"), nullptr);
    EXPECT_NE(copied->FindChildNode("later")->FindChildNode("g"), nullptr);
}

TEST_F(Transfers, PastingTwiceMergesFoldersAndAsksForFiles) {
    CFileNode* s = add(nullptr, "S", true);
    CFileNode* f = add(s, "F", true);
    add(f, "inside.txt", false, 10);
    add(s, "top.txt", false, 20);
    CFileNode* d = add(nullptr, "D", true);
    fill();
    open(s);
    select({"F", "top.txt"});
    list.Copy();
    open(d);
    // The first pass has no answers queued, so any question would fail it. The second finds both
    // files in place and asks twice; inside.txt comes first, since F is handled before top.txt and
    // merges without a question.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // The list shows D with nothing selected: Paste goes into D.
        if (pass == 1) replace.answers = {kAnswerYes, kAnswerYes};
        list.Paste();
        EXPECT_EQ(names(d), "F top.txt");
        EXPECT_EQ(names(d->FindChildNode("F")), "inside.txt");
        EXPECT_EQ(doc.TransferOperation, kTransferCopy);
    }
    EXPECT_EQ(replace.asked, (std::vector<std::string>{"inside.txt", "top.txt"}));
    EXPECT_EQ(list.TransferList.size(), 2u) << "a copy keeps its set for the next paste";
    ASSERT_FALSE(windows.seen.empty());
    EXPECT_EQ(windows.seen.back().caption, "Copy Files");
    EXPECT_EQ(windows.seen.back().line, "Copying files to \\D");
    EXPECT_EQ(windows.seen.back().item, "\\S\\top.txt");
}

TEST_F(Transfers, CutAndPasteMovesTheRowsOnceAndEmptiesTheSet) {
    CFileNode* s = add(nullptr, "S", true);
    add(s, "one", false, 1);
    add(s, "two", false, 2);
    add(s, "stays", false, 3);
    CFileNode* d = add(nullptr, "D", true);
    fill();
    open(s);
    select({"one", "two"});
    list.Cut();
    // The rows are sorted by name, one, stays, two, so the cut look falls on the first and the
    // third although stays was added last.
    EXPECT_EQ(list.CutRows(), (std::vector<bool>{true, false, true}));
    tree.OnSelChanged(tree.FindItemByNode(d));
    EXPECT_TRUE(tree.IsCommandEnabled(ID_EDIT_PASTE));
    tree.Paste();
    EXPECT_EQ(names(s), "stays");
    EXPECT_EQ(names(d), "one two");
    EXPECT_TRUE(doc.IsModified());
    // A move empties the set, so the same rows cannot be moved a second time.
    EXPECT_TRUE(list.TransferList.empty());
    EXPECT_FALSE(tree.IsCommandEnabled(ID_EDIT_PASTE));
    ASSERT_EQ(windows.seen.size(), 1u);
    EXPECT_EQ(windows.seen[0].caption, "Move Files");
    EXPECT_EQ(windows.seen[0].line, "Moving files to \\D");
    // The list refilled: the cut look is gone with the old rows.
    EXPECT_EQ(std::count(list.CutRows().begin(), list.CutRows().end(), true), 0);
}

TEST_F(Transfers, PasteIsEnabledOnlyWithSomethingHeldAndAFolderRowFirst) {
    CFileNode* s = add(nullptr, "S", true);
    add(s, "file", false, 1);
    add(nullptr, "T", true);
    add(nullptr, "z.txt", false, 1);
    fill();
    struct Case {
        const char* name;
        bool hold;
        std::vector<const char*> rows;
        bool list, tree;
    };
    // The list's command needs something held and a folder in the first selected row. The tree's
    // needs just something held, since its target is its own selected folder, here the root.
    const Case cases[] = {
        {"nothing held", false, {"T"}, false, false},
        {"held, a folder row first", true, {"T"}, true, true},
        {"held, a file row first", true, {"z.txt"}, false, true},
        {"held, no row selected", true, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both holders are cleared by hand, as a copy would otherwise last into the next case.
        list.TransferList.clear();
        tree.TransferFolder = nullptr;
        if (c.hold) {
            open(s);
            select({"file"});
            list.Copy();
            // Going back to the root refills the list, so the rows have to be looked up after this
            // and not before.
            tree.SelectRoot();
        }
        std::vector<bool> sel(list.Rows().size(), false);
        for (const char* n : c.rows) sel[size_t(rowOf(n))] = true;
        list.OnSelectionChanged(sel);
        EXPECT_EQ(list.IsCommandEnabled(ID_EDIT_PASTE), c.list);
        EXPECT_EQ(tree.IsCommandEnabled(ID_EDIT_PASTE), c.tree);
    }
}

TEST_F(Transfers, DropsFollowTheTableAndCtrlCopies) {
    struct Case {
        const char* name;
        bool fromTree;
        const char* dropRow;  // a row of the root's list, "" for empty space
        bool copy;
        const char* root;     // the root's children afterwards
        const char* target;   // the children of T afterwards
    };
    // From the list the drag takes S and x.txt: dropped on T they leave T alone in the root, while
    // with Ctrl all three remain. A row drop on a dragged row, a file or empty space changes
    // nothing. From the tree it takes S alone.
    const Case cases[] = {
        {"rows onto a folder row move", false, "T", false, "T", "S x.txt"},
        {"rows onto a folder row with Ctrl copy", false, "T", true, "S T x.txt", "S x.txt"},
        {"rows onto one of the dragged rows", false, "S", false, "S T x.txt", ""},
        {"rows onto empty space", false, "", false, "S T x.txt", ""},
        {"rows onto a file row", false, "y.txt", false, "S T x.txt y.txt", ""},
        {"a tree folder onto a folder row", true, "T", false, "T x.txt", "S"},
        {"a tree folder onto a file row goes into the list's folder", true, "x.txt", false, "S T x.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.InitNewLayout(kLayoutData);
        CFileNode* s = add(nullptr, "S", true);
        add(s, "in.txt", false, 1);
        CFileNode* t = add(nullptr, "T", true);
        add(nullptr, "x.txt", false, 1);
        // Added for its own case, as it would otherwise show up in the root of the others.
        if (std::string(c.dropRow) == "y.txt") add(nullptr, "y.txt", false, 1);
        fill();
        if (c.fromTree) {
            // The tree drags S while the list shows the root.
            tree.BeginDrag(tree.FindItemByNode(s));
            if (std::string(c.dropRow) == "x.txt") {
                // The list's folder is the root, S's parent: refused.
                desktop.boxes.expect(MsgIcon::Error, FormatString(IDS_CANNOT_MOVE, {"\\S"}));
            }
        } else {
            select({"S", "x.txt"});
            list.BeginDrag();
        }
        // -1 tells the list that the pointer was over no row.
        list.DropFromLayout(*c.dropRow ? rowOf(c.dropRow) : -1, c.copy);
        // EndDrag comes after the drop and clears the set, which the closing checks rely on for
        // refused drops as well.
        c.fromTree ? tree.EndDrag() : list.EndDrag();
        desktop.boxes.verifyAllShown();
        std::string root = names(&doc.m_root);
        // T's name leads when it holds S (the tree shows folders first).
        EXPECT_EQ(names(t), c.target);
        std::vector<std::string> kids;
        for (size_t i = 0; i < doc.m_root.GetChildListPtr()->GetCount(); ++i)
            kids.push_back(doc.m_root.GetChildListPtr()->NodeAt(i)->GetFileName());
        // Sorted because moves and copies can change the order of the child list, and the case is
        // about membership.
        std::sort(kids.begin(), kids.end());
        std::string sorted;
        for (const std::string& k : kids) sorted += (sorted.empty() ? "" : " ") + k;
        EXPECT_EQ(sorted, c.root);
        // Each case must end on copy, so a move does not linger as the operation for the next
        // transfer.
        EXPECT_EQ(doc.TransferOperation, kTransferCopy);
        EXPECT_TRUE(list.TransferList.empty());
        EXPECT_EQ(tree.TransferFolder, nullptr);
    }
}

TEST_F(Transfers, ATreeDropOnItselfOrAFileTakesNothing) {
    CFileNode* s = add(nullptr, "S", true);
    CFileNode* t = add(nullptr, "T", true);
    fill();
    open(s);
    tree.BeginDrag(tree.FindItemByNode(s));
    // The folder dropped on itself leaves the layout unchanged. The second drag then moves S into
    // T, so the first leaves nothing behind that blocks a later one.
    tree.DropFromLayout(tree.FindItemByNode(s), false);
    tree.EndDrag();
    EXPECT_EQ(names(&doc.m_root), "S T");
    tree.BeginDrag(tree.FindItemByNode(s));
    tree.DropFromLayout(tree.FindItemByNode(t), false);
    tree.EndDrag();
    EXPECT_EQ(names(&doc.m_root), "T");
    EXPECT_EQ(names(t), "S");
}

TEST_F(Transfers, ADragDiscardsAnEarlierCut) {
    CFileNode* s = add(nullptr, "S", true);
    add(s, "cut.txt", false, 1);
    CFileNode* t = add(nullptr, "T", true);
    fill();
    open(s);
    select({"cut.txt"});
    list.Cut();
    tree.SelectRoot();
    // Starting a drag in the tree replaces the set cut in the list, and letting go without a drop
    // empties it. The Paste below therefore moves neither S nor cut.txt.
    tree.BeginDrag(tree.FindItemByNode(s));
    tree.EndDrag();  // released over nothing
    // The tree is the transfer source now, holding nothing.
    tree.OnSelChanged(tree.FindItemByNode(t));
    tree.Paste();
    EXPECT_EQ(names(t), "");
    EXPECT_EQ(names(s), "cut.txt");

    open(s);
    select({"cut.txt"});
    list.Cut();
    list.BeginDrag();
    list.EndDrag();
    EXPECT_FALSE(tree.IsCommandEnabled(ID_EDIT_PASTE));
}

TEST_F(Transfers, ADeleteOrANewLayoutLeavesNoNodeInTheTransferSet) {
    CFileNode* s = add(nullptr, "S", true);
    add(s, "a.txt", false, 1);
    add(s, "b.txt", false, 1);
    fill();
    open(s);
    select({"a.txt"});
    list.Cut();
    ASSERT_TRUE(tree.IsCommandEnabled(ID_EDIT_PASTE));
    // The cut row itself is deleted.
    windows.expect(IDD_CONFIRM_FILE_DELETE, [](DialogController& c, FakeDialogView&) { c.onCommand(int(kAnswerYes), 0); });
    // Deleting the node has to take it out of the set, or a later Paste would use a freed node.
    list.Delete();
    EXPECT_FALSE(tree.IsCommandEnabled(ID_EDIT_PASTE));
    EXPECT_EQ(names(s), "b.txt");

    tree.OnSelChanged(tree.FindItemByNode(s));
    // S is held by the tree now, as TransferFolder, and the widget marks its item as cut.
    tree.Cut();
    EXPECT_EQ(treeWidget.cut, tree.FindItemByNode(s));
    EXPECT_TRUE(tree.IsCommandEnabled(ID_EDIT_PASTE));
    // The new layout frees the old nodes, S among them, so from here s must not be used. The
    // checks compare with null and with the root, which is a member of the document and outlives
    // the change.
    doc.InitNewLayout(kLayoutData);
    EXPECT_EQ(tree.TransferFolder, nullptr);
    EXPECT_TRUE(list.Rows().empty()) << "the list let go of the old rows";
    EXPECT_EQ(list.CurrentFolder(), &doc.m_root);
}

TEST_F(Transfers, MovingIntoAFolderOfTheSameNameMergesAndForgetsTheMergedFolder) {
    CFileNode* s = add(nullptr, "S", true);
    add(s, "new.txt", false, 1);
    CFileNode* d = add(nullptr, "D", true);
    add(add(d, "S", true), "old.txt", false, 1);
    fill();
    open(s);
    tree.Cut();
    tree.OnSelChanged(tree.FindItemByNode(d));
    tree.Paste();
    EXPECT_EQ(names(&doc.m_root), "D");
    // What D's S already held stays in front and the moved file is added after it.
    EXPECT_EQ(names(d->FindChildNode("S")), "old.txt new.txt");
    EXPECT_EQ(tree.TransferFolder, nullptr);
    EXPECT_FALSE(tree.IsCommandEnabled(ID_EDIT_PASTE));
    // The list that showed S shows a folder that still exists.
    EXPECT_TRUE(list.CurrentFolder() == &doc.m_root || list.CurrentFolder() == d ||
                list.CurrentFolder() == d->FindChildNode("S"));
}

TEST_F(Transfers, CancelInTheWindowStopsAfterTheNodeBeingHandled) {
    CFileNode* s = add(nullptr, "S", true);
    for (const char* n : {"a", "b", "c"}) add(s, n, false, 1);
    CFileNode* d = add(nullptr, "D", true);
    // An a of another size in D makes the move stop at the replace question, which is when the
    // test reaches into the running transfer.
    add(d, "a", false, 2);
    fill();
    open(s);
    select({"a", "b", "c"});
    list.Cut();
    // While the replace question for "a" is up, the user cancels the
    // window (and confirms), then answers Yes.
    replace.answers = {kAnswerYes};
    // Runs inside MoveFiles, before the queued Yes is returned. The expectation must be set before
    // onCancel, which asks the user to confirm.
    replace.whileAsked = [this] {
        desktop.boxes.expect(MsgIcon::Question, LoadString(IDS_CANCEL_OPERATION), MsgResult::Yes);
        ASSERT_NE(windows.current, nullptr);
        windows.current->onCancel();
    };
    // The cancel takes effect after a has been replaced and before b is reached, so b and c stay
    // in S.
    EXPECT_EQ(list.MoveFiles(d), uint32_t(quillan::kNamesake));
    EXPECT_EQ(names(d), "a");
    EXPECT_EQ(d->FindChildNode("a")->GetFileSize64(), 1u) << "the handled node went through";
    EXPECT_EQ(names(s), "b c");
}

}  // namespace
}  // namespace brislex::testing
