// The main frame's controller over a started application: command states
// by project type, the minimum size, the menu swap, the disc tools'
// refusals, the Compare Files report, the context-help end and the disc
// arrival.
#include "brislex/document/main_frame.h"

#include <gtest/gtest.h>

#include "brislex/document/string_table.h"
#include "brislex/document/tests/app_fixture.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;

// Stands in for the real window and records what the controller asks of it. The captions do not
// change when a popup is replaced, so tests set them by hand.
class FakeFrameWindow : public FrameWindowPort {
  public:
    std::vector<std::string> MenuCaptions() override { return captions; }
    void ReplacePopup(size_t position, int menuId) override {
        replaced.push_back({position, menuId});
    }
    void EnableMenuBar(bool enable) override { menuEnabled = enable; }
    // Keeps only whether the bar was shown, not its numbers.
    void UpdateInfoBar(const InfoBarNumbers& n) override { infoBar.push_back(n.visible); }
    void SetRecentFiles(const std::vector<std::string>& files) override { recent = files; }
    void RefreshExplorerDrive(char letter) override { refreshed += letter; }
    std::vector<std::string> captions{"&File", "&Edit", "&View", "&Tools", "&Help"};
    std::vector<std::pair<size_t, int>> replaced;
    bool menuEnabled = true;
    std::vector<bool> infoBar;
    std::vector<std::string> recent;
    std::string refreshed;
};

class FakeTools : public FrameToolsPort {
  public:
    // Each dialog counts as available, so when none is run, the refusal came from the frame's own
    // checks.
    bool Available(int) override { return true; }
    int Run(int dialog, CDriveEx* drive) override {
        runs.push_back(dialog);
        // Remembers the drive handed to the dialog; null means that none was preselected.
        preselected = drive;
        return IDOK;
    }
    std::optional<std::pair<std::string, std::string>> ChooseFoldersToCompare() override { return folders; }
    std::vector<int> runs;
    CDriveEx* preselected = nullptr;
    // Stays empty until a test chooses two folders.
    std::optional<std::pair<std::string, std::string>> folders;
};

class MainFrame : public AppFixture {
  protected:
    // The compare function is left unset, and tests that need one add it to the returned copy. The
    // pointers lead to fixture members, which outlive a frame created inside a test body.
    CMainFrame::Ports ports() {
        CMainFrame::Ports p;
        p.window = &window;
        p.tools = &tools;
        return p;
    }
    FakeFrameWindow window;
    FakeTools tools;
};

TEST_F(MainFrame, CommandStatesFollowTheProjectType) {
    ASSERT_TRUE(start());
    CMainFrame frame(app(), ports());
    // Before a project exists, both closing and the info bar are disabled.
    EXPECT_FALSE(frame.GetCommandState(ID_FILE_CLOSE).enabled);
    EXPECT_FALSE(frame.GetCommandState(ID_INFO_BAR).enabled);
    struct Row {
        uint32_t command;
        int type;
    };
    // The command numbers do not follow the type order: 32808 makes type 4 and 32807 makes type 8.
    // The pairs therefore have to be listed and cannot be calculated.
    const Row rows[] = {{32771, 1}, {32772, 2}, {32773, 3}, {32808, 4}, {32774, 5},
                        {32775, 6}, {32776, 7}, {32807, 8}};
    for (const Row& row : rows) {
        // The same frame is used for all rows, so each command also replaces the project made by
        // the one before.
        ASSERT_TRUE(frame.OnCommand(row.command));
        SCOPED_TRACE(row.type);
        // Each of the eight projects is checked against all eight commands: every command stays
        // enabled, and only the one of the current type is checked.
        for (const Row& other : rows)
            EXPECT_EQ(frame.GetCommandState(other.command), (CommandState{true, other.type == row.type, true}));
        EXPECT_TRUE(frame.GetCommandState(ID_FILE_CLOSE).enabled);
        // The info bar: disabled yet checked for CD Copy.
        EXPECT_EQ(frame.GetCommandState(ID_INFO_BAR), (CommandState{row.type != 1, true}));
    }
    // The last project has type 8, for which the bar is enabled. The command switches it off, and
    // the window must be told so.
    ASSERT_TRUE(frame.OnCommand(ID_INFO_BAR));
    EXPECT_FALSE(frame.GetCommandState(ID_INFO_BAR).checked);
    EXPECT_EQ(window.infoBar.back(), false);
}

