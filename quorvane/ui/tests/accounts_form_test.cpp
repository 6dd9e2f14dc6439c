// The accounts dialogs on real widgets, offscreen: the list, Remove's
// question, Add through the chooser and the editor, F1, the Hotmail variety.
#include "quorvane/ui/accounts_form.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "quorvane/core/prefs.h"
#include "quorvane/ui/controller/command_ports.h"
#include "quorvane/ui/controller/help_links.h"
#include "quorvane/ui/tests/dialog_test_support.h"

namespace {

using quorvane::TAccountEditAdvancedForm;
using quorvane::TAccountEditForm;
using quorvane::TImportForm;
using quorvane::TAccountEditTypeForm;
using quorvane::TAccountsForm;
using quorvane::TPrefs;

// Records the addresses in place of opening a browser, and reports success each time.
class AccountsUrlOpener : public quorvane::IWebPageOpener {
  public:
    bool OpenWebPage(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

// Starts each test with two accounts: "Work" in folder 1, a POP3 account, and "Alpha web" in
// folder 2, a Hotmail one. The names sort the other way round from the folder numbers, so a list
// in folder order would be noticed.
class AccountsFormTest : public quorvane_dialog_tests::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        quorvane::SetUrlOpener(&opener);
        TPrefs* pop = account.ForceFolder("1");
        pop->SetOrAddPref("name", "Work");
        pop->SetOrAddPref("popserver", "pop.example.org");
        pop->SetOrAddPref("username", "alice");
        TPrefs* web = account.ForceFolder("2");
        web->SetOrAddPref("name", "Alpha web");
        web->SetOrAddPref("account kind", "hotmail");
        web->SetOrAddPref("emailaddress", "bob@hotmail.com");
        // The list of folder numbers is kept beside the folders; adding and removing must change
        // both.
        account.SetOrAddPref("accounts", "1,2");
    }
    void TearDown() override {
        // The opener is a member of this fixture, so the global pointer is cleared before it goes.
        quorvane::SetUrlOpener(nullptr);
        DialogTest::TearDown();
    }
    // A cell without an item reads as empty text, so a missing item fails a comparison and not the
    // whole run.
    static std::string Cell(QTableWidget* grid, int row, int column) {
        auto* item = grid->item(row, column);
        return item ? item->text().toStdString() : "";
    }
    // Sends only the release, the half of the key press that opens help. sendEvent returns after
    // delivery, so the result can be checked on the next line.
    static void ReleaseF1(QWidget* w, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, mods);
        QApplication::sendEvent(w, &release);
    }
    TPrefs account;
    AccountsUrlOpener opener;
};

TEST_F(AccountsFormTest, ListSortedByNameAndRemoveAsksFirst) {
    TAccountsForm form;
    form.Setup(account);
    form.show();
    Settle();
    Screenshot(form, "accounts_form");
    QTableWidget* grid = form.AccountGrid;
    ASSERT_EQ(grid->rowCount(), 2);
    // Folder 2 comes first because "Alpha web" sorts before "Work".
    EXPECT_EQ(Cell(grid, 0, 0), "Alpha web");
    EXPECT_EQ(Cell(grid, 0, 1), "Hotmail");
    EXPECT_EQ(Cell(grid, 0, 2), "bob@hotmail.com");
    // The second column holds the server for a POP3 account but the word "Hotmail" for the other
    // kind.
    EXPECT_EQ(Cell(grid, 1, 1), "pop.example.org");
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), "Username");
    EXPECT_EQ(grid->columnWidth(1), 113);
    EXPECT_FALSE(form.RemoveButton->isEnabled());

    grid->selectRow(1);
    EXPECT_TRUE(form.RemoveButton->isEnabled());
    // The answer is queued before the click, because the question is asked and answered inside it.
    // "No" must leave the folder in place.
    boxes.queueAnswer(platform::ports::MsgResult::No);
    form.RemoveButton->click();
    EXPECT_TRUE(account.FolderExists("1"));
    boxes.queueAnswer(platform::ports::MsgResult::Yes);
    form.RemoveButton->click();
    // One question for each click; the second is the one answered with "Yes".
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text, "Are you sure you want to remove Work from your accounts?");
    EXPECT_EQ(boxes.shown()[1].caption, "Confirm deletion");
    EXPECT_FALSE(account.FolderExists("1"));
    // The number goes from the list together with its folder: "1,2" becomes "2".
    EXPECT_EQ(account.GetPrefString("accounts", ""), "2");
    EXPECT_EQ(grid->rowCount(), 1);

    // F1 released presses Help; with Shift it does not.
    ReleaseF1(&form, Qt::ShiftModifier);
    EXPECT_TRUE(opener.opened.empty());
    ReleaseF1(&form);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], quorvane::HelpSectionPage(15));
}

