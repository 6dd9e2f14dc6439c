// The main view's controller: the project commands and their forms, the
// save question before a new project, Close, the steps and their enabling,
// Help, the two launches, and the tables the window paints with.
#include "brislex/document/main_view.h"

#include <chrono>

#include "brislex/document/string_table.h"
#include "brislex/document/tests/app_fixture.h"

namespace brislex {
namespace {

using platform::ports::MsgIcon;
using testing::AppFixture;

// The fixture gives direct references to the running application's view and document. Each test
// calls start() before it uses them, since both helpers dereference the pointers that app() hands
// out.
class MainView : public AppFixture {
  protected:
    CBrislexView& view() { return *app().View(); }
    CBrislexDoc& doc() { return *app().Document(); }
    // Copies the journal entries added after a mark taken earlier with journal.size(), so a test
    // judges just what one command did. A mark equal to the current size gives an empty list,
    // which is how the tests below prove that nothing happened.
    std::vector<std::string> since(size_t from) const {
        return std::vector<std::string>(journal.begin() + long(from), journal.end());
    }
};

TEST_F(MainView, EachProjectCommandOpensItsFormOnANewLayout) {
    struct Row {
        uint32_t command;
        int projectType;
        uint8_t layoutType;
        int childId;
    };
    // Project type and layout type are separate numberings: they agree for the first three
    // commands and then part, as with 32808, which gives project 4 but layout 8. The child id
    // follows the project type except in the last row, where project 9 uses 251.
    const Row rows[] = {
        {32771, 1, 1, 1}, {32772, 2, 2, 2}, {32773, 3, 3, 3}, {32808, 4, 8, 4},   {32774, 5, 6, 5},
        {32775, 6, 4, 6}, {32776, 7, 5, 7}, {32807, 8, 7, 8}, {32828, 9, 9, 251},
    };
    // The last row opens the Session Explorer, which is refused with a warning while the
    // application has no reader, so the drives are configured before start().
    configureDrives(1, 0);
    ASSERT_TRUE(start());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        desktop.frame.calls.clear();
        // The mark is taken anew for every row. Otherwise a "chooser off" from an earlier row
        // would satisfy the search for this one.
        const size_t from = journal.size();
        ASSERT_TRUE(view().OnCommand(row.command));
        EXPECT_EQ(view().GetProjectType(), row.projectType);
        EXPECT_EQ(doc().m_layoutType, row.layoutType);
        EXPECT_EQ(view().CurrentStep(), 1);
        ASSERT_NE(view().FormSlot(row.projectType), nullptr);
        // At most one form exists: the previous one went first.
        EXPECT_EQ(forms.forms.size(), 1u);
        const auto lines = since(from);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "chooser off"), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "create " + std::to_string(row.projectType) + " id " +
                                std::to_string(row.childId)),
                  lines.end());
        EXPECT_EQ(desktop.frame.calls, std::vector<std::string>{"update info bar"});
    }
    // The Session Explorer's form shows itself once its window exists.
    EXPECT_EQ(journal.back(), "form 9 show");
}

TEST_F(MainView, AFormThatCannotBeCreatedLeavesItsSlotEmpty) {
    ASSERT_TRUE(start());
    // Two kinds of failure are set up, one for the Audio form (3) and one for the Data form (2).
    // In both cases the project type still changes while CurrentForm() is null and no message
    // appears, so a project type other than kProjectNone does not prove that a form exists.
    forms.failing = {3};
    forms.noWindow = {2};
    ASSERT_TRUE(view().OnCommand(ID_PROJECT_AUDIO));
    EXPECT_EQ(view().GetProjectType(), kProjectAudio);
    EXPECT_EQ(view().CurrentForm(), nullptr);
    ASSERT_TRUE(view().OnCommand(ID_PROJECT_DATA));
    EXPECT_EQ(view().GetProjectType(), kProjectData);
    EXPECT_EQ(view().CurrentForm(), nullptr);
    EXPECT_TRUE(forms.forms.empty());
    EXPECT_TRUE(desktop.boxes.shown().empty());
}

TEST_F(MainView, TheSessionExplorerWantsAReader) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(app().m_readers.empty());
    // The box comes up inside OnCommand, so it has to be expected beforehand. The command still
    // returns true: it counts as handled although no project was opened.
    desktop.boxes.expect(MsgIcon::Warning, "Cannot find the CD drive.");
    ASSERT_TRUE(view().OnCommand(ID_SESSION_EXPLORER));
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(view().GetProjectType(), kProjectNone);
    EXPECT_TRUE(forms.forms.empty());
}

