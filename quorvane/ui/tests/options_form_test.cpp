// "Options" offscreen: its pages as loaded, OK's refusals and writes, the
// spam throttle and the check timer, the Kivo page, the proxy, and the two
// lists and the filters through the real sub-dialogs.
#include "quorvane/ui/options_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolButton>
#include <fstream>

#include "platform/shell/shell.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/ui/blacklist_forms.h"
#include "quorvane/ui/controller/help_links.h"
#include "quorvane/ui/dns_blacklist_forms.h"
#include "quorvane/ui/filter_edit_form.h"
#include "quorvane/ui/select_mail_client_form.h"
#include "quorvane/ui/tests/dialog_test_support.h"

namespace quorvane {
namespace {

using platform::ports::MsgResult;

// Drives the options dialog through its widgets and checks what ends up in the preferences, the
// filters and the address lists. A test fills these three, calls Open, which hands the form
// pointers to them, edits, and then presses OK or Cancel. The form works on its own copies of the
// filters and lists, which reach the originals only on OK, while accepted sub-dialogs that set
// preferences write them at once. Modal sub-dialogs block their caller, so the answer for one must
// be set up before the call that opens it.
const char* const kColumnNames =
    "\"Blacklist\", \"Friends list\", \"Status\", \"Subject\", \"From\", \"Size\", \"Account\", "
    "\"Priority\", \"Attachments\", \"To\", \"Sent\"";

// Takes the place of a browser: it records the addresses in the order asked for and reports
// success, so nothing is opened.
class OptionsHelpPages : public IWebPageOpener {
  public:
    bool OpenWebPage(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

class OptionsFormTest : public quorvane_dialog_tests::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The form takes the system's proxy from the environment, so variables of the machine
        // running the tests would change its defaults. The proxy test sets http_proxy itself, and
        // TearDown removes it again.
        for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(v);
        SetPrefDefaults(prefs);
    }
    void TearDown() override {
        form.reset();  // before the application
        ::unsetenv("http_proxy");
        DialogTest::TearDown();
    }
    // Can be called several times in one test. Each call builds a new form on the same
    // preferences, filters and lists, so a second form shows what the first one stored with OK.
    // Passing false plays the case where the signature library is missing.
    void Open(bool kivoAvailable = true) {
        form = std::make_unique<TOptionsForm>();
        form->Setup(kColumnNames, &prefs, kivoAvailable, &filters, &blacklist);
        form->show();
        form->activateWindow();
        (void)QTest::qWaitForWindowActive(form.get());  // focus checks need an active window
        Settle();
    }
    void ShowPage(QWidget* page) {
        form->PageControl->setCurrentWidget(page);
        Settle();
    }
    QStringList Items(QListWidget* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << (box->item(i)->checkState() == Qt::Checked ? "[x] " : "[ ] ") + box->item(i)->text();
        return out;
    }
    // The address dialog answers with `value`.
    void AnswerAddress(const std::string& value) {
        // The handler runs inside the modal dialog's own loop, so this must be called before
        // AddEntryClick or EditEntryClick. The cast checks that the address dialog, and not some
        // other one, came up.
        WhenModal([value](QWidget* dialog) {
            auto* ask = dynamic_cast<TGetBlacklistEmailForm*>(dialog);
            ASSERT_NE(ask, nullptr);
            ask->PlainRadioButton->click();
            ask->emailEdit->setText(QString::fromStdString(value));
            ask->OKButton->click();
        });
    }
    // The filter editor makes a deleting filter on the subject.
    void AnswerFilter(const std::string& name, const std::string& subjectWord) {
        WhenModal([name, subjectWord](QWidget* dialog) {
            auto* edit = dynamic_cast<TFilterEditForm*>(dialog);
            ASSERT_NE(edit, nullptr);
            edit->NameEdit->setText(QString::fromStdString(name));
            edit->StatusDescEdit->setText("Filtered by " + QString::fromStdString(name));
            edit->DeleteCheckBox->setChecked(true);
            // Only the value of the first rule is filled in. Field and comparison stay at the
            // editor's defaults, which later read back as "the Subject field contains".
            edit->Row(0)->ValueEdit->setText(QString::fromStdString(subjectWord));
            edit->OKButton->click();
        });
    }