TEST_F(AccountsFormTest, AddThroughTheChooserAndTheEditorSelectsTheNewRow) {
    TAccountsForm form;
    form.Setup(account);
    form.show();
    Settle();
    bool sawChooser = false, sawEditor = false;
    // Armed before AddButton is clicked, since that click returns only after the chooser and the
    // editor have closed. The editor's handler is armed inside this one for the same reason.
    WhenModal([&](QWidget* dialog) {
        auto* chooser = dynamic_cast<TAccountEditTypeForm*>(dialog);
        // A failed ASSERT leaves only this lambda, so the flags are checked again after the click.
        ASSERT_TRUE(chooser);
        sawChooser = true;
        EXPECT_TRUE(chooser->POP3RadioButton->isChecked());
        Screenshot(*chooser, "account_edit_type_form");
        WhenModal([&](QWidget* next) {
            auto* editor = dynamic_cast<TAccountEditForm*>(next);
            ASSERT_TRUE(editor);
            sawEditor = true;
            EXPECT_EQ(editor->windowTitle().toStdString(), "Account details for a POP3/SMTP account");
            EXPECT_EQ(editor->PageControl->currentWidget(), editor->MailAccountTabSheet);
            // A failed check shows its page and focuses the control.
            editor->NameEdit->setText("Home");
            editor->POP3AddressEdit->setText("bad host");
            // Both the email address and the server name are wrong here. The email is checked
            // first, so its page, BouncingTabSheet, comes up.
            editor->OKButton->click();
            EXPECT_EQ(editor->PageControl->currentWidget(), editor->BouncingTabSheet);
            editor->SMTPEmailEdit->setText("carol@example.net");
            // With the email filled in, the same OK gets as far as the server name, shows its page
            // and selects the text "bad host".
            editor->OKButton->click();
            EXPECT_EQ(editor->PageControl->currentWidget(), editor->IncomingPOP3TabSheet);
            EXPECT_EQ(editor->POP3AddressEdit->selectedText().toStdString(), "bad host");
            editor->PageControl->setCurrentWidget(editor->IncomingPOP3TabSheet);
            Screenshot(*editor, "account_edit_form");
            editor->POP3AddressEdit->setText("mail.example.net");
            editor->POP3UserNameEdit->setText("carol");
            // The blanks around the password are expected to be gone when it is saved: " pw "
            // becomes "pw".
            editor->POP3PasswordEdit->setText(" pw ");
            editor->OKButton->click();
        });
        chooser->OKButton->click();
    });
    form.AddButton->click();
    EXPECT_TRUE(sawChooser);
    EXPECT_TRUE(sawEditor);
    const auto texts = BoxTexts();
    // Three presses of OK but two messages: the third one passes.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("You must enter the email address that this account represents"), std::string::npos);
    EXPECT_EQ(texts[1], "You must enter a valid POP3 server name or address");
    // Folders 1 and 2 are taken, so the new account gets 3, which is also added at the end of the
    // list.
    const TPrefs* added = account.FindFolder("3");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->GetPrefString("password", ""), "pw");
    EXPECT_EQ(account.GetPrefString("accounts", ""), "1,2,3");
    ASSERT_EQ(form.AccountGrid->rowCount(), 3);
    EXPECT_EQ(form.AccountGrid->currentRow(), 1);  // between "Alpha web" and "Work"
    EXPECT_EQ(Cell(form.AccountGrid, 1, 0), "Home");

    // A cancelled chooser opens no editor and adds nothing.
    WhenModal([](QWidget* dialog) {
        auto* chooser = dynamic_cast<TAccountEditTypeForm*>(dialog);
        ASSERT_TRUE(chooser);
        chooser->CancelButton->click();
    });
    form.AddButton->click();
    EXPECT_EQ(form.AccountGrid->rowCount(), 3);
    EXPECT_EQ(account.FolderCount(), 3);
}

