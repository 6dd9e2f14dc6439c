// The project forms' common frame over a virtual recorder: the chooser's
// items, disc polling tick by tick, the top pane's height and what the
// form stores when it goes, and Help by step and region.
#include "brislex/recording/project_form.h"

#include <gtest/gtest.h>

#include "brislex/document/tests/app_fixture.h"
#include "brislex/recording/tests/form_fakes.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {
namespace {

// Each test starts the application over one virtual recorder named in drives.ini, which then
// stands in m_writers beside the image-file recorder. The drive journal is on, so a test can count
// the disc reads behind a status line as well as compare its text.
class ProjectForms : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        platform::testing::WriteFile(dir_ / "drives.ini",
                                     "[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Virtual Writer\n"
                                     "Firmware=1.02\nDriveClass=1\nHolds=burner\n");
        ASSERT_TRUE(start());
        // The control is reached through instance() and outlives the fixture, so it is reset
        // before the journal goes on and again in TearDown; a setting left by one test would
        // otherwise reach the next.
        ferrow::DriveTestControl::instance().reset();
        ferrow::DriveTestControl::instance().setJournal(true);
    }
    void TearDown() override {
        ferrow::DriveTestControl::instance().reset();
        AppFixture::TearDown();
    }
    // Takes the first writer that is not the image-file recorder. With the one [Burner] section
    // above that is the recorder with letter R; without a match the result is null.
    CDriveEx* burner() {
        for (CDriveEx* w : app().m_writers)
            if (w->m_DriveInfo.DriveType() != DRIVE_INFO::kImageFileRecorder) return w;
        return nullptr;
    }
    // The count runs from SetUp on and over all drives, so a test compares two counts rather than
    // expecting a fixed one.
    size_t reads() {
        return ferrow::DriveTestControl::instance().journal("GetDiscSessionTrackInfo").size();
    }
};

TEST_F(ProjectForms, TheChooserListsRecordersWithLettersAndTheImageWriter) {
    FakeFormWidgets widgets;
    CCDROMView form(app(), *app().Document(), widgets);
    // The current writer is set before CreatePanes, because the chooser's first selection is
    // checked against it below.
    app().m_currentWriter = burner();
    form.CreatePanes();
    ASSERT_EQ(widgets.items.size(), 2u);
    // The items are searched as pairs of text and image, so the order in which the chooser lists
    // the recorders does not matter.
    std::vector<std::pair<std::string, int>> items;
    for (const RecorderItem& i : widgets.items) items.push_back({i.text, i.image});
    EXPECT_NE(std::find(items.begin(), items.end(), std::pair<std::string, int>{"Virtual Writer (1.02) (R:)", 3}),
              items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), std::pair<std::string, int>{"CD Image Writer", 2}), items.end());
    EXPECT_EQ(widgets.items[size_t(widgets.selected)].drive, burner());
    EXPECT_TRUE(widgets.driveControls);
    EXPECT_EQ(widgets.timers[kPollTimer], 1000);
    // There are two items, so the one not selected is the image writer: selection 0 gives 1,
    // selection 1 gives 0.
    const int image = widgets.selected == 0 ? 1 : 0;
    form.OnSelchangeRecorder(image);
    EXPECT_FALSE(widgets.driveControls);
    // Choosing the image writer leaves -1 as the disc id, and the next tick writes an empty status
    // line, not "No disc inserted!".
    EXPECT_EQ(app().m_recorderDiscId, -1);
    form.OnTimer(kPollTimer);
    EXPECT_EQ(widgets.statusLines.back(), "");
}

TEST_F(ProjectForms, PollingReadsANewDiscOnceAndFollowsItsRemoval) {
    FakeFormWidgets widgets;
    CCDROMView form(app(), *app().Document(), widgets);
    app().m_currentWriter = burner();
    form.CreatePanes();
    auto* disc = ferrowex::VirtualRecorderOf(burner());
    ASSERT_NE(disc, nullptr);
    // The tray is emptied first, so the test starts from a known state whatever the recorder's
    // folder held.
    disc->Eject();
    form.OnTimer(kPollTimer);
    EXPECT_EQ(widgets.statusLines.back(), "No disc inserted!");
    ASSERT_EQ(disc->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
    form.OnTimer(kPollTimer);
    // 359,849 blocks of 2,048 bytes are 359849 / 512 = 702.8 MB.
    EXPECT_EQ(widgets.statusLines.back(), "Blank, 702.8 MB free");
    // The count is taken after the tick that read the disc, so a further read of the same disc
    // would make it larger.
    const size_t after = reads();
    form.OnTimer(kPollTimer);  // the same disc: not read again
    EXPECT_EQ(widgets.statusLines.back(), "Blank, 702.8 MB free");
    EXPECT_EQ(reads(), after);
    disc->Eject();
    form.OnTimer(kPollTimer);
    EXPECT_EQ(widgets.statusLines.back(), "No disc inserted!");
    // The number of lines is compared, because a tick that still polled would write the same text
    // again and go unnoticed.
    const size_t lines = widgets.statusLines.size();
    app().EnableDiscPolling(false);
    form.OnTimer(kPollTimer);
    EXPECT_EQ(widgets.statusLines.size(), lines);
}

TEST_F(ProjectForms, TopPaneHeightsAndTheStoredShare) {
    // On a height of 400 the shares 0 and 100 give the same 150 as a share of 40, so neither end
    // hides a pane. On 1000 a share of 40 is 37.5 %, hence 375.
    EXPECT_EQ(TopPaneHeight(400, 0), 150);
    EXPECT_EQ(TopPaneHeight(400, 100), 150);
    EXPECT_EQ(TopPaneHeight(400, 40), 150);  // 40 x 0.9375 % of 400
    EXPECT_EQ(TopPaneHeight(1000, 40), 375);
    EXPECT_EQ(GetPaneRect({0, 0, 800, 600}), (FormRect{99, 68, 802, 602}));
    FakeFormWidgets widgets;
    {
        CCDROMView form(app(), *app().Document(), widgets);
        form.CreatePanes();
        // This is the share as the user left the splitter; OnDestroy has to fetch it from the
        // widgets while they still exist and store it in the settings.
        widgets.topPercent = 42;
        form.OnDestroy();
    }
    EXPECT_EQ(app().m_settings.TopWindowSize, 42u);
    // The poll timer must be gone with the form, or a later tick would call into a destroyed
    // object.
    EXPECT_TRUE(widgets.timers.empty());
}

TEST_F(ProjectForms, HelpContextsGoByStepAndRegion) {
    FakeFormWidgets widgets;
    CCDROMView form(app(), *app().Document(), widgets);
    form.CreatePanes();
    form.OnHelp();
    EXPECT_EQ(widgets.help, std::vector<uint32_t>{129050});
    struct Case {
        FormRegion region;
        int index;
        uint32_t context;
    };
    // The index tells the two step buttons apart; index 2 has no context of its own and gets 1,
    // like a place outside the named regions.
    const Case cases[] = {{FormRegion::StepButton, 0, 129000}, {FormRegion::StepButton, 1, 129100},
                          {FormRegion::StepButton, 2, 1},       {FormRegion::Eject, 0, 120300},
                          {FormRegion::Chooser, 0, 120200},     {FormRegion::HelpButton, 0, 129900},
                          {FormRegion::TopPane, 0, 121000},     {FormRegion::BottomPane, 0, 121500},
                          {FormRegion::Other, 0, 1}};
    for (const Case& c : cases) EXPECT_EQ(form.HelpContextAt(c.region, c.index), c.context);
}

}  // namespace
}  // namespace brislex::testing
