// "Edit Filter" offscreen: loading, the rule rows, "Mail is legitimate" and
// its colour, the checks of OK as a table, and a saved filter judging a
// message after the trip through "filters.txt".
#include "quorvane/ui/filter_edit_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "quorvane/core/pop_msg.h"
#include "quorvane/core/tests/model_log_fixture.h"
#include "quorvane/ui/controller/list_dialogs.h"
#include "quorvane/ui/tests/dialog_test_support.h"

namespace quorvane {
namespace {

// Drives the Edit Filter dialog through its widgets and compares what it shows and saves with the
// filter behind it. Setup gets a pointer to a filter, usually the fixture's "Money" with one rule
// and two actions, and an accepted OK leaves the edits in that same object. The tests click and
// type as a user would, let the event loop run where layout or focus matters, then read back the
// rows, the dialog result and the filter. The last test carries an edited filter on through a
// saved file to parsed messages.
class FilterEditFormTest : public quorvane_dialog_tests::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        filter.Name = "Money";
        filter.StatusText = "Junk";
        // Has to differ from kLegitimateColour, or the test of the "legitimate" box could not tell
        // a restored colour from one that was left alone.
        filter.Colour = 0x0000FF;
        // Two actions, so the "no action" case has to clear both boxes before OK complains.
        filter.Actions = faBlacklist | faDelete;
        filter.AddRule(ffFrom, foContains, "cash");
    }
    TMessageFilter filter;
};

TEST_F(FilterEditFormTest, LoadsTheFilterAndANewFilterGetsTwoEmptyRows) {
    TFilterEditForm form;
    // The second argument holds the names of the other filters, which OK refuses as duplicates.
    form.Setup(&filter, {"Other"});
    form.show();
    Settle();
    EXPECT_EQ(form.windowTitle(), "Edit Filter");
    EXPECT_EQ(form.NameEdit->text(), "Money");
    EXPECT_TRUE(form.NameEdit->hasFocus());
    // Focus plus a full selection means that typing at once replaces the name.
    EXPECT_EQ(form.NameEdit->selectedText(), "Money");
    EXPECT_TRUE(form.BlacklistCheckBox->isChecked());
    EXPECT_TRUE(form.DeleteCheckBox->isChecked());
    // ASSERT, because the next lines dereference row 0.
    ASSERT_EQ(form.RowCount(), 1);
    EXPECT_EQ(form.Row(0)->FieldComboBox->currentText(), "The 'From' field");
    EXPECT_EQ(form.Row(0)->ValueEdit->text(), "cash");
    EXPECT_FALSE(form.FewerButton->isEnabled());

    TMessageFilter fresh;
    TFilterEditForm empty;
    empty.Setup(&fresh, {});
    empty.show();
    Settle();
    // A filter without rules still gets rows to type into, and two of them rather than the minimum
    // of one.
    ASSERT_EQ(empty.RowCount(), 2);
    EXPECT_EQ(empty.Row(1)->FieldComboBox->currentText(), "The 'Subject' field");
    EXPECT_EQ(empty.Row(1)->OperatorComboBox->currentText(), "contains");
    EXPECT_EQ(empty.Row(1)->FieldComboBox->count(), 7);
    EXPECT_EQ(empty.Row(1)->OperatorComboBox->count(), 5);
    // Row geometry: 430 wide (more where the items need it), lists one
    // pixel lower than the row, 8-pixel gaps.
    const TRuleLine* row = empty.Row(0);
    EXPECT_GE(row->width(), TRuleLine::kWidth);
    // No narrower than the size hint, so that the texts of the items are not cut.
    EXPECT_GE(row->FieldComboBox->width(), row->FieldComboBox->sizeHint().width());
    EXPECT_GE(row->ValueEdit->width(), TRuleLine::kMinValueWidth);
    EXPECT_EQ(row->FieldComboBox->height(), row->height() - 1);
    EXPECT_EQ(row->OperatorComboBox->x(), row->FieldComboBox->width() + 8);
    // Rows are 4 pixels apart vertically, so each starts its own height plus 4 below the one
    // before. The dialog grows by the same step when a row is added.
    EXPECT_EQ(empty.Row(1)->y() - row->y(), row->height() + 4);
    Screenshot(empty, "filter_edit");
}

