// "Add address to list" and "Options for blacklist & friends list"
// offscreen: modes, routing, lower case, the wildcard test; the options'
// items, enabling, the auto-delete question and the shared file checks.
#include "quorvane/ui/blacklist_forms.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/ui/controller/command_ports.h"
#include "quorvane/ui/controller/help_links.h"
#include "quorvane/ui/controller/list_dialogs.h"
#include "quorvane/ui/tests/dialog_test_support.h"

namespace quorvane {
namespace {

using platform::ports::MsgResult;

// Adds nothing to the shared fixture. It exists so that these tests get a suite name of their own,
// and GoogleTest builds a new object of it for each test.
class AddressFormTest : public quorvane_dialog_tests::DialogTest {};

TEST_F(AddressFormTest, ValueWithAPlusOpensInWildcardMode) {
    TGetBlacklistEmailForm form;
    // The value is set before the form is shown, so the focus check below sees which edit the
    // opening form picked. The address has no asterisk; it still belongs in the wildcard edit.
    form.SetValue("a+b@x.com");
    form.show();
    Settle();
    EXPECT_EQ(form.windowTitle(), "Add address to list");
    EXPECT_TRUE(form.WildcardRadioButton->isChecked());
    EXPECT_EQ(form.WildcardEdit->text(), "a+b@x.com");
    EXPECT_TRUE(form.emailEdit->text().isEmpty());
    EXPECT_FALSE(form.PlainGroupBox->isEnabled());
    EXPECT_TRUE(form.WildcardEdit->hasFocus());
    // GetValue reads the edit of the chosen mode, so the value comes back although the plain edit
    // stayed empty.
    EXPECT_EQ(form.GetValue(), "a+b@x.com");
    Screenshot(form, "blacklist_address");
}

TEST_F(AddressFormTest, ModeSwitchCopiesOnlyIntoAnEmptyWildcardEdit) {
    TGetBlacklistEmailForm form;
    form.show();
    Settle();
    EXPECT_TRUE(form.PlainRadioButton->isChecked());
    EXPECT_FALSE(form.WildcardGroupBox->isEnabled());
    // Key events rather than setText, so the form handles the text as it would a user's typing.
    QTest::keyClicks(form.emailEdit, "Joe@X.Com");
    EXPECT_EQ(form.emailEdit->text(), "joe@x.com");  // typed capitals come back lower
    form.WildcardRadioButton->click();
    EXPECT_EQ(form.WildcardEdit->text(), "joe@x.com");
    // The copied text is selected as a whole, so the next key typed replaces it.
    EXPECT_EQ(form.WildcardEdit->selectedText(), "joe@x.com");

    form.WildcardEdit->setText("*@x.com");
    form.PlainRadioButton->click();
    EXPECT_EQ(form.GetValue(), "joe@x.com");
    form.WildcardRadioButton->click();
    EXPECT_EQ(form.WildcardEdit->text(), "*@x.com");
    form.OKButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(AddressFormTest, TestCasesEndInMatchOrNot) {
    // The box field holds the start of the expected message, and an empty one means that no box
    // may appear. The result field is what ResultEdit must show afterwards, and it is empty
    // wherever a box is expected.
    struct Case {
        const char* wildcard;
        const char* test;
        std::string box;
        const char* result;
    };
    const std::vector<Case> cases = {
        {"", "a@b.com", "Wildcard expression is blank", ""},
        {"*@b.com", "", "The email address to test the wildcard against is blank", ""},
        {"a b", "a@b.com", "Wildcard expression not well formed:\r\n", ""},
        {"*@b.com", "nope", "The email address to test the wildcard against is not well formed", ""},
        {"*@B.com", "Joe@b.com", "", "Match"},
        {"*money*@*.com", "joe@b.com", "", "Does not match"},
    };
    TGetBlacklistEmailForm form;
    form.SetValue("*@x.com");
    form.show();
    Settle();
    for (const auto& c : cases) {
        boxes.clear();
        form.WildcardEdit->setText(c.wildcard);
        // The typed x is a change in itself, so the result of the row before is gone even if
        // setText puts the same address back. setText then replaces the x.
        QTest::keyClicks(form.TestEdit, "x");
        form.TestEdit->setText(c.test);
        form.TestButton->click();
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.shown().empty()) << c.wildcard;
        } else {
            // This must be an ASSERT, since the next line reads element 0 and an empty list has
            // none.
            ASSERT_EQ(boxes.shown().size(), 1u) << c.wildcard;
            // Calling rfind with position 0 can only match at the very start, so this is a "starts
            // with" test. The text may go on after the expected part, as it does after a line
            // break for a malformed wildcard.
            EXPECT_EQ(boxes.shown()[0].text.rfind(c.box, 0), 0u) << boxes.shown()[0].text;
        }
        EXPECT_EQ(form.ResultEdit->text(), c.result) << c.wildcard << " / " << c.test;
    }
    // Any change of either edit empties the result.
    QTest::keyClick(form.TestEdit, Qt::Key_Backspace);
    // The last row left "Does not match" in the edit, so the Backspace really has something to
    // clear.
    EXPECT_TRUE(form.ResultEdit->text().isEmpty());
}

TEST_F(AddressFormTest, OkRefusalsPerMode) {
    TGetBlacklistEmailForm form;
    form.show();
    Settle();
    // The boxes are not cleared between the four OK clicks, so the index of a box below is the
    // order of its click: blank address, "joe" without a domain, blank wildcard, then "a b".
    form.OKButton->click();
    form.emailEdit->setText("joe");
    form.OKButton->click();
    form.WildcardRadioButton->click();
    // Switching the mode copies "joe" into the empty wildcard edit, so it has to be emptied again
    // to reach the refusal of a blank wildcard.
    form.WildcardEdit->setText("");
    form.OKButton->click();
    form.WildcardEdit->setText("a b");
    form.OKButton->click();
    ASSERT_EQ(boxes.shown().size(), 4u);
    EXPECT_EQ(boxes.shown()[0].text, "The email address is blank");
    EXPECT_EQ(boxes.shown()[1].text, "Email address is not properly formed");
    EXPECT_EQ(boxes.shown()[1].icon, platform::ports::MsgIcon::Warning);
    EXPECT_EQ(boxes.shown()[2].text, "The wildcard expression is blank");
    EXPECT_EQ(boxes.shown()[3].text.rfind("The wildcard expression is not well formed:\r\n", 0), 0u);
    EXPECT_EQ(boxes.shown()[3].icon, platform::ports::MsgIcon::None);
    // A refused OK leaves the form open for the user to correct the entry.
    EXPECT_TRUE(form.isVisible());
}

TEST_F(AddressFormTest, FriendsListSwapsTheWordsWhateverTheirCase) {
    TGetBlacklistEmailForm form;
    form.SetFriendsList(true);
    EXPECT_TRUE(form.PlainLabel->text().contains("added to the friends list,"));
    EXPECT_FALSE(form.WildcardLabel->text().contains("blacklist", Qt::CaseInsensitive));
    // The phrase is found whatever its case and replaced in lower case, with the words around it
    // left alone: "the Friends LIST here" becomes "the blacklist here".
    form.PlainLabel->setText("the Friends LIST here");
    form.SetFriendsList(false);
    EXPECT_EQ(form.PlainLabel->text(), "the blacklist here");
    // This label has been switched to the friends list and back, so the check also shows that its
    // line break outlives both swaps.
    EXPECT_TRUE(form.WildcardLabel->text().startsWith(
        "Enter the email address below that you would like added to the \nblacklist, you may"));
}

// Keeps the addresses in the order they were asked for instead of opening a browser, and answers
// true as if the page had opened.
class RecordingHelpPages : public IWebPageOpener {
  public:
    bool OpenWebPage(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

TEST_F(AddressFormTest, HelpTopicsPerModeAndF1WithoutShift) {
    RecordingHelpPages pages;
    // The opener is a local of this test, so it must be taken out again before the test returns,
    // or a later call would use a dangling pointer. Keep ASSERT macros out of the lines between,
    // because they return early and would skip the reset.
    SetUrlOpener(&pages);
    TGetBlacklistEmailForm form;
    form.show();
    Settle();
    // Help is expected on the release of the key. Three actions give two pages: plain F1 opens
    // section 7, Shift+F1 opens nothing, and the button opens section 8 once the form is in
    // friends list mode.
    QTest::keyRelease(form.emailEdit, Qt::Key_F1);
    QTest::keyRelease(form.emailEdit, Qt::Key_F1, Qt::ShiftModifier);
    form.SetFriendsList(true);
    form.HelpButton->click();
    SetUrlOpener(nullptr);
    EXPECT_EQ(pages.urls, (std::vector<std::string>{HelpSectionPage(7), HelpSectionPage(8)}));
    // If both sections led to the same page, the comparison above could not tell the modes apart.
    EXPECT_NE(HelpSectionPage(7), HelpSectionPage(8));
}

TEST_F(AddressFormTest, OptionsAndFilterHelpTopics) {
    EXPECT_EQ(ListOptionsHelpSection(false), 5);
    EXPECT_EQ(ListOptionsHelpSection(true), 6);
    EXPECT_EQ(kFilterHelpSection, 11);
    for (uint8_t section : {5, 6, 7, 8, 11}) EXPECT_FALSE(HelpSectionPage(section).empty());
}

class ListOptionsFormTest : public quorvane_dialog_tests::DialogTest {
  protected:
    // The forms get a pointer to this. As a fixture member it outlives them, and the tests can
    // read what OK has saved.
    TPrefs prefs;
};

TEST_F(ListOptionsFormTest, EnablingRuleAfterClicks) {
    TBlacklistOptionsForm form;
    form.Setup(false, &prefs);
    form.show();
    Settle();
    Screenshot(form, "blacklist_options");
    struct Case {
        // The first two fields are the ticks to reach, the last two the enabling expected from
        // them. The bounce box for deleted mail is enabled just when auto-delete is ticked; the
        // other bounce box is disabled only when both ticks are set.
        bool autoDelete, bounceAuto, bounceAutoEnabled, bounceBlacklistedEnabled;
    };
    // All rows run on one form, each starting from the state the row before left. From the second
    // row on, a single tick changes per row, so reordering them changes what is clicked.
    for (const Case c : {Case{false, false, false, true}, Case{true, false, true, true},
                         Case{true, true, true, false}, Case{false, true, false, true}}) {
        boxes.clear();
        // Ticking auto-delete asks for confirmation, and any answer but Yes could leave the box
        // unticked and the row out of reach.
        boxes.queueAnswer(MsgResult::Yes);
        if (form.AutoDeleteCheckBox->isChecked() != c.autoDelete) form.AutoDeleteCheckBox->click();
        if (form.BounceAutoDeletedCheckBox->isChecked() != c.bounceAuto) {
            // click() does nothing on a disabled check box, so it is enabled first.
            form.BounceAutoDeletedCheckBox->setEnabled(true);
            form.BounceAutoDeletedCheckBox->click();
        }
        EXPECT_EQ(form.BounceAutoDeletedCheckBox->isEnabled(), c.bounceAutoEnabled);
        EXPECT_EQ(form.BounceBlacklistedCheckBox->isEnabled(), c.bounceBlacklistedEnabled);
    }
}

TEST_F(ListOptionsFormTest, AutoDeleteAsksOnlyWhenTickedByTheUser) {
    // With the preference already true, Setup ticks the box from code, and that must not bring up
    // the question.
    prefs.SetOrAddPref(pref::DeleteBlacklisted.Name, true);
    TBlacklistOptionsForm form;
    form.Setup(false, &prefs);
    EXPECT_TRUE(form.AutoDeleteCheckBox->isChecked());
    EXPECT_TRUE(boxes.shown().empty());
    form.AutoDeleteCheckBox->click();  // unticking asks nothing
    EXPECT_TRUE(boxes.shown().empty());
    boxes.queueAnswer(MsgResult::No);
    form.AutoDeleteCheckBox->click();
    ASSERT_EQ(boxes.shown().size(), 1u);
    const auto box = boxes.shown()[0];
    EXPECT_EQ(box.text, kAutoDeleteWarning);
    EXPECT_EQ(box.caption, "Warning");
    EXPECT_EQ(box.icon, platform::ports::MsgIcon::Warning);
    EXPECT_EQ(box.buttons, platform::ports::MsgButtons::YesNo);
    EXPECT_EQ(box.defaultButton, 1);
    // Answering No takes back the tick that the click had just set.
    EXPECT_FALSE(form.AutoDeleteCheckBox->isChecked());
}

TEST_F(ListOptionsFormTest, OwnListFileIsRefused) {
    const auto data = GetDataFolder();
    std::filesystem::create_directories(data / "sub");
    // Three spellings of one file in the data folder: other capitals, a detour through "sub", and
    // a path relative to the current folder. Comparing the plain strings would miss each of them.
    const std::string upper = (data / "BLACKLIST.TXT").string();
    const std::string dotted = (data / "sub" / ".." / "Blacklist.txt").string();
    const auto cwd = std::filesystem::current_path();
    // "../Blacklist.txt" leads to the data folder only from inside "sub". The current folder
    // belongs to the whole process, so it is put back after the loop.
    std::filesystem::current_path(data / "sub");
    for (const std::string& name : {upper, dotted, std::string("../Blacklist.txt")}) {
        boxes.clear();
        TBlacklistOptionsForm form;
        form.Setup(false, &prefs);
        form.SharedBlacklistFileEdit->setText(QString::fromStdString(name));
        form.OKButton->click();
        // The whole list is compared, so the refusal must be the only box: no question about a
        // missing file may follow it.
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The Blacklist & Friends list file cannot be "
                                                       "the shared Blacklist && Friends list file"})
            << name;
        EXPECT_NE(form.result(), QDialog::Accepted);
        // The three rounds share one prefs object, so a save in any of them would show up here.
        EXPECT_EQ(prefs.FindItem(pref::SharedBlacklistFile.Name), nullptr);
    }
    std::filesystem::current_path(cwd);
}

TEST_F(ListOptionsFormTest, SharedFileNotesAndQuestion) {
    // Empty: saved without a question or note (nothing changed).
    {
        TBlacklistOptionsForm form;
        form.Setup(true, &prefs);
        EXPECT_EQ(form.PageControl->currentIndex(), 1);
        form.OKButton->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(ReadStringPref(prefs, pref::SharedBlacklistFile), "");
        // The item must exist too: an empty name is written, not skipped.
        EXPECT_NE(prefs.FindItem(pref::SharedBlacklistFile.Name), nullptr);
    }
    // A missing file asks; No keeps the dialog open, Yes saves.
    const std::string missing = (tmp.path() / "missing.txt").string();
    {
        TBlacklistOptionsForm form;
        form.Setup(false, &prefs);
        form.SharedBlacklistFileEdit->setText(QString::fromStdString(missing));
        boxes.queueAnswer(MsgResult::No);
        form.OKButton->click();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "The shared Blacklist & Friends list file \"" + missing +
                                             "\" does not exist, are you sure you wish to use it?");
        EXPECT_EQ(boxes.shown()[0].caption, "Confirm shared file");
        EXPECT_EQ(boxes.shown()[0].icon, platform::ports::MsgIcon::Question);
        EXPECT_NE(form.result(), QDialog::Accepted);
        // The same form is used again after No. The second click asks once more, so it needs an
        // answer of its own.
        boxes.queueAnswer(MsgResult::Yes);
        form.OKButton->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(ReadStringPref(prefs, pref::SharedBlacklistFile), missing);
    }
    // An existing, changed file gives the next-start note.
    boxes.clear();
    const auto existing = tmp.path() / "shared.txt";
    platform::testing::WriteFile(existing, "");
    TBlacklistOptionsForm form;
    // Takes the place of the file dialog. The start folder must be the one holding missing.txt,
    // the name saved by the block above.
    form.ChooseFile = [&](QWidget*, const std::string& start) {
        EXPECT_EQ(start, tmp.path().string());
        return existing.string();
    };
    form.Setup(false, &prefs);
    form.BrowseButton->click();
    EXPECT_EQ(form.SharedBlacklistFileEdit->text().toStdString(), existing.string());
    form.OKButton->click();
    // The file exists, so no question comes before the note.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The shared blacklist file will not be loaded "
                                                   "until the next time Quorvane is started"});
    EXPECT_EQ(ReadStringPref(prefs, pref::SharedBlacklistFile), existing.string());
}