    TPrefs prefs;
    TMessageFilterList filters;
    TSharedBlacklist blacklist;
    // Declared last, so that it would be destroyed before the three objects it holds pointers to.
    std::unique_ptr<TOptionsForm> form;
};

TEST_F(OptionsFormTest, FivePagesLoadedFromTheTree) {
    // Lower case on purpose: the stored word still has to select the "Strong" button, although the
    // form itself writes such words with a capital, as in "None".
    prefs.SetPref(pref::HeuristicStrength.Name, "strong");
    // Of these five names only two give visible rows. "From" is a known column and "Received"
    // turns up as "Sent", while "Delete", "Bounce" and "Bogus" are not in kColumnNames and are
    // dropped. The unused names follow unticked, starting with "Blacklist", which makes the 11
    // rows checked below.
    prefs.SetPref(pref::ColumnOrder.Name, "Delete,Bounce,From,Received,Bogus");
    prefs.SetPref(pref::ColumnWidths.Name, "20,20,100,80,50");
    // The first flag is the tick and the second puts the address on the friends list, so this
    // entry shows ticked in the blacklist box and the next one unticked among the friends.
    blacklist.AddEntry("spam@junk.example", true, false);
    blacklist.AddEntry("ann@friends.example", false, true);
    auto filter = std::make_unique<TMessageFilter>();
    filter->Name = "Money";
    filter->AddRule(ffSubject, foContains, "money");
    filters.Add(std::move(filter));
    Open();
    // The doubled ampersand is how Qt writes a literal one in a tab title; a single one would mark
    // a shortcut key.
    const QStringList tabs = {"General", "Blacklist && friends list", "Filters", "Spam databases", "Connections"};
    for (int i = 0; i < tabs.size(); ++i) EXPECT_EQ(form->PageControl->tabText(i), tabs[i]);
    EXPECT_EQ(form->windowTitle(), "Options");
    EXPECT_TRUE(form->StrongRadioButton->isChecked());
    EXPECT_EQ(form->MinutesSpinEdit->value(), 10);
    EXPECT_EQ(form->ExcludeStartPicker->time(), QTime(18, 0));
    EXPECT_EQ(form->ExcludeEndPicker->time(), QTime(8, 0));
    EXPECT_EQ(form->ThrottleLabel->text(), "Spam Throttle - Download first 20 Lines.");
    EXPECT_FALSE(form->ExcludeStartPicker->isEnabled());  // "Exclude time" is off
    const std::vector<TColumnOrderRow> rows = form->ColumnRows();
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0], (TColumnOrderRow{"From", true}));
    EXPECT_EQ(rows[1], (TColumnOrderRow{"Sent", true}));
    EXPECT_EQ(rows[2], (TColumnOrderRow{"Blacklist", false}));
    EXPECT_EQ(Items(form->BlacklistListBox), QStringList{"[x] spam@junk.example"});
    EXPECT_EQ(Items(form->FriendsListBox), QStringList{"[ ] ann@friends.example"});
    EXPECT_EQ(Items(form->FiltersListBox), QStringList{"[x] Money"});
    EXPECT_FALSE(form->KivoTestButton->isVisible());  // debug mode only
    EXPECT_FALSE(form->FilterUpButton->isEnabled());  // one filter

    form->resize(form->sizeHint());
    const char* names[] = {"options_general", "options_lists", "options_filters", "options_spam_databases",
                           "options_connections"};
    // The index picks both the page and the picture's name, so names must stay in tab order.
    for (int i = 0; i < 5; ++i) {
        form->PageControl->setCurrentIndex(i);
        Settle();
        Screenshot(*form, names[i]);
    }
}

TEST_F(OptionsFormTest, OkRefusesWithoutAVisibleColumnAndWritesNothing) {
    Open();
    const std::string order = prefs.GetPrefString(pref::ColumnOrder.Name, "");
    // An unrelated edit that is valid in itself. If OK stored values before checking the columns,
    // EnableSound would come back false below.
    form->SoundCheckBox->setChecked(false);
    // Leaves "General" so that the refusal has to bring that page back before it can put the focus
    // on the grid.
    ShowPage(form->FiltersTabSheet);
    for (int r = 0; r < form->ColumnGrid->rowCount(); ++r) form->ColumnGrid->item(r, 0)->setCheckState(Qt::Unchecked);
    form->OKButton->click();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"You must have at least one column selected as visible"});
    EXPECT_EQ(form->PageControl->currentWidget(), form->GeneralTabSheet);
    EXPECT_TRUE(form->ColumnGrid->hasFocus());
    // Zero is also the result of a dialog nobody has answered; an accepted one would give 1.
    EXPECT_EQ(form->result(), 0);
    EXPECT_TRUE(prefs.GetPrefBoolean(pref::EnableSound.Name, false));
    EXPECT_EQ(prefs.GetPrefString(pref::ColumnOrder.Name, ""), order);
}

