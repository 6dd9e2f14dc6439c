#include "brislex/recording/disc_info.h"

#include <gtest/gtest.h>

#include "brislex/document/status_texts.h"
#include "brislex/document/tests/app_fixture.h"
#include "disclibs/ferrow/disc_toc.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;

ferrow::TocTrack tocTrack(uint8_t number, uint8_t session, uint32_t start, uint32_t length, uint8_t mode,
                          uint8_t status = 0) {
    ferrow::TocTrack t;
    t.number = number;
    t.session = session;
    t.start = start;
    t.length = length;
    t.mode = mode;
    t.control = IsDataMode(mode) ? 0x04 : 0x00;
    t.status = status;
    return t;
}

struct DiscCase {
    const char* name;
    ferrow::DiscToc toc;
    const char* type;
    const char* status;
    const char* rewritable;
    const char* used;
    const char* free;
    std::vector<std::vector<std::string>> rows;  // session, track, mode, status, address, length
    bool closeSession;
    bool erase;
};

ferrow::DiscToc toc(uint8_t discType, std::vector<ferrow::TocSession> sessions, std::vector<ferrow::TocTrack> tracks,
                    uint32_t leadOut, uint32_t freeBlocks, uint8_t status) {
    ferrow::DiscToc t;
    t.discType = discType;
    t.sessions = std::move(sessions);
    t.tracks = std::move(tracks);
    t.leadOutStart = leadOut;
    t.freeBlocks = freeBlocks;
    t.status = status;
    return t;
}

// Status bytes: bits 0-1 the disc, 2-3 the last session, 4 erasable.
constexpr uint8_t kBlankRw = 0x10;
constexpr uint8_t kAppendableOpenSession = 0x01 | (1 << 2);
constexpr uint8_t kComplete = 0x02 | (3 << 2);

TEST(DescribeDisc, GivesTheTextsRowsAndButtonsOfEachKindOfDisc) {
    const DiscCase cases[] = {
        {"blank CD-RW", toc(1, {}, {}, 0, 333000, kBlankRw), "CD-ROM", "Blank", "Yes", "00:00:00 (0.00 MB)",
         "74:00:00 (650.39 MB)", {}, false, true},
        {"appendable CD-R with an open session",
         toc(1, {{1, 0}}, {tocTrack(1, 1, 0, 4500, 1, 4)}, 4500, 300000, kAppendableOpenSession), "CD-ROM",
         "Recordable", "No", "01:00:00 (8.79 MB)", "66:40:00 (585.94 MB)",
         {{"1", "1", "Mode 1", "Incomplete", "0", "8.79 MB (4500)"}}, true, false},
        {"Mixed-Mode",
         toc(2, {{1, 0x20}}, {tocTrack(1, 1, 0, 1000, 2), tocTrack(2, 1, 1150, 4575, 15)}, 5725, 0, kComplete),
         "Mixed-Mode", "Unrecordable", "No", "01:16:25 (11.18 MB)", "00:00:00 (0.00 MB)",
         {{"1", "1", "Mode 2", "Complete", "0", "1.95 MB (1000)"},
          {"", "2", "Audio", "Complete", "1150", "01:01 (4575)"}},
         false, false},
        {"CD Extra",
         toc(0, {{1, 0}, {2, 0x20}}, {tocTrack(1, 1, 0, 900, 15), tocTrack(2, 1, 900, 600, 3),
                                      tocTrack(3, 2, 12900, 2000, 2)},
             14900, 0, kComplete),
         "CD Extra", "Unrecordable", "No", "03:18:50 (29.10 MB)", "00:00:00 (0.00 MB)",
         {{"1", "1", "Audio", "Complete", "0", "00:12 (900)"},
          {"", "2", "Audio", "Complete", "900", "00:08 (600)"},
          {"2", "3", "Mode 2", "Complete", "12900", "3.91 MB (2000)"}},
         false, false},
        {"audio disc of one track is no Mixed-Mode",
         toc(0, {{1, 0}}, {tocTrack(1, 1, 0, 75, 15, 8)}, 75, 0, kComplete), "CD-DA", "Unrecordable", "No",
         "00:01:00 (0.15 MB)", "00:00:00 (0.00 MB)", {{"1", "1", "Audio", "Damaged", "0", "00:01 (75)"}}, false,
         false},
        {"DVD", toc(10, {{1, 0}}, {tocTrack(1, 1, 0, 10, 7, 9)}, 10, 0, kComplete), "DVD", "Unrecordable", "No",
         "00:00:10 (0.02 MB)", "00:00:00 (0.00 MB)", {{"1", "1", "Unknown", "Unknown", "0", "0.02 MB (10)"}},
         false, false},
    };
    for (const DiscCase& c : cases) {
        SCOPED_TRACE(c.name);
        DISC_SESSION_TRACK_INFO info;
        ASSERT_TRUE(ferrow::FillDiscSessionTrackInfo(c.toc, &info));
        const DiscInfoDisplay shown = DescribeDisc(info);
        EXPECT_EQ(shown.type, c.type);
        EXPECT_EQ(shown.status, c.status);
        EXPECT_EQ(shown.rewritable, c.rewritable);
        EXPECT_EQ(shown.used, c.used);
        EXPECT_EQ(shown.free, c.free);
        std::vector<std::vector<std::string>> rows;
        for (const DiscInfoRow& r : shown.rows) rows.push_back({r.session, r.track, r.mode, r.status, r.address, r.length});
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(shown.closeSession, c.closeSession);
        EXPECT_EQ(shown.erase, c.erase);
    }
}