TEST_F(ListOptionsFormTest, ExpiryDaysLoadAndSave) {
    // A stored 0 is shown as 200, and so is the whitelist wildcard count, which is not set at all.
    // 1000 and 7 are taken as they are. A QSpinBox stops at 99 unless its range is widened, so 200
    // and 1000 also depend on the form's range.
    prefs.SetOrAddPref(pref::DaysToExpireBlacklistEmail.Name, 0);
    prefs.SetOrAddPref(pref::DaysToExpireBlacklistWildcards.Name, 1000);
    prefs.SetOrAddPref(pref::DaysToExpireWhitelistEmail.Name, 7);
    prefs.SetOrAddPref(pref::ExpireWhitelistWildcards.Name, false);
    prefs.SetOrAddPref(pref::SortBlacklistByDomain.Name, true);
    TBlacklistOptionsForm form;
    form.Setup(false, &prefs);
    EXPECT_EQ(form.BlacklistAddressDaysSpinEdit->value(), 200);
    EXPECT_EQ(form.BlacklistWildcardDaysSpinEdit->value(), 1000);
    EXPECT_EQ(form.WhitelistAddressDaysSpinEdit->value(), 7);
    EXPECT_EQ(form.WhitelistWildcardDaysSpinEdit->value(), 200);
    EXPECT_FALSE(form.ExpireWhitelistWildcardsCheckBox->isChecked());
    EXPECT_TRUE(form.SortByDomainCheckBox->isChecked());
    EXPECT_TRUE(form.BounceBlacklistedCheckBox->isChecked());
    form.DisplayFriendsCheckBox->setChecked(false);
    form.OKButton->click();
    // OK writes back what the edits show, so the stored 0 is now 200.
    EXPECT_EQ(ReadIntPref(prefs, pref::DaysToExpireBlacklistEmail), 200);
    EXPECT_EQ(ReadIntPref(prefs, pref::DaysToExpireBlacklistWildcards), 1000);
    EXPECT_FALSE(ReadBoolPref(prefs, pref::DisplayEmailsFromFriends));
    EXPECT_FALSE(ReadBoolPref(prefs, pref::ExpireWhitelistWildcards));
    EXPECT_TRUE(ReadBoolPref(prefs, pref::BounceBlacklisted));
    // Neither the test nor the user touched this one; saving writes it all the same.
    EXPECT_NE(prefs.FindItem(pref::ExpireBlacklistAddresses.Name), nullptr);
}

}  // namespace
}  // namespace quorvane
