// The tell-a-friend form and the debug table offscreen: the form's checks
// and list handling as the user meets them, the table's rows and memo.
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "quorvane/core/heuristic_list.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/ui/controller/control_enable.h"
#include "quorvane/ui/debug_form.h"
#include "quorvane/ui/tell_a_friend_form.h"
#include "quorvane/ui/tests/dialog_test_support.h"

using namespace quorvane;

namespace {

// Plays the user on two small windows, using simulated mouse clicks on their buttons. For the
// tell-a-friend form, Type fills the fields, a click runs the form's own checks, and the outcome
// is read from its getters, its list and the warnings gathered in BoxTexts. The debug table only
// displays: it is given a message list and a control enabler filled beforehand, and the test reads
// back its grid and memo.
class SmallFormsTest : public quorvane_dialog_tests::DialogTest {};

// Replaces the whole text of the field, so nothing from an earlier round remains.
void Type(QLineEdit* edit, const char* text) { edit->setText(QString::fromUtf8(text)); }

// Reads the lines as displayed, each a name and an address joined by " - ".
std::vector<std::string> Entries(const TTellAFriendForm& form) {
    std::vector<std::string> entries;
    for (int i = 0; i < form.FriendListBox->count(); ++i)
        entries.push_back(form.FriendListBox->item(i)->text().toStdString());
    return entries;
}

// The least the enabler needs: a name to report. SetEnabled does nothing, so the test sees only
// the reasons the enabler keeps.
class NamedTarget : public TEnableTarget {
  public:
    explicit NamedTarget(std::string name) : name_(std::move(name)) {}
    std::string Name() const override { return name_; }
    void SetEnabled(bool) override {}

  private:
    std::string name_;
};

}  // namespace

TEST_F(SmallFormsTest, SendWithOnlyAnAddressTypedAddsItAndClosesWithOK) {
    TTellAFriendForm form;
    form.show();
    // The blanks around the name and the address must be gone when they are read back below.
    Type(form.YourNameEdit, "  Carol ");
    Type(form.EmailEdit, " dan@example.org ");
    form.CommentMemo->setPlainText("Line one\nLine two");
    Screenshot(form, "tell_a_friend");
    QTest::mouseClick(form.OKButton, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(BoxTexts().empty());
    // Send accepts a friend without a name, which Add refuses, so the line begins with the bare
    // separator.
    EXPECT_EQ(Entries(form), (std::vector<std::string>{" - dan@example.org"}));
    EXPECT_EQ(form.GetYourName(), "Carol");
    EXPECT_EQ(form.GetComment(), "Line one\nLine two");
    ASSERT_EQ(form.FriendCount(), 1);
    EXPECT_EQ(form.GetFriendName(0), "");
    EXPECT_EQ(form.GetFriendEmail(0), "dan@example.org");
    EXPECT_EQ(form.GetFriendEmail(1), "");  // out of range
}

TEST_F(SmallFormsTest, SendRefusesAnEmptyNameEvenWithFriendsListed) {
    TTellAFriendForm form;
    form.show();
    Type(form.FriendsNameEdit, "Dan");
    Type(form.EmailEdit, "dan@example.org");
    QTest::mouseClick(form.AddButton, Qt::LeftButton);
    ASSERT_EQ(form.FriendCount(), 1);
    // A friend is already listed, so the only thing that can stop Send is the sender's own empty
    // name.
    QTest::mouseClick(form.OKButton, Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"You have not filled in your name."}));

    // Nothing typed and nothing listed: "Send" stays open with the address warning.
    TTellAFriendForm empty;
    empty.show();
    Type(empty.YourNameEdit, "Carol");
    QTest::mouseClick(empty.OKButton, Qt::LeftButton);
    EXPECT_TRUE(empty.isVisible());
    // BoxTexts keeps growing during a test, so the first form's warning is still in it and only
    // the last text belongs to this click.
    EXPECT_EQ(BoxTexts().back(), "You have not filled in your friend's email address.");
}