TEST(LastSessionKind, FollowsTheFormatElseTheFirstTracksControl) {
    struct KindCase {
        ferrow::DiscToc toc;
        int kind;
    } cases[] = {
        {toc(3, {{1, 0x10}}, {tocTrack(1, 1, 0, 100, 2)}, 100, 0, 0), 3},
        {toc(2, {{1, 0x20}}, {tocTrack(1, 1, 0, 100, 15)}, 100, 0, 0), 2},
        {toc(0, {{1, 0}, {2, 0}}, {tocTrack(1, 1, 0, 100, 1), tocTrack(2, 2, 11500, 100, 15)}, 11600, 0, 0), 0},
        {toc(1, {{1, 0}}, {tocTrack(1, 1, 0, 100, 1)}, 100, 0, 0), 1},
        {toc(1, {}, {}, 0, 0, 0), 1},
    };
    for (const KindCase& c : cases) {
        DISC_SESSION_TRACK_INFO info;
        ASSERT_TRUE(ferrow::FillDiscSessionTrackInfo(c.toc, &info));
        EXPECT_EQ(LastSessionKind(info), c.kind);
    }
}

class DiscInfoDialog : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        platform::testing::WriteFile(dir_ / "drives.ini",
                                     "[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Keeps\nDriveClass=1\n"
                                     "WritesCdRw=1\nHolds=burner\n");
        ASSERT_TRUE(start());
        ferrow::DriveTestControl::instance().reset();
        for (CDriveEx* w : app().m_writers)
            if (w->m_DriveInfo.DriveType() != DRIVE_INFO::kImageFileRecorder) recorder = w;
        ASSERT_NE(recorder, nullptr);
    }
    void TearDown() override {
        ferrow::DriveTestControl::instance().reset();
        AppFixture::TearDown();
    }
    ferrowex::VirtualRecorderBackend& backend() {
        return dynamic_cast<ferrowex::VirtualRecorderBackend&>(recorder->Backend());
    }
    std::vector<CDrive*> recorders() { return {app().m_writers.begin(), app().m_writers.end()}; }

    CDriveEx* recorder = nullptr;
    FakeDialogView view;
};

TEST_F(DiscInfoDialog, ListsRecordersWithoutTheImageRecorderAndShowsABlankRewritableDisc) {
    ASSERT_EQ(backend().InsertBlank(ferrowex::Medium::CdRw, 333000), 0u);
    CDlgDiscInfo dialog(recorders(), recorder);
    ASSERT_EQ(dialog.RecorderItems().size(), 1u);
    EXPECT_EQ(dialog.RecorderItems()[0],
              recorder->m_DriveInfo.Name() + " (" + recorder->m_DriveInfo.Firmware() + ") (R:)");
    dialog.attach(&view);
    dialog.onInitDialog(view);
    EXPECT_EQ(view.text(kDiscInfoStatus), "Blank");
    EXPECT_EQ(view.text(kDiscInfoRewritable), "Yes");
    EXPECT_EQ(view.text(kDiscInfoUsed).substr(0, 8), "00:00:00");
    EXPECT_TRUE(view.isEnabled(kDiscInfoErase));
    EXPECT_FALSE(view.isEnabled(kDiscInfoCloseSession));
    EXPECT_FALSE(view.isEnabled(kDiscInfoRecover));
    EXPECT_TRUE(dialog.m_rows.empty());
}

TEST_F(DiscInfoDialog, ADiscErrorIsShownOnlyWhenAsked) {
    backend().Eject();
    CDlgDiscInfo dialog(recorders(), recorder);
    dialog.attach(&view);
    dialog.Refresh(false);  // no box expected
    EXPECT_EQ(view.text(kDiscInfoStatus), "");
    desktop.boxes.expect(MsgIcon::None, GetStatusMessage(kMediumNotPresent, kContextNone));
    dialog.Refresh(true);
    desktop.boxes.verifyAllShown();
}

TEST(CompareFolders, NeedsTwoExistingFolders) {
    FakeBrislexDesktop desktop;
    platform::testing::TempDir dir("folders");
    std::filesystem::create_directories(dir / "a");
    struct FolderCase {
        std::string first, second, message;
    } cases[] = {
        {"", (dir / "a").string(), "Please enter a name for the folder."},
        {(dir / "a").string(), "", "Please enter a name for the folder."},
        {(dir / "missing").string(), (dir / "gone").string(), "Invalid folder name: " + (dir / "missing").string()},
        {(dir / "a").string(), (dir / "gone").string(), "Invalid folder name: " + (dir / "gone").string()},
    };
    for (const FolderCase& c : cases) {
        CDlgCompareFolders dialog;
        FakeDialogView view;
        dialog.attach(&view);
        dialog.onInitDialog(view);
        view.setText(CDlgCompareFolders::kFirstEdit, c.first);
        view.setText(CDlgCompareFolders::kSecondEdit, c.second);
        desktop.boxes.expect(MsgIcon::None, c.message);
        dialog.onOk();
        desktop.boxes.verifyAllShown();
        EXPECT_FALSE(view.ended.has_value());
    }
    CDlgCompareFolders dialog;
    FakeDialogView view;
    dialog.attach(&view);
    dialog.onInitDialog(view);
    desktop.chooser.folderAnswers.push_back(dir / "a");
    dialog.onCommand(CDlgCompareFolders::kSecondBrowse, 0);
    view.setText(CDlgCompareFolders::kFirstEdit, dir.path().string());
    dialog.onOk();
    EXPECT_EQ(view.ended, IDOK);
    EXPECT_EQ(dialog.m_firstFolder, dir.path().string());
    EXPECT_EQ(dialog.m_secondFolder, (dir / "a").string());
}

}  // namespace
}  // namespace brislex::testing