TEST_F(MainView, CancellingTheSaveQuestionKeepsTheModifiedLayoutAndItsForm) {
    ASSERT_TRUE(start({"/d"}));
    doc().SetModifiedFlag(true);
    // The answer is set before the command because the question is asked and answered within
    // OnCommand.
    save.answer = kAnswerCancel;
    ASSERT_TRUE(view().OnCommand(ID_PROJECT_AUDIO));
    EXPECT_EQ(save.titles.size(), 1u);
    EXPECT_EQ(view().GetProjectType(), kProjectData);
    EXPECT_EQ(doc().m_layoutType, kLayoutData);
    EXPECT_TRUE(doc().IsModified());
    // The Data form is still the one that exists, so the question is settled before the old form
    // or the layout is touched. A later question would leave Cancel nothing to go back to.
    EXPECT_EQ(forms.types, std::vector<int>{kProjectData});

    // Answered No, the Audio layout replaces it.
    save.answer = kAnswerNo;
    ASSERT_TRUE(view().OnCommand(ID_PROJECT_AUDIO));
    EXPECT_EQ(view().GetProjectType(), kProjectAudio);
    EXPECT_EQ(doc().m_layoutType, kLayoutAudio);
    EXPECT_EQ(forms.types, std::vector<int>{kProjectAudio});
}

TEST_F(MainView, StepsForwardToTheFormAndRestoreAfterRecordingSteps) {
    ASSERT_TRUE(start({"/a"}));
    size_t from = journal.size();
    ASSERT_TRUE(view().OnCommand(ID_STEP2));
    // Step 2 is the last step of an Audio layout. The form receives it, but CurrentStep() is back
    // at 1 afterwards, and step 3 is neither enabled nor marked.
    EXPECT_EQ(since(from), std::vector<std::string>{"form 3 step 2"});
    EXPECT_EQ(view().CurrentStep(), 1);
    EXPECT_EQ(view().GetStepState(ID_STEP1), (StepState{true, true}));
    EXPECT_EQ(view().GetStepState(ID_STEP2), (StepState{true, false}));
    EXPECT_EQ(view().GetStepState(ID_STEP3), (StepState{false, false}));

    ASSERT_TRUE(view().OnCommand(ID_PROJECT_MIXED));
    // The mark is renewed after the project command, so that the entries for replacing the Audio
    // form stay out of the final comparison.
    from = journal.size();
    ASSERT_TRUE(view().OnCommand(ID_STEP2));
    // In a Mixed layout step 2 is an ordinary step and stays current. Step 3 is the one that gives
    // way again: the form is told about it, then the view returns to step 2, the step it came
    // from, and not to step 1.
    EXPECT_EQ(view().CurrentStep(), 2);
    EXPECT_EQ(view().GetStepState(ID_STEP2), (StepState{true, true}));
    EXPECT_EQ(view().GetStepState(ID_STEP3), (StepState{true, false}));
    ASSERT_TRUE(view().OnCommand(ID_STEP3));
    EXPECT_EQ(view().CurrentStep(), 2);
    ASSERT_TRUE(view().OnCommand(ID_STEP1));
    EXPECT_EQ(view().CurrentStep(), 1);
    EXPECT_EQ(since(from),
              (std::vector<std::string>{"form 6 step 2", "form 6 step 3", "form 6 step 1"}));
}

TEST_F(MainView, StepThreeIsEnabledOnlyForTheTwoPartLayouts) {
    ASSERT_TRUE(start());
    EXPECT_EQ(view().GetStepState(ID_STEP1), StepState{});
    EXPECT_EQ(view().GetStepState(ID_STEP2), StepState{});
    for (uint32_t command : {32771u, 32772u, 32773u, 32808u, 32774u, 32775u, 32776u, 32807u}) {
        ASSERT_TRUE(view().OnCommand(command));
        const int type = view().GetProjectType();
        EXPECT_TRUE(view().GetStepState(ID_STEP1).enabled) << command;
        // Project types 6 and 7 come from commands 32775 and 32776. For the other six, step 3 is
        // swallowed: OnCommand returns true, yet the form hears nothing.
        EXPECT_EQ(view().GetStepState(ID_STEP3).enabled, type == 6 || type == 7) << command;
        const size_t from = journal.size();
        ASSERT_TRUE(view().OnCommand(ID_STEP3));
        if (type != 6 && type != 7) {
            EXPECT_TRUE(since(from).empty()) << command;
        }
        EXPECT_EQ(view().CurrentStep(), 1);
    }
}

