// The Custom CD track list without its widget: rows and the layout size,
// sorting, adding and dropping image files, deleting, Properties with
// renaming and renumbering.
#include "brislex/views/custom_tracks.h"

#include <gtest/gtest.h>

#include "brislex/document/testing/fakes.h"
#include "brislex/views/adding.h"
#include "brislex/views/data_panes.h"
#include "platform/testing/testing.h"

namespace brislex {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;

// Stands in for the widget and keeps what the view last pushed. SetRows replaces the whole row
// set, and fills counts the calls, so a test can tell that a refresh took place even when the rows
// come out the same.
class FakeCustomList : public CustomTrackListPort {
  public:
    void SetRows(const std::vector<CustomTrackRow>& r) override {
        rows = r;
        ++fills;
    }
    void ShowContextMenu(int menu) override { menus.push_back(menu); }
    std::vector<std::string> Column(size_t column) const {
        std::vector<std::string> out;
        for (const CustomTrackRow& r : rows) out.push_back(r.texts[column]);
        return out;
    }
    std::vector<CustomTrackRow> rows;
    std::vector<int> menus;
    int fills = 0;
};

class FakeTrackSheet : public CustomTrackSheetPort {
  public:
    // An empty answer plays Cancel: false is returned and values is left as it was. The name is
    // recorded before that check, so a cancelled sheet still shows up in shown.
    bool RunCustomTrackSheet(CTrackNode& node, ItemSheetValues& values) override {
        shown.push_back(node.GetFileName());
        if (!answer) return false;
        values = *answer;
        return true;
    }
    std::optional<ItemSheetValues> answer;
    std::vector<std::string> shown;
};

class CustomTracks : public ::testing::Test {
  protected:
    void SetUp() override {
        doc.InitNewLayout(kLayoutCustom);
        list.SetSheets(&sheet);
    }
    // An image file of `bytes` bytes in the test's folder.
    fs::path image(const std::string& name, size_t bytes) {
        const fs::path p = dir / name;
        platform::testing::WriteFile(p, std::string(bytes, '\x11'));
        return p;
    }
    // Reads the order from the document's own list rather than from the widget's rows, so a test
    // can check the model and the display separately. The cast relies on m_customList holding
    // nothing but file nodes.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (platform::archive::CObject* o : doc.m_customList) out.push_back(static_cast<CFileNode*>(o)->GetFileName());
        return out;
    }

    platform::testing::TempDir dir;
    testing::FakeBrislexDesktop desktop;
    CBrislexDoc doc;
    FakeCustomList widget;
    FakeTrackSheet sheet;
    // Members are built in the order they are declared, and this one is made from doc and widget,
    // so both have to stay above it. Destruction runs the other way round, so the list goes before
    // the things it was given.
    CAdvancedTrackListView list{doc, widget};
};

TEST_F(CustomTracks, FillListRenumbersAndCorrectsTheLayoutSize) {
    const struct {
        const char* name;
        uint16_t mode, block;
        uint32_t size;
    } tracks[] = {{"a.iso", 1, 2048, 2048 * 10}, {"b.raw", 0, 2352, 2352 * 4}, {"c.bin", 2, 2352, 2352 * 3},
                  {"d.bin", 3, 2048, 2048},      {"e.bin", 4, 2352, 2352},     {"f.bin", 5, 2352, 2352}};
    for (const auto& t : tracks) {
        // The entry is zeroed and filled by hand, so no image has to exist on disk: name and size
        // come from here, and the path is only text. Fields not set below, such as the high half
        // of the size, stay zero.
        WIN32_FIND_DATAA entry{};
        std::snprintf(entry.cFileName, sizeof entry.cFileName, "%s", t.name);
        entry.nFileSizeLow = t.size;
        CTrackNode* node = doc.AddCustomTrack(&entry, (dir / t.name).c_str());
        // Mode and block size are set after the node is added, so the values in the table win over
        // whatever AddCustomTrack picked from the name or size.
        node->SetTrackMode(t.mode);
        node->SetBlockSize(t.block);
        node->SetNodeNum(9);  // wrong on purpose: the refill renumbers
    }
    doc.m_layoutSize = 7;  // as a stored layout might disagree
    list.OnInitialUpdate();
    EXPECT_EQ(widget.Column(0),
              (std::vector<std::string>{"01  a.iso", "02  b.raw", "03  c.bin", "04  d.bin", "05  e.bin", "06  f.bin"}));
    // Modes 1, 0, 2 (no text), 3, 4, 5.
    EXPECT_EQ(widget.Column(1), (std::vector<std::string>{"Mode 1", "Audio", "", "Mode 2 Form 1", "Mode 2 Form 2",
                                                          "Mode 2 Form 1 or 2"}));
    // The expected size is worked out again from the rows as pregap plus length for each track. A
    // layout that kept the stored 7 would fail here, so the refill must recompute the total and
    // not trust what was loaded.
    uint32_t size = 0;
    for (const CustomTrackRow& r : widget.rows) size += r.node->GetPregap() + r.node->GetLength();
    EXPECT_EQ(doc.m_layoutSize, size);
    EXPECT_EQ(widget.rows[0].texts[3], std::to_string(widget.rows[0].node->GetBlockSize()));
    EXPECT_EQ(widget.rows[0].texts[4], (dir / "a.iso").string());
}

