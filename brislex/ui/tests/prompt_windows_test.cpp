// The recording prompts' windows in the program, offscreen: the progress
// windows (Validating CD Layout, Please wait, Source Speed Measurement, the
// verification) map their controls and keep the main window from input;
// File Not Found, Invalid Source and Source Speed forward their buttons,
// and Source Speed counts down to its preselected choice; a layout check
// from the program reaches File Not Found.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "brislex/document/layout_document.h"
#include "brislex/document/string_table.h"
#include "brislex/document/status_texts.h"
#include "brislex/recording/disc_info.h"
#include "brislex/recording/recording_prompts.h"
#include "brislex/recording/layout_prompts.h"
#include "brislex/recording/source_speed.h"
#include "brislex/recording/verify_data.h"
#include "brislex/ui/program.h"
#include "brislex/ui/tests/program_fixture.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// Opens the recording prompts through the program's dialog host, reads their controls by number,
// presses their buttons and checks what the caller gets back. Modeless progress windows are opened
// by the test, which then calls UpdateProgress in the place of the working code. Modal prompts
// block their caller, so the reading and clicking is handed to onModal before the prompt is run.
// Answers for message boxes and for the file chooser are likewise queued before the click that
// needs them.
class PromptWindows : public testing_support::ProgramTest {
  protected:
    QtDialogHost& dialogs() { return program->Dialogs(); }
    template <class W>
    static W* child(QWidget& d, int id) {
        // Controls carry their number in the object name, so 1062 is looked up as "c1062" and -1
        // as "c-1". The result is null when no control has that name or when it is not a W.
        return d.findChild<W*>(QString("c%1").arg(id));
    }
    static std::string labelText(QWidget& d, int id) {
        QLabel* l = child<QLabel>(d, id);
        // A missing label gives a text that no expectation matches, so the comparison fails
        // readably and no null pointer is followed.
        return l ? l->text().toStdString() : "<none>";
    }
    // A modeless dialog created through the program's host.
    ControlDialog& open(DialogController& controller) {
        // The host finds the window by its controller, which the caller keeps. The returned
        // reference is good only until that window is destroyed, so callers destroy it as their
        // last step.
        EXPECT_TRUE(dialogs().createModeless(controller));
        ControlDialog* d = dialogs().modeless(controller);
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(d->windowModality(), Qt::WindowModal);  // the main window takes no input
        EXPECT_EQ(d->parentWidget(), &program->Window());
        return *d;
    }
    // Runs `act` on each modal dialog as it shows.
    void onModal(std::function<void(ControlDialog&)> act) { dialogs().onModalShown = std::move(act); }
};

