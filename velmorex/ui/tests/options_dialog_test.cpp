// The Options dialog with its four pages, offscreen.
#include "velmorex/ui/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <cstdlib>

#include "velmorex/ui/controls/page_tab_ctrl.h"
#include "velmorex/ui/tests/ui_test.h"
#include "velmorex/ui/wipe_options_page.h"

namespace velmorex::ui {
namespace {

using Hk = CHotKeyOptionsPage;
using Ad = CAutoDismountOptionsPage;
using Fp = CFilesOptionsPage;
using Wp = CWipeOptionsPage;

// Every number of the settings the dialog edits, for comparing.
std::vector<uint32_t> Numbers(const ManagerSettings& s, uint32_t explore) {
    // The explore value is passed separately because it is kept outside ManagerSettings. Putting
    // all values into one vector lets a test compare them with a single EXPECT_EQ; a setting newly
    // edited by the dialog has to be added here, or the cancel test won't notice it changing.
    return {s.iAutoDismountTime, s.bAutoDismount, s.nDismountHotModifiers, s.nDismountHotKey,
            s.bEnableDismountHotKey, s.bFlatButtons, s.bSavePath, s.bShredDelete, s.bShredFlush,
            s.bShredResetDate, s.bShredZeroSize, s.dwShredBufferSize, s.bShredPasses, s.bShredZap,
            s.bShredZapPasses, explore};
}

// Tests write settings_ and explore_, call open(), work the controls by id, then call accept() or
// reject() directly and read the same two members back. No event loop is entered by a dialog, so
// result() can be checked right after the call.
class OptionsDialog : public testing::VelmorexUiTest {
  protected:
    // The controls show what settings_ and explore_ hold at this moment, so a test has to set them
    // before calling this.
    std::unique_ptr<COptionsDlg> open() {
        return std::make_unique<COptionsDlg>(boxes_, values_);
    }
    // Controls carry their numeric id as object name, and findChild searches all pages below the
    // dialog, so the current tab doesn't matter. The check is an EXPECT because a gtest ASSERT
    // can't be used in a function that returns a value.
    template <typename T>
    static T* control(COptionsDlg& dlg, int id) {
        auto* c = dlg.findChild<T*>(QString::number(id));
        EXPECT_TRUE(c) << id;
        return c;
    }
    static bool checked(COptionsDlg& dlg, int id) { return control<QCheckBox>(dlg, id)->isChecked(); }
    // Looking the control up as a plain QWidget lets one helper serve check boxes, edits, the
    // combo box and the arrows. isEnabled() is also false when a parent widget is disabled.
    static bool enabled(COptionsDlg& dlg, int id) { return control<QWidget>(dlg, id)->isEnabled(); }

    platform::ports::RecordingMessageBoxes boxes_;
    ManagerSettings settings_;
    uint32_t explore_ = 0;
    // Ties the dialog to the two members above, which must be declared first so that they exist
    // when this is built.
    OptionsValues values_{settings_, explore_};
};

TEST_F(OptionsDialog, HasItsFourPagesInTabOrderWithTheFirstShown) {
    auto dlg = open();
    EXPECT_EQ(dlg->windowTitle(), "Options...");
    EXPECT_TRUE(dlg->isModal());
    EXPECT_EQ(dlg->parentWidget(), nullptr);
    controls::CPageTabCtrl& tabs = dlg->tabs();
    ASSERT_EQ(tabs.count(), 4);
    const struct {
        const char* title;
        const char* page;
    } order[] = {{"Files", "106"}, {"Wipe", "181"}, {"Hot Keys", "220"}, {"AutoDismount", "223"}};
    // Tab title and page object name are checked at the same index, so swapping two pages without
    // their titles fails too.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs.tabText(i), order[i].title);
        EXPECT_EQ(tabs.Page(i)->objectName(), order[i].page);
        EXPECT_EQ(tabs.Page(i)->pos(), QPoint(4, 28));
        EXPECT_LE(tabs.Page(i)->geometry().bottom(), tabs.height());
    }
    EXPECT_EQ(tabs.objectName(), "1063");
    // isVisible() is true only once the ancestors are shown as well, so page visibility can't be
    // tested before this call.
    dlg->show();
    EXPECT_TRUE(tabs.Page(0)->isVisible());
    EXPECT_FALSE(tabs.Page(2)->isVisible());