TEST_F(FilterEditFormTest, MoreAndFewerRulesBetweenOneAndTen) {
    TFilterEditForm form;
    form.Setup(&filter, {});
    form.show();
    Settle();
    // Taken after Settle, when the layout has its final size for one row; the growth is measured
    // against it.
    const int height = form.height();
    form.MoreButton->click();
    Settle();
    EXPECT_EQ(form.RowCount(), 2);
    EXPECT_EQ(form.height() - height, form.Row(0)->height() + 4);
    // Starting from two rows, eight clicks reach ten. The other four land on a disabled button,
    // where Qt's click() does nothing.
    for (int i = 0; i < 12; ++i) form.MoreButton->click();
    EXPECT_EQ(form.RowCount(), 10);
    EXPECT_FALSE(form.MoreButton->isEnabled());
    // Nine clicks lead from ten rows down to one, and the last three again meet a disabled button.
    for (int i = 0; i < 12; ++i) form.FewerButton->click();
    EXPECT_EQ(form.RowCount(), 1);
    EXPECT_FALSE(form.FewerButton->isEnabled());
    EXPECT_TRUE(form.MoreButton->isEnabled());

    TMessageFilter many;
    // Ten is the limit for adding by hand, not for loading: a filter that already has twelve rules
    // gets twelve rows, so none is lost by opening it.
    for (int i = 0; i < 12; ++i) many.AddRule(ffBody, foContains, "w" + std::to_string(i));
    TFilterEditForm big;
    big.Setup(&many, {});
    EXPECT_EQ(big.RowCount(), 12);
    EXPECT_EQ(big.Row(11)->ValueEdit->text(), "w11");
    // The button must be off above the limit too, not just at exactly ten rows.
    EXPECT_FALSE(big.MoreButton->isEnabled());
}

TEST_F(FilterEditFormTest, LegitimateRestoresTheColourAndIgnoresListActions) {
    TFilterEditForm form;
    form.Setup(&filter, {});
    // The form is never shown in this test; click() also works on a hidden button as long as it is
    // enabled.
    form.LegitimateCheckBox->click();
    EXPECT_EQ(form.StatusColour(), kLegitimateColour);
    EXPECT_EQ(form.PrecedenceCheckBox->text(), "This filter takes precedence over the blacklist");
    EXPECT_FALSE(form.BlacklistCheckBox->isEnabled());
    // The list actions are disabled but keep their ticks, so the earlier choice is still there
    // when "legitimate" is unticked.
    EXPECT_TRUE(form.BlacklistCheckBox->isChecked());
    form.LegitimateCheckBox->click();
    // The colour from before the tick comes back.
    EXPECT_EQ(form.StatusColour(), 0x0000FF);
    EXPECT_EQ(form.PrecedenceCheckBox->text(), "This filter takes precedence over the friends list");

    // A colour chosen while ticked stays.
    form.ChooseColour = [](QWidget*, int32_t& colour) {
        // The chooser gets the current colour by reference, here the one the tick has just set,
        // and writes its choice back through it.
        EXPECT_EQ(colour, kLegitimateColour);
        colour = 0x123456;
        return true;
    };
    form.LegitimateCheckBox->click();
    form.ColourButton->click();
    form.LegitimateCheckBox->click();
    // This time unticking does not bring 0x0000FF back, because the colour was changed by hand in
    // between.
    EXPECT_EQ(form.StatusColour(), 0x123456);
    // The filter already holds the chosen colour here, before OK has been clicked.
    EXPECT_EQ(filter.Colour, 0x123456);

    form.LegitimateCheckBox->click();
    form.OKButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // Blacklist and delete are still ticked at this point, but as disabled boxes they add nothing
    // to the saved actions.
    EXPECT_EQ(filter.Actions, faLegitimate);

    // Loading a legitimate filter shows its own colour, not dark green.
    filter.Colour = 0x123456;
    TFilterEditForm again;
    again.Setup(&filter, {});
    EXPECT_TRUE(again.LegitimateCheckBox->isChecked());
    EXPECT_FALSE(again.DeleteCheckBox->isEnabled());
    // Setup ticks the box from the stored actions without the colour change that a user's click
    // brings about.
    EXPECT_EQ(again.StatusColour(), 0x123456);
    EXPECT_EQ(filter.Colour, 0x123456);
}

