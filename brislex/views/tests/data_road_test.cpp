// The data road without a window: a Data CD layout opened from the frame,
// filled by a drop on the folder tree, edited in the tree and the list,
// saved, reopened from the recent-file list and recorded by Step 2 onto the
// image-file recorder; the image's data track, cut out by the image
// format's TOC script, is listed by isoinfo and extracted by osirrox.
#include <gtest/gtest.h>

#include <filesystem>

#include "brislex/document/main_frame.h"
#include "brislex/document/string_table.h"
#include "brislex/document/tests/app_fixture.h"
#include "brislex/recording/project_form.h"
#include "brislex/views/adding.h"
#include "brislex/views/data_panes.h"
#include "brislex/views/tests/pane_fakes.h"
#include "disclibs/quillanex/data_writer.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::FindProgram;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

class DataRoad : public AppFixture {
  protected:
    void SetUp() override {
        for (const char* tool : {"isoinfo", "osirrox", "diff", "python3"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        AppFixture::SetUp();
        configureDrives(0, 0);
        ASSERT_TRUE(start());
        app().m_settings.LogFileName = (dir_ / "session.log").string();
    }
    void TearDown() override {
        CDWriter_DataCDDeinit();
        AppFixture::TearDown();
    }
    std::string run(const std::vector<std::string>& argv) {
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
        return out;
    }
};

TEST_F(DataRoad, AnEmptyLayoutBecomesAnImageThatOutsideToolsRead) {
    CMainFrame frame(app(), {});
    ASSERT_TRUE(frame.OnCommand(ID_PROJECT_DATA));
    CBrislexDoc& doc = *app().Document();
    ASSERT_EQ(doc.m_layoutType, kLayoutData);

    // The form: the image recorder is the only item; no status line, no Eject.
    FakeFormWidgets widgets;
    CCDROMView form(app(), doc, widgets);
    FakeTree treeWidget;
    FakeList listWidget;
    CDirView tree(doc, treeWidget);
    CFileView list(doc, listWidget);
    tree.SetFileView(&list);
    list.SetDirView(&tree);
    form.CreatePanes();
    tree.FillTree();
    tree.SelectRoot();
    ASSERT_EQ(widgets.items.size(), 1u);
    EXPECT_EQ(widgets.items[0].text, "CD Image Writer");
    EXPECT_EQ(widgets.items[0].image, 2);
    EXPECT_EQ(widgets.selected, 0);
    EXPECT_FALSE(widgets.driveControls);
    EXPECT_EQ(widgets.checked, ID_STEP1);

    // A tree from disk: nested folders, an empty file, 2,048 and 2,049
    // bytes, a 70-character name and a link to its own parent folder.
    const fs::path src = dir_ / "src";
    const std::string longName(66, 'n');
    fs::create_directories(src / "Docs" / "deeper");
    fs::create_directories(src / "empty folder");
    WriteFile(src / "empty.txt", "");
    WriteFile(src / "block.bin", std::string(2048, 'a'));
    WriteFile(src / "Docs" / "block and a byte.bin", std::string(2049, 'b'));
    WriteFile(src / "Docs" / "deeper" / (longName + ".txt"), "long\n");
    WriteFile(src / "Docs" / "goes away.txt", "x");
    fs::create_directory_symlink("..", src / "Docs" / "loop");

    desktop.boxes.expect(MsgIcon::Question, FormatString(IDS_NAME_OVER_64, {longName + ".txt"}), MsgResult::Yes);
    std::vector<fs::path> dropped;
    for (const auto& e : fs::directory_iterator(src)) dropped.push_back(e.path());
    tree.AddDroppedFiles(dropped);
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(doc.FileNameFormat, quillan::kFormatRomeo);
    EXPECT_EQ(desktop.dialogs.shown, std::vector<int>{IDD_ADDING_FILES});
    std::string label;
    doc.GetVolumeLabel(label);
    EXPECT_EQ(treeWidget.Outline(), label + "\n  Docs\n    deeper\n  empty folder\n");
    EXPECT_EQ(listWidget.Names(), (std::vector<std::string>{"Docs", "empty folder", "block.bin", "empty.txt"}));
    EXPECT_EQ(listWidget.rows[2].texts[1], "2,048");

    // New Folder opens its row for renaming; the rename names it.
    tree.NewFolder();
    ASSERT_GE(listWidget.editing, 0);
    EXPECT_EQ(listWidget.rows[size_t(listWidget.editing)].texts[0], "New folder");
    const size_t editedRow = size_t(listWidget.editing);
    listWidget.editing = -1;  // the editor closes
    list.OnEndLabelEdit(editedRow, "made here");
    EXPECT_NE(treeWidget.Find("made here"), 0u);

    // A file deleted in the list, answered Yes.
    ASSERT_NE(doc.m_root.FindChildNode("Docs"), nullptr);
    ASSERT_NE(tree.FindItemByNode(doc.m_root.FindChildNode("Docs")), 0u);
    EXPECT_FALSE(tree.IsBusy());
    tree.OnSelChanged(tree.FindItemByNode(doc.m_root.FindChildNode("Docs")));
    std::vector<bool> select(list.Rows().size(), false);
    for (size_t r = 0; r < list.Rows().size(); ++r) select[r] = list.Rows()[r].texts[0] == "goes away.txt";
    list.OnSelectionChanged(select);
    desktop.dialogs.expect(IDD_CONFIRM_FILE_DELETE,
                           [](DialogController& c, FakeDialogView&) { c.onCommand(int(kAnswerYes), 0); });
    list.Delete();
    EXPECT_EQ(listWidget.Names(), (std::vector<std::string>{"deeper", "block and a byte.bin"}));
    treeWidget.nodes[tree.FindItemByNode(doc.m_root.FindChildNode("Docs"))].expanded = true;
    tree.OnItemExpanded(tree.FindItemByNode(doc.m_root.FindChildNode("Docs")));

    // Saved, closed and reopened from the recent-file list: the same tree
    // with the same marks.
    const std::string before = treeWidget.Outline();
    desktop.chooser.fileAnswers.push_back(dir_ / "road.brl");
    frame.OnFileSaveAs();
    EXPECT_EQ(app().RecentFiles().front(), (dir_ / "road.brl").string());
    ASSERT_TRUE(frame.OnCommand(ID_FILE_CLOSE));
    ASSERT_TRUE(frame.OnCommand(ID_FILE_MRU_FIRST));
    EXPECT_EQ(doc.m_layoutType, kLayoutData);
    EXPECT_EQ(treeWidget.Outline(), before);
    EXPECT_NE(before.find("Docs +"), std::string::npos) << before;
    EXPECT_EQ(tree.ItemNode(tree.LastSelectedItem()), doc.m_root.FindChildNode("Docs"));

    // Step 2 records into the image file the chooser names.
    desktop.chooser.fileAnswers.push_back(dir_ / "out.qzd");
    form.OnStep2();
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    EXPECT_EQ(app().m_discPolling, 1u);

    const fs::path iso = dir_ / "track1.iso";
    run({"python3", IMAGE_TOC_SCRIPT, "cut", (dir_ / "out.qzd").string(), "1", iso.string()});
    const std::string listing = run({"isoinfo", "-l", "-i", iso.string()});
    for (const std::string& name : {std::string("made here"), std::string("block and a byte.bin"), longName + ".txt"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
    EXPECT_EQ(listing.find("goes away"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("loop"), std::string::npos) << listing;

    // The extracted disc matches the sources as edited.
    const fs::path expected = dir_ / "expected";
    fs::copy(src, expected, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove(expected / "Docs" / "loop");
    fs::remove(expected / "Docs" / "goes away.txt");
    fs::create_directory(expected / "made here");
    const fs::path out = dir_ / "out";
    run({"osirrox", "-indev", iso.string(), "-extract", "/", out.string()});
    std::string diff;
    EXPECT_EQ(RunProgram({"diff", "-r", expected.string(), out.string()}, &diff), 0) << diff;
}

}  // namespace
}  // namespace brislex::testing