TEST_F(SmallFormsTest, AddChecksEachFriendAndKeepsTheFields) {
    struct Case {
        const char* name;
        const char* address;
        const char* warning;  // "" when added
    };
    // The order matters, as all cases go into one form: the second is a duplicate only because the
    // first was added. Addresses are compared with regard to case, so Dan@ and dan@ are two
    // entries. A domain without a dot, as in eve@localhost, is refused.
    const Case cases[] = {
        {"Dan", "dan@example.org", ""},
        {"Dan", "dan@example.org", "The email address is already in the list."},
        {"Dan", "Dan@example.org", ""},  // one letter in another case
        {"Eve", "eve@localhost", "Your friend's email address is not properly formatted."},
        {"Eve", "eve.x@mail.example.org", ""},
        {"", "fay@example.org", "You have not filled in your friend's name."},
        {"Ann - Bee", "ab@example.org", ""},
    };
    TTellAFriendForm form;
    form.show();
    // Counts the refusals so far, which must equal the number of boxes shown; a box popping up on
    // a successful Add would upset the next comparison.
    size_t warnings = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.address);
        const int before = form.FriendCount();
        Type(form.FriendsNameEdit, c.name);
        Type(form.EmailEdit, c.address);
        QTest::mouseClick(form.AddButton, Qt::LeftButton);
        if (std::string(c.warning).empty()) {
            EXPECT_EQ(form.FriendCount(), before + 1);
            // A new entry goes to the end and becomes the selected one, so its row equals the
            // count before the click.
            EXPECT_EQ(form.FriendListBox->currentRow(), before);
            EXPECT_TRUE(form.RemoveButton->isEnabled());
        } else {
            EXPECT_EQ(form.FriendCount(), before);
            // Checked with ASSERT because back() on an empty list is undefined.
            ASSERT_EQ(BoxTexts().size(), ++warnings);
            EXPECT_EQ(BoxTexts().back(), c.warning);
        }
        EXPECT_EQ(form.EmailEdit->text().toStdString(), c.address);  // the fields keep their text
    }
    // Seven cases less three refusals.
    ASSERT_EQ(form.FriendCount(), 4);
    EXPECT_EQ(form.GetFriendName(3), "Ann - Bee");
    EXPECT_EQ(form.GetFriendEmail(3), "ab@example.org");
    Screenshot(form, "tell_a_friend_list");
}

TEST_F(SmallFormsTest, RemoveSelectsTheNewLastAndDisablesWhenEmpty) {
    TTellAFriendForm form;
    form.show();
    EXPECT_FALSE(form.RemoveButton->isEnabled());
    for (const char* address : {"a@example.org", "b@example.org", "c@example.org"}) {
        Type(form.FriendsNameEdit, "X");
        Type(form.EmailEdit, address);
        QTest::mouseClick(form.AddButton, Qt::LeftButton);
    }
    ASSERT_EQ(form.FriendListBox->currentRow(), 2);
    QTest::mouseClick(form.RemoveButton, Qt::LeftButton);
    EXPECT_EQ(form.FriendCount(), 2);
    EXPECT_EQ(form.FriendListBox->currentRow(), 1);
    // Now the first of two is removed, and the remaining entry slides up to row 0 and is selected.
    form.FriendListBox->setCurrentRow(0);
    QTest::mouseClick(form.RemoveButton, Qt::LeftButton);
    EXPECT_EQ(Entries(form), (std::vector<std::string>{"X - b@example.org"}));
    EXPECT_EQ(form.FriendListBox->currentRow(), 0);
    QTest::mouseClick(form.RemoveButton, Qt::LeftButton);
    EXPECT_EQ(form.FriendCount(), 0);
    EXPECT_FALSE(form.RemoveButton->isEnabled());
}

TEST_F(SmallFormsTest, DebugTableShowsOneRowPerMessageAndTheControlStates) {
    THeuristicEmailList list(true);
    // Numbers 3 and 4 differ from the row indexes 0 and 1, so a grid showing the row instead of
    // the message number would be noticed.
    for (int n : {3, 4}) {
        auto m = std::make_shared<THeuristicEmail>();
        TMailSessionPOP3AccountInfo info;
        info.AccountKey = "acc";
        m->SetUIDL("u" + std::to_string(n));
        m->SetMessage(info, n, 100,
                      {"From: ann@example.org", "Subject: Message " + std::to_string(n), "", "Hi"});
        list.Add(m);
    }
    TControlEnable enabler;
    NamedTarget check("CheckMailAction");
    // The second argument is the reason, which the memo must print after the control's name.
    enabler.Disable(check, "checking");

    // Created after the list and the enabler are filled, and destroyed before both.
    TDebugForm form(list, enabler);
    form.show();
    Settle();
    Screenshot(form, "debug_table");
    ASSERT_EQ(form.messageGrid->rowCount(), 2);
    EXPECT_EQ(form.messageGrid->columnCount(), 5);
    EXPECT_EQ(form.messageGrid->horizontalHeaderItem(2)->text(), "Heuristic Flags");
    EXPECT_EQ(form.messageGrid->columnWidth(2), 488);
    EXPECT_EQ(form.messageGrid->rowHeight(0), 17);
    // Rows keep the order in which the messages were added, so the second row holds message 4.
    EXPECT_EQ(form.messageGrid->item(1, 0)->text(), "Message 4");
    EXPECT_EQ(form.messageGrid->item(1, 4)->text(), "4");
    EXPECT_EQ(form.ControlStateMemo->toPlainText().toStdString(),
              "Control States:\nCheckMailAction: checking");
    QTest::mouseClick(form.OKButton, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}
