// The Mixed-Mode and CD Extra forms' controllers over a virtual recorder:
// the order in which the parts' panes are made, which part each step
// shows with its menu, Help by part, and Step 3 refusing a layout with an
// empty part before the Write CD dialog.
#include "brislex/recording/two_part_forms.h"

#include <gtest/gtest.h>

#include "brislex/document/string_table.h"
#include "brislex/document/tests/app_fixture.h"
#include "brislex/recording/tests/form_fakes.h"

namespace brislex::testing {
namespace {

// Writes every pane request into one ordered list, so a test can compare the whole sequence at
// once. The two create calls also note the document's m_activePart at that moment, which shows
// whether the form switched the document to a part before asking for its panes. The document is
// held by reference and must outlive this object.
class FakeTwoPanes : public TwoPartPanesPort {
  public:
    explicit FakeTwoPanes(const CBrislexDoc& doc) : doc_(doc) {}
    bool CreateDataPanes() override {
        calls.push_back("data panes, active " + std::to_string(doc_.m_activePart));
        return dataOk;
    }
    bool CreateAudioPanes() override {
        calls.push_back("audio panes, active " + std::to_string(doc_.m_activePart));
        return true;
    }
    void ShowPart(int part) override { calls.push_back("show " + std::to_string(part)); }
    std::vector<std::string> calls;
    // Set to false to make the data panes fail. The call is still logged first, so a refused
    // attempt shows in the list.
    bool dataOk = true;

  private:
    const CBrislexDoc& doc_;
};

class TwoPartForms : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The drive file is written before start(), so that it is already in place when the
        // application comes up.
        platform::testing::WriteFile(dir_ / "drives.ini",
                                     "[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Virtual Writer\n"
                                     "Firmware=1.02\nDriveClass=1\nHolds=burner\n");
        ASSERT_TRUE(start());
    }
};

TEST_F(TwoPartForms, PanesAreMadeDataFirstAndEachStepShowsItsPartWithItsMenu) {
    using Calls = std::vector<std::string>;
    // In step1 and step2, entry 0 is the call expected on the panes and entry 1 the one expected
    // on the frame. Parts count from 0 here (0 data, 1 audio), whereas the document's m_activePart
    // counts from 1.
    const struct {
        int projectType;
        uint8_t layout;
        Calls step1, step2;  // the panes' and the frame's calls of each step
        int part1, part2;
        uint32_t help1, help2;
    } cases[] = {
        {kProjectMixedMode, kLayoutMixedMode, {"show 0", "replace &Track 207"}, {"show 1", "replace &Edit 173"}, 0, 1,
         160050, 160150},
        {kProjectCDExtra, kLayoutCDExtra, {"show 1", "replace &Edit 173"}, {"show 0", "replace &Track 207"}, 1, 0,
         170050, 170150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.projectType);
        app().Document()->InitNewLayout(c.layout);
        FakeFormWidgets widgets;
        FakeTwoPanes panes(*app().Document());
        CTwoPartForm form(app(), *app().Document(), widgets, panes, c.projectType);
        // The desktop is shared by both passes, so calls left from start() or the previous case
        // would spoil the exact comparison below. The widgets, panes and form are new in each
        // pass.
        desktop.frame.calls.clear();
        ASSERT_EQ(form.CreatePanes(), 0);
        // The data panes come first for CD Extra too, although its first step shows the audio
        // part. Only the closing "show" call differs between the two project types.
        EXPECT_EQ(panes.calls, (Calls{"data panes, active 1", "audio panes, active 2", c.step1[0]}));
        EXPECT_EQ(desktop.frame.calls, Calls{c.step1[1]});
        EXPECT_EQ(form.CurrentPart(), c.part1);
        // Making the audio panes left the active part at 2, so Mixed-Mode has to go back to 1 for
        // its data step, while CD Extra stays at 2.
        EXPECT_EQ(app().Document()->m_activePart, c.part1 == kDataPart ? 1 : 2);
        EXPECT_EQ(widgets.checked, ID_STEP1);
        form.OnHelp();
        EXPECT_EQ(widgets.help.back(), c.help1);

        // With the list emptied, the exact match after OnStep2() also proves that changing step
        // shows the other part without making any panes again.
        panes.calls.clear();
        desktop.frame.calls.clear();
        form.OnStep2();
        EXPECT_EQ(panes.calls, Calls{c.step2[0]});
        EXPECT_EQ(desktop.frame.calls, Calls{c.step2[1]});
        EXPECT_EQ(form.CurrentPart(), c.part2);
        EXPECT_EQ(widgets.checked, ID_STEP2);
        // Steps count from 0, so Step 2 is 1.
        EXPECT_EQ(form.CurrentStep(), 1);
        form.OnHelp();
        EXPECT_EQ(widgets.help.back(), c.help2);
        // No recording on Step 2.
        EXPECT_TRUE(desktop.dialogs.shown.empty());
    }
}

