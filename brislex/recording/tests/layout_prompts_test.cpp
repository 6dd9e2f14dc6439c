// The prompts of the layout checks over fake ports: the Validating window's
// progress and its confirmed Cancel, File Not Found's Browse and Delete,
// and Invalid Source's answers.
#include "brislex/recording/layout_prompts.h"

#include <gtest/gtest.h>

#include "brislex/document/layout_document.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "platform/ports/testing/scripted_message_boxes.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// Drives the prompts of the layout checks through scripted fakes. The constructor installs the
// message boxes, dialog host, user interface and file chooser as the current ports, so the code
// under test finds them without being handed them. A test first queues what the user will do, then
// calls the port or dialog, and at the end compares what was shown, asked and returned.
class LayoutPrompts : public ::testing::Test {
  protected:
    LayoutPrompts() {
        Ports ports;
        ports.messageBoxes = &boxes;
        ports.dialogs = &host;
        ports.ui = &ui;
        ports.chooser = &chooser;
        guard = std::make_unique<PortsGuard>(ports);
    }
    platform::ports::testing::ScriptedMessageBoxes boxes;
    ScriptedDialogHost host;
    FakeUiHost ui;
    FakeFileChooser chooser;
    // Declared last so that it is destroyed first, while the fakes whose addresses it was given
    // still exist.
    std::unique_ptr<PortsGuard> guard;
};

// The port opens the window for each check and pumps events at each step
// that has a total.
TEST_F(LayoutPrompts, TheValidatingPortOpensPumpsAndCloses) {
    DialogValidateProgress port;
    port.Open();
    ASSERT_EQ(host.shown, std::vector<int>{CDlgValidateLayout::IDD});
    EXPECT_EQ(port.UpdateProgress("\\docs\\a.txt", 0, 0), 0u);
    // A step with total 0 has no percentage to show and pumps no events.
    EXPECT_EQ(ui.pumps, 0);

    EXPECT_EQ(port.UpdateProgress("\\docs\\b.txt", 0, 40), 0u);
    EXPECT_EQ(port.UpdateProgress("\\docs\\c.txt", 10, 40), 0u);
    EXPECT_EQ(port.UpdateProgress("\\docs\\d.txt", 90, 40), 0u);  // done beyond total: 100 %
    // The three calls with total 40 count, the one with 0 done included.
    EXPECT_EQ(ui.pumps, 3);
    port.Close();
    // The same port object serves one check after another, and a second Open must show a new
    // window.
    port.Open();
    EXPECT_EQ(port.UpdateProgress("\\docs\\e.txt", 1, 2), 0u);
    port.Close();
    EXPECT_EQ(host.shown, (std::vector<int>{CDlgValidateLayout::IDD, CDlgValidateLayout::IDD}));
}

TEST_F(LayoutPrompts, ValidatingMapsItsControlsAndTheCancelQuestion) {
    CDlgValidateLayout dialog;
    ASSERT_TRUE(host.createModeless(dialog));
    FakeDialogView* view = host.modelessView(dialog);
    ASSERT_NE(view, nullptr);

    EXPECT_EQ(dialog.UpdateProgress("\\a", 0, 0), 0u);
    EXPECT_EQ(view->text(CDlgValidateLayout::kCurrentItem), "\\a");
    // With total 0 the item's name is still shown, but the percentage stays blank because there is
    // nothing to divide by.
    EXPECT_EQ(view->text(CDlgValidateLayout::kPercent), "");

    EXPECT_EQ(dialog.UpdateProgress("\\b", 0, 40), 0u);
    EXPECT_EQ(view->text(CDlgValidateLayout::kPercent), "0%");
    EXPECT_EQ(view->controls[CDlgValidateLayout::kProgress].upper, 100);
    EXPECT_EQ(dialog.UpdateProgress("\\c", 10, 40), 0u);
    // 10 of 40 gives 10 * 100 / 40 = 25.
    EXPECT_EQ(view->text(CDlgValidateLayout::kPercent), "25%");
    EXPECT_EQ(view->controls[CDlgValidateLayout::kProgress].position, 25);
    EXPECT_EQ(dialog.UpdateProgress("\\d", 90, 40), 0u);
    // 90 of 40 would come to 225 %, so the value is held at 100.
    EXPECT_EQ(view->text(CDlgValidateLayout::kPercent), "100%");

    // Answering No withdraws the cancel, and the next step with a total returns 0 as if nothing
    // had been pressed.
    boxes.expect(MsgIcon::Question, LoadString(153), MsgResult::No);
    dialog.onCancel();
    EXPECT_EQ(dialog.UpdateProgress("\\e", 1, 2), 0u);
    boxes.expect(MsgIcon::Question, LoadString(153), MsgResult::Yes);
    dialog.onCancel();
    EXPECT_EQ(dialog.UpdateProgress("\\f", 0, 0), 0u);  // total 0 never reports it
    // The confirmed cancel outlived the step with total 0 and is reported by the next step that
    // has one.
    EXPECT_EQ(dialog.UpdateProgress("\\g", 1, 2), kResultCancelled);
    EXPECT_FALSE(view->ended.has_value());  // the owner destroys it
    boxes.verifyAllShown();
    host.destroy(dialog);
}