TEST_F(OptionsFormTest, BadProxyPortTypedOnConnectionsRefusesOkFromGeneral) {
    Open();
    ShowPage(form->ConnectionsTabSheet);
    form->UseProxyCheckBox->setChecked(true);
    form->ProxyServerEdit->setText("proxy.example");
    // Typed key by key, because setText would bypass a validator on the field. The "x" is dropped,
    // leaving 70000, which is all digits but above 65535, the highest port number. So the range
    // can only be refused later, by OK.
    QTest::keyClicks(form->ProxyPortEdit, "7x0000");
    EXPECT_EQ(form->ProxyPortEdit->text(), "70000");  // digits only
    // OK is pressed from another page, so the form has to check fields that are not on view and
    // then lead the user to the bad one, with its text selected for retyping.
    ShowPage(form->GeneralTabSheet);
    form->OKButton->click();
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"You must enter a valid port number for the proxy server, or use the default."});
    EXPECT_EQ(form->PageControl->currentWidget(), form->ConnectionsTabSheet);
    EXPECT_TRUE(form->ProxyPortEdit->hasFocus());
    EXPECT_EQ(form->ProxyPortEdit->selectedText(), "70000");
    EXPECT_EQ(form->result(), 0);
    // The defaults contain no such item, so finding none shows that the refused OK wrote nothing
    // about the proxy.
    EXPECT_EQ(prefs.FindItem(pref::UseProxy.Name), nullptr);
}

TEST_F(OptionsFormTest, ThrottleFollowsUseKivoAndOkStoresItsValue) {
    struct Case {
        bool kivo;
        int32_t stored;
        int32_t saved;
    };
    // A stored value outside the slider's range is pulled to the nearest end, and OK saves the
    // result. With Kivo on the range starts at 200, so 20 becomes 200; with Kivo off, 1000 comes
    // down to the upper end, 800.
    for (const Case& c : std::vector<Case>{{true, 20, 200}, {false, 1000, 800}}) {
        SCOPED_TRACE(c.stored);
        prefs.SetOrAddPref(pref::UseKivo.Name, c.kivo);
        prefs.SetOrAddPref(pref::LinesToDownload.Name, c.stored);
        Open();
        form->OKButton->click();
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(prefs.GetPrefInteger(pref::LinesToDownload.Name, 0), c.saved);
    }
    prefs.SetPref(pref::UseKivo.Name, false);
    prefs.SetPref(pref::LinesToDownload.Name, 50);
    Open();
    EXPECT_EQ(form->ThrottleStart(), 20);
    // Raising the start from 20 to 200 pushes the value of 50 up with it, and the label must
    // follow.
    form->UseKivoCheckBox->setChecked(true);
    EXPECT_EQ(form->ThrottleStart(), 200);
    EXPECT_EQ(form->ThrottleTrackBar->value(), 200);
    EXPECT_EQ(form->ThrottleLabel->text(), "Spam Throttle - Download first 200 Lines.");
    form->UseKivoCheckBox->setChecked(false);
    EXPECT_EQ(form->ThrottleStart(), 20);
    // Lowering the start again does not bring back the earlier 50: 200 is still inside the wider
    // range, so the slider stays where it is.
    EXPECT_EQ(form->ThrottleTrackBar->value(), 200);
}

TEST_F(OptionsFormTest, UntickedCheckTimerDisablesThePickersAndBothValuesAreStored) {
    prefs.SetPref(pref::ExcludeTime.Name, true);
    Open();
    EXPECT_TRUE(form->ExcludeStartPicker->isEnabled());
    // The check timer governs the whole group. Switching it off disables the exclusion box and,
    // through it, the pickers, although "Exclude time" is still ticked.
    form->CheckEveryCheckBox->setChecked(false);
    EXPECT_FALSE(form->MinutesSpinEdit->isEnabled());
    EXPECT_FALSE(form->ExcludeTimeCheckBox->isEnabled());
    // The tick has to survive being disabled, because OK reads it from the box: ExcludeTime is
    // expected to be stored as true below.
    EXPECT_TRUE(form->ExcludeTimeCheckBox->isChecked());
    EXPECT_FALSE(form->ExcludeStartPicker->isEnabled());
    EXPECT_FALSE(form->ToLabel->isEnabled());
    // Setting values from code works on disabled widgets too, which shows that OK stores them
    // whether or not the user could reach them.
    form->ExcludeEndPicker->setTime(QTime(7, 30));
    form->MinutesSpinEdit->setValue(25);
    form->NoneRadioButton->setChecked(true);
    form->OKButton->click();
    EXPECT_FALSE(prefs.GetPrefBoolean(pref::CheckOften.Name, true));
    EXPECT_TRUE(prefs.GetPrefBoolean(pref::ExcludeTime.Name, false));
    EXPECT_EQ(prefs.GetPrefInteger(pref::MinutesBetweenCheck.Name, 0), 25);
    // Times are stored as seconds since midnight. The untouched start of 18:00 gives 18 * 3600 =
    // 64800, and the new end of 7:30 gives 25200 + 1800 = 27000.
    EXPECT_EQ(prefs.GetPrefInteger(pref::ExclusionTimeStart.Name, 0), 64800);
    EXPECT_EQ(prefs.GetPrefInteger(pref::ExclusionTimeEnd.Name, 0), 7 * 3600 + 30 * 60);
    EXPECT_EQ(prefs.GetPrefString(pref::HeuristicStrength.Name, ""), "None");
}

