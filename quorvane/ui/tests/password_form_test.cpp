// The logon prompt offscreen: what it shows and writes for each kind of
// logon, the refusals of its OK, Cancel, the text shown after showing, and
// showing it before it has an account.
#include "quorvane/ui/password_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "quorvane/core/prefs.h"
#include "quorvane/ui/tests/dialog_test_support.h"

using namespace quorvane;

namespace {

// Keeps the settings tree the prompt reads and writes. Tests prepare an account with Folder, queue
// a callback with WhenModal to play the user, then call AskLogon, which blocks until that callback
// has closed the dialog.
class PasswordFormTest : public quorvane_dialog_tests::DialogTest {
  protected:
    // The incoming and outgoing logons get different values ("old pop", "old smtp"), so a mix-up
    // of the two shows. "account kind", "savepassword" and the secure logon items are left out;
    // tests set the kind themselves or run without it. Calling this again resets the listed items
    // but leaves others in place, so loops call root.Clear() first.
    TPrefs& Folder() {
        TPrefs& f = *root.ForceFolder("account\\home");
        f.SetOrAddPref("name", "Home");
        f.SetOrAddPref("popserver", "pop.home.test");
        f.SetOrAddPref("smtpserver", "smtp.home.test");
        f.SetOrAddPref("username", "alice");
        f.SetOrAddPref("password", "old pop");
        f.SetOrAddPref("emailaddress", "alice@home.test");
        f.SetOrAddPref("smtp username", "smtp-alice");
        f.SetOrAddPref("smtp password", "old smtp");
        return f;
    }
    // The cast is unchecked: the dialog that the callback receives must really be a TPasswordForm.
    static TPasswordForm& Prompt(QWidget* dialog) { return *static_cast<TPasswordForm*>(dialog); }
    std::string Text(const TPrefs& f, const char* item) { return f.GetPrefString(item, "<none>"); }