TEST_F(PromptWindows, TheProgressWindowsMapTheirControlsAndAskBeforeCancelling) {
    {
        CDlgValidateLayout validate;
        ControlDialog& d = open(validate);
        EXPECT_EQ(d.windowTitle(), "Validating CD Layout...");
        // Step and total become a percentage: 1 of 4 shows as 25 in both the label and the bar. A
        // result of 0 tells the worker to carry on.
        EXPECT_EQ(validate.UpdateProgress("\\docs\\a.txt", 1, 4), 0u);
        EXPECT_EQ(labelText(d, 1062), "\\docs\\a.txt");
        EXPECT_EQ(labelText(d, 1102), "25%");
        EXPECT_EQ(child<QProgressBar>(d, 1101)->value(), 25);
        testing_support::SaveShot(d, "validating");
        // Answering No leaves the work running, so the next UpdateProgress still returns 0.
        boxes.expect(MsgIcon::Question, LoadString(153), MsgResult::No);
        child<QPushButton>(d, IDCANCEL)->click();
        EXPECT_EQ(validate.UpdateProgress("\\docs\\b.txt", 2, 4), 0u);
        // Answering Yes does not close the window. The worker learns of the cancel from the result
        // of its next UpdateProgress call, and whoever opened the window then destroys it.
        boxes.expect(MsgIcon::Question, LoadString(153), MsgResult::Yes);
        child<QPushButton>(d, IDCANCEL)->click();
        EXPECT_TRUE(d.QWidget::isVisible());  // its owner ends it
        EXPECT_EQ(validate.UpdateProgress("\\docs\\c.txt", 3, 4), kResultCancelled);
        dialogs().destroy(validate);
    }
    {
        CDlgPleaseWait wait(LoadString(226));
        ControlDialog& d = open(wait);
        EXPECT_EQ(d.windowTitle(), "Closing session...");
        EXPECT_EQ(labelText(d, -1), "Please wait...");
        testing_support::SaveShot(d, "please-wait");
        dialogs().destroy(wait);
    }
    {
        CBrislexApp& app = program->App();
        // With 1 the labels 1276 and 1275 are visible, with 0 they are hidden. They exist in both
        // cases, so ShowKBs can write its text to 1275 either way.
        for (uint32_t measuring : {1u, 0u}) {
            app.m_settings.MeasureSourceSpeed = measuring;
            CDlgSourceSpeedMeasure measure(app);
            // This window is made by its own Create and ended by DestroyWindow, yet it is
            // registered with the same host, which is how its dialog is found here and known to be
            // gone afterwards.
            ASSERT_TRUE(measure.Create());
            ControlDialog& d = *dialogs().modeless(measure);
            EXPECT_EQ(d.windowModality(), Qt::WindowModal);
            EXPECT_EQ(d.windowTitle(), "Source Speed Measurement");
            EXPECT_EQ(labelText(d, 1099), "Checking the source speed...");
            EXPECT_EQ(child<QLabel>(d, 1276)->isVisible(), measuring == 1);
            EXPECT_EQ(child<QLabel>(d, 1275)->isVisible(), measuring == 1);
            EXPECT_NE(child<QLabel>(d, 1077), nullptr);  // the animation area
            EXPECT_EQ(measure.UpdateProgress(1, 2), 0u);
            EXPECT_EQ(labelText(d, 1102), "50%");
            EXPECT_EQ(child<QProgressBar>(d, 1101)->value(), 50);
            measure.ShowKBs(2400);
            EXPECT_EQ(labelText(d, 1275), SourceSpeedText(2400));
            if (measuring) testing_support::SaveShot(d, "source-speed-measurement");
            boxes.expect(MsgIcon::Question, LoadString(153), MsgResult::Yes);
            child<QPushButton>(d, IDCANCEL)->click();
            // The step is 2 of 2, yet the cancel is still reported: finishing the last step does
            // not override it.
            EXPECT_EQ(measure.UpdateProgress(2, 2), kResultCancelled);
            measure.DestroyWindow();
            EXPECT_EQ(dialogs().modeless(measure), nullptr);
        }
    }
    {
        CBrislexApp& app = program->App();
        CDlgVerifyData verify(*app.Document(), app);
        ControlDialog& d = open(verify);
        EXPECT_EQ(d.windowTitle(), "Verifying recorded data in progress...");
        EXPECT_EQ(labelText(d, 1033), "Verifying:");
        // This text stands until the first UpdateProgress puts a file name in its place.
        EXPECT_EQ(labelText(d, 1062), "Please wait...");
        EXPECT_EQ(verify.UpdateProgress("\\docs\\a.txt", 3, 4), 0u);
        EXPECT_EQ(labelText(d, 1062), "\\docs\\a.txt");
        EXPECT_EQ(labelText(d, 1102), "75%");
        EXPECT_EQ(child<QProgressBar>(d, 1101)->value(), 75);
        testing_support::SaveShot(d, "verifying");
        boxes.expect(MsgIcon::Question, LoadString(153), MsgResult::Yes);
        child<QPushButton>(d, IDCANCEL)->click();
        EXPECT_EQ(verify.UpdateProgress("\\docs\\b.txt", 4, 4), kResultCancelled);
        dialogs().destroy(verify);
    }
    // Five questions are scripted above: two for the validation, one for each pass of the
    // measurement and one for the verification.
    boxes.verifyAllShown();
}

