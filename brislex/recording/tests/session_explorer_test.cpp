// The session explorer's rules without a disc: what the tree and the list
// show, the sort keys and column clicks, and which dialog a copy opens.
#include "brislex/recording/session_explorer.h"

#include <gtest/gtest.h>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgResult;
namespace se = session_explorer;

// Fills in `node`, links it both ways and returns the same pointer, so a fixture can build its
// tree in one expression per node. The child goes to the tail, which makes the order of the calls
// the stored order that the list expectations below rely on.
CFileNode* Add(CFileNode* parent, CFileNode* node, const std::string& name, bool folder, uint64_t size = 0,
               uint32_t lba = 0, uint64_t written = 0) {
    node->SetFileName(name);
    node->SetFileAttributesA(folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
    node->SetFileSize(size);
    node->SetLBA(lba);
    FILETIME t;
    // FILETIME holds two 32-bit halves: a `written` of 30 becomes low 30, high 0, and only values
    // from 2^32 up reach the high half.
    t.dwLowDateTime = uint32_t(written);
    t.dwHighDateTime = uint32_t(written >> 32);
    node->SetLastWriteTime(t);
    node->SetParent(parent);
    parent->GetChildListPtr()->AddTail(node);
    return node;
}

// A root with two sessions; the data session holds three files and two folders in mixed order. The
// trailing numbers in SetUp are size, LBA and write time, picked so that name, size, time and LBA
// each sort the files differently. Changing one of them changes the expected orders in the tests.
class SessionExplorerRules : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLogSink([](const std::string&) {});
        form.m_root.SetFileName("[X:]");
        data = Add(&form.m_root, new CSessionNode(false), "Session 1 [DATA]", true);
        // The audio session carries the archive attribute, not the directory one, so its place in
        // the tree cannot come from the folder attribute.
        audio = Add(&form.m_root, new CSessionNode(true), "Session 2 [Audio]", false);
        notes = Add(data, new CFileNodeEx, "Audio notes.txt", false, 300, 40, 30);
        folderB = Add(data, new CFileNodeEx, "b folder", true, 0, 30, 10);
        small = Add(data, new CFileNodeEx, "small.txt", false, 10, 50, 20);
        folderA = Add(data, new CFileNodeEx, "A folder", true, 0, 35, 40);
        big = Add(data, new CFileNodeEx, "Big.txt", false, 9000, 20, 10);
    }
    void TearDown() override { SetLogSink(nullptr); }

    // Declared before the form, so it is built first and destroyed after it.
    FakeBrislexDesktop desktop;
    CSesExpFormView form;
    CFileNode *data, *audio, *notes, *folderB, *small, *folderA, *big;
};

TEST_F(SessionExplorerRules, TheTreeAndTheListTellAudioSessionsByTheirKind) {
    EXPECT_EQ(se::TreeChildren(&form.m_root), (std::vector<CFileNode*>{data, audio}));
    EXPECT_EQ(se::ListRows(&form.m_root), (std::vector<CFileNode*>{data}));
    // A data file with "Audio" in its name is an ordinary file.
    uint64_t sum = 0;
    // Folders come first, and within each group the rows keep the order in which SetUp added them.
    EXPECT_EQ(se::ListRows(data, &sum), (std::vector<CFileNode*>{folderB, folderA, notes, small, big}));
    // 300 + 10 + 9000 for the files; the two folders have size 0.
    EXPECT_EQ(sum, 9310u);
    EXPECT_EQ(se::TreeChildren(data), (std::vector<CFileNode*>{folderB, folderA}));
    EXPECT_TRUE(CSesExpFormView::CanTreeCopy(data));
    EXPECT_FALSE(CSesExpFormView::CanTreeCopy(audio));
    EXPECT_EQ(se::ColumnText(big, 1), "9,000");
    EXPECT_EQ(se::ColumnText(folderA, 1), "");
    big->SetWrittenInCD(1);
    EXPECT_EQ(se::ColumnText(big, 4), "In CD");
    EXPECT_EQ(se::ColumnText(small, 4), "");

    // The expected box has to be queued before the call that shows it.
    desktop.boxes.expect(MsgIcon::None, LoadString(IDS_COPY_NOT_SUPPORTED));
    form.OnTreeCopy(audio);
    desktop.boxes.verifyAllShown();
}