TEST_F(OptionsFormTest, SpamDatabasesWithoutTheLibraryAreClearedAndDisabled) {
    prefs.SetOrAddPref(pref::UseKivo.Name, true);
    prefs.SetOrAddPref(pref::KivoAccountNumber.Name, 12345674);
    prefs.SetOrAddPref(pref::KivoPassword.Name, "pw");
    // The stored account and password are real values here, so the empty fields below come from
    // the missing library and not from empty preferences.
    Open(false);
    EXPECT_FALSE(form->KnownSpamGroupBox->isEnabled());
    EXPECT_FALSE(form->UseKivoCheckBox->isChecked());
    EXPECT_TRUE(form->KivoAccountEdit->text().isEmpty());
    EXPECT_TRUE(form->KivoPasswordEdit->text().isEmpty());
    EXPECT_EQ(form->SpamDatabasesTabSheet->toolTip(),
              "Kivo is disabled (due to missing KivoSignatureAlgorithm DLL)");
    // Said on the page in words, with where the library is looked for.
    EXPECT_FALSE(form->KivoMissingLabel->isHidden());
    // The first place named on the label lies beside the running program, so the expected text has
    // to be put together at run time.
    const std::string beside = (platform::shell::programDir() / "libKivoSignatureAlgorithm.so").string();
    EXPECT_EQ(form->KivoMissingLabel->text().toStdString(),
              "Kivo is disabled (due to missing KivoSignatureAlgorithm DLL)\nQuorvane looks for the "
              "signature library as " + beside + ", then as libKivoSignatureAlgorithm.so in the "
              "system's library folders.");
    // The start follows the cleared check box and not the stored UseKivo, which is still true in
    // the preferences.
    EXPECT_EQ(form->ThrottleStart(), 20);
    ShowPage(form->SpamDatabasesTabSheet);
    Screenshot(*form, "options_spam_databases_disabled");
    // The fields are empty at this point. OK must leave them out, or a user who is missing the
    // library for a while would lose the stored password.
    form->OKButton->click();
    EXPECT_EQ(prefs.GetPrefString(pref::KivoPassword.Name, ""), "pw");  // kept as stored
}

TEST_F(OptionsFormTest, SpamDatabasesValuesAreStoredOnOk) {
    Open();
    ShowPage(form->SpamDatabasesTabSheet);
    form->UseKivoCheckBox->setChecked(true);
    // Key clicks insert into the existing text, so the field is emptied first. The letter typed
    // among the digits must not get through.
    form->KivoAccountEdit->clear();
    QTest::keyClicks(form->KivoAccountEdit, "1234a5674");
    EXPECT_EQ(form->KivoAccountEdit->text(), "12345674");
    // The spaces are still in the field but are trimmed when OK stores it, so "secret" is expected
    // below.
    form->KivoPasswordEdit->setText(" secret ");
    EXPECT_EQ(form->KivoPasswordEdit->echoMode(), QLineEdit::Password);
    form->DisplayKnownSpamCheckBox->setChecked(true);
    // Two check boxes on different pages show one preference, UseMapsRbl, and ticking either has
    // to carry over to the other, or OK would find them in disagreement.
    form->SpamRBLCheckBox->setChecked(true);
    EXPECT_TRUE(form->RBLCheckBox->isChecked());  // the same item on "General"
    // Only changes the page. The OK that follows therefore also shows that values are saved from a
    // page that is no longer in front.
    form->ProxyConfigButton->click();
    EXPECT_EQ(form->PageControl->currentWidget(), form->ConnectionsTabSheet);
    form->OKButton->click();
    EXPECT_TRUE(prefs.GetPrefBoolean(pref::UseKivo.Name, false));
    EXPECT_EQ(prefs.GetPrefInteger(pref::KivoAccountNumber.Name, 0), 12345674);
    EXPECT_EQ(prefs.GetPrefString(pref::KivoPassword.Name, ""), "secret");
    EXPECT_TRUE(prefs.GetPrefBoolean(pref::DisplayKnownSpam.Name, false));
    EXPECT_TRUE(prefs.GetPrefBoolean(pref::UseMapsRbl.Name, false));
}