TEST_F(PromptWindows, FileNotFoundBrowsesUntilAFileIsChosenOrDeletes) {
    const std::string missing = (dir.path() / "gone" / "Track 1.wav").string();
    DialogFileNotFound port;
    // The empty first answer plays a cancelled browse, the second a chosen file.
    chooser.fileAnswers = {std::nullopt, fs::path("/elsewhere/Track 1.wav")};
    bool openAfterCancelledBrowse = false;
    std::string text;
    onModal([&](ControlDialog& d) {
        text = labelText(d, 1097);
        testing_support::SaveShot(d, "file-not-found");
        child<QPushButton>(d, 1031)->click();
        // Visible with a result of 0 means that the cancelled browse did not end the prompt. The
        // second click then takes the queued path and ends it with IDOK.
        openAfterCancelledBrowse = d.QWidget::isVisible() && d.result() == 0;
        child<QPushButton>(d, 1031)->click();
    });
    FileNotFoundPort::Answer answer = port.AskFileNotFound(missing);
    EXPECT_EQ(answer.result, IDOK);
    EXPECT_EQ(answer.replacement, "/elsewhere/Track 1.wav");
    EXPECT_TRUE(openAfterCancelledBrowse);
    EXPECT_EQ(text, FormatString(257, {missing}));
    ASSERT_EQ(chooser.fileRequests.size(), 2u);
    // The chooser is offered only the last part of the missing path, without its folder.
    EXPECT_EQ(chooser.fileRequests[0].fileName, "Track 1.wav");

    // Button 1254, the delete choice, comes back as IDYES, which keeps it apart from IDOK with a
    // replacement and from IDCANCEL.
    onModal([&](ControlDialog& d) { child<QPushButton>(d, 1254)->click(); });
    EXPECT_EQ(port.AskFileNotFound(missing).result, IDYES);
    onModal([&](ControlDialog& d) { child<QPushButton>(d, IDCANCEL)->click(); });
    EXPECT_EQ(port.AskFileNotFound(missing).result, IDCANCEL);
}

TEST_F(PromptWindows, InvalidSourceShowsItsThreeTextsWithNoAsTheDefault) {
    for (int answer : {IDYES, IDNO}) {
        CDlgInvalidSource dialog;
        dialog.m_source = "The source is an MPEG-2 stream.";
        dialog.m_required = "The layout needs MPEG-1.";
        dialog.m_prompt = "Would you like to add it anyway?";
        std::vector<std::string> texts;
        bool noIsDefault = false;
        onModal([&](ControlDialog& d) {
            // The controls are read in the order source, required, prompt, which is not their
            // numeric order, to line up with the vector compared after the dialog has closed.
            texts = {labelText(d, 1310), labelText(d, 1309), labelText(d, 1312)};
            noIsDefault = child<QPushButton>(d, IDNO)->isDefault() && !child<QPushButton>(d, IDYES)->isDefault();
            testing_support::SaveShot(d, "invalid-source");
            child<QPushButton>(d, answer)->click();
        });
        EXPECT_EQ(RunModal(dialog), answer);
        EXPECT_EQ(texts, (std::vector<std::string>{dialog.m_source, dialog.m_required, dialog.m_prompt}));
        EXPECT_TRUE(noIsDefault);
    }
}