// These are plain functions of their arguments, so the application is not started.
TEST_F(MainFrame, MinimumSizesAndThePowerAnswer) {
    // With the first argument false, the size falls back to 700 by 450 and the other values do not
    // matter.
    EXPECT_EQ(MinimumFrameSize(false, 0, {800, 500}, 60, true, 40), (FrameSize{700, 450}));
    // Type 0 takes its width from the given size and adds 60 to the height: 500 + 60 = 560.
    EXPECT_EQ(MinimumFrameSize(true, 0, {800, 500}, 60, true, 40), (FrameSize{800, 560}));
    // Types 1 and 9 get the fallback size even with the first argument true.
    EXPECT_EQ(MinimumFrameSize(true, 1, {800, 500}, 60, true, 40), (FrameSize{700, 450}));
    EXPECT_EQ(MinimumFrameSize(true, 9, {800, 500}, 60, true, 40), (FrameSize{700, 450}));
    // Type 2 adds 40 to the fallback height, 450 + 40 = 490, but only while the flag before the 40
    // is true.
    EXPECT_EQ(MinimumFrameSize(true, 2, {800, 500}, 60, true, 40), (FrameSize{700, 490}));
    EXPECT_EQ(MinimumFrameSize(true, 2, {800, 500}, 60, false, 40), (FrameSize{700, 450}));
    // Events 0 and 1 are refused while the second argument is true. With false, or for event 7,
    // the answer is 1, which lets Windows go on.
    EXPECT_EQ(PowerBroadcastAnswer(0, true), BROADCAST_QUERY_DENY);
    EXPECT_EQ(PowerBroadcastAnswer(1, true), BROADCAST_QUERY_DENY);
    EXPECT_EQ(PowerBroadcastAnswer(0, false), 1u);
    EXPECT_EQ(PowerBroadcastAnswer(7, true), 1u);
}

TEST_F(MainFrame, TheEditPopupIsSwappedByCaptionWithoutCase) {
    ASSERT_TRUE(start());
    CMainFrame frame(app(), ports());
    window.captions[1] = "&TRACK";
    EXPECT_TRUE(frame.ReplaceMenuPopup("&track", 207));
    // An unknown caption replaces nothing, so the record below still has a single entry.
    EXPECT_FALSE(frame.ReplaceMenuPopup("&Nothing", 207));
    // Positions count from 0, so the second popup is 1.
    EXPECT_EQ(window.replaced, (std::vector<std::pair<size_t, int>>{{1, 207}}));
    window.captions[1] = "&Edit";
    EXPECT_TRUE(frame.RestoreEditMenu());
    EXPECT_EQ(window.replaced.back(), (std::pair<size_t, int>{1, 207}));
    // A window without a menu is answered with false as well.
    window.captions.clear();
    EXPECT_FALSE(frame.ReplaceMenuPopup("&Edit", 207));
}

TEST_F(MainFrame, EraseWantsARewritingRecorderAndDiscInfoARealOne) {
    ASSERT_TRUE(start());
    CMainFrame frame(app(), ports());
    // Both boxes are announced before the commands run. OnCommand still returns true, since a
    // refused command counts as handled.
    desktop.boxes.expect(MsgIcon::Warning, LoadString(IDS_NO_CDRW_DRIVE));
    desktop.boxes.expect(MsgIcon::Warning, LoadString(IDS_NO_RECORDER));
    ASSERT_TRUE(frame.OnCommand(ID_ERASE));
    ASSERT_TRUE(frame.OnCommand(ID_DISC_INFO));
    desktop.boxes.verifyAllShown();
    EXPECT_TRUE(tools.runs.empty());
}

TEST_F(MainFrame, EraseOpensWithTheCurrentRecorderWhenAnotherErases) {
    // The drives have to be described before start(). Only the second one has WritesCdRw, so the
    // first could not satisfy the erase check by itself.
    platform::testing::WriteFile(dir_ / "drives.ini",
                                 "[A]\nKind=VirtualRecorder\nName=First\nHolds=a\n"
                                 "[B]\nKind=VirtualRecorder\nName=Second\nWritesCdRw=1\nHolds=b\n");
    ASSERT_TRUE(start());
    CMainFrame frame(app(), ports());
    // Protects the index below if fewer drives were found.
    ASSERT_GE(app().m_writers.size(), 2u);
    app().m_currentWriter = app().m_writers[0];
    ASSERT_TRUE(frame.OnCommand(ID_ERASE));
    EXPECT_EQ(tools.runs, std::vector<int>{IDD_ERASE_DISC});
    // One rewriting recorder is enough to open the dialog, yet the current recorder is
    // preselected, even though it is not the one that erases.
    EXPECT_EQ(tools.preselected, app().m_writers[0]);
    // Disc polling must be on once the dialog has returned.
    EXPECT_EQ(app().m_discPolling, 1u);
}