TEST_F(MainView, CloseAsksForAModifiedLayoutAndReturnsToTheChooser) {
    ASSERT_TRUE(start({"/d"}));
    doc().SetModifiedFlag(true);
    save.answer = kAnswerCancel;
    ASSERT_TRUE(view().OnCommand(ID_FILE_CLOSE));
    EXPECT_EQ(view().GetProjectType(), kProjectData);
    EXPECT_EQ(forms.forms.size(), 1u);

    save.answer = kAnswerNo;
    desktop.frame.calls.clear();
    const size_t from = journal.size();
    ASSERT_TRUE(view().OnCommand(ID_FILE_CLOSE));
    EXPECT_EQ(view().GetProjectType(), kProjectNone);
    EXPECT_EQ(doc().m_layoutType, kLayoutNone);
    // With the flag cleared, the discarded changes cannot raise the save question again at the
    // next command.
    EXPECT_FALSE(doc().IsModified());
    EXPECT_TRUE(forms.forms.empty());
    // The comparison is exact and fixes the order: the chooser comes on and the focus is set
    // before the Data form (2) is destroyed.
    EXPECT_EQ(since(from), (std::vector<std::string>{"chooser on", "focus", "destroy 2"}));
    EXPECT_EQ(desktop.frame.calls, std::vector<std::string>{"update info bar"});
}

TEST_F(MainView, OpenLayoutFormTakesTheKindsThatHaveAForm) {
    ASSERT_TRUE(start());
    // One box is expected for each refused kind, so a kind refused silently fails
    // verifyAllShown(). The type is printed through int because a uint8_t would be streamed as a
    // character.
    for (uint8_t type : {kLayoutNone, kLayoutCDCopy, kLayoutSessionExplorer, uint8_t(10)}) {
        desktop.boxes.expect(MsgIcon::None, "Invalid CD layout.");
        EXPECT_FALSE(view().OpenLayoutForm(type)) << int(type);
    }
    desktop.boxes.verifyAllShown();
    EXPECT_TRUE(forms.forms.empty());
    // The document is given its layout first, as it would be after reading one. OpenLayoutForm
    // then only picks the form for it, unlike the project commands, which start a new layout.
    doc().InitNewLayout(kLayoutCustom);
    EXPECT_TRUE(view().OpenLayoutForm(kLayoutCustom));
    EXPECT_EQ(view().GetProjectType(), kProjectCustom);
    // The layout that was read stays as it is.
    EXPECT_EQ(doc().m_layoutType, kLayoutCustom);
}

TEST_F(MainView, HelpGoesToTheCaptureThenTheFormThenTheContents) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(view().OnCommand(ID_HELP));
    EXPECT_EQ(journal.back(), "help contents");
    ASSERT_TRUE(view().OnCommand(ID_PROJECT_DATA));
    ASSERT_TRUE(view().OnCommand(ID_HELP));
    EXPECT_EQ(journal.back(), "form 2 help");
    // The Data form is still open here, so an empty journal shows that the capture comes before
    // the form as well as before the contents.
    window.captureTakesHelp = true;
    const size_t from = journal.size();
    ASSERT_TRUE(view().OnCommand(ID_HELP));
    EXPECT_TRUE(since(from).empty());
}

TEST_F(MainView, TheLaunchesReportAProgramThatDoesNotStart) {
    ASSERT_TRUE(start());
    // Both programs are looked for in the program directory, where neither exists yet, so each
    // launch ends in its own message.
    EXPECT_EQ(app().BackupProgram(), app().ProgramDirectory() + "safeholm");
    desktop.boxes.expect(MsgIcon::None, "Unable to launch the Safeholm program.");
    ASSERT_TRUE(view().OnCommand(ID_BACKUP_PROGRAM));
    desktop.boxes.expect(MsgIcon::None, "Unable to launch the PacketWriter program.");
    ASSERT_TRUE(view().OnCommand(ID_PACKET_WRITER));
    desktop.boxes.verifyAllShown();

    // A program that is there starts without a word.
    std::filesystem::copy_file("/bin/true",
                               std::filesystem::path(app().ProgramDirectory()) / "packetwriter");
    // The copy keeps the execute permission of /bin/true, so this launch succeeds. The count of
    // two boxes is that of the two failures above.
    ASSERT_TRUE(view().OnCommand(ID_PACKET_WRITER));
    EXPECT_EQ(desktop.boxes.shown().size(), 2u);
}

