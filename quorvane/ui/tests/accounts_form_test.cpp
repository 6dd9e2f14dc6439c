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

#include "quorvane/core/prefs.h"
#include "quorvane/ui/controller/command_ports.h"
#include "quorvane/ui/controller/help_links.h"
#include "quorvane/ui/tests/dialog_test_support.h"

namespace {

using quorvane::TAccountEditForm;
using quorvane::TAccountEditTypeForm;
using quorvane::TAccountsForm;
using quorvane::TPrefs;

class AccountsUrlOpener : public quorvane::IWebPageOpener {
  public:
    bool OpenWebPage(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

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
        account.SetOrAddPref("accounts", "1,2");
    }
    void TearDown() override {
        quorvane::SetUrlOpener(nullptr);
        DialogTest::TearDown();
    }
    static std::string Cell(QTableWidget* grid, int row, int column) {
        auto* item = grid->item(row, column);
        return item ? item->text().toStdString() : "";
    }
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
    EXPECT_EQ(Cell(grid, 0, 0), "Alpha web");
    EXPECT_EQ(Cell(grid, 0, 1), "Hotmail");
    EXPECT_EQ(Cell(grid, 0, 2), "bob@hotmail.com");
    EXPECT_EQ(Cell(grid, 1, 1), "pop.example.org");
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), "Username");
    EXPECT_EQ(grid->columnWidth(1), 113);
    EXPECT_FALSE(form.RemoveButton->isEnabled());

    grid->selectRow(1);
    EXPECT_TRUE(form.RemoveButton->isEnabled());
    boxes.queueAnswer(platform::ports::MsgResult::No);
    form.RemoveButton->click();
    EXPECT_TRUE(account.FolderExists("1"));
    boxes.queueAnswer(platform::ports::MsgResult::Yes);
    form.RemoveButton->click();
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text, "Are you sure you want to remove Work from your accounts?");
    EXPECT_EQ(boxes.shown()[1].caption, "Confirm deletion");
    EXPECT_FALSE(account.FolderExists("1"));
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
    WhenModal([&](QWidget* dialog) {
        auto* chooser = dynamic_cast<TAccountEditTypeForm*>(dialog);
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
            editor->OKButton->click();
            EXPECT_EQ(editor->PageControl->currentWidget(), editor->BouncingTabSheet);
            editor->SMTPEmailEdit->setText("carol@example.net");
            editor->OKButton->click();
            EXPECT_EQ(editor->PageControl->currentWidget(), editor->IncomingPOP3TabSheet);
            EXPECT_EQ(editor->POP3AddressEdit->selectedText().toStdString(), "bad host");
            editor->PageControl->setCurrentWidget(editor->IncomingPOP3TabSheet);
            Screenshot(*editor, "account_edit_form");
            editor->POP3AddressEdit->setText("mail.example.net");
            editor->POP3UserNameEdit->setText("carol");
            editor->POP3PasswordEdit->setText(" pw ");
            editor->OKButton->click();
        });
        chooser->OKButton->click();
    });
    form.AddButton->click();
    EXPECT_TRUE(sawChooser);
    EXPECT_TRUE(sawEditor);
    const auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("You must enter the email address that this account represents"), std::string::npos);
    EXPECT_EQ(texts[1], "You must enter a valid POP3 server name or address");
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

TEST_F(AccountsFormTest, HotmailEditorFollowsTheTypedDomain) {
    TAccountEditForm editor;
    ASSERT_TRUE(editor.Setup(account, "2"));
    editor.show();
    Settle();
    Screenshot(editor, "account_edit_form_hotmail");
    EXPECT_EQ(editor.windowTitle().toStdString(), "Account details for a Hotmail account");
    EXPECT_FALSE(editor.PageControl->isTabVisible(editor.PageControl->indexOf(editor.IncomingPOP3TabSheet)));
    EXPECT_TRUE(editor.HotmailRadioButton->isChecked());
    editor.HotmailEmailEdit->clear();
    QTest::keyClicks(editor.HotmailEmailEdit, "someone@msn.com");
    EXPECT_TRUE(editor.MSNHotmailRadioButton->isChecked());
    QTest::keyClicks(editor.HotmailEmailEdit, "x");
    EXPECT_TRUE(editor.MSNHotmailRadioButton->isChecked());  // follows only the two domains
    ReleaseF1(&editor);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], quorvane::HelpSectionPage(13));
}

}  // namespace