// Typing an address switches between the Hotmail and MSN buttons by its domain, on an account that
// was saved as Hotmail.
TEST_F(AccountsFormTest, HotmailEditorFollowsTheTypedDomain) {
    TAccountEditForm editor;
    ASSERT_TRUE(editor.Setup(account, "2"));
    editor.show();
    Settle();
    Screenshot(editor, "account_edit_form_hotmail");
    EXPECT_EQ(editor.windowTitle().toStdString(), "Account details for a Hotmail account");
    // A Hotmail account has no use for the POP3 server page, so its tab is hidden.
    EXPECT_FALSE(editor.PageControl->isTabVisible(editor.PageControl->indexOf(editor.IncomingPOP3TabSheet)));
    EXPECT_TRUE(editor.HotmailRadioButton->isChecked());
    editor.HotmailEmailEdit->clear();
    // Typed key by key, as a user would do it, so the form sees each step of the address.
    QTest::keyClicks(editor.HotmailEmailEdit, "someone@msn.com");
    EXPECT_TRUE(editor.MSNHotmailRadioButton->isChecked());
    QTest::keyClicks(editor.HotmailEmailEdit, "x");
    EXPECT_TRUE(editor.MSNHotmailRadioButton->isChecked());  // follows only the two domains
    ReleaseF1(&editor);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], quorvane::HelpSectionPage(13));
}

// Follows a change from the advanced dialog into the editor and only then into the tree, and
// afterwards looks at the SMTP page on its own.
TEST_F(AccountsFormTest, AdvancedOptionsEditTheWorkingCopyOnly) {
    TAccountEditForm editor;
    ASSERT_TRUE(editor.Setup(account, "1"));
    editor.show();
    Settle();
    bool saw = false;
    WhenModal([&](QWidget* dialog) {
        auto* adv = dynamic_cast<TAccountEditAdvancedForm*>(dialog);
        ASSERT_TRUE(adv);
        saw = true;
        Screenshot(*adv, "account_edit_advanced_form");
        EXPECT_EQ(adv->PageControl->currentWidget(), adv->POP3TabSheet);
        // Opened from the POP3 button, the dialog offers no SMTP page.
        EXPECT_FALSE(adv->PageControl->isTabVisible(adv->PageControl->indexOf(adv->SMTPTabSheet)));
        // TLS can be chosen, and the port default follows it.
        EXPECT_TRUE(adv->POP3SSLCheckBox->isEnabled());
        EXPECT_TRUE(adv->SMTPSSLCheckBox->isEnabled());
        EXPECT_EQ(adv->POP3PortEdit->text().toStdString(), "110");
        // The port already equals the default, 110, so there is nothing to reset.
        EXPECT_FALSE(adv->POP3DefaultPortButton->isEnabled());
        adv->POP3SSLCheckBox->setChecked(true);
        // With TLS on, the default is 995 while the field still holds 110, so the button becomes
        // useful.
        EXPECT_TRUE(adv->POP3DefaultPortButton->isEnabled());
        adv->POP3DefaultPortButton->click();
        EXPECT_EQ(adv->POP3PortEdit->text().toStdString(), "995");
        // Digits only, six at most.
        adv->POP3PortEdit->clear();
        QTest::keyClicks(adv->POP3PortEdit, "9a9-5x12345");
        // The letters and the dash are dropped, which leaves 99512345, and the limit of six cuts
        // that to 995123.
        EXPECT_EQ(adv->POP3PortEdit->text().toStdString(), "995123");
        // The highest port is 65535, so OK is refused and the dialog stays open for the next
        // steps.
        adv->OKButton->click();  // 995123 is no port
        EXPECT_EQ(BoxTexts().back(), "You must enter a valid port number for the POP3 server, or use the default.");
        adv->POP3PortEdit->setText("995");
        EXPECT_FALSE(adv->APOPRadioButton->isEnabled());
        // The choice of protocol opens only with this box ticked.
        adv->SecureAuthCheckBox->setChecked(true);
        EXPECT_TRUE(adv->APOPRadioButton->isEnabled());
        adv->MSNSPARadioButton->setChecked(true);
        adv->OKButton->click();
    });
    editor.AdvancedPOP3Button->click();
    ASSERT_TRUE(saw);
    EXPECT_EQ(account.FindFolder("1")->FindItem("pop port"), nullptr);  // not before the editor's OK
    // Folder 1 was set up without an email address, and the editor's OK refuses an account that
    // has none.
    editor.SMTPEmailEdit->setText("alice@example.org");
    editor.OKButton->click();
    const TPrefs* saved = account.FindFolder("1");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetPrefInteger("pop port", 0), 995);
    EXPECT_TRUE(saved->GetPrefBoolean("pop uses ssl", false));
    // The chosen button is stored as a word, not as a number.
    EXPECT_EQ(saved->GetPrefString("secure auth protocol", ""), "msn spa");

    // The SMTP logon panel follows its boxes.
    TAccountEditAdvancedForm adv;
    TPrefs work;
    // The two page flags are combined with a bitwise or; the SMTP page is the one shown first.
    adv.Setup(work, quorvane::kAdvancedSMTPPage | quorvane::kAdvancedBouncingPage);
    adv.show();
    Settle();
    EXPECT_EQ(adv.PageControl->currentWidget(), adv.SMTPTabSheet);
    EXPECT_FALSE(adv.SMTPLogonPanel->isEnabled());
    adv.SMTPAuthCheckBox->setChecked(true);
    EXPECT_TRUE(adv.SMTPLogonPanel->isEnabled());
    // Two conditions in a row: the first box enables the panel, but the user name also needs the
    // "logon using" button.
    EXPECT_FALSE(adv.SMTPUsernameEdit->isEnabled());
    adv.SMTPLogonUsingRadioButton->setChecked(true);
    EXPECT_TRUE(adv.SMTPUsernameEdit->isEnabled());
    Screenshot(adv, "account_edit_advanced_form_smtp");
}