TEST_F(FilterEditFormTest, OkChecksAsATable) {
    // One way to spoil a valid form: change makes the mistake, text is the single message
    // expected, and focus names the control that must have the keyboard afterwards. focus is a
    // function because the widgets, such as those of row 1, exist only once the form is built and
    // changed.
    struct Case {
        const char* what;
        std::function<void(TFilterEditForm&)> change;
        std::string text;
        std::function<QWidget*(TFilterEditForm&)> focus;
    };
    const std::vector<Case> cases = {
        {"empty name", [](TFilterEditForm& f) { f.NameEdit->setText(" "); },
         "You must enter a name or description for the filter",
         [](TFilterEditForm& f) -> QWidget* { return f.NameEdit; }},
        {"taken name", [](TFilterEditForm& f) { f.NameEdit->setText("Spam"); },
         "Another filter is already called 'Spam'",
         [](TFilterEditForm& f) -> QWidget* { return f.NameEdit; }},
        {"empty status", [](TFilterEditForm& f) { f.StatusDescEdit->setText(""); },
         "You must enter a status description for the messages filtered by this filter",
         [](TFilterEditForm& f) -> QWidget* { return f.StatusDescEdit; }},
        {"no action",
         [](TFilterEditForm& f) {
             f.BlacklistCheckBox->setChecked(false);
             f.DeleteCheckBox->setChecked(false);
         },
         "A filter must perform at least one action.  If you want to disable this filter, "
         "uncheck it in the filters list.",
         [](TFilterEditForm& f) -> QWidget* { return f.BlacklistCheckBox; }},
        {"no rule", [](TFilterEditForm& f) { f.Row(0)->ValueEdit->setText(""); },
         "A filter requires at least one rule",
         [](TFilterEditForm& f) -> QWidget* { return f.Row(0)->ValueEdit; }},
        {"bad expression",
         [](TFilterEditForm& f) {
             // The mistake goes into a second row, so the focus check shows that the faulty row is
             // found and not simply the first one.
             f.MoreButton->click();
             f.Row(1)->OperatorComboBox->setCurrentText("does not contain RegExpr");
             // The text has four characters, so position 5, counted from 1, is just past its end,
             // where the parenthesis is missed.
             f.Row(1)->ValueEdit->setText("ab(c");
         },
         "Error in regular expression 'ab(c' at position 5: missing closing parenthesis",
         [](TFilterEditForm& f) -> QWidget* { return f.Row(1)->ValueEdit; }},
    };
    for (const auto& c : cases) {
        // Each case edits its own copy, so one mistake cannot carry over into the next case.
        TMessageFilter copy;
        copy.Assign(filter);
        TFilterEditForm form;
        // Lower case here against "Spam" typed in the case above: names are compared without
        // regard to case, and the message quotes the typed spelling.
        form.Setup(&copy, {"spam"});
        form.show();
        Settle();
        boxes.clear();
        c.change(form);
        form.OKButton->click();
        Settle();
        // Exactly one box, so the checks stop at the first mistake.
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.text}) << c.what;
        // EXPECT goes on after a failure, so without this guard a missing box would mean reading
        // past the end of an empty list.
        if (!boxes.shown().empty()) {
            EXPECT_EQ(boxes.shown()[0].icon, platform::ports::MsgIcon::Information) << c.what;
        }
        EXPECT_TRUE(c.focus(form)->hasFocus()) << c.what;
        EXPECT_NE(form.result(), QDialog::Accepted) << c.what;
        // Also holds for the cases that typed another name: a refused OK leaves the filter's name
        // as it was.
        EXPECT_EQ(copy.Name, "Money") << c.what;
    }
}