    // Pictures are written only when the variable names a folder, as options_0.png to
    // options_3.png. The short wait runs the event loop so that the newly chosen page is laid out
    // before it is grabbed.
    if (const char* folder = std::getenv("VELMOREX_SCREENSHOT_DIR")) {
        for (int i = 0; i < 4; ++i) {
            tabs.setCurrentIndex(i);
            QTest::qWait(50);
            dlg->grab().save(QString(folder) + QStringLiteral("/options_%1.png").arg(i));
        }
    }
}

TEST_F(OptionsDialog, EachPageShowsTheSettingsWithItsEnablingRules) {
    // Modifiers are bit sums: 1 Alt, 2 Control, 4 Shift, 8 Win, so 1 | 4 is Alt with Shift and 15
    // is all four. The 250 minutes lie above the 100 where the arrows stop, yet must be shown
    // unchanged.
    const struct {
        uint32_t savePath, explore, flat, modifiers, key, hotKeyOn, autoOn, minutes;
    } cases[] = {
        {1, 0, 1, 0, 112, 0, 0, 20},
        {0, 1, 0, 1 | 4, 116, 1, 1, 45},
        {1, 1, 0, 2 | 8, 123, 1, 0, 0},
        {0, 0, 1, 15, 111, 0, 1, 250},
    };
    for (const auto& c : cases) {
        settings_.bSavePath = c.savePath;
        explore_ = c.explore;
        settings_.bFlatButtons = c.flat;
        settings_.nDismountHotModifiers = c.modifiers;
        settings_.nDismountHotKey = c.key;
        settings_.bEnableDismountHotKey = c.hotKeyOn;
        settings_.bAutoDismount = c.autoOn;
        settings_.iAutoDismountTime = c.minutes;
        // Gives 8, 9, 7 and 7 for the keys 112, 116, 123 and 111, which varies the shown text
        // while staying within the 1 to 20 the page accepts.
        settings_.bShredPasses = 7 + c.key % 3;
        auto dlg = open();
        // The key differs in each row, so it is enough to tell from a failure message which row
        // broke.
        const std::string at = std::to_string(c.key);
        EXPECT_EQ(checked(*dlg, Fp::kSavePath), c.savePath != 0) << at;
        EXPECT_EQ(checked(*dlg, Fp::kExploreDrive), c.explore != 0) << at;
        EXPECT_EQ(checked(*dlg, Fp::kFlatButtons), c.flat != 0) << at;
        EXPECT_EQ(control<QLineEdit>(*dlg, Wp::kPasses)->text(), QString::number(settings_.bShredPasses));
        EXPECT_EQ(checked(*dlg, Hk::kAlt), (c.modifiers & 1) != 0) << at;
        EXPECT_EQ(checked(*dlg, Hk::kControl), (c.modifiers & 2) != 0) << at;
        EXPECT_EQ(checked(*dlg, Hk::kShift), (c.modifiers & 4) != 0) << at;
        EXPECT_EQ(checked(*dlg, Hk::kWin), (c.modifiers & 8) != 0) << at;
        // Key codes 112 to 123 are the combo entries 0 to 11, so 116 selects entry 4. The code
        // 111, one below the first, stands for no selection, index -1.
        EXPECT_EQ(control<QComboBox>(*dlg, Hk::kKey)->currentIndex(), c.key == 111 ? -1 : int(c.key) - 112) << at;
        EXPECT_EQ(checked(*dlg, Hk::kEnable), c.hotKeyOn != 0) << at;
        // The modifier boxes and the key list follow the hot key switch. The switch itself has to
        // stay enabled, or a hot key that is off could not be turned on again.
        for (int id : {Hk::kShift, Hk::kControl, Hk::kAlt, Hk::kWin, Hk::kKey})
            EXPECT_EQ(enabled(*dlg, id), c.hotKeyOn != 0) << at << " " << id;
        EXPECT_TRUE(enabled(*dlg, Hk::kEnable));
        EXPECT_EQ(checked(*dlg, Ad::kEnable), c.autoOn != 0) << at;
        EXPECT_EQ(control<QLineEdit>(*dlg, Ad::kMinutes)->text(), QString::number(c.minutes)) << at;
        EXPECT_EQ(enabled(*dlg, Ad::kMinutes), c.autoOn != 0) << at;
    }
}

TEST_F(OptionsDialog, TheSwitchesEnableTheirControls) {
    auto dlg = open();
    dlg->show();
    dlg->tabs().setCurrentIndex(2);
    // The first click must turn the switch on, so this relies on the default settings having both
    // switches off. click() acts like a user and does nothing on a disabled button.
    control<QCheckBox>(*dlg, Hk::kEnable)->click();
    for (int id : {Hk::kShift, Hk::kControl, Hk::kAlt, Hk::kWin, Hk::kKey}) EXPECT_TRUE(enabled(*dlg, id)) << id;
    control<QCheckBox>(*dlg, Hk::kEnable)->click();
    for (int id : {Hk::kShift, Hk::kControl, Hk::kAlt, Hk::kWin, Hk::kKey}) EXPECT_FALSE(enabled(*dlg, id)) << id;
    dlg->tabs().setCurrentIndex(3);
    control<QCheckBox>(*dlg, Ad::kEnable)->click();
    EXPECT_TRUE(enabled(*dlg, Ad::kMinutes));
    EXPECT_TRUE(enabled(*dlg, Ad::kSpin));
    control<QCheckBox>(*dlg, Ad::kEnable)->click();
    EXPECT_FALSE(enabled(*dlg, Ad::kMinutes));
}

TEST_F(OptionsDialog, OkStoresTheHotKeyAsModifierBitsAndKeyCode) {
    {
        // The inner block destroys the first dialog before the second one opens, so the second one
        // can only start from what was stored.
        auto dlg = open();
        // setChecked() and setCurrentIndex() also work on disabled controls, which is what lets
        // this test change the keys while the hot key is off. Alt 1 plus Shift 4 gives 5, and
        // entry 4 gives 112 + 4 = 116.
        control<QCheckBox>(*dlg, Hk::kAlt)->setChecked(true);
        control<QCheckBox>(*dlg, Hk::kShift)->setChecked(true);
        control<QComboBox>(*dlg, Hk::kKey)->setCurrentIndex(4);
        control<QCheckBox>(*dlg, Ad::kEnable)->setChecked(true);
        control<QLineEdit>(*dlg, Ad::kMinutes)->setText("35");
        control<QCheckBox>(*dlg, Fp::kExploreDrive)->setChecked(true);
        control<QCheckBox>(*dlg, Fp::kFlatButtons)->setChecked(false);
        dlg->accept();
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
    }
    // The key controls were disabled ("Hot Key Enable" off): what they show is stored.
    EXPECT_EQ(settings_.nDismountHotModifiers, 5u);
    EXPECT_EQ(settings_.nDismountHotKey, 116u);
    EXPECT_EQ(settings_.bEnableDismountHotKey, 0u);
    EXPECT_EQ(settings_.bAutoDismount, 1u);
    EXPECT_EQ(settings_.iAutoDismountTime, 35u);
    EXPECT_EQ(explore_, 1u);
    EXPECT_EQ(settings_.bFlatButtons, 0u);
    EXPECT_TRUE(boxes_.shown().empty());

    // This dialog starts with the stored 5; adding Win makes 5 + 8 = 13. Clearing the key
    // selection stores 112 - 1 = 111, the same code that is shown as no selection.
    auto dlg = open();
    control<QCheckBox>(*dlg, Hk::kEnable)->setChecked(true);
    control<QCheckBox>(*dlg, Hk::kWin)->setChecked(true);
    control<QComboBox>(*dlg, Hk::kKey)->setCurrentIndex(-1);
    dlg->accept();
    EXPECT_EQ(settings_.nDismountHotModifiers, 13u);
    EXPECT_EQ(settings_.nDismountHotKey, 111u);
    EXPECT_EQ(settings_.bEnableDismountHotKey, 1u);
}

TEST_F(OptionsDialog, AnInvalidTextShowsItsMessageKeepsTheOldValueAndOkStillCloses) {
    settings_.iAutoDismountTime = 20;
    settings_.bShredPasses = 3;
    settings_.dwShredBufferSize = 50;
    auto dlg = open();
    control<QCheckBox>(*dlg, Ad::kEnable)->setChecked(true);
    control<QLineEdit>(*dlg, Ad::kMinutes)->setText("abc");
    // Zero is a whole number but below the range, so it gets the range message, while the minutes
    // text above is no number at all. The 80 below is valid and shows that a bad value also holds
    // back the fields read after it.
    control<QLineEdit>(*dlg, Wp::kPasses)->setText("0");
    control<QLineEdit>(*dlg, Wp::kBuffer)->setText("80");
    control<QCheckBox>(*dlg, Hk::kControl)->setChecked(true);
    dlg->accept();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // Two messages in page order, Wipe before AutoDismount: a bad value ends the reading of its
    // own page only. The Hot Keys page in between is still stored, as the modifier value 2 shows.
    const auto shown = boxes_.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Please enter an integer between 1 and 20.");
    EXPECT_EQ(shown[1].text, "Please enter an integer.");
    EXPECT_EQ(settings_.iAutoDismountTime, 20u);
    EXPECT_EQ(settings_.bAutoDismount, 1u);  // read before the minutes
    EXPECT_EQ(settings_.bShredPasses, 3u);
    EXPECT_EQ(settings_.dwShredBufferSize, 50u);  // reading stopped before it
    EXPECT_EQ(settings_.nDismountHotModifiers, 2u);

    // Out of range after the check boxes: they are taken, the value not.
    boxes_.clear();
    auto later = open();
    control<QCheckBox>(*later, Wp::kFlush)->setChecked(false);
    control<QLineEdit>(*later, Wp::kZapPasses)->setText("201");
    later->accept();
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "Please enter an integer between 1 and 200.");
    EXPECT_EQ(settings_.bShredFlush, 0u);
    // The test never writes 100, so this is the initial value of the settings, which the rejected
    // 201 left alone.
    EXPECT_EQ(settings_.bShredZapPasses, 100u);
}