TEST_F(OptionsFormTest, KivoTestRefusesAnInvalidAccountBeforeAnyCall) {
    DebugMode = true;
    // The test starts no service at this address, so both messages have to come from the form's
    // own checks.
    prefs.SetOrAddPref(pref::KivoServiceURL.Name, "http://127.0.0.1:1/");
    Open();
    ShowPage(form->SpamDatabasesTabSheet);
    EXPECT_TRUE(form->KivoTestButton->isVisible());
    // Differs from the valid number only in its last digit, so the check digit is what rejects it.
    form->KivoAccountEdit->setText("12345670");
    form->KivoPasswordEdit->setText("pw");
    form->KivoTestButton->click();
    form->KivoAccountEdit->setText("12345674");
    // Blanks alone count as no password. The account has to be valid this time, because it is
    // checked first and its message would hide this one.
    form->KivoPasswordEdit->setText("  ");
    form->KivoTestButton->click();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"The account number is invalid", "You must specify the password"}));
    EXPECT_TRUE(form->KivoPasswordEdit->hasFocus());
}

TEST_F(OptionsFormTest, ProxyEqualToTheSystemsDeletesTheItemsAndAnotherWritesThem) {
    ::setenv("http_proxy", "http://proxy.example.net:3128/", 1);
    prefs.SetOrAddPref(pref::ProxyServer.Name, "proxy.example.net");
    prefs.SetOrAddPref(pref::ProxyPort.Name, 3128);
    prefs.SetOrAddPref(pref::UseProxy.Name, true);
    Open();
    // Server and port already match the environment, so there is nothing for the button to
    // restore.
    EXPECT_FALSE(form->ProxyDefaultButton->isEnabled());
    form->OKButton->click();
    // Settings equal to the system's are removed instead of stored, so the form goes on following
    // the environment.
    for (const TPrefKey* k : {&pref::ProxyServer, &pref::ProxyPort, &pref::UseProxy})
        EXPECT_EQ(prefs.FindItem(k->Name), nullptr) << k->Name;

    // With the items gone, the server shown now can only come from http_proxy.
    Open();
    EXPECT_EQ(form->ProxyServerEdit->text(), "proxy.example.net");
    // One differing field is enough to make the setting the user's own. Only the port changes
    // here, yet OK writes server, port and UseProxy together.
    form->ProxyPortEdit->setText("8080");
    EXPECT_TRUE(form->ProxyDefaultButton->isEnabled());
    form->DialUpCheckBox->setChecked(false);
    form->ForceConnectionCheckBox->setChecked(true);
    form->OKButton->click();
    EXPECT_EQ(prefs.GetPrefInteger(pref::ProxyPort.Name, 0), 8080);
    EXPECT_EQ(prefs.GetPrefString(pref::ProxyServer.Name, ""), "proxy.example.net");
    EXPECT_TRUE(prefs.GetPrefBoolean(pref::UseProxy.Name, false));
    EXPECT_FALSE(prefs.GetPrefBoolean(pref::DialUp.Name, true));
    EXPECT_TRUE(prefs.GetPrefBoolean(pref::ForceConnection.Name, false));
}