TEST_F(FilterEditFormTest, SavedFilterJudgesAMessageAfterTheFileTrip) {
    TMessageFilter edited;
    TFilterEditForm form;
    form.Setup(&edited, {});
    // The blanks around the name are trimmed on saving, as the check of edited.Name below shows.
    form.NameEdit->setText(" Empty CC ");
    form.StatusDescEdit->setText("No CC");
    form.HiddenCheckBox->click();
    EXPECT_FALSE(form.StatusDescEdit->isEnabled());
    form.Row(0)->FieldComboBox->setCurrentText("The 'CC' field");
    // The value stays empty on purpose. "is" with an empty value counts as a rule and holds for a
    // message without a CC, while "contains" with an empty value is no rule.
    form.Row(0)->OperatorComboBox->setCurrentText("is");
    // Adds row 2 and leaves row 1 untouched between two real rules, so the dropped row is a middle
    // one.
    form.MoreButton->click();
    form.Row(2)->FieldComboBox->setCurrentText("The 'Subject' field");
    form.Row(2)->OperatorComboBox->setCurrentText("contains RegExpr");
    form.Row(2)->ValueEdit->setText("^win.*cash$");
    form.OKButton->click();
    ASSERT_EQ(form.result(), QDialog::Accepted);
    ASSERT_EQ(edited.Rules.size(), 2u);  // the empty "contains" row is dropped
    EXPECT_EQ(edited.Rules[0]->Operator, foIs);
    EXPECT_EQ(edited.Rules[0]->Value, "");
    EXPECT_EQ(edited.Actions, faHidden);
    EXPECT_EQ(edited.Name, "Empty CC");

    TMessageFilterList list;
    // The list takes ownership of what it is given, so it gets a copy and the local filter stays
    // usable.
    auto owned = std::make_unique<TMessageFilter>();
    owned->Assign(edited);
    list.Add(std::move(owned));
    const auto file = tmp.path() / "filters.txt";
    list.SaveToFile(file);
    // A second list, so that what is judged below can only have come from the file.
    TMessageFilterList read;
    read.LoadFromFile(file);
    ASSERT_EQ(read.Count(), 1);
    const TMessageFilter& judge = *read.GetFilter(0);

    testing_support::FakeAccount account;
    account.AccountKey = "acc";
    const auto parse = [&account](const std::string& subject, const std::string& cc) {
        auto msg = std::make_unique<TPOPMsg>();
        msg->MsgNum = 1;
        msg->SetAccount(account);
        std::vector<std::string> lines = {"From: a@b.example", "Subject: " + subject};
        // An empty cc leaves the header out altogether instead of sending one without a value.
        if (!cc.empty()) lines.push_back("Cc: " + cc);
        // The empty line ends the headers; what follows is the body.
        lines.push_back("");
        lines.push_back("body");
        msg->Parse(lines);
        return msg;
    };
    // Both rules must hold. "Win big CASH" fits "^win.*cash$" only when case is ignored, and there
    // is no CC. The second message fails on its CC alone, the third on its subject alone.
    EXPECT_TRUE(judge.Matches(*parse("Win big CASH", "")));
    EXPECT_FALSE(judge.Matches(*parse("Win big CASH", "c@d.example")));
    EXPECT_FALSE(judge.Matches(*parse("Lunch", "")));
}

}  // namespace
}  // namespace quorvane