TEST_F(MainFrame, CompareFilesFramesTheReportAndShowsItOnlyOnOne) {
    ASSERT_TRUE(start());
    for (int status : {1, 0}) {
        SCOPED_TRACE(status);
        CMainFrame::Ports p = ports();
        // Writes between the frame's opening and closing lines and returns the chosen status.
        // Capturing by value keeps each round's own status in its function.
        p.compare = [status](const std::string& a, const std::string& b, FILE* out) {
            std::fprintf(out, "diff %s %s\r\n", a.c_str(), b.c_str());
            return status;
        };
        CMainFrame frame(app(), p);
        tools.folders = std::make_pair(std::string("/one"), std::string("/two"));
        // The desktop is shared by both rounds, so pages opened in the first must not count in the
        // second.
        desktop.opener.opened.clear();
        ASSERT_TRUE(frame.OnCommand(ID_COMPARE_FILES));
        const std::filesystem::path report = std::filesystem::path(app().m_settings.Directory) / "CmpDir.txt";
        // The second round expects the same text once, so the report is overwritten and not
        // appended to. It is written for both results.
        EXPECT_EQ(platform::testing::ReadFile(report),
                  "\r\n==== Begin of Comparison ====\r\nFile comparison in two folders:\r\n/one\r\n/two\r\n\r\n"
                  "Result: (only differences are listed)\r\ndiff /one /two\r\n\r\n==== End of Comparison ====\r\n");
        // Only status 1 opens the report; with 0 it stays on disk unopened.
        EXPECT_EQ(desktop.opener.opened.size(), status == 1 ? 1u : 0u);
    }
    // A data folder under a regular file: 370.
    platform::testing::WriteFile(dir_ / "plain", "x");
    app().m_settings.Directory = (dir_ / "plain" / "sub/").string();
    CMainFrame::Ports p = ports();
    // Returns 1, the status that would open a report, so the error box is not explained by a
    // comparison without result.
    p.compare = [](const std::string&, const std::string&, FILE*) { return 1; };
    CMainFrame frame(app(), p);
    desktop.boxes.expect(MsgIcon::None, LoadString(IDS_FILE_IO_ERROR));
    ASSERT_TRUE(frame.OnCommand(ID_COMPARE_FILES));
    desktop.boxes.verifyAllShown();
}

TEST_F(MainFrame, ContextHelpEndsAndDiscArrivalsAreDecodedByTable) {
    // Zero and numbers below -1 end in nothing, -1 asks for the default help, and a positive
    // number gives a popup.
    EXPECT_EQ(ContextHelpEndFor(0), ContextHelpEnd::Nothing);
    EXPECT_EQ(ContextHelpEndFor(-2), ContextHelpEnd::Nothing);
    EXPECT_EQ(ContextHelpEndFor(-1), ContextHelpEnd::DefaultHelp);
    EXPECT_EQ(ContextHelpEndFor(120300), ContextHelpEnd::Popup);
    // Bit 0 of the mask is drive A, so bit 4 is A + 4 = E.
    EXPECT_EQ(ArrivalDriveLetter(DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, 1u << 4, DBTF_MEDIA), 'E');
    // With several drives in the mask the lowest bit wins: E is reported and G is not.
    EXPECT_EQ(ArrivalDriveLetter(DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, (1u << 4) | (1u << 6), DBTF_MEDIA), 'E');
    // The rest must give no letter: a device that is not a volume, a missing media flag, bit 26,
    // which lies past Z at 25, and a removal.
    EXPECT_EQ(ArrivalDriveLetter(DBT_DEVICEARRIVAL, 5, 1u << 4, DBTF_MEDIA), std::nullopt);
    EXPECT_EQ(ArrivalDriveLetter(DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, 1u << 4, 0), std::nullopt);
    EXPECT_EQ(ArrivalDriveLetter(DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, 1u << 26, DBTF_MEDIA), std::nullopt);
    EXPECT_EQ(ArrivalDriveLetter(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, 1u << 4, DBTF_MEDIA), std::nullopt);
}

TEST_F(MainFrame, TheWebCommandsOpenTheirPages) {
    ASSERT_TRUE(start());
    CMainFrame frame(app(), ports());
    // Each command must open exactly one page, which adds up to five. The opener records them in
    // order, so the first entry belongs to the first command.
    for (uint32_t c : {ID_MAKER_HOME, ID_PRODUCT_HOME, ID_FAQ_PAGE, ID_UPDATE_PAGE, ID_SUPPORT_PAGE})
        ASSERT_TRUE(frame.OnCommand(c));
    EXPECT_EQ(desktop.opener.opened.size(), 5u);
    EXPECT_EQ(desktop.opener.opened[0], WebPages::kMakerHome);
}

}  // namespace
}  // namespace brislex::testing