TEST_F(CustomTracks, SortKeysAndColumnClicks) {
    // Chosen so that each key has something to tell apart: modes 1, 0, 1; blocks 2048, 2352, 2352;
    // lengths 5, 5, 9 sectors. The sources sort as /a, /b, /C only when case is ignored; by byte
    // value the capital C would come first.
    const struct {
        const char* name;
        const char* source;
        uint16_t mode, block;
        uint32_t size;
    } tracks[] = {
        {"one", "/b/One.iso", 1, 2048, 2048 * 5},
        {"two", "/a/two.raw", 0, 2352, 2352 * 5},
        {"three", "/C/three.bin", 1, 2352, 2352 * 9},
    };
    for (const auto& t : tracks) {
        WIN32_FIND_DATAA entry{};
        std::snprintf(entry.cFileName, sizeof entry.cFileName, "%s", t.name);
        entry.nFileSizeLow = t.size;
        CTrackNode* node = doc.AddCustomTrack(&entry, t.source);
        node->SetTrackMode(t.mode);
        node->SetBlockSize(t.block);
    }
    list.OnInitialUpdate();
    auto order = [&] {
        std::vector<std::string> out;
        for (const CustomTrackRow& r : widget.rows) out.push_back(r.node->GetFileName());
        return out;
    };
    using Names = std::vector<std::string>;
    // Length ties (one and two, 5 sectors each) and mode ties (one and three)
    // fall back to the track number; sources compare without case.
    const struct {
        int column;
        int key;
        Names order;
    } clicks[] = {
        {3, 26, {"one", "two", "three"}},  {3, 27, {"two", "three", "one"}}, {3, 26, {"one", "two", "three"}},
        {1, 22, {"two", "one", "three"}},  {1, 23, {"one", "three", "two"}}, {2, 24, {"one", "two", "three"}},
        {2, 25, {"three", "one", "two"}},  {4, 18, {"two", "one", "three"}}, {4, 19, {"three", "one", "two"}},
        {0, 20, {"one", "two", "three"}},  {0, 21, {"three", "two", "one"}},
    };
    // The clicks form one running sequence, so the table's order matters. A second click on a
    // column moves from the even key to the odd, descending one, and a third goes back: 26, 27,
    // 26. Another column starts at its even key. Descending does not reverse ties: key 27 gives
    // two, three, one, with the two 2352 blocks still in track order. Key 20 near the end restores
    // one, two, three, so sorting the display has not renumbered the tracks.
    for (const auto& c : clicks) {
        list.OnColumnClick(c.column);
        EXPECT_EQ(list.SortKey(), c.key);
        EXPECT_EQ(order(), c.order) << c.key;
    }
    // A key the comparison does not know makes any pair equal, here two different tracks under key
    // 99.
    EXPECT_EQ(CompareCustomTracks(widget.rows[0].node, widget.rows[1].node, 99), 0);
}