// The countdown is driven by the test in place of the window's timer.
TEST_F(PromptWindows, SourceSpeedCountsDownToItsPreselectedChoice) {
    // One run of the dialog: the state it starts in, an optional click, the number of ticks sent
    // and the expected outcome. A row whose result is IDCANCEL is ended by the Cancel button after
    // its ticks.
    struct Row {
        bool imageDisabled;
        int click;  // 0: none
        int ticks;
        int result;
        bool useImage, lowerSpeed;
    };
    // A full countdown ends with IDOK and whatever is selected at that moment. The last row sends
    // 5 ticks of 30, so the label stops at 25, and its selection is still recorded although the
    // dialog was cancelled.
    const Row rows[] = {
        {false, 0, kChoiceSeconds, IDOK, false, true},
        {false, IDC_CHOICE_IMAGE, kChoiceSeconds, IDOK, true, false},
        {true, IDC_CHOICE_IMAGE, kChoiceSeconds, IDOK, false, true},  // the disabled option cannot be taken
        {false, IDC_CHOICE_IMAGE, 5, IDCANCEL, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ticks);
        CDlgSourceSpeed dialog(row.imageDisabled);
        std::vector<std::string> seconds;
        bool startedChecked = false, imageEnabled = false, timerStarted = false, openBeforeLastTick = false;
        onModal([&](ControlDialog& d) {
            auto* image = child<QRadioButton>(d, IDC_CHOICE_IMAGE);
            auto* lower = child<QRadioButton>(d, IDC_CHOICE_LOWER);
            startedChecked = lower->isChecked() && !image->isChecked();
            imageEnabled = image->isEnabled();
            seconds.push_back(labelText(d, IDC_CHOICE_SECONDS));
            // The window's timer is recognised by its interval of 1000 ms. Finding it active
            // proves that the countdown would run unaided; stopping it keeps a real second from
            // adding a tick to those sent below.
            for (QTimer* t : d.findChildren<QTimer*>()) {
                if (t->isActive() && t->interval() == 1000) {
                    timerStarted = true;
                    t->stop();
                }
            }
            if (row.ticks == kChoiceSeconds) testing_support::SaveShot(d, "source-speed");
            if (row.click) {
                QTest::mouseClick(image, Qt::LeftButton);
                EXPECT_EQ(image->isChecked(), !row.imageDisabled);
                EXPECT_EQ(lower->isChecked(), row.imageDisabled);
            }
            for (int i = 0; i < row.ticks; ++i) {
                // Taken before the final tick because that tick may end the dialog. In a full run
                // it shows the dialog still open after 29 ticks.
                if (i + 1 == row.ticks) openBeforeLastTick = d.QWidget::isVisible() && d.result() == 0;
                d.controller().onTimer(kChoiceTimer);
                // One entry is added per tick after the starting one, so 30 ticks give 31 entries,
                // from "30 second(s)" to "0 second(s)".
                seconds.push_back(labelText(d, IDC_CHOICE_SECONDS));
            }
            if (row.result == IDCANCEL) child<QPushButton>(d, IDCANCEL)->click();
        });
        EXPECT_EQ(RunModal(dialog), row.result);
        EXPECT_TRUE(startedChecked);
        EXPECT_EQ(imageEnabled, !row.imageDisabled);
        EXPECT_TRUE(timerStarted);
        EXPECT_TRUE(openBeforeLastTick);
        EXPECT_EQ(seconds.front(), "30 second(s)");
        EXPECT_EQ(seconds.back(), row.result == IDOK ? "0 second(s)" : "25 second(s)");
        EXPECT_EQ(dialog.m_useImage, row.useImage);
        EXPECT_EQ(dialog.m_lowerSpeed, row.lowerSpeed);
    }
}