TEST_F(SessionExplorerRules, CompareNodesOrdersByEveryKeyInBothDirections) {
    // An even key sorts ascending and the next odd key descending. Here 0 is the name, 2 the size,
    // 6 the write time and 12 the LBA: for key 12 the files run 20, 40, 50, which is big, notes,
    // small. Folders stay ahead of files under each of these ascending keys.
    struct Case {
        int key;
        std::vector<CFileNode*> ascending;
    } cases[] = {
        {0, {folderA, folderB, notes, big, small}},
        {2, {folderB, folderA, small, notes, big}},  // folders equal in size keep their order
        {6, {folderB, folderA, big, small, notes}},
        {12, {folderB, folderA, big, notes, small}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<CFileNode*> rows = se::ListRows(data);
        se::SortRows(rows, c.key);
        EXPECT_EQ(rows, c.ascending);
        // The descending key is the full reverse, files before folders.
        rows = se::ListRows(data);
        se::SortRows(rows, c.key + 1);
        // Neighbours are checked with the ascending key, where a result of zero is allowed too:
        // under key 3 both folders have size 0, so their mutual order is left open.
        for (size_t i = 0; i + 1 < rows.size(); ++i)
            EXPECT_GE(se::CompareNodes(rows[i], rows[i + 1], c.key), 0) << i;
        EXPECT_FALSE(rows.front()->IsDirNode());
    }
    // The Type column compares equal: the order stays.
    std::vector<CFileNode*> rows = {small, folderA, big, notes, folderB};
    // Files and folders are mixed on purpose: if the Type keys grouped folders first, this order
    // would change.
    const auto before = rows;
    se::SortRows(rows, 4);
    EXPECT_EQ(rows, before);
    se::SortRows(rows, 5);
    EXPECT_EQ(rows, before);
    // Missing nodes sort last in either direction.
    for (int key : {0, 1, 2, 3}) {
        // The odd keys must not flip the sign for a missing node, or it would move to the front in
        // a descending sort.
        EXPECT_GT(se::CompareNodes(nullptr, big, key), 0);
        EXPECT_LT(se::CompareNodes(big, nullptr, key), 0);
        EXPECT_EQ(se::CompareNodes(nullptr, nullptr, key), 0);
    }
}

TEST_F(SessionExplorerRules, ColumnClicksPickAKeyAndASecondClickReversesIt) {
    // A click on another column starts at that column's even key; a click on the current column
    // switches between even and odd, as 0 to 1 and back to 0. The key is not always twice the
    // column: column 4 uses 12 and 13.
    struct Case {
        int key, column, next;
    } cases[] = {
        {0, 0, 1}, {1, 0, 0}, {6, 0, 0}, {0, 1, 2}, {2, 1, 3}, {3, 1, 2},
        {0, 2, 4}, {4, 2, 5}, {0, 3, 6}, {6, 3, 7}, {0, 4, 12}, {12, 4, 13}, {2, 3, 6},
    };
    for (const Case& c : cases) EXPECT_EQ(se::ColumnClickKey(c.key, c.column), c.next) << c.key << " " << c.column;
}

TEST_F(SessionExplorerRules, CopySelectionAsksOrChoosesByWhatIsSelected) {
    // The root: 677, nothing else.
    desktop.boxes.expect(MsgIcon::None, LoadString(IDS_SELECT_WHAT_TO_COPY));
    form.m_selection = {&form.m_root};
    form.CopySelection();
    // A session node: 678, and No copies nothing.
    desktop.boxes.expect(MsgIcon::Question, LoadString(IDS_COPY_SESSIONS), MsgResult::No);
    form.m_selection = {data};
    form.CopySelection();
    desktop.boxes.verifyAllShown();
    // Answering No ends the copy before either chooser opens.
    EXPECT_TRUE(desktop.chooser.fileRequests.empty());
    EXPECT_TRUE(desktop.chooser.folderTitles.empty());
    // One file: the save-as dialog with its name (cancelled).
    form.m_selection = {big};
    form.CopySelection();
    ASSERT_EQ(desktop.chooser.fileRequests.size(), 1u);
    EXPECT_TRUE(desktop.chooser.fileRequests[0].save);
    EXPECT_EQ(desktop.chooser.fileRequests[0].fileName, "Big.txt");
    EXPECT_EQ(desktop.chooser.fileRequests[0].filterString, IDS_ALL_FILES_FILTER);
    // Several nodes, or one folder: the folder chooser (cancelled).
    form.m_selection = {big, small};
    form.CopySelection();
    form.m_selection = {folderA};
    form.CopySelection();
    // One title comes from the pair of files and one from the single folder, while the file
    // request count stays at the one made for Big.txt.
    EXPECT_EQ(desktop.chooser.folderTitles.size(), 2u);
    EXPECT_EQ(desktop.chooser.fileRequests.size(), 1u);
    EXPECT_TRUE(desktop.frame.calls.empty());  // nothing was copied
}

TEST_F(SessionExplorerRules, TreeLevelsKeepTheirMarksInTheNodes) {
    auto* marked = static_cast<CFileNodeEx*>(folderA);
    marked->SetExpand(1);
    form.OnTreeSelChanged(nullptr, folderA);
    // FillLevel reports the expand mark and clears it in the node, so a second call for the same
    // node would not report it again.
    se::TreeLevel level = se::FillLevel(folderA);
    EXPECT_TRUE(level.expand);
    EXPECT_TRUE(level.select);
    EXPECT_FALSE(level.hasChildren);
    EXPECT_FALSE(marked->IsExpanded());  // toggled
    // The first argument is the node losing the selection, the second the one gaining it; both
    // marks are updated.
    form.OnTreeSelChanged(folderA, folderB);
    EXPECT_FALSE(se::FillLevel(folderA).select);
    EXPECT_TRUE(se::FillLevel(folderB).select);
    level = se::FillLevel(data);
    EXPECT_TRUE(level.hasChildren);
    EXPECT_EQ(level.items, (std::vector<CFileNode*>{folderB, folderA}));
}

// Both calls to OnCopy pass a tree node and list rows; which of them becomes the selection depends
// on the last pane event the form received.
TEST_F(SessionExplorerRules, CopyTakesThePaneTouchedLast) {
    form.OnListItemChanged();
    form.OnCopy(data, {big, small});
    EXPECT_EQ(form.m_selection, (std::vector<CFileNode*>{big, small}));
    form.OnTreeSelChanged(nullptr, folderA);
    form.OnCopy(folderA, {big, small});
    EXPECT_EQ(form.m_selection, (std::vector<CFileNode*>{folderA}));
}

// Records what the form asks of its panes.
class RecordingPanes : public SessionExplorerView {
  public:
    void refreshPanes() override { calls.push_back("refresh"); }
    void setTimer(int timer, int ms) override { calls.push_back("timer " + std::to_string(timer) + " " + std::to_string(ms)); }
    void killTimer(int timer) override { calls.push_back("kill " + std::to_string(timer)); }
    // All three calls share one list, so the tests check their order as well as their arguments.
    std::vector<std::string> calls;
};

TEST(SessionExplorerLoading, RefreshEmptiesTheTreeAndTheTimerRunsTheLoadingDialog) {
    SetLogSink([](const std::string&) {});
    FakeBrislexDesktop desktop;
    RecordingPanes panes;
    {
        // The form keeps a pointer to the panes, so its block ends while they still exist and
        // before the log sink is reset.
        CSesExpFormView form(&panes);
        Add(&form.m_root, new CSessionNode(true), "Session 1 [Audio]", false);
        form.OnRefresh();
        EXPECT_TRUE(form.m_root.GetChildListPtr()->IsEmpty());
        EXPECT_EQ(form.m_root.GetFileName(), "\\");  // no drive chosen yet
        EXPECT_EQ(panes.calls, (std::vector<std::string>{"refresh", "timer 100 1000"}));

        // The dialog starts its own timer 1 at 100 ms; its tick loads
        // (17 without a drive) and ends it with OK.
        uint32_t loaded = 99;
        // The script plays the dialog's timer by hand. The tick must also remove the timer, so
        // that loading runs once.
        desktop.dialogs.expect(CDlgLoadSessions::IDD, [&](DialogController& c, FakeDialogView& view) {
            EXPECT_EQ(view.timers.at(CDlgLoadSessions::kTimer), CDlgLoadSessions::kTimerMs);
            c.onTimer(CDlgLoadSessions::kTimer);
            EXPECT_FALSE(view.timers.count(CDlgLoadSessions::kTimer));
            loaded = static_cast<CDlgLoadSessions&>(c).LastResult();
        });
        // Drops the calls made by OnRefresh, leaving only those of the timer handler to compare.
        panes.calls.clear();
        form.OnTimer(CSesExpFormView::kLoadTimer);
        desktop.dialogs.verifyAllShown();
        EXPECT_EQ(loaded, CSesExpFormView::kNoDrive);
        // The load timer is killed, making it a single shot, and the panes are refreshed after
        // that.
        EXPECT_EQ(panes.calls, (std::vector<std::string>{"kill 100", "refresh"}));
    }
    SetLogSink(nullptr);
}

}  // namespace
}  // namespace brislex::testing