TEST_F(OptionsFormTest, ListEntriesAddedEditedTickedAndDeletedOnTheCopy) {
    blacklist.AddEntry("b@junk.example", true, false);
    blacklist.AddEntry("d@junk.example", true, false);
    Open();
    ShowPage(form->ListsTabSheet);
    // The friends list is still empty, so there is no entry these buttons could act on.
    EXPECT_FALSE(form->FriendsEditButton->isEnabled());
    EXPECT_FALSE(form->FriendsDeleteButton->isEnabled());

    AnswerAddress("c@junk.example");
    form->AddEntryClick(false);
    // The list is kept sorted, so "c" lands between "b" and "d" and not at the end. The selection
    // goes to the new entry's row, 1.
    EXPECT_EQ(Items(form->BlacklistListBox),
              (QStringList{"[x] b@junk.example", "[x] c@junk.example", "[x] d@junk.example"}));
    EXPECT_EQ(form->BlacklistListBox->currentRow(), 1);
    AnswerAddress("pal@friends.example");
    form->AddEntryClick(true);
    EXPECT_EQ(Items(form->FriendsListBox), QStringList{"[x] pal@friends.example"});
    EXPECT_TRUE(form->FriendsDeleteButton->isEnabled());

    // Edit the selected "c" into "a": the new entry is selected.
    AnswerAddress("a@junk.example");
    form->EditEntryClick(false);
    EXPECT_EQ(Items(form->BlacklistListBox),
              (QStringList{"[x] a@junk.example", "[x] b@junk.example", "[x] d@junk.example"}));
    EXPECT_EQ(form->BlacklistListBox->currentRow(), 0);

    // A tick goes straight into the form's copy, without waiting for OK.
    form->BlacklistListBox->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(form->BlacklistCopy().GetEnabled(form->BlacklistCopy().IndexOfAddress("b@junk.example")));

    // Deleting the last row leaves no row 2 to select, so the selection moves up to the new last
    // row, 1.
    form->BlacklistListBox->setCurrentRow(2);
    form->DeleteEntryClick(false);
    EXPECT_EQ(Items(form->BlacklistListBox), (QStringList{"[x] a@junk.example", "[ ] b@junk.example"}));
    EXPECT_EQ(form->BlacklistListBox->currentRow(), 1);
    Screenshot(*form, "options_lists_edited");

    // Cancel: the program's list is as it was.
    form->CancelButton->click();
    EXPECT_EQ(blacklist.Count(), 2);
    EXPECT_TRUE(blacklist.GetEnabled(blacklist.IndexOfAddress("b@junk.example")));

    Open();
    AnswerAddress("pal@friends.example");
    form->AddEntryClick(true);
    // Taken before OK so that the program's list is compared with what the user saw, and not with
    // something OK changed on the way.
    const std::string copied = form->BlacklistCopy().SaveToText();
    form->OKButton->click();
    EXPECT_EQ(blacklist.SaveToText(), copied);
    EXPECT_GE(blacklist.IndexOfAddress("pal@friends.example"), 0);
}

TEST_F(OptionsFormTest, ListOptionsWithAChangedSortOrderRefillBothBoxes) {
    prefs.SetOrAddPref(pref::SortBlacklistByDomain.Name, true);
    // Deliberately at odds with the preference set above, which asks for sorting by domain. The
    // list opens sorted by address, "amy" before "zed", and accepting the list options applies the
    // preference and turns the order round, as a.example sorts before b.example.
    blacklist.SetSortByDomain(false);
    blacklist.AddEntry("zed@a.example", true, false);
    blacklist.AddEntry("amy@b.example", true, false);
    Open();
    EXPECT_EQ(Items(form->BlacklistListBox), (QStringList{"[x] amy@b.example", "[x] zed@a.example"}));
    WhenModal([](QWidget* dialog) {
        auto* options = dynamic_cast<TBlacklistOptionsForm*>(dialog);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->PageControl->currentIndex(), 1);  // opened from the friends list
        options->DisplayFriendsCheckBox->setChecked(false);
        options->OKButton->click();
    });
    form->ListOptionsClick(true);
    EXPECT_TRUE(form->BlacklistCopy().SortByDomain());
    EXPECT_EQ(Items(form->BlacklistListBox), (QStringList{"[x] zed@a.example", "[x] amy@b.example"}));
    // Stored as soon as the sub-dialog is accepted; the options dialog is still open and its own
    // OK has not been pressed.
    EXPECT_FALSE(prefs.GetPrefBoolean(pref::DisplayEmailsFromFriends.Name, true));
}

TEST_F(OptionsFormTest, ACopyOfASharedListWritesTheSameFile) {
    const auto shared = tmp.path() / "office list.txt";
    std::ofstream(shared) << "[Blacklisted emails]\r\n\r\nspam@junk.example 36000\r\n*@spam.example 0\r\n"
                             "\r\n\r\n[Whitelisted emails]\r\n\r\nboss@office.example 36100\r\n";
    blacklist.LoadSharedFile(shared.string());
    // Four changes on top of the shared file: one entry unticked, one deleted, one friend moved to
    // the blacklist and one entry added. A copy that took over only the visible addresses would
    // lose what sets them apart from the shared file.
    blacklist.SetEnabled(blacklist.IndexOfAddress("spam@junk.example"), false);
    blacklist.DeleteEntry(blacklist.IndexOfAddress("*@spam.example"));
    blacklist.AddEntry("boss@office.example", true, false);
    blacklist.AddEntry("mine@home.example", true, false);
    const std::string original = blacklist.SaveToText();
    // Makes sure the changes really are in the text. Without them the comparisons below could
    // succeed and prove little.
    ASSERT_NE(original.find("amendments"), std::string::npos);
    Open();
    EXPECT_EQ(form->BlacklistCopy().SaveToText(), original);
    // The file's only friend was added again as a blacklist entry, which took it off this list.
    EXPECT_EQ(Items(form->FriendsListBox), QStringList{});
    form->OKButton->click();
    EXPECT_EQ(blacklist.SaveToText(), original);
}

