// The "Wipe" options page, offscreen.
#include "velmorex/ui/wipe_options_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "velmorex/ui/tests/ui_test.h"

namespace velmorex::ui {
namespace {

// Adds a lookup of the page's controls by number to the offscreen application; a missing control
// is reported with that number.
class WipePage : public testing::VelmorexUiTest {
  protected:
    template <typename T>
    T* control(CWipeOptionsPage& page, int id) {
        auto* c = page.findChild<T*>(QString::number(id));
        EXPECT_TRUE(c) << id;
        return c;
    }
};

TEST_F(WipePage, ShowsTheSettingsAndLeavingAFieldCorrectsItAtOnce) {
    platform::ports::RecordingMessageBoxes boxes;
    CWipeOptionsPage page(boxes);
    ManagerSettings s;
    s.bShredPasses = 7;
    s.bShredFlush = 0;
    s.bShredZap = 0;
    page.OnInitDialog(s);
    EXPECT_EQ(control<QLineEdit>(page, CWipeOptionsPage::kPasses)->text(), "7");
    EXPECT_FALSE(control<QCheckBox>(page, CWipeOptionsPage::kFlush)->isChecked());
    // With bShredZap at 0 the pass count for zapping cannot be edited.
    EXPECT_FALSE(control<QLineEdit>(page, CWipeOptionsPage::kZapPasses)->isEnabled());

    // What is typed, what the field shows after it is left, and the warning expected, null for
    // none. Values out of range become a fixed fallback, not the nearest bound: 25 passes turn
    // into 1, not 20. The zap field is checked too, although it is disabled here.
    const struct {
        int id;
        const char* typed;
        const char* shown;
        const char* message;
    } cases[] = {
        {CWipeOptionsPage::kPasses, "0", "1", "Please enter an integer between 1 and 20."},
        {CWipeOptionsPage::kPasses, "25", "1", "Please enter an integer between 1 and 20."},
        {CWipeOptionsPage::kPasses, "20", "20", nullptr},
        {CWipeOptionsPage::kBuffer, "5", "50", "Please enter an integer between 10 and 200."},
        {CWipeOptionsPage::kZapPasses, "0", "100", "Please enter an integer between 1 and 200."},
        {CWipeOptionsPage::kZapPasses, "300", "100", "Please enter an integer between 1 and 200."},
    };
    for (const auto& c : cases) {
        boxes.clear();
        auto* edit = control<QLineEdit>(page, c.id);
        edit->setText(c.typed);
        // setText() does not emit editingFinished, so the signal is raised by hand to stand for
        // leaving the field.
        emit edit->editingFinished();
        EXPECT_EQ(edit->text(), c.shown) << c.id << " " << c.typed;
        const auto shown = boxes.shown();
        if (c.message) {
            // Leaving one field checks all three numbers, so a single box also shows that the
            // other two were in range.
            ASSERT_EQ(shown.size(), 1u) << c.typed;
            EXPECT_EQ(shown[0].text, c.message);
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
    ManagerSettings out;
    // An empty result means all numbers are in range. The call also reads the controls into the
    // members that Apply() copies, so it has to come first.
    ASSERT_FALSE(page.CheckRanges());
    page.Apply(out);
    // 20 is what the third case left in the field.
    EXPECT_EQ(out.bShredPasses, 20u);
    EXPECT_EQ(out.bShredFlush, 0u);
}

TEST_F(WipePage, ZapFileNameEnablesItsEditAndRestoreSetsTheDefaults) {
    platform::ports::RecordingMessageBoxes boxes;
    CWipeOptionsPage page(boxes);
    ManagerSettings s;
    s.bShredPasses = 9;
    s.dwShredBufferSize = 120;
    s.bShredZapPasses = 7;
    // Every number and flag starts away from its default, so the checks after the restore can't
    // pass by chance.
    s.bShredDelete = s.bShredFlush = s.bShredResetDate = s.bShredZeroSize = s.bShredZap = 0;
    page.OnInitDialog(s);
    page.show();
    auto* zap = control<QCheckBox>(page, CWipeOptionsPage::kZap);
    auto* zapEdit = control<QLineEdit>(page, CWipeOptionsPage::kZapPasses);
    EXPECT_FALSE(zapEdit->isEnabled());
    // click() toggles the box and emits clicked, the signal the page uses to enable the edit.
    zap->click();
    EXPECT_TRUE(zapEdit->isEnabled());
    zap->click();
    EXPECT_FALSE(zapEdit->isEnabled());

    QTest::mouseClick(control<QPushButton>(page, CWipeOptionsPage::kRestore), Qt::LeftButton);
    EXPECT_EQ(control<QLineEdit>(page, CWipeOptionsPage::kPasses)->text(), "3");
    EXPECT_EQ(control<QLineEdit>(page, CWipeOptionsPage::kBuffer)->text(), "50");
    EXPECT_EQ(zapEdit->text(), "100");
    // Restoring turns the zap option on without a click on its box, so the edit must be enabled by
    // the refill itself.
    EXPECT_TRUE(zapEdit->isEnabled());
    for (int id : {CWipeOptionsPage::kDelete, CWipeOptionsPage::kFlush, CWipeOptionsPage::kResetDate,
                   CWipeOptionsPage::kZeroSize, CWipeOptionsPage::kZap})
        EXPECT_TRUE(control<QCheckBox>(page, id)->isChecked()) << id;

    // A picture is saved only when the variable names a folder; the wait gives the page time to
    // paint.
    if (const char* folder = std::getenv("VELMOREX_SCREENSHOT_DIR")) {
        QTest::qWait(100);
        page.grab().save(QString(folder) + "/wipe_page.png");
    }
    // The field is not left, so 500 stays in place uncorrected. CheckRanges() accepts the 3
    // passes, then stops at the buffer size and returns its message.
    control<QLineEdit>(page, CWipeOptionsPage::kBuffer)->setText("500");
    EXPECT_EQ(page.CheckRanges(), "Please enter an integer between 10 and 200.");
}

}  // namespace
}  // namespace velmorex::ui
