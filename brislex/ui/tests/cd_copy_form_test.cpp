// The CD Copy form in the program, offscreen: the form the main view makes
// for project type 1 with its child form on the right, the lists and what
// they show and hide, the box and its setting, Compare CDs' enabling, the
// help under each control, and dialog 268 mapping its controller.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/recording/copy_to_image.h"
#include "brislex/ui/cd_copy_form.h"
#include "brislex/ui/program.h"
#include "brislex/ui/tests/program_harness.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "platform/ports/testing/scripted_message_boxes.h"

namespace brislex::ui {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::WriteFile;

// Runs the whole program with two configured drives: an image reader X: holding an audio disc, and
// a virtual recorder R:. They give the form one drive that can only be a source and one that can
// be either side.
class CDCopyWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // The settings and the drive list are pointed into the temporary directory, and the drive
        // file is written, before the program is created, so it starts with these two drives and
        // not with those of the machine.
        testing_support::KeepSettingsIn(env, dir.path());
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        // 300 blocks of silence, 705600 bytes, which at 75 blocks a second play for 4 seconds.
        WriteFile(dir.path() / "disc.bin", std::string(300 * 2352, '\0'));
        WriteFile(dir.path() / "disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        WriteFile(dir.path() / "drives.ini",
                  "[Reader]\nKind=ImageReader\nLetter=X\nName=Reader\nFirmware=2.00\nHolds=" +
                      (dir.path() / "disc.cue").string() +
                      "\n[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Keeps\nFirmware=1.02\nDriveClass=1\nHolds=" +
                      (dir.path() / "burner").string() + "\n");
        testing_support::CreateProgram(qt, host, program, dir.path(), {});
        ASSERT_TRUE(program->Start({}));
        // Replaces only the message boxes, and only after the program has started; the other ports
        // stay as the program left them.
        Ports ports = CurrentPorts();
        ports.messageBoxes = &boxes;
        boxesGuard = std::make_unique<PortsGuard>(ports);
    }
    void TearDown() override {
        // The guard goes first, while the program whose ports it changed still exists. The drive
        // list is a singleton and is reset last, so the next test does not inherit these drives.
        boxesGuard.reset();
        testing_support::DestroyProgram(qt, host, program);
        ferrow::DriveList::instance().ResetForTesting();
    }
    // Goes through the menu command, as a user would, and returns whatever form is then current;
    // null means the form was not opened.
    CDCopyForm* openForm() {
        program->Window().RunCommand(ID_PROJECT_CD_COPY);
        return program->Window().CurrentCDCopyForm();
    }
    // Gives -1 when no entry matches exactly, and selecting -1 would clear the list, so the names
    // in the tests must include firmware and letter.
    static int indexOf(QComboBox* list, const QString& text) { return list->findText(text); }

    platform::testing::TempDir dir{"brislex-cd-copy"};
    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    std::unique_ptr<BrislexProgram> program;
    platform::ports::testing::ScriptedMessageBoxes boxes;
    // Declared after boxes, so it is released before the object its ports point to.
    std::unique_ptr<PortsGuard> boxesGuard;
};