TEST_F(OptionsFormTest, FiltersAddedModifiedMovedAndDeletedWithTheSelectionRules) {
    Open();
    ShowPage(form->FiltersTabSheet);
    EXPECT_FALSE(form->ModifyFilterButton->isEnabled());
    AnswerFilter("Money", "money");
    form->AddFilterClick();
    AnswerFilter("Pills", "pills");
    form->AddFilterClick();
    EXPECT_EQ(Items(form->FiltersListBox), (QStringList{"[x] Money", "[x] Pills"}));
    // The filter just added becomes the selected one, and as it is last it can be moved up.
    EXPECT_EQ(form->FiltersListBox->currentRow(), 1);
    EXPECT_TRUE(form->FilterUpButton->isEnabled());

    // The description: the rule's words in the core's colours.
    const QString text = form->FilterDescriptionMemo->toPlainText();
    EXPECT_TRUE(text.startsWith("If the Subject field contains \"pills\" then")) << text.toStdString();
    bool valueBlue = false;
    // The plain text has no colours, so the check walks the pieces of the document and reads the
    // format of the one holding the rule's value.
    for (QTextBlock b = form->FilterDescriptionMemo->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == "pills")
                valueBlue = it.fragment().charFormat().foreground().color() == QColor(0, 0, 180);
    EXPECT_TRUE(valueBlue);

    // A taken name is refused by the editor; Cancel keeps the list.
    WhenModal([](QWidget* dialog) {
        auto* edit = dynamic_cast<TFilterEditForm*>(dialog);
        ASSERT_NE(edit, nullptr);
        // The selected filter is "Pills", so this name belongs to another one. It differs from
        // "Money" only in case, which must not be enough to tell two filters apart.
        edit->NameEdit->setText("money");
        edit->OKButton->click();
        // A refused OK keeps the editor open for a correction, so the handler has to cancel it or
        // the modal call would not return.
        EXPECT_TRUE(edit->isVisible());
        edit->CancelButton->click();
    });
    form->ModifyFilterClick();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Another filter is already called 'money'"});
    EXPECT_EQ(Items(form->FiltersListBox), (QStringList{"[x] Money", "[x] Pills"}));

    // Shift+Up moves the selected filter; the selection follows it.
    QTest::keyClick(form->FiltersListBox, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Items(form->FiltersListBox), (QStringList{"[x] Pills", "[x] Money"}));
    EXPECT_EQ(form->FiltersListBox->currentRow(), 0);
    // Space toggles the filter in the form's copy, and the description has to say at once that it
    // is disabled.
    QTest::keyClick(form->FiltersListBox, Qt::Key_Space);
    EXPECT_FALSE(form->FiltersCopy().GetFilter(0)->Enabled);
    EXPECT_TRUE(form->FilterDescriptionMemo->toPlainText().startsWith("(Currently disabled) If"));

    AnswerFilter("Tablets", "tablets");
    form->ModifyFilterClick();
    // The edited filter keeps its place and its missing tick; only name, status text and rule are
    // new.
    EXPECT_EQ(Items(form->FiltersListBox), (QStringList{"[ ] Tablets", "[x] Money"}));
    Screenshot(*form, "options_filters_edited");

    form->FiltersListBox->setCurrentRow(1);
    // The reply has to wait in the queue, since the question is asked and answered within the
    // click. "No" must leave both filters in place.
    boxes.queueAnswer(MsgResult::No);
    form->DeleteFilterClick();
    EXPECT_EQ(form->FiltersCopy().Count(), 2);
    boxes.queueAnswer(MsgResult::Yes);
    form->DeleteFilterClick();
    // One box for the taken name and two deletion questions, so index 2 is the question answered
    // with "Yes".
    ASSERT_EQ(boxes.shown().size(), 3u);
    EXPECT_EQ(boxes.shown()[2].text, "Are you sure you want to remove Money from your filters?");
    EXPECT_EQ(boxes.shown()[2].caption, "Confirm deletion");
    EXPECT_EQ(boxes.shown()[2].icon, platform::ports::MsgIcon::Question);
    EXPECT_EQ(Items(form->FiltersListBox), QStringList{"[ ] Tablets"});
    // The deleted filter was the last row, so the selection falls back to the one that remains,
    // which has nowhere to move.
    EXPECT_EQ(form->FiltersListBox->currentRow(), 0);
    EXPECT_FALSE(form->FilterUpButton->isEnabled());

    form->CancelButton->click();
    EXPECT_EQ(filters.Count(), 0);
    Open();
    AnswerFilter("Money", "money");
    form->AddFilterClick();
    form->OKButton->click();
    ASSERT_EQ(filters.Count(), 1);
    // The form outlives its OK, so its copy can still be compared with the program's filters.
    EXPECT_EQ(filters.SaveToText(), form->FiltersCopy().SaveToText());
}