TEST_F(CustomTracks, DropsSkipMissingPathsReportFoldersAndTheLayoutFile) {
    const fs::path layout = image("disc.brl", 100);
    // This ties the document to disc.brl, which is what makes that path the layout file. The file
    // really exists, so its refusal below cannot be mistaken for the silent skip of a missing
    // path.
    doc.SetPathName(layout);
    fs::create_directories(dir / "folder");
    const fs::path first = image("first.iso", 2048 * 4);
    const fs::path last = image("last.raw", 2352 * 2);
    desktop.boxes.expect(MsgIcon::None, "Cannot add file \"" + layout.string() + "\": cannot add the CD layout file itself.");
    desktop.boxes.expect(MsgIcon::None, (dir / "folder").string() + " is a folder.");
    // The boxes are expected in the order the drop meets their causes: the layout file, then the
    // folder. last.raw comes after both to show that a refused entry does not end the loop.
    list.AddDroppedFiles({first, dir / "gone.iso", layout, dir / "folder", last});
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(names(), (std::vector<std::string>{"first.iso", "last.raw"}));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(widget.rows.size(), 2u);
    // Two files were added but the frame is told once, so the info bar update belongs to the whole
    // drop and not to each file.
    EXPECT_EQ(desktop.frame.calls, std::vector<std::string>{"update info bar"});

    // A path that names nothing alone: passed over without a word, and the
    // layout still counts as modified.
    doc.SetModifiedFlag(false);
    EXPECT_EQ(list.AddTrackFile(dir / "gone.iso"), 0);
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(CustomTracks, ADropThatFailsHalfWayKeepsWhatItAdded) {
    const fs::path a = image("a.iso", 2048);
    const fs::path b = image("b.iso", 2048);
    const fs::path c = image("c.iso", 2048);
    int made = 0;
    // Replaces the step that makes the node, so the second file can fail on demand. a.iso goes
    // through to the document as usual, b.iso yields null, and c.iso would make the count 3 if the
    // loop went on.
    list.SetTrackMaker([&](WIN32_FIND_DATAA* data, const char* path) -> CTrackNode* {
        return ++made == 2 ? nullptr : doc.AddCustomTrack(data, path);
    });
    list.OnInitialUpdate();
    // Taken after the initial update, so that fill is not counted. The later check then proves
    // that the failed drop itself refilled the widget; without that refill a.iso would be in the
    // layout but not on screen.
    const int fillsBefore = widget.fills;
    desktop.boxes.expect(MsgIcon::None, "Failed to create node for the new item. ");
    list.AddDroppedFiles({a, b, c});
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(made, 2);  // the rest of the drop is left out
    EXPECT_EQ(names(), std::vector<std::string>{"a.iso"});
    EXPECT_TRUE(doc.IsModified());
    EXPECT_GT(widget.fills, fillsBefore);
    ASSERT_EQ(widget.rows.size(), 1u);
    EXPECT_EQ(widget.rows[0].texts[0], "01  a.iso");
}

TEST_F(CustomTracks, PropertiesRenamesAndRenumbers) {
    for (const char* name : {"a.iso", "b.iso", "c.iso"}) (void)list.AddTrackFile(image(name, 2048));
    ASSERT_EQ(widget.rows.size(), 3u);
    list.OnSelectionChanged({false, false, true});
    list.OnFocusedRow(2);
    // Adding the three files has already marked the layout as modified. Clearing the flag here
    // lets the later check speak for Properties alone.
    doc.SetModifiedFlag(false);
    // Rows count from 0 but track numbers from 1. Row 2 is track 3, c.iso; the answer renames it
    // and asks for number 1, so a.iso and b.iso move down to 2 and 3.
    sheet.answer = ItemSheetValues{"Opening.iso", 1};
    list.OnProperties();
    EXPECT_EQ(sheet.shown, std::vector<std::string>{"c.iso"});
    EXPECT_EQ(names(), (std::vector<std::string>{"Opening.iso", "a.iso", "b.iso"}));
    EXPECT_EQ(widget.Column(0), (std::vector<std::string>{"01  Opening.iso", "02  a.iso", "03  b.iso"}));
    EXPECT_TRUE(doc.IsModified());

    // Cancel changes nothing; OK without changes only refreshes.
    doc.SetModifiedFlag(false);
    list.OnFocusedRow(1);
    sheet.answer.reset();
    list.OnProperties();
    // Row 1 now holds a.iso as track 2, so this answer repeats what is already there. Name and
    // number must both be compared with the old values, or a plain OK would mark the layout as
    // modified.
    sheet.answer = ItemSheetValues{"a.iso", 2};
    list.OnFocusedRow(1);
    const int fills = widget.fills;
    list.OnProperties();
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(widget.fills, fills + 1);

    // Moves outside the list are refused.
    CTrackNode* first = widget.rows[0].node;
    // With three tracks the positions 1 to 3 are valid, so 0 and 4 fall just outside either end. A
    // refusal returns -1 and a move returns 0; moving the first track to 3 shifts the other two up
    // by one.
    EXPECT_EQ(list.MoveTrackTo(first, 0), -1);
    EXPECT_EQ(list.MoveTrackTo(first, 4), -1);
    EXPECT_EQ(list.MoveTrackTo(nullptr, 1), -1);
    EXPECT_EQ(list.MoveTrackTo(first, 3), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.iso", "b.iso", "Opening.iso"}));
}

TEST_F(CustomTracks, ReorderingMovesTheSelectionNextToTheDropRow) {
    // The upper half of the drop row means before it, the lower half after it, and the dragged
    // rows keep their own order. In the third case b and d go before c, giving a, b, d, c. The
    // first case drops a below c, giving b, c, a, d.
    const struct {
        std::vector<bool> selected;
        int drop;
        bool upperHalf;
        std::vector<std::string> order;
    } cases[] = {
        {{true, false, false, false}, 2, false, {"b.iso", "c.iso", "a.iso", "d.iso"}},
        {{false, false, true, true}, 0, true, {"c.iso", "d.iso", "a.iso", "b.iso"}},
        {{false, true, false, true}, 2, true, {"a.iso", "b.iso", "d.iso", "c.iso"}},
        {{false, true, true, false}, 2, true, {"a.iso", "b.iso", "c.iso", "d.iso"}},  // onto a selected row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drop);
        doc.InitNewLayout(kLayoutCustom);
        for (const char* name : {"a.iso", "b.iso", "c.iso", "d.iso"}) (void)list.AddTrackFile(image(name, 2048));
        // Cleared once the files are in, so that the flag afterwards can be compared directly with
        // what OnDragDrop returns.
        doc.SetModifiedFlag(false);
        list.OnSelectionChanged(c.selected);
        const int first = int(std::find(c.selected.begin(), c.selected.end(), true) - c.selected.begin());
        ASSERT_TRUE(list.OnBeginDrag(first, 3, 3));
        EXPECT_TRUE(TrackListDragging());
        // Rows are 20 high, so the middle lies 10 below the top. For row 2 the box starts at 40
        // and the pointer sits at 42 for the upper half or 58 for the lower. OnDragDrop takes no
        // position, so it depends on the last OnDragMove.
        const RowBox box{0, 20 * c.drop, 200, 20};
        (void)list.OnDragMove(
            RowUnderPointer{c.drop, c.selected[size_t(c.drop)], box, box.top + (c.upperHalf ? 2 : 18)});
        const bool moved = list.OnDragDrop();
        EXPECT_EQ(names(), c.order);
        EXPECT_EQ(moved, doc.IsModified());
        EXPECT_EQ(widget.rows[0].texts[0], "01  " + c.order[0]);
        EXPECT_FALSE(TrackListDragging());
    }
    // A drag released outside the list moves nothing.
    list.OnSelectionChanged({true, false, false, false});
    ASSERT_TRUE(list.OnBeginDrag(0, 1, 1));
    (void)list.OnDragMove(std::nullopt);
    EXPECT_FALSE(list.OnDragDrop());
    EXPECT_FALSE(TrackListDragging());
}

TEST_F(CustomTracks, TheDeleteLoopFollowsTheAnswers) {
    // Three files are selected, and there is one answer per question asked. No followed by Yes to
    // all keeps a.iso and removes b.iso and c.iso without a third question. Cancel ends the loop
    // but does not bring back files already deleted.
    const struct {
        std::vector<int> answers;
        std::vector<std::string> left;
    } cases[] = {
        {{int(kAnswerYesToAll)}, {"keep.iso"}},
        {{int(kAnswerNo), int(kAnswerYesToAll)}, {"a.iso", "keep.iso"}},
        {{int(kAnswerYes), IDCANCEL}, {"b.iso", "c.iso", "keep.iso"}},
        {{IDCANCEL}, {"a.iso", "b.iso", "c.iso", "keep.iso"}},
    };
    for (const auto& c : cases) {
        doc.InitNewLayout(kLayoutCustom);
        for (const char* name : {"a.iso", "b.iso", "c.iso", "keep.iso"}) (void)list.AddTrackFile(image(name, 2048));
        doc.SetModifiedFlag(false);
        list.OnSelectionChanged({true, true, true, false});
        EXPECT_TRUE(list.IsCommandEnabled(ID_DELETE));
        // The answers are queued first because the dialogs run inside OnCommand. Each lambda
        // copies its answer, since the loop variable is gone by the time the dialog opens.
        for (int answer : c.answers)
            desktop.dialogs.expect(IDD_CONFIRM_FILE_DELETE, [answer](DialogController& d, testing::FakeDialogView& v) {
                if (answer == IDCANCEL)
                    v.endDialog(IDCANCEL);
                else
                    d.onCommand(answer, 0);
            });
        EXPECT_TRUE(list.OnCommand(ID_DELETE));
        desktop.dialogs.verifyAllShown();
        EXPECT_EQ(names(), c.left);
        EXPECT_EQ(doc.IsModified(), c.left.size() < 4);
        // Every 2048-byte image takes a pregap of 150 sectors plus 1 sector of data. Two files
        // left make 302, and the cancelled case keeps 604.
        EXPECT_EQ(doc.m_layoutSize, c.left.size() * (150u + 1u));
    }
    list.OnSelectionChanged({false});
    EXPECT_FALSE(list.IsCommandEnabled(ID_PROPERTIES));
}

TEST_F(CustomTracks, TheAddCommandReachesTheListThroughTheDocument) {
    struct CustomForm : MainViewPort {
        int GetProjectType() override { return kProjectCustom; }
        bool OpenLayoutForm(uint8_t) override { return true; }
        void OnFileClose() override {}
        int GetCurrentPart() override { return 0; }
    } form;
    LayoutDocumentPorts ports;
    // The port is filled in before the document is made from it. The form says the project is a
    // custom one, and this test uses its own document and list because the fixture's doc has no
    // main view.
    ports.mainView = &form;
    CBrislexDoc formDoc(ports);
    formDoc.InitNewLayout(kLayoutCustom);
    CAdvancedTrackListView formList(formDoc, widget);
    auto formNames = [&] {
        std::vector<std::string> out;
        for (platform::archive::CObject* o : formDoc.m_customList) out.push_back(static_cast<CFileNode*>(o)->GetFileName());
        return out;
    };
    struct Files : TrackFilesDialogPort {
        std::vector<fs::path> ChooseTrackFiles(uint32_t filter) override {
            filters.push_back(filter);
            return paths;
        }
        std::vector<fs::path> paths;
        std::vector<uint32_t> filters;
    } files;
    files.paths = {image("x.iso", 2048), image("y.raw", 2352)};
    formList.SetFilesDialog(&files);
    // The command goes to the document and not to formList, yet the files picked in formList's
    // dialog arrive. That shows the list made from this document is reached by its commands.
    EXPECT_TRUE(formDoc.OnCommand(ID_ADD_ITEMS));
    EXPECT_EQ(files.filters, std::vector<uint32_t>{222});
    EXPECT_EQ(formNames(), (std::vector<std::string>{"x.iso", "y.raw"}));
    formList.OnContextMenu();
    EXPECT_EQ(widget.menus, std::vector<int>{257});
}

}  // namespace
}  // namespace brislex