TEST_F(TwoPartForms, TheAddCommandReachesThePaneOfThePartShown) {
    // The document asks the main view for the part; here the view is the form.
    struct View : MainViewPort {
        int GetProjectType() override { return kProjectCDExtra; }
        bool OpenLayoutForm(uint8_t) override { return true; }
        void OnFileClose() override {}
        // The form needs the document and the document needs this view, so the view exists first,
        // without a form. Until the pointer is set, the answer is part 0.
        int GetCurrentPart() override { return form ? form->CurrentPart() : 0; }
        CTwoPartForm* form = nullptr;
    } view;
    struct Pane : LayoutView {
        void OnAddItems() override { ++adds; }
        int adds = 0;
    } tree, tracks;
    LayoutDocumentPorts ports;
    ports.mainView = &view;
    CBrislexDoc doc(ports);
    doc.InitNewLayout(kLayoutCDExtra);
    doc.AddView(ViewClass::DirView, &tree);
    doc.AddView(ViewClass::AudioTrackListView, &tracks);
    FakeFormWidgets widgets;
    FakeTwoPanes panes(doc);
    CTwoPartForm form(app(), doc, widgets, panes, kProjectCDExtra);
    // Set before CreatePanes(), so that from here on the document's question about the current
    // part is answered by the form.
    view.form = &form;
    ASSERT_EQ(form.CreatePanes(), 0);
    EXPECT_TRUE(doc.OnCommand(ID_ADD_ITEMS));  // CD Extra step 1: the audio part
    EXPECT_EQ(tracks.adds, 1);
    EXPECT_EQ(tree.adds, 0);
    form.OnStep2();
    EXPECT_TRUE(doc.OnCommand(ID_ADD_ITEMS));
    EXPECT_EQ(tracks.adds, 1);
    EXPECT_EQ(tree.adds, 1);
    doc.RemoveView(&tree);
    doc.RemoveView(&tracks);
}

TEST_F(TwoPartForms, APartWhosePanesCannotBeMadeFailsTheForm) {
    app().Document()->InitNewLayout(kLayoutMixedMode);
    FakeFormWidgets widgets;
    FakeTwoPanes panes(*app().Document());
    panes.dataOk = false;
    CTwoPartForm form(app(), *app().Document(), widgets, panes, kProjectMixedMode);
    // The failure of the data panes ends the creation at once: the list holds that single attempt,
    // with no audio panes and no part shown.
    EXPECT_EQ(form.CreatePanes(), -1);
    EXPECT_EQ(panes.calls, std::vector<std::string>{"data panes, active 1"});
}

// The layout gets one 100-byte file, so its data part is not empty and the missing tracks are the
// only reason left for Step 3 to refuse.
TEST_F(TwoPartForms, StepThreeRefusesAMixedLayoutWithoutTracks) {
    CBrislexDoc& doc = *app().Document();
    doc.InitNewLayout(kLayoutMixedMode);
    WIN32_FIND_DATAA d{};
    std::snprintf(d.cFileName, sizeof d.cFileName, "%s", "notes.txt");
    d.nFileSizeLow = 100;
    ASSERT_NE(doc.AddFileNode(&d, "/src/notes.txt", &doc.m_root, 0), nullptr);
    FakeFormWidgets widgets;
    FakeTwoPanes panes(doc);
    CTwoPartForm form(app(), doc, widgets, panes, kProjectMixedMode);
    ASSERT_EQ(form.CreatePanes(), 0);
    // The expected box is registered before OnStep3() brings it up. verifyAllShown() then fails
    // the test if the step went by without showing it.
    desktop.boxes.expect(platform::ports::MsgIcon::None, LoadString(211));
    form.OnStep3();
    desktop.boxes.verifyAllShown();
    EXPECT_TRUE(desktop.dialogs.shown.empty());  // no Write CD dialog
    EXPECT_EQ(app().m_discPolling, 1);
}

}  // namespace
}  // namespace brislex::testing