TEST_F(MainView, TheBackgroundFollowsTheHour) {
    using namespace std::chrono;
    ASSERT_TRUE(start());
    const BrislexSettings& s = app().m_settings;
    struct Row {
        int hour, minute;
        const std::string* picture;
    };
    // The rows sit on both sides of each change, at 5, 8, 17 and 20 o'clock, and the night period
    // runs on across midnight.
    const Row rows[] = {
        {4, 59, &s.NightTimeBitmap}, {5, 0, &s.MorningBitmap},    {7, 59, &s.MorningBitmap},
        {8, 0, &s.DayTimeBitmap},    {16, 59, &s.DayTimeBitmap},  {17, 0, &s.EveningBitmap},
        {19, 59, &s.EveningBitmap},  {20, 0, &s.NightTimeBitmap}, {0, 0, &s.NightTimeBitmap},
    };
    // The clock holds UTC, one hour behind the row. The row 0:00 becomes 23:00 on the day before
    // and must be read back as hour 0; the row 5:00 is 4:00 UTC and would give the night picture
    // if the offset were ignored.
    for (const Row& row : rows) {
        // Local time one hour east of UTC.
        platform::ports::FakeClock clock(
            sys_days{year{2004} / 3 / 9} + hours{row.hour} + minutes{row.minute} - hours{1}, 60);
        // Addresses are compared, not texts, so the right setting must be chosen even if two
        // settings name the same picture.
        EXPECT_EQ(&BackgroundPictureFor(s, LocalHourAt(clock)), row.picture)
            << row.hour << ":" << row.minute;
    }
    EXPECT_EQ(s.DayTimeBitmap, (resourceDir() / "daytime.bmp").string());
    view().ReloadBackground(8);
    EXPECT_EQ(journal.back(), "background " + s.DayTimeBitmap);
}

TEST_F(MainView, TheLogoIsClickableOnlyWhileTheChooserShows) {
    // Both rectangles are 87 wide and 50 high and start at y 10. In the first, the left edge is
    // 800 - 200 = 600; in the second, where the same subtraction would be negative, it is 100.
    EXPECT_EQ(LogoRect(800, 200, 60), (ViewRect{600, 10, 687, 60}));
    EXPECT_EQ(LogoRect(100, 200, 60), (ViewRect{100, 10, 187, 60}));
    ASSERT_TRUE(start());
    // The left and top edges belong to the logo, the right and bottom ones do not: x 686 is a hit
    // and x 687 is not.
    EXPECT_TRUE(view().IsLogoHit(600, 10, 800, 200, 60));
    EXPECT_TRUE(view().IsLogoHit(686, 59, 800, 200, 60));
    EXPECT_FALSE(view().IsLogoHit(687, 30, 800, 200, 60));
    EXPECT_FALSE(view().IsLogoHit(650, 9, 800, 200, 60));
    ASSERT_TRUE(view().OnCommand(ID_PROJECT_DATA));
    // The point lies well inside the rectangle, so only the hidden chooser can make this a miss.
    EXPECT_FALSE(view().IsLogoHit(620, 30, 800, 200, 60));
}

TEST(HoverToolBar, ControlsAskForTheirClips) {
    // Controls 1003 and 1008 share clip 135. The ids 1000 and 1009, just outside the run, have no
    // clip, which differs from a clip numbered 0.
    const std::pair<int, std::optional<int>> rows[] = {
        {1001, 133}, {1002, 134},          {1003, 135},          {1004, 136},
        {1005, 137}, {1006, 138},          {1007, 139},          {1008, 135},
        {1608, 229}, {1000, std::nullopt}, {1009, std::nullopt}, {0, std::nullopt},
    };
    for (const auto& [id, clip] : rows) EXPECT_EQ(HoverClipFor(id), clip) << id;
}

}  // namespace
}  // namespace brislex
