// The Custom CD form's controller over a virtual recorder: Step 1 leaves
// the menus alone, Step 2 of an empty layout stops at its message, and
// Help goes by region with the form's own contexts.
#include "brislex/recording/custom_cd_form.h"

#include <gtest/gtest.h>

#include "brislex/document/tests/app_fixture.h"
#include "brislex/recording/tests/form_fakes.h"

namespace brislex::testing {
namespace {

class CustomCdForm : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        platform::testing::WriteFile(dir_ / "drives.ini",
                                     "[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Virtual Writer\n"
                                     "Firmware=1.02\nDriveClass=1\nHolds=burner\n");
        ASSERT_TRUE(start());
    }
};

TEST_F(CustomCdForm, StepOneKeepsTheMenusAndAnEmptyLayoutIsNotRecorded) {
    app().Document()->InitNewLayout(kLayoutCustom);
    FakeFormWidgets widgets;
    CAdvancedCDView form(app(), *app().Document(), widgets);
    form.CreatePanes();
    EXPECT_TRUE(widgets.panes);
    EXPECT_EQ(form.CurrentStep(), 0);
    EXPECT_TRUE(desktop.frame.calls.empty());  // no menu swapped or restored
    EXPECT_EQ(app().Document()->GetAdvancedTrackListView(), nullptr);

    desktop.boxes.expect(platform::ports::MsgIcon::None,
                         "The Track Layout is empty.  Please add CD image files (e.g. ISO image file .iso) which you "
                         "want to record to CD into the layout.");
    form.OnStep2();
    desktop.boxes.verifyAllShown();
    EXPECT_TRUE(desktop.dialogs.shown.empty());  // no Write CD dialog
    EXPECT_EQ(app().m_discPolling, 1);

    form.OnHelp();
    EXPECT_EQ(widgets.help, std::vector<uint32_t>{189050});
    const struct {
        FormRegion region;
        int index;
        uint32_t context;
    } cases[] = {{FormRegion::StepButton, 0, 189000}, {FormRegion::StepButton, 1, 189100},
                 {FormRegion::Eject, 0, 180300},      {FormRegion::Chooser, 0, 180200},
                 {FormRegion::HelpButton, 0, 189900}, {FormRegion::TopPane, 0, 181000},
                 {FormRegion::BottomPane, 0, 182000}};
    for (const auto& c : cases) EXPECT_EQ(form.HelpContextAt(c.region, c.index), c.context);
}

}  // namespace
}  // namespace brislex::testing