// A prefix with one account of another mail program.
void WriteImportPrefix(const std::filesystem::path& prefix) {
    std::filesystem::create_directories(prefix);
    // Binary mode keeps the line ends as written. Each group of four backslashes in the key name
    // becomes two in the file.
    std::ofstream(prefix / "user.reg", std::ios::binary)
        << "WINE REGISTRY Version 2\n\n"
           "[Software\\\\Microsoft\\\\Internet Account Manager\\\\Accounts\\\\00000001] 1700000000\n"
           "\"Account Name\"=\"Old mail\"\n\"Connection Type\"=dword:00000003\n"
           "\"POP3 Server\"=\"pop.old.example\"\n\"POP3 User Name\"=\"olduser\"\n";
}

TEST_F(AccountsFormTest, ImportAddsThePickedAccount) {
    TAccountsForm form;
    form.Setup(account);
    // No prefix: nothing found, the dialog is not shown.
    quorvane::TWinePrefixStore none(tmp.path() / "no-wine");
    // The form keeps a plain pointer, so the store must live until the click is over. No dialog
    // handler is armed, as only a message is expected.
    form.ImportStore = &none;
    form.ImportButton->click();
    EXPECT_EQ(BoxTexts().back(), "No accounts could be located for importing.");

    WriteImportPrefix(tmp.path() / "wine");
    quorvane::TWinePrefixStore store(tmp.path() / "wine");
    form.ImportStore = &store;
    form.show();
    Settle();
    bool saw = false;
    // Armed before ImportButton is clicked, since the import dialog blocks that click until it
    // closes.
    WhenModal([&](QWidget* dialog) {
        auto* import = dynamic_cast<TImportForm*>(dialog);
        ASSERT_TRUE(import);
        saw = true;
        Screenshot(*import, "import_form");
        EXPECT_EQ(import->windowTitle().toStdString(), "Import Accounts");
        ASSERT_EQ(import->AccountGrid->rowCount(), 1);
        EXPECT_EQ(Cell(import->AccountGrid, 0, 0), "Old mail");
        EXPECT_EQ(Cell(import->AccountGrid, 0, 1), "Outlook Express");
        EXPECT_EQ(import->AccountGrid->columnWidth(0), 174);
        ReleaseF1(import);
        // The address is compared while the dialog is still open, so help must have worked from
        // within it.
        EXPECT_EQ(opener.opened.back(), quorvane::HelpSectionPage(16));
        import->ImportButton->click();
    });
    form.ImportButton->click();
    ASSERT_TRUE(saw);
    // The imported account takes the next free folder, 3, just as an added one does.
    const TPrefs* added = account.FindFolder("3");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->GetPrefString("popserver", ""), "pop.old.example");
    // The name of the source program is stored with the account.
    EXPECT_EQ(added->GetPrefString("importedfrom", ""), "Outlook Express");
    EXPECT_EQ(account.GetPrefString("accounts", ""), "1,2,3");
    ASSERT_EQ(form.AccountGrid->rowCount(), 3);
    // The row is not given as a number but read from the selection, which must have moved to the
    // new account.
    EXPECT_EQ(Cell(form.AccountGrid, form.AccountGrid->currentRow(), 0), "Old mail");
}

}  // namespace