// Blanks around the number are ignored and "-0" counts as 0, while a negative or fractional text
// is refused with a message and the 20 set beforehand stays.
TEST_F(OptionsDialog, OnlyAWholeNumberOfMinutesNotBelowNothingIsTaken) {
    const struct {
        const char* typed;
        uint32_t kept;
        bool warned;
    } cases[] = {{"7", 7, false}, {" 0 ", 0, false}, {"-5", 20, true}, {"-0", 0, false}, {"2.5", 20, true}};
    for (const auto& c : cases) {
        // Set again in each round because an accepted row overwrites it; without this the "-5" row
        // would find 0 instead of 20.
        settings_.iAutoDismountTime = 20;
        settings_.bAutoDismount = 1;
        boxes_.clear();
        auto dlg = open();
        control<QLineEdit>(*dlg, Ad::kMinutes)->setText(c.typed);
        dlg->accept();
        EXPECT_EQ(settings_.iAutoDismountTime, c.kept) << c.typed;
        EXPECT_EQ(boxes_.shown().size(), c.warned ? 1u : 0u) << c.typed;
        // The size check above doesn't stop the test, so the guard keeps a missing message from
        // indexing an empty list.
        if (c.warned && !boxes_.shown().empty()) {
            EXPECT_EQ(boxes_.shown()[0].text, "Please enter an integer.") << c.typed;
        }
    }
}