    TPrefs root;
};

// The rows cover the choices behind the prompt. Incoming POP uses "username" and "password",
// hotmail takes "emailaddress" as the name, and an outgoing logon uses either the POP pair or the
// "smtp ..." pair, depending on "smtp auth pop user".
TEST_F(PasswordFormTest, EachKindOfLogonShowsAndWritesItsOwnItems) {
    const struct {
        const char* name;
        bool incoming;
        const char* kind;
        bool smtpAuthPopUser;
        const char* server, *userLabel, *description, *shownUser, *shownPassword;
        bool secureVisible, methodsVisible;
        std::vector<std::pair<const char*, std::string>> written;  // item, value (booleans "1"/"0")
        // Items of the neighbouring logon that must keep their value, for instance "smtp password"
        // when the POP password is typed.
        std::vector<const char*> untouched;
    } cases[] = {
        {"pop3", true, "POP", true, "pop.home.test", "User name",
         "Please enter your name and password for the following server:", "alice", "old pop", true,
         true,
         {{"username", "bob"}, {"password", "new secret"}, {"savepassword", "0"},
          {"secure authentication", "1"}, {"secure auth protocol", "msn spa"}},
         {"smtp password", "emailaddress"}},
        {"hotmail", true, "hotmail", true, "Hotmail", "Hotmail address:",
         "Please enter your email address and password for the following server:",
         "alice@home.test", "old pop", false, false,
         {{"emailaddress", "bob@mail.test"}, {"password", "new secret"}, {"savepassword", "0"}},
         {"username", "smtp password"}},
        {"smtp with the pop user", false, "pop", true, "smtp.home.test", "User name",
         "Please enter your name and password for the following server:", "alice", "old pop", true,
         false,
         {{"username", "bob"}, {"password", "new secret"}, {"savepassword", "0"},
          {"smtp secure authentication", "1"}},
         {"smtp username", "smtp password"}},
        {"smtp with its own user", false, "pop", false, "smtp.home.test", "User name",
         "Please enter your name and password for the following server:", "smtp-alice",
         "old smtp", true, false,
         {{"smtp username", "bob"}, {"smtp password", "new secret"}, {"smtp savepassword", "0"},
          {"smtp secure authentication", "1"}},
         {"username", "password"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, an item written by an earlier row, such as "savepassword", could satisfy
        // the checks of a later one.
        root.Clear();
        TPrefs& f = Folder();
        f.SetOrAddPref("account kind", c.kind);
        f.SetOrAddPref("smtp auth pop user", c.smtpAuthPopUser);
        std::map<std::string, std::string> before;
        for (const char* item : c.untouched) before[item] = Text(f, item);
        // Hotmail gets a full address because OK refuses a plain name there, as
        // RefusedEntriesKeepTheDialogOpen shows.
        const std::string typedUser = std::string(c.kind) == "hotmail" ? "bob@mail.test" : "bob";
        // Queued ahead of AskLogon. Everything about the widgets is checked inside, as isVisible()
        // in Qt is true only while the parent dialog is shown too.
        WhenModal([&](QWidget* dialog) {
            TPasswordForm& p = Prompt(dialog);
            EXPECT_EQ(p.windowTitle(), "Logon - Home");
            EXPECT_EQ(p.ServerLabel->text().toStdString(), c.server);
            EXPECT_EQ(p.UserNameLabel->text().toStdString(), c.userLabel);
            EXPECT_EQ(p.descLabel->text().toStdString(), c.description);
            EXPECT_EQ(p.UsernameEdit->text().toStdString(), c.shownUser);
            EXPECT_EQ(p.PasswordEdit->text().toStdString(), c.shownPassword);
            EXPECT_EQ(p.PasswordEdit->echoMode(), QLineEdit::Password);
            // The folder has no "savepassword" item at this point, so this is the default: saving
            // is on until the user turns it off.
            EXPECT_TRUE(p.SavePasswordCheckBox->isChecked());
            EXPECT_EQ(p.SecureAuthCheckBox->isVisible(), c.secureVisible);
            EXPECT_EQ(p.APOPRadioButton->isVisible(), c.methodsVisible);
            // The logon methods stay disabled until secure authentication is ticked; the check
            // after the click below sees them enabled.
            EXPECT_FALSE(p.APOPRadioButton->isEnabled());
            Screenshot(p, std::string("logon_") + c.kind + (c.incoming ? "_in" : "_out"));
            // Surrounding blanks are dropped from both fields and inner ones kept: "  bob " is
            // stored as "bob" and " new secret " as "new secret".
            p.UsernameEdit->setText(QString::fromStdString("  " + typedUser + " "));
            p.PasswordEdit->setText(" new secret ");
            p.SavePasswordCheckBox->setChecked(false);
            // The box starts unticked, so one click turns it on and the table expects "1" for the
            // secure authentication item.
            if (c.secureVisible) p.SecureAuthCheckBox->click();
            if (c.methodsVisible) {
                EXPECT_TRUE(p.APOPRadioButton->isEnabled());
                // This choice is what the first row expects back as "msn spa" in "secure auth
                // protocol".
                p.MSNRadioButton->setChecked(true);
            }
            p.OKButton->click();
        });
        EXPECT_TRUE(TQtLogonPrompt::AskLogon(c.incoming, f, ""));
        for (const auto& [item, value] : c.written) {
            // The stored type matters as well as the value: a boolean becomes "1" or "0", a string
            // stays as it is, and anything else turns into "?", which matches no row. An unticked
            // "savepassword" thus has to be a boolean false to give "0".
            const TPrefValue v = f.GetPref(item);
            const std::string got =
                v.IsBoolean() ? (v.AsBoolean() ? "1" : "0") : v.IsString() ? v.AsString() : "?";
            EXPECT_EQ(got, value) << item;
        }
        for (const char* item : c.untouched) EXPECT_EQ(Text(f, item), before[item]) << item;
    }
    // The typed password reached no log line.
    for (const auto& line : ProgramLog.Lines()) EXPECT_EQ(line.find("new secret"), std::string::npos);
}

// A refused OK shows one warning, puts the focus in the field at fault, leaves the dialog open and
// stores nothing. A password of blanks alone counts as none, and "alice" without a domain is no
// hotmail address.
TEST_F(PasswordFormTest, RefusedEntriesKeepTheDialogOpen) {
    const struct {
        const char* kind;
        const char* user;
        const char* password;
        const char* warning;
        bool userFocused;
    } cases[] = {
        {"pop", "alice", "   ", "You must provide a password", false},
        {"pop", "  ", "pw", "You must provide a user name", true},
        {"hotmail", "", "pw", "You must provide a hotmail address", true},
        {"hotmail", "alice", "pw", "You must provide a well-formed hotmail address", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.warning);
        root.Clear();
        TPrefs& f = Folder();
        f.SetOrAddPref("account kind", c.kind);
        // The recorded boxes add up over the loop, and the check below wants exactly one warning
        // for this row.
        boxes.clear();
        bool stillOpen = false, focusRight = false;
        WhenModal([&](QWidget* dialog) {
            TPasswordForm& p = Prompt(dialog);
            p.UsernameEdit->setText(c.user);
            p.PasswordEdit->setText(c.password);
            p.OKButton->click();
            Settle();
            // Visibility and focus are noted before Cancel, which closes the dialog, and are
            // checked once AskLogon has returned.
            stillOpen = p.isVisible();
            focusRight = (c.userFocused ? p.UsernameEdit : p.PasswordEdit)->hasFocus();
            // OK was refused, so the prompt is still running; Cancel is what lets AskLogon return,
            // with false.
            p.CancelButton->click();
        });
        EXPECT_FALSE(TQtLogonPrompt::AskLogon(true, f, ""));
        EXPECT_TRUE(stillOpen);
        EXPECT_TRUE(focusRight);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.warning});
        // The old password remains, although three of the rows typed "pw" before pressing OK.
        EXPECT_EQ(Text(f, "password"), "old pop");
    }
}

TEST_F(PasswordFormTest, CancelWritesNothing) {
    TPrefs& f = Folder();
    WhenModal([&](QWidget* dialog) {
        TPasswordForm& p = Prompt(dialog);
        p.UsernameEdit->setText("mallory");
        p.PasswordEdit->setText("other");
        // Changes a setting besides the two texts, so that Cancel has a tick to throw away as
        // well.
        p.SecureAuthCheckBox->click();
        p.CancelButton->click();
    });
    EXPECT_FALSE(TQtLogonPrompt::AskLogon(true, f, ""));
    EXPECT_EQ(Text(f, "username"), "alice");
    EXPECT_EQ(Text(f, "password"), "old pop");
    // Folder never made these two items, so the test asks whether they exist at all: Cancel must
    // not even add them with default values.
    EXPECT_EQ(f.FindItem("secure authentication"), nullptr);
    EXPECT_EQ(f.FindItem("savepassword"), nullptr);
}

TEST_F(PasswordFormTest, TheMessageIsShownAfterTheDialog) {
    TPrefs& f = Folder();
    bool shownFirst = false;
    std::vector<std::string> seen;
    WhenModal([&](QWidget* dialog) {
        // Both facts are taken inside the callback: the dialog is already visible and the box
        // already recorded, so the message appears over the prompt and not once it has closed.
        shownFirst = dialog->isVisible();
        seen = BoxTexts();
        Prompt(dialog).CancelButton->click();
    });
    EXPECT_FALSE(TQtLogonPrompt::AskLogon(true, f, "The server refused the password"));
    EXPECT_TRUE(shownFirst);
    EXPECT_EQ(seen, std::vector<std::string>{"The server refused the password"});
    // Still one box after Cancel: closing the prompt does not repeat the message.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, "Quorvane");
    EXPECT_EQ(boxes.shown()[0].icon, platform::ports::MsgIcon::Information);
}

TEST_F(PasswordFormTest, ShowingBeforeInitRaises) {
    TPasswordForm form;
    try {
        (void)form.ShowModal();
        // Reached only if ShowModal returned normally; FAIL then ends the test.
        FAIL() << "no exception";
    } catch (const EPasswordFormError& e) {
        EXPECT_STREQ(e.what(), "TPasswordForm.show called before TPasswordForm.init");
    }
    // The exception has to come before anything is put on the screen.
    EXPECT_FALSE(form.isVisible());
}

TEST_F(PasswordFormTest, AnUnknownAccountKindIsAnInternalError) {
    TPrefs& f = Folder();
    f.SetOrAddPref("account kind", "imap");
    // Cancel gives false for any account kind, so that result says nothing about "imap". The proof
    // is the box whose text contains "D242".
    WhenModal([&](QWidget* dialog) { Prompt(dialog).CancelButton->click(); });
    EXPECT_FALSE(TQtLogonPrompt::AskLogon(true, f, ""));
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_NE(BoxTexts()[0].find("D242"), std::string::npos);
}

}  // namespace