TEST_F(LayoutPrompts, FileNotFoundBrowsesDeletesOrCancels) {
    const std::string missing = "/music/gone/Song.Name.wav";
    // One row is one run of the dialog: the buttons pressed in order, the chooser's answer for
    // each Browse, and what must come out. A chosen value of nullopt stands for a chooser that was
    // cancelled.
    struct Row {
        const char* what;
        std::vector<int> clicks;
        std::vector<std::optional<std::filesystem::path>> chosen;
        int result;
        std::string replacement;
        size_t browses;
    };
    const Row rows[] = {
        {"browse cancelled, then delete", {CDlgFileNotFound::kBrowse, CDlgFileNotFound::kDelete}, {std::nullopt},
         IDYES, "", 1},
        {"browse cancelled twice, then a choice",
         {CDlgFileNotFound::kBrowse, CDlgFileNotFound::kBrowse, CDlgFileNotFound::kBrowse},
         {std::nullopt, std::nullopt, std::filesystem::path("/music/found/Song.wav")}, IDOK, "/music/found/Song.wav",
         3},
        {"cancel", {}, {}, IDCANCEL, "", 0},
    };
    DialogFileNotFound port;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The chooser is shared by the rows, so the requests of the previous row must go before
        // they are counted again.
        chooser.fileRequests.clear();
        for (const auto& c : row.chosen) chooser.fileAnswers.push_back(c);
        std::string shownText;
        bool openAfterEachBrowse = true;
        host.expect(CDlgFileNotFound::IDD, [&](DialogController& d, FakeDialogView& v) {
            shownText = v.text(CDlgFileNotFound::kText);
            for (size_t i = 0; i < row.clicks.size(); ++i) {
                d.onCommand(row.clicks[i], 0);
                // Only the last click may end the dialog. With three Browse clicks the check runs
                // after the first and the second, whose choosers were cancelled.
                if (i + 1 < row.clicks.size() && v.ended) openAfterEachBrowse = false;
            }
            // Something has to end the dialog for the port to return, and a row without clicks
            // does it by Cancel.
            if (row.clicks.empty()) d.onCancel();
        });
        const FileNotFoundPort::Answer answer = port.AskFileNotFound(missing);
        EXPECT_EQ(answer.result, row.result);
        EXPECT_EQ(answer.replacement, row.replacement);
        EXPECT_TRUE(openAfterEachBrowse);
        EXPECT_EQ(shownText, "The source file \"" + missing + "\" is not found.\nWould you like to delete it from "
                                                              "the CD layout?");
        ASSERT_EQ(chooser.fileRequests.size(), row.browses);
        for (const FileChoice& c : chooser.fileRequests) {
            EXPECT_FALSE(c.save);
            // Only the folder is removed from the missing path; the dot inside the name stays.
            EXPECT_EQ(c.fileName, "Song.Name.wav");
            EXPECT_EQ(c.filterString, CDlgFileNotFound::kAllFilesFilter);
        }
    }
    host.verifyAllShown();
}

TEST_F(LayoutPrompts, InvalidSourceShowsItsTextsAndAnswersYesOrNo) {
    // Each row ends the dialog in a different way, always after the OK that must have no effect.
    struct Row {
        std::function<void(DialogController&)> act;
        int result;
    };
    const Row rows[] = {
        {[](DialogController& d) { d.onCommand(IDYES, 0); }, IDYES},
        {[](DialogController& d) { d.onCommand(IDNO, 0); }, IDNO},
        {[](DialogController& d) { d.onCancel(); }, IDNO},  // Escape: the default, No
    };
    for (const Row& row : rows) {
        CDlgInvalidSource dialog;
        dialog.m_source = "The file is an MPEG-1 system stream.";
        dialog.m_required = "Video CD needs MPEG-1 video.";
        dialog.m_prompt = "Add it anyway?";
        dialog.m_file = "holiday.mpg";
        std::vector<std::string> texts;
        std::string caption;
        bool endedByOk = false;
        host.expect(CDlgInvalidSource::IDD, [&](DialogController& d, FakeDialogView& v) {
            // The texts are copied while the window is open, because the comparisons run after
            // RunModal has returned.
            texts = {v.text(CDlgInvalidSource::kSourceText), v.text(CDlgInvalidSource::kRequiredText),
                     v.text(CDlgInvalidSource::kPromptText)};
            caption = v.caption();
            d.onOk();  // Enter alone ends nothing
            // Read before the row's own action, which does end the dialog and would hide the
            // difference.
            endedByOk = v.ended.has_value();
            row.act(d);
        });
        EXPECT_EQ(RunModal(dialog), row.result);
        EXPECT_FALSE(endedByOk);
        EXPECT_EQ(texts, (std::vector<std::string>{dialog.m_source, dialog.m_required, dialog.m_prompt}));
        EXPECT_NE(caption.find("holiday.mpg"), std::string::npos) << caption;  // the file is named
    }
    host.verifyAllShown();
}

}  // namespace
}  // namespace brislex::testing