TEST_F(OptionsDialog, CancelAfterChangingEveryPageChangesNothing) {
    // Taken before the dialog opens, so a write during construction would be caught as well as one
    // on cancel.
    const auto before = Numbers(settings_, explore_);
    auto dlg = open();
    // toggle() flips whatever state a box starts in, so each of them differs from its setting
    // without the test knowing the defaults.
    for (int id : {Fp::kSavePath, Fp::kExploreDrive, Fp::kFlatButtons, Wp::kFlush, Wp::kZap, Hk::kEnable,
                   Hk::kAlt, Hk::kShift, Ad::kEnable})
        control<QCheckBox>(*dlg, id)->toggle();
    control<QLineEdit>(*dlg, Wp::kPasses)->setText("9");
    control<QComboBox>(*dlg, Hk::kKey)->setCurrentIndex(7);
    control<QLineEdit>(*dlg, Ad::kMinutes)->setText("99");
    dlg->reject();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(Numbers(settings_, explore_), before);
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(OptionsDialog, TheMinutesArrowsStepByOneWithinTheirRange) {
    settings_.bAutoDismount = 1;
    settings_.iAutoDismountTime = 99;
    auto dlg = open();
    auto* minutes = control<QLineEdit>(*dlg, Ad::kMinutes);
    auto arrows = control<QWidget>(*dlg, Ad::kSpin)->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    // The order in which findChildren returns the two buttons is not relied on; the arrow type
    // tells which is which.
    QToolButton* up = arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1];
    QToolButton* down = up == arrows[0] ? arrows[1] : arrows[0];
    up->click();
    EXPECT_EQ(minutes->text(), "100");
    // The second click must be held at 100, as the second click down further on is held at 0.
    up->click();
    EXPECT_EQ(minutes->text(), "100");
    minutes->setText("1");
    down->click();
    down->click();
    EXPECT_EQ(minutes->text(), "0");
    minutes->setText("abc");  // typed text stays until an arrow moves it
    // The Up key in the edit steps like the up arrow. The arrows had last reached 0, and from the
    // unreadable text the step leads to 1.
    QTest::keyClick(minutes, Qt::Key_Up);
    EXPECT_EQ(minutes->text(), "1");
}

}  // namespace
}  // namespace velmorex::ui
