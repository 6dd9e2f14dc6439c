// "Select Mail Client" offscreen over desktop entries in temporary XDG
// folders: the list and its default, the state without any mail program,
// loading and saving the three items, "..." and "Test launch".
#include "quorvane/ui/select_mail_client_form.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "quorvane/core/prefs.h"
#include "quorvane/ui/tests/dialog_test_support.h"

using namespace quorvane;

namespace {

// Runs the dialog over a small set of desktop files written into the test's temporary folder. The
// list is already filled when the constructor returns, so the files must be written before a form
// is created. Stored settings go in through LoadFromPrefs, and a click on OK writes the shown
// state back to the same prefs. The tests cover a normal list, a system without mail programs, the
// choice of a program file, and a test launch with a blank command.
class SelectMailClientFormTest : public quorvane_dialog_tests::DialogTest {
  protected:
    // Writes a desktop file that claims mailto links, with the id as both file name and command.
    // Entry("data", "writer.desktop", "Writer") creates data/applications/writer.desktop with the
    // line Exec=writer.desktop %u.
    void Entry(const std::string& where, const std::string& id, const std::string& name) {
        platform::testing::WriteFile(tmp.path() / where / "applications" / id,
                                     "[Desktop Entry]\nName=" + name + "\nExec=" + id +
                                         " %u\nMimeType=x-scheme-handler/mailto;\n");
    }
    // Returns the texts in list order, so comparing them checks the order as well as the content.
    std::vector<std::string> Listed(const TSelectMailClientForm& form) {
        std::vector<std::string> out;
        for (int i = 0; i < form.MailClientComboBox->count(); ++i)
            out.push_back(form.MailClientComboBox->itemText(i).toStdString());
        return out;
    }
};

TEST_F(SelectMailClientFormTest, ListsTheMailProgramsWithTheDefaultSelected) {
    Entry("data", "writer.desktop", "Writer");
    Entry("system", "mutt.desktop", "Mutt");
    platform::testing::WriteFile(tmp.path() / "xdg" / "mimeapps.list",
                                 "[Default Applications]\nx-scheme-handler/mailto=mutt.desktop;\n");
    TSelectMailClientForm form;
    EXPECT_EQ(form.windowTitle(), "Select Mail Client");
    EXPECT_EQ(Listed(form), (std::vector<std::string>{"Writer", "Mutt"}));
    // Mutt is second in the list, so it is selected because mimeapps.list names it and not because
    // it comes first.
    EXPECT_EQ(form.MailClientComboBox->currentText(), "Mutt");
    EXPECT_TRUE(form.DefaultClientRadioButton->isEnabled());

    // The stored items, then saved back as shown.
    TPrefs prefs;
    prefs.SetOrAddPref("Use configured mail client", false);
    // Stored in lower case, while the list says "Writer". It must still be found, and must win
    // over the system default Mutt.
    prefs.SetOrAddPref("Configured mail client name", "writer");
    prefs.SetOrAddPref("User mail client command", "mail -x");
    form.LoadFromPrefs(&prefs);
    EXPECT_TRUE(form.SpecifyClientRadioButton->isChecked());
    EXPECT_TRUE(form.SpaceLabel->isEnabled());
    EXPECT_EQ(form.MailClientComboBox->currentText(), "Writer");
    EXPECT_EQ(form.UserMailClientEdit->text(), "mail -x");
    // Choosing in the list picks the first choice.
    form.MailClientComboBox->setCurrentIndex(1);
    // Qt emits activated only when the user picks an item, not on setCurrentIndex, so the test
    // sends the signal itself.
    emit form.MailClientComboBox->activated(1);
    EXPECT_TRUE(form.DefaultClientRadioButton->isChecked());
    EXPECT_FALSE(form.SpaceLabel->isEnabled());
    form.show();
    Settle();
    Screenshot(form, "select_mail_client");
    form.OKButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The fallback passed here is the opposite of the expected value, so the check passes only if
    // OK really stored true.
    EXPECT_TRUE(prefs.GetPrefBoolean("Use configured mail client", false));
    EXPECT_EQ(prefs.GetPrefString("Configured mail client name", ""), "Mutt");
    EXPECT_EQ(prefs.GetPrefString("User mail client command", ""), "mail -x");
}

// The only desktop file present handles text/html and not mailto, so it must not be listed.
TEST_F(SelectMailClientFormTest, WithoutMailProgramsOnlyTheUsersCommandIsOffered) {
    platform::testing::WriteFile(tmp.path() / "data" / "applications" / "browser.desktop",
                                 "[Desktop Entry]\nName=Browser\nExec=b\nMimeType=text/html;\n");
    TSelectMailClientForm form;
    TPrefs prefs;  // "Use configured mail client" is true by default
    form.LoadFromPrefs(&prefs);
    // The list is not left blank: a single explanatory line stands in it, and the combo box is
    // disabled so that it cannot be chosen as a client.
    EXPECT_EQ(Listed(form), std::vector<std::string>{TSelectMailClientForm::kNoClientsText});
    EXPECT_FALSE(form.MailClientComboBox->isEnabled());
    EXPECT_FALSE(form.DefaultClientRadioButton->isEnabled());
    EXPECT_FALSE(form.DefaultClientRadioButton->isChecked());
    // The prefs ask for the first choice, but with no client to use the form falls back to the
    // second.
    EXPECT_TRUE(form.SpecifyClientRadioButton->isChecked());
    form.show();
    Settle();
    Screenshot(form, "select_mail_client_none");
}

TEST_F(SelectMailClientFormTest, ChoosingAProgramQuotesItsPathAndKeepsTheMailSwitches) {
    TSelectMailClientForm form;
    // The path is quoted only when it contains a blank, and the switch stays outside the quotes.
    // Mozilla and Netscape get -mail, msimn.exe gets /mail, and a program such as mutt gets no
    // switch.
    const struct {
        const char* chosen;
        const char* command;
    } cases[] = {
        {"/opt/Mozilla Suite/mozilla.exe", "\"/opt/Mozilla Suite/mozilla.exe\" -mail"},
        {"/opt/netscape/NETSCAPE.EXE", "/opt/netscape/NETSCAPE.EXE -mail"},
        {"/opt/oe/msimn.exe", "/opt/oe/msimn.exe /mail"},
        {"/usr/bin/mutt", "/usr/bin/mutt"},
    };
    form.show();
    for (const auto& c : cases) {
        // Puts the first choice back before each round, so the check after the click proves that
        // choosing a program moves to the second.
        form.DefaultClientRadioButton->setChecked(true);
        // Stands in for the file dialog. Capturing c by reference is fine because the click
        // follows within the same round.
        form.ChooseProgram = [&](QWidget*) { return std::string(c.chosen); };
        form.Button1->click();
        EXPECT_TRUE(form.SpecifyClientRadioButton->isChecked());
        EXPECT_EQ(form.UserMailClientEdit->text().toStdString(), c.command);
        EXPECT_EQ(form.UserMailClientEdit->cursorPosition(), form.UserMailClientEdit->text().size());
    }
    // Cancelled: the edit keeps its text.
    form.ChooseProgram = [](QWidget*) { return std::string(); };
    // An empty path is how ChooseProgram reports a cancel, so the command from the last round must
    // survive.
    form.Button1->click();
    EXPECT_EQ(form.UserMailClientEdit->text().toStdString(), "/usr/bin/mutt");
}

TEST_F(SelectMailClientFormTest, TestLaunchSaysWhenNoProgramIsSpecified) {
    TSelectMailClientForm form;
    TPrefs prefs;
    prefs.SetOrAddPref("User mail client command", "something");
    form.LoadFromPrefs(&prefs);
    // Blanks alone count as no command. The prefs still hold "something", so the message shows
    // that the trial uses the edit's text and not the stored command.
    form.UserMailClientEdit->setText("  ");
    form.Button2->click();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No mail client is specified"});
    // The trial left the remembered tree alone.
    EXPECT_EQ(prefs.GetPrefString("User mail client command", ""), "something");
}

}  // namespace