TEST_F(CDCopyWindow, TheMainViewOpensTheFormWithItsChildOnTheRight) {
    BrislexMainWindow& window = program->Window();
    CDCopyForm* form = openForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(program->App().View()->GetProjectType(), kProjectCDCopy);
    CDCopyMainForm* child = form->Child();
    EXPECT_TRUE(child->isVisible());
    EXPECT_TRUE(form->Steps()->Button(0)->isChecked());
    // The child begins at x = 99 and ends 2 pixels past the form's right edge: in a form 800 wide
    // it is 703 wide and reaches 802. It likewise overhangs by 2 at the top and bottom.
    EXPECT_EQ(child->geometry(), QRect(99, -2, form->width() - 97, form->height() + 4));
    window.resize(1100, 760);
    QApplication::processEvents();
    // The same relation to the form's new size, so the child has to follow each resize.
    EXPECT_EQ(child->geometry(), QRect(99, -2, form->width() - 97, form->height() + 4));

    QComboBox* source = child->SourceList();
    QComboBox* target = child->TargetList();
    // The image reader entry and both drives. The target list has two entries, the image writer
    // and R:, because X: cannot record.
    ASSERT_EQ(source->count(), 3);
    EXPECT_EQ(source->itemText(0), "Karsk CD Image Reader");
    EXPECT_EQ(source->currentText(), "Reader (2.00) (X:)");
    EXPECT_EQ(target->count(), 2);
    testing_support::SaveShot(window, "cd-copy-form");

    // One pair of selections and what the form must then show; compare is whether the Compare CDs
    // command is enabled.
    struct Case {
        const char* source;
        const char* target;
        bool sourceShown, targetShown, boxShown, boxEnabled, compare;
    };
    // An image file on either side hides that side's contents line and eject button. The temporary
    // image box needs a real drive on both sides, and can be changed only if they are two
    // different drives. Compare CDs is off only in the row whose source is an image file.
    const Case cases[] = {
        {"Karsk CD Image Reader", "Keeps (1.02) (R:)", false, true, false, false, false},
        {"Reader (2.00) (X:)", "CD Image Writer", true, false, false, false, true},
        {"Keeps (1.02) (R:)", "Keeps (1.02) (R:)", true, true, true, false, true},
        {"Reader (2.00) (X:)", "Keeps (1.02) (R:)", true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " onto " + c.target);
        source->setCurrentIndex(indexOf(source, c.source));
        target->setCurrentIndex(indexOf(target, c.target));
        EXPECT_EQ(child->SourceContents()->isVisible(), c.sourceShown);
        EXPECT_EQ(child->SourceEject()->isVisible(), c.sourceShown);
        EXPECT_EQ(child->TargetContents()->isVisible(), c.targetShown);
        EXPECT_EQ(child->TargetEject()->isVisible(), c.targetShown);
        EXPECT_EQ(child->TempImageBox()->isVisible(), c.boxShown);
        // A hidden box has no enabled state worth checking, so boxEnabled is not read in the first
        // two rows.
        if (c.boxShown) {
            EXPECT_EQ(child->TempImageBox()->isEnabled(), c.boxEnabled);
        }
        // The action's enabled state is brought up to date here, so it must be refreshed before it
        // is read.
        window.RefreshStates();
        EXPECT_EQ(window.ActionOf(ID_COMPARE_CDS)->isEnabled(), c.compare);
        EXPECT_EQ(window.ActionOf(ID_COMPARE_CDS)->text(), "Co&mpare CDs...");
    }
    // The virtual recorder as both: one drive, so the box is checked.
    source->setCurrentIndex(indexOf(source, "Keeps (1.02) (R:)"));
    // The last case left the target on R:, so changing the source alone makes both sides the same
    // drive.
    EXPECT_TRUE(child->TempImageBox()->isChecked());
    EXPECT_FALSE(child->TempImageText()->isEnabled());
    // At the window's least size the box's text wraps within the form.
    window.resize(window.minimumSize());
    // Lets the resize reach the layout before the label's geometry is read.
    QApplication::processEvents();
    QLabel* text = child->TempImageText();
    EXPECT_LE(text->geometry().right(), child->width());
    // The label must be at least as tall as its text needs when wrapped to this width, or lines
    // would be cut off.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    testing_support::SaveShot(window, "cd-copy-same-drive");

    // The box, clicked or its text clicked, is the setting.
    source->setCurrentIndex(indexOf(source, "Reader (2.00) (X:)"));
    // With two different drives again the box can be clicked. Its state is remembered, so the
    // checks hold whichever way the setting starts: if checked, the first click stores 0 and the
    // second 1.
    const bool before = child->TempImageBox()->isChecked();
    QTest::mouseClick(child->TempImageBox(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(program->App().m_settings.CDCopyToHDD, before ? 0u : 1u);
    QTest::mouseClick(child->TempImageText(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(program->App().m_settings.CDCopyToHDD, before ? 1u : 0u);
    // Two clicks cancel out, which shows that the label toggles the same box.
    EXPECT_EQ(child->TempImageBox()->isChecked(), before);

    // A polling tick fills the contents lines.
    ferrowex::VirtualRecorderOf(program->App().m_currentWriter)->Eject();
    // Calls the timer handler directly, so the test does not wait for a real tick. The recorder
    // was emptied just before, which is why the target side reports no disc while the source
    // describes its audio track.
    child->Controller().OnTimer(kPollTimer);
    EXPECT_EQ(child->SourceContents()->text(), "Audio CD, 1 track, Unrecordable, 0.6 MB used");
    EXPECT_EQ(child->TargetContents()->text(), "No disc inserted!");

    // What's This over each control.
    struct Help {
        QWidget* widget;
        uint32_t context;
    };
    // The box and its text share one topic, since clicking either does the same. The bare child
    // and form surfaces give 1.
    const Help help[] = {{source, 111200},
                         {child->SourceEject(), 111300},
                         {child->TargetEject(), 112300},
                         {target, 112200},
                         {child->TempImageBox(), 113000},
                         {child->TempImageText(), 113000},
                         {child, 1},
                         {form->Steps()->Button(0), 119000},
                         {form->Steps()->Button(1), 119100},
                         {form->HelpButton(), 119900},
                         {form, 1}};
    for (const Help& h : help) EXPECT_EQ(form->HelpContextAt(h.widget), h.context) << h.context;

    // Another project takes the form away, and with it the command.
    window.RunCommand(ID_PROJECT_DATA);
    // Pointers to the form and its controls taken earlier in the test must not be used from here
    // on.
    EXPECT_EQ(window.CurrentCDCopyForm(), nullptr);
    window.RefreshStates();
    EXPECT_FALSE(window.ActionOf(ID_COMPARE_CDS)->isEnabled());
}

TEST_F(CDCopyWindow, TheCopyToImageWindowShowsItsControllersTextsAndAsksBeforeCancelling) {
    CDlgCopyToImage controller;
    // A modeless dialog returns at once, so the test can play the part of the copy and call the
    // controller itself.
    ASSERT_TRUE(program->Dialogs().createModeless(controller));
    ControlDialog* dialog = program->Dialogs().modeless(controller);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Copying CD to Image File");
    EXPECT_EQ(dialog->parentWidget(), &program->Window());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->text(IDC_COPY_STATUS), "Initializing, please wait...");
    controller.SetNumber(IDC_COPY_TRACKS, 3);
    controller.SetNumber(IDC_COPY_TOTAL, 1200);
    controller.SetNumber(IDC_COPY_COPIED, 300);
    controller.SetStatus("Copying track 1...");
    // 300 of 1200 blocks is 25 percent, shown both as text and as the bar's value.
    controller.UpdateProgress(300, 1200);
    EXPECT_EQ(dialog->text(IDC_COPY_TRACKS), "3");
    EXPECT_EQ(dialog->text(IDC_COPY_TOTAL), "1200");
    EXPECT_EQ(dialog->text(IDC_COPY_COPIED), "300");
    EXPECT_EQ(dialog->text(IDC_COPY_STATUS), "Copying track 1...");
    EXPECT_EQ(dialog->text(IDC_COPY_PERCENT), "25%");
    auto* bar = qobject_cast<QProgressBar*>(dialog->control(IDC_COPY_PROGRESS));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), 25);
    testing_support::SaveShot(*dialog, "copy-to-image");

    auto* cancel = qobject_cast<QPushButton*>(dialog->control(IDCANCEL));
    ASSERT_NE(cancel, nullptr);
    // Each answer is scripted just before its click. No leaves the flag clear so the copy would go
    // on; only Yes sets it.
    boxes.expect(MsgIcon::Question, LoadString(IDS_COPY_TO_IMAGE_CANCEL), MsgResult::No);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(controller.m_cancel);
    boxes.expect(MsgIcon::Question, LoadString(IDS_COPY_TO_IMAGE_CANCEL), MsgResult::Yes);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(controller.m_cancel);
    // Checked here because this fixture's TearDown does not verify the script.
    boxes.verifyAllShown();
    // The controller is a local variable, so its window has to be destroyed before the test
    // returns.
    program->Dialogs().destroy(controller);
}

}  // namespace
}  // namespace brislex::ui