// A data layout whose source went away: the program's check shows the
// Validating window and asks File Not Found, whose Delete removes it.
TEST_F(PromptWindows, TheProgramsLayoutCheckAsksAboutAMissingSource) {
    CBrislexDoc& doc = *program->App().Document();
    doc.InitNewLayout(kLayoutData);
    const fs::path source = dir.path() / "gone.dat";
    platform::testing::WriteFile(source, std::string(100, 'x'));
    // Filled by hand to describe the file just written, with a size of 100 to match its 100 bytes.
    WIN32_FIND_DATAA data{};
    data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    data.nFileSizeLow = 100;
    std::snprintf(data.cFileName, sizeof data.cFileName, "%s", "gone.dat");
    ASSERT_NE(doc.AddFileNode(&data, source.c_str(), &doc.m_root, 0), nullptr);
    // Removed only after the node has been added, which leaves the layout pointing at a path that
    // no longer exists.
    fs::remove(source);
    bool validatingShown = false;
    std::string asked;
    onModal([&](ControlDialog& d) {
        // The check makes this window itself, so the test has no controller to find it by and
        // searches the top-level widgets for its object name. It has to be visible while the
        // question is up.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "dialog240" && w->isVisible()) validatingShown = true;
        asked = labelText(d, 1097);
        child<QPushButton>(d, 1254)->click();
    });
    // The result is 0 despite the missing file, because deleting the node settles the question and
    // is not treated as a cancel.
    EXPECT_EQ(doc.ValidateLayout(), 0u);
    EXPECT_TRUE(validatingShown);
    EXPECT_EQ(asked, FormatString(257, {source.string()}));
    EXPECT_EQ(doc.m_root.FindChildNode("gone.dat"), nullptr);
    // Hidden widgets count here too, so the check must have destroyed its window and not merely
    // hidden it.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "dialog240");
}

// The overburn warning's buttons, and the recording error box reached by
// the result report: its text, and View Error Log opening the log while
// the box stays.
TEST_F(PromptWindows, OverburnAndTheErrorBoxForwardTheirButtons) {
    DialogOverburn overburn;
    for (int answer : {IDOK, IDCANCEL}) {
        std::string paragraphs;
        bool cancelIsDefault = false;
        onModal([&](ControlDialog& d) {
            // The bar after each label lets one search span two paragraphs: "at your own risk!|We
            // cannot guarantee" matches only where one label ends and the next begins.
            for (int id : {-8, -9, -10}) paragraphs += labelText(d, id) + "|";
            cancelIsDefault = child<QPushButton>(d, IDCANCEL)->isDefault();
            EXPECT_EQ(child<QPushButton>(d, IDOK)->text(), "Write Overburn CD");
            testing_support::SaveShot(d, "overburn");
            child<QPushButton>(d, answer)->click();
        });
        EXPECT_EQ(overburn.RunOverburn(), answer);
        EXPECT_TRUE(cancelIsDefault);
        EXPECT_NE(paragraphs.find("not all drives support overburning"), std::string::npos) << paragraphs;
        EXPECT_NE(paragraphs.find("at your own risk!|We cannot guarantee"), std::string::npos) << paragraphs;
    }

    // Set before the report because View Error Log is expected to open this very path, compared
    // with the opener's record at the end.
    program->App().m_settings.LogFileName = (dir.path() / "brislex.log").string();
    std::string text;
    bool openAfterViewLog = false;
    bool shown = false;
    onModal([&](ControlDialog& d) {
        // ReportRecordingResult makes the box itself, so its object name is what shows that the
        // right dialog came up.
        shown = d.objectName() == "dialog32567";
        text = labelText(d, 1097);
        EXPECT_FALSE(child<QLabel>(d, 1098)->pixmap().isNull());
        child<QPushButton>(d, 1246)->click();
        openAfterViewLog = d.QWidget::isVisible() && d.result() == 0;
        testing_support::SaveShot(d, "record-error");
        // Viewing the log leaves the box up, so this click is what ends it and lets
        // ReportRecordingResult return.
        child<QPushButton>(d, IDCANCEL)->click();
    });
    ReportRecordingResult(1014, 101);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(openAfterViewLog);
    EXPECT_EQ(text, GetStatusMessage(1014, 101));
    EXPECT_EQ(opener.opened, std::vector<std::string>{program->App().m_settings.LogFileName});
}

}  // namespace
}  // namespace brislex::ui