TEST_F(OptionsFormTest, ColumnGridKeysMoveAndToggleRows) {
    Open();
    form->ColumnGrid->setFocus();
    form->ColumnGrid->setCurrentCell(1, 0);
    // The name is remembered so that the row can be followed by what it holds while its position
    // changes.
    const std::string second = form->ColumnRows()[1].Name;
    // Shift+Left moves the row up, just as Shift+Up does, and the current cell goes along with it.
    QTest::keyClick(form->ColumnGrid, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(form->ColumnRows()[0].Name, second);
    EXPECT_EQ(form->ColumnGrid->currentRow(), 0);
    QTest::keyClick(form->ColumnGrid, Qt::Key_Up, Qt::ShiftModifier);  // not above the first
    EXPECT_EQ(form->ColumnRows()[0].Name, second);
    QTest::keyClick(form->ColumnGrid, Qt::Key_Space);
    EXPECT_FALSE(form->ColumnRows()[0].Visible);
    // The button acts on the current row, so this only works because the selection stayed with the
    // moved row at 0.
    form->ColumnDownButton->click();
    EXPECT_EQ(form->ColumnRows()[1].Name, second);
    EXPECT_EQ(form->ColumnGrid->currentRow(), 1);
}

TEST_F(OptionsFormTest, EmptyColumnNamesAreReportedInDebugMode) {
    form = std::make_unique<TOptionsForm>();
    // Calls Setup directly and never shows the form, because the message is expected from Setup
    // itself. Without debug mode, empty names just give an empty grid.
    form->Setup("", &prefs, true, &filters, &blacklist);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(form->ColumnGrid->rowCount(), 0);
    DebugMode = true;
    form = std::make_unique<TOptionsForm>();
    form->Setup("", &prefs, true, &filters, &blacklist);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              "TOptionsForm.Prefs were written to before TOptionsForm.legalColumnNameList was assigned"});
}

TEST_F(OptionsFormTest, HelpOpensThePagesTopicAndF1PressesIt) {
    OptionsHelpPages pages;
    // The opener is kept as a pointer to a local object, so it has to be set back to null before
    // this test ends.
    SetUrlOpener(&pages);
    Open();
    QTest::keyRelease(form->SoundCheckBox, Qt::Key_F1);
    QTest::keyRelease(form->SoundCheckBox, Qt::Key_F1, Qt::ShiftModifier);
    ShowPage(form->ListsTabSheet);
    form->HelpButton->click();
    ShowPage(form->FiltersTabSheet);
    form->HelpButton->click();
    ShowPage(form->ConnectionsTabSheet);
    form->HelpButton->click();
    SetUrlOpener(nullptr);
    EXPECT_EQ(pages.urls, (std::vector<std::string>{HelpSectionPage(12), HelpSectionPage(4), HelpSectionPage(10)}));
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(OptionsFormTest, DNSZonesAndMailClientEditTheWorkingTree) {
    Open();
    WhenModal([](QWidget* dialog) {
        auto* zones = dynamic_cast<TDNSBlacklistServersForm*>(dialog);
        ASSERT_NE(zones, nullptr);
        ASSERT_EQ(zones->ServersListBox->count(), 2);
        // An unticked zone stays in the stored list with "!" in front of its name, inside the
        // quotes. The rfind call with position 0 tests that the text starts that way.
        zones->ServersListBox->item(0)->setCheckState(Qt::Unchecked);
        zones->OKButton->click();
    });
    form->EditRBLButton->click();
    EXPECT_EQ(prefs.GetPrefString(pref::BlackholeLists.Name, "").rfind("\"!bl.spamcop.net", 0), 0u)
        << prefs.GetPrefString(pref::BlackholeLists.Name, "");
    WhenModal([](QWidget* dialog) {
        ASSERT_NE(dynamic_cast<TSelectMailClientForm*>(dialog), nullptr);
        auto* chooser = static_cast<TSelectMailClientForm*>(dialog);
        chooser->SpecifyClientRadioButton->setChecked(true);
        chooser->UserMailClientEdit->setText("mutt");
        chooser->OKButton->click();
    });
    form->SpecifyButton->click();
    // Like the zones, the mail client is written when its own dialog is accepted, with the options
    // dialog still open. Naming a command also switches off UseConfiguredMailClient.
    EXPECT_EQ(prefs.GetPrefString(pref::UserMailClientCommand.Name, ""), "mutt");
    EXPECT_FALSE(prefs.GetPrefBoolean(pref::UseConfiguredMailClient.Name, true));
}

}  // namespace
}  // namespace quorvane
