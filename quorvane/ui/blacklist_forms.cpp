/*
 * Runs two modal dialogs for the blacklist and friends list: one yields a plain address or a
 * wildcard expression, the other edits the list options held in a TPrefs. The forms gather text
 * and ticks, pass them to the controller's check and enabling functions, and act on the answer by
 * showing a box, moving the focus or closing. AskBlacklistEntry and EditBlacklistOptions fill a
 * form before exec, and that order matters because the address form picks its starting mode from
 * its contents when shown. The caller's value or prefs change only after OK has passed its checks.
 */
#include "quorvane/ui/blacklist_forms.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "platform/text/ascii.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/ui/controller/controller_boxes.h"
#include "quorvane/ui/controller/help_links.h"
#include "quorvane/ui/controller/list_dialogs.h"
#include "quorvane/ui/f1_help.h"

namespace quorvane {

namespace {

// Minimum width in pixels, shared by the address edit and the shared file edit.
constexpr int kAddressEditWidth = 320;
constexpr int kIndent = 20;
// Limits of each expiry spin box. QSpinBox clamps what setValue gives it, so a stored 0 shows as 1
// and a stored 5000 as 1000, and OK then saves the clamped number.
constexpr int kDaysMin = 1;
constexpr int kDaysMax = 1000;

// Ends in a comma because ExampleLabel, laid out right below, carries the sentence on with "for
// instance: ...".
constexpr const char* kPlainText =
    "Enter the email address below that you would like added to the blacklist,";
// The five explanation lines (each ends in a line break on screen).
constexpr const char* kWildcardText =
    "Enter the email address below that you would like added to the \n"
    "blacklist, you may include the following wildcards:\n"
    "    ? will match any one character\n"
    "    * will match zero or more unknown characters\n"
    "    + will match one or more unknown characters\n";

// Typed letters become lower case; the cursor stays where it was.
void LowerCaseTyping(QLineEdit* edit) {
    // textEdited fires for the user's edits but not for setText, so the setText below cannot call
    // this handler again, and text filled in by code is left as given. With the edit as context
    // object the connection ends when the edit is destroyed.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString lower = text.toLower();
        // Leaves text that is already lower case alone, since setText would needlessly drop the
        // edit's undo history.
        if (lower == text) return;
        const int at = edit->cursorPosition();
        edit->setText(lower);
        edit->setCursorPosition(at);
    });
}

// With the whole text selected, the next key typed replaces it.
void FocusAndSelect(QLineEdit* edit) {
    edit->setFocus();
    edit->selectAll();
}

// Returns the chosen path, or an empty string when the dialog was cancelled; BrowseButtonClick
// relies on that to keep the current name.
std::string ChooseSharedFile(QWidget* parent, const std::string& startFolder) {
    QFileDialog dialog(parent, "Shared Blacklist and Friends list file",
                       QString::fromStdString(startFolder), "Text file (*.txt)");
    // Only a file that is already there can be picked. The name of one still to be made has to be
    // typed into the edit, and OKButtonClick then asks about it.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("txt");
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

QSpinBox* DaysBox(QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(kDaysMin, kDaysMax);
    return box;
}

// One "Expire ... after N days" line.
void AddExpiryRow(QGridLayout* grid, int row, QCheckBox* check, QSpinBox* days, QWidget* page) {
    // Uses columns 0 to 2, which is why the check boxes placed below these rows span three
    // columns.
    grid->addWidget(check, row, 0);
    grid->addWidget(days, row, 1);
    grid->addWidget(new QLabel("days", page), row, 2);
}

}  // namespace

// --- "Add address to list" ---

TGetBlacklistEmailForm::TGetBlacklistEmailForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Add address to list");
    NoteLabel = new QLabel(
        "You can either add an exact email address, or specify with wildcards one that can match "
        "many email addresses. Note that excessive use of wildcard addresses can slow performance.",
        this);
    NoteLabel->setWordWrap(true);

    // Both radio buttons are children of the dialog itself, not of the group boxes, so Qt treats
    // them as one exclusive set and checking either clears the other. Moving one into a group box
    // would break that.
    PlainRadioButton = new QRadioButton("Plain email address", this);
    PlainRadioButton->setChecked(true);
    PlainGroupBox = new QGroupBox(this);
    PlainLabel = new QLabel(kPlainText, PlainGroupBox);
    ExampleLabel = new QLabel("for instance: someone@example.com", PlainGroupBox);
    emailEdit = new QLineEdit(PlainGroupBox);
    emailEdit->setObjectName("emailEdit");
    emailEdit->setMinimumWidth(kAddressEditWidth);
    auto* plain = new QVBoxLayout(PlainGroupBox);
    plain->addWidget(PlainLabel);
    plain->addWidget(ExampleLabel);
    plain->addWidget(emailEdit);

    WildcardRadioButton = new QRadioButton(" Wildcard expression", this);
    WildcardGroupBox = new QGroupBox(this);
    WildcardLabel = new QLabel(kWildcardText, WildcardGroupBox);
    WildcardExampleLabel = new QLabel("for instance: *money*@*.com", WildcardGroupBox);
    WildcardEdit = new QLineEdit(WildcardGroupBox);
    WildcardEdit->setObjectName("WildcardEdit");
    // Nested in WildcardGroupBox so that ModeClick greys the test controls along with the
    // expression.
    TestGroupBox = new QGroupBox("Test your wildcard expression ", WildcardGroupBox);
    TestLabel = new QLabel("Email address to test against", TestGroupBox);
    TestEdit = new QLineEdit(TestGroupBox);
    TestEdit->setObjectName("TestEdit");
    TestButton = new QPushButton("Test", TestGroupBox);
    ResultEdit = new QLineEdit(TestGroupBox);
    ResultEdit->setObjectName("ResultEdit");
    ResultEdit->setReadOnly(true);
    auto* test = new QGridLayout(TestGroupBox);
    test->addWidget(TestLabel, 0, 0, 1, 2);
    test->addWidget(TestEdit, 1, 0);
    test->addWidget(TestButton, 1, 1);
    test->addWidget(ResultEdit, 2, 0, 1, 2);
    auto* wildcard = new QVBoxLayout(WildcardGroupBox);
    wildcard->addWidget(WildcardLabel);
    wildcard->addWidget(WildcardExampleLabel);
    wildcard->addWidget(WildcardEdit);
    wildcard->addWidget(TestGroupBox);

    OKButton = new QPushButton("OK", this);
    // Enter in a line edit presses OK, in TestEdit too; a test is run from its own button.
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    HelpButton = new QPushButton("Help", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(HelpButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NoteLabel);
    layout->addWidget(PlainRadioButton);
    layout->addWidget(PlainGroupBox);
    layout->addWidget(WildcardRadioButton);
    layout->addWidget(WildcardGroupBox);
    layout->addLayout(buttons);
    // Holds the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (QLineEdit* edit : {emailEdit, WildcardEdit, TestEdit}) LowerCaseTyping(edit);
    // clicked reports the user's clicks but not setChecked, so code that switches the mode has to
    // call ModeClick itself, as showEvent does.
    connect(PlainRadioButton, &QRadioButton::clicked, this, [this] { ModeClick(); });
    connect(WildcardRadioButton, &QRadioButton::clicked, this, [this] { ModeClick(); });
    // A result is valid only for the two texts it was computed from, so a change to either clears
    // it. textChanged also covers changes made by code, such as ModeClick copying the address
    // over.
    connect(WildcardEdit, &QLineEdit::textChanged, ResultEdit, &QLineEdit::clear);
    connect(TestEdit, &QLineEdit::textChanged, ResultEdit, &QLineEdit::clear);
    connect(TestButton, &QPushButton::clicked, this, [this] { TestButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // friendsList_ is read at the click, so a SetFriendsList call made after construction still
    // selects the right help section.
    connect(HelpButton, &QPushButton::clicked, this,
            [this] { ShowHelpSection(AddressHelpSection(friendsList_)); });
    ClickHelpOnF1(this, HelpButton);
}

// Rewrites the labels from their present text rather than from the constants, so a call that
// changes nothing returns before touching them.
void TGetBlacklistEmailForm::SetFriendsList(bool value) {
    if (value == friendsList_) return;
    friendsList_ = value;
    for (QLabel* label : {PlainLabel, WildcardLabel})
        label->setText(QString::fromStdString(SwapListWords(label->text().toStdString(), value)));
}

// Fills at most one edit, chosen by AddressValueEdit, and leaves the radio buttons alone;
// showEvent later derives the mode from which edit has text. A value that belongs to neither edit
// leaves both as they were.
void TGetBlacklistEmailForm::SetValue(const std::string& value) {
    switch (AddressValueEdit(value)) {
        case TAddressEdit::Plain:
            emailEdit->setText(QString::fromStdString(value));
            break;
        case TAddressEdit::Wildcard:
            WildcardEdit->setText(QString::fromStdString(value));
            break;
        default:
            break;
    }
}

std::string TGetBlacklistEmailForm::GetValue() const {
    const QLineEdit* edit = PlainRadioButton->isChecked() ? emailEdit : WildcardEdit;
    return platform::text::LowerAscii(platform::text::TrimBlanks(edit->text().toStdString()));
}

// Switches to wildcard mode when WildcardEdit alone has text, as after SetValue with a wildcard
// expression. If both or neither are filled, the mode stays as it is.
void TGetBlacklistEmailForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (emailEdit->text().trimmed().isEmpty() && !WildcardEdit->text().trimmed().isEmpty())
        WildcardRadioButton->setChecked(true);
    // Needed even when the mode did not change: it enables the right group and sets the focus for
    // the first display.
    ModeClick();
}

// Brings the controls in line with the selected radio button; runs on each show and on each click
// of either button.
void TGetBlacklistEmailForm::ModeClick() {
    const bool wildcard = WildcardRadioButton->isChecked();
    // The disabled group and its edits take the group's (greyed) colours.
    PlainGroupBox->setEnabled(!wildcard);
    WildcardGroupBox->setEnabled(wildcard);
    const std::string address =
        platform::text::LowerAscii(platform::text::TrimBlanks(emailEdit->text().toStdString()));
    if (wildcard && !address.empty() && WildcardEdit->text().trimmed().isEmpty())
        WildcardEdit->setText(QString::fromStdString(address));
    // Has to follow the setEnabled calls, because a disabled widget does not take the focus.
    FocusAndSelect(wildcard ? WildcardEdit : emailEdit);
}

// Closes the dialog only when the check raises no box; otherwise it shows the message and stays
// open with the focus on the edit at fault.
void TGetBlacklistEmailForm::OKButtonClick() {
    const bool wildcard = !PlainRadioButton->isChecked();
    // The mode flag and GetValue both go by PlainRadioButton, so the text is checked under the
    // rules of the mode it was read from.
    const TAddressCheck check = CheckAddressValue(wildcard, GetValue());
    if (check.Box == TAddressBox::None) {
        accept();
        return;
    }
    if (check.Box == TAddressBox::Warning)
        ShowWarningMessage(check.Text);
    else
        ShowPlainMessage(check.Text);
    // Any focus target other than Plain leads to the wildcard edit.
    QLineEdit* edit = check.Focus == TAddressEdit::Plain ? emailEdit : WildcardEdit;
    if (check.SelectText)
        FocusAndSelect(edit);
    else
        edit->setFocus();
}

// Can rely on GetValue returning the wildcard expression, because the Test button sits in
// WildcardGroupBox, which ModeClick enables in wildcard mode only.
void TGetBlacklistEmailForm::TestButtonClick() {
    const TAddressCheck check = TestAddressWildcard(GetValue(), TestEdit->text().toStdString());
    // With no box to show, Text carries the outcome of the test instead of a message.
    if (check.Box == TAddressBox::None) {
        ResultEdit->setText(QString::fromStdString(check.Text));
        return;
    }
    ShowPlainMessage(check.Text);
    QLineEdit* edit = check.Focus == TAddressEdit::Test ? TestEdit : WildcardEdit;
    if (check.SelectText)
        FocusAndSelect(edit);
    else
        edit->setFocus();
}

// `value` is both the starting text and the result. It is overwritten only after OK, so on false
// the caller still has what it passed in.
bool AskBlacklistEntry(QWidget* parent, bool friendsList, std::string& value) {
    TGetBlacklistEmailForm form(parent);
    form.SetFriendsList(friendsList);
    form.SetValue(value);
    if (form.exec() != QDialog::Accepted) return false;
    value = form.GetValue();
    return true;
}

// --- "Options for blacklist & friends list" ---

TBlacklistOptionsForm::TBlacklistOptionsForm(QWidget* parent)
    : QDialog(parent), ChooseFile(ChooseSharedFile) {
    // ChooseFile starts out as ChooseSharedFile, but Browse calls whatever it holds, so the file
    // dialog can be replaced by another function.
    setWindowTitle("Options for blacklist & friends list");
    SharedFileLabel =
        new QLabel("File name for shared blacklist & friends list file (optional)", this);
    SharedBlacklistFileEdit = new QLineEdit(this);
    SharedBlacklistFileEdit->setObjectName("SharedBlacklistFileEdit");
    SharedBlacklistFileEdit->setMinimumWidth(kAddressEditWidth);
    BrowseButton = new QPushButton("Browse", this);
    SortByDomainCheckBox =
        new QCheckBox("Sort the emails in the blacklist and friends list by domain", this);

    PageControl = new QTabWidget(this);
    auto* blackPage = new QWidget(PageControl);
    ExpireBlacklistAddressesCheckBox =
        new QCheckBox("Expire unused email address from list after", blackPage);
    BlacklistAddressDaysSpinEdit = DaysBox(blackPage);
    ExpireBlacklistWildcardsCheckBox =
        new QCheckBox("Expire unused wildcard expressions from list after", blackPage);
    BlacklistWildcardDaysSpinEdit = DaysBox(blackPage);
    AutoDeleteCheckBox = new QCheckBox("&Auto-delete blacklisted messages", blackPage);
    BounceAutoDeletedCheckBox = new QCheckBox("Bounce auto-deleted messages", blackPage);
    BounceBlacklistedCheckBox = new QCheckBox("Mark blacklisted messages for &Bouncing", blackPage);
    auto* black = new QGridLayout(blackPage);
    AddExpiryRow(black, 0, ExpireBlacklistAddressesCheckBox, BlacklistAddressDaysSpinEdit, blackPage);
    AddExpiryRow(black, 1, ExpireBlacklistWildcardsCheckBox, BlacklistWildcardDaysSpinEdit,
                 blackPage);
    black->addWidget(AutoDeleteCheckBox, 2, 0, 1, 3);
    black->addWidget(BounceAutoDeletedCheckBox, 3, 0, 1, 3);
    black->setColumnMinimumWidth(3, kIndent);
    black->addWidget(BounceBlacklistedCheckBox, 4, 0, 1, 3);
    black->setRowStretch(5, 1);
    BounceAutoDeletedCheckBox->setContentsMargins(kIndent, 0, 0, 0);
    // Tab order carries meaning: this page is index 0 and the friends page index 1, and both Setup
    // and the Help button depend on it.
    PageControl->addTab(blackPage, "Blacklist options");

    auto* friendsPage = new QWidget(PageControl);
    ExpireWhitelistAddressesCheckBox =
        new QCheckBox("Expire unused email address from list after", friendsPage);
    WhitelistAddressDaysSpinEdit = DaysBox(friendsPage);
    ExpireWhitelistWildcardsCheckBox =
        new QCheckBox("Expire unused wildcard expressions from list after", friendsPage);
    WhitelistWildcardDaysSpinEdit = DaysBox(friendsPage);
    DisplayFriendsCheckBox = new QCheckBox("Display emails received from friends", friendsPage);
    auto* friends = new QGridLayout(friendsPage);
    AddExpiryRow(friends, 0, ExpireWhitelistAddressesCheckBox, WhitelistAddressDaysSpinEdit,
                 friendsPage);
    AddExpiryRow(friends, 1, ExpireWhitelistWildcardsCheckBox, WhitelistWildcardDaysSpinEdit,
                 friendsPage);
    friends->addWidget(DisplayFriendsCheckBox, 2, 0, 1, 3);
    friends->setRowStretch(3, 1);
    PageControl->addTab(friendsPage, "Friends list options");

    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    HelpButton = new QPushButton("Help", this);

    auto* file = new QHBoxLayout;
    file->addWidget(SharedBlacklistFileEdit, 1);
    file->addWidget(BrowseButton);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(HelpButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SharedFileLabel);
    layout->addLayout(file);
    layout->addWidget(SortByDomainCheckBox);
    layout->addWidget(PageControl);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(AutoDeleteCheckBox, &QCheckBox::clicked, this,
            [this](bool checked) { AutoDeleteClicked(checked); });
    // This handler misses the ticks set by Setup, since setChecked emits no clicked signal; Setup
    // therefore ends with its own EnableControls call.
    connect(BounceAutoDeletedCheckBox, &QCheckBox::clicked, this, [this] { EnableControls(); });
    connect(BrowseButton, &QPushButton::clicked, this, [this] { BrowseButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpButton, &QPushButton::clicked, this, [this] {
        ShowHelpSection(ListOptionsHelpSection(PageControl->currentIndex() == 1));
    });
    ClickHelpOnF1(this, HelpButton);
    EnableControls();
}

// Keeps the pointer for Save, so the prefs must outlive the form's use. With null the controls
// keep their initial state and OK stores nothing.
void TBlacklistOptionsForm::Setup(bool friendsPage, TPrefs* prefs) {
    prefs_ = prefs;
    PageControl->setCurrentIndex(friendsPage ? 1 : 0);
    if (prefs) {
        const TPrefs& p = *prefs;
        SharedBlacklistFileEdit->setText(
            QString::fromStdString(ReadStringPref(p, pref::SharedBlacklistFile)));
        SortByDomainCheckBox->setChecked(ReadBoolPref(p, pref::SortBlacklistByDomain));
        ExpireBlacklistAddressesCheckBox->setChecked(ReadBoolPref(p, pref::ExpireBlacklistAddresses));
        BlacklistAddressDaysSpinEdit->setValue(ReadIntPref(p, pref::DaysToExpireBlacklistEmail));
        ExpireBlacklistWildcardsCheckBox->setChecked(ReadBoolPref(p, pref::ExpireBlacklistWildcards));
        BlacklistWildcardDaysSpinEdit->setValue(ReadIntPref(p, pref::DaysToExpireBlacklistWildcards));
        AutoDeleteCheckBox->setChecked(ReadBoolPref(p, pref::DeleteBlacklisted));
        BounceAutoDeletedCheckBox->setChecked(ReadBoolPref(p, pref::BounceAutoDeleted));
        BounceBlacklistedCheckBox->setChecked(ReadBoolPref(p, pref::BounceBlacklisted));
        ExpireWhitelistAddressesCheckBox->setChecked(ReadBoolPref(p, pref::ExpireWhitelistAddresses));
        WhitelistAddressDaysSpinEdit->setValue(ReadIntPref(p, pref::DaysToExpireWhitelistEmail));
        ExpireWhitelistWildcardsCheckBox->setChecked(ReadBoolPref(p, pref::ExpireWhitelistWildcards));
        WhitelistWildcardDaysSpinEdit->setValue(ReadIntPref(p, pref::DaysToExpireWhitelistWildcards));
        DisplayFriendsCheckBox->setChecked(ReadBoolPref(p, pref::DisplayEmailsFromFriends));
    }
    EnableControls();
}

// Changes only whether the two bounce boxes can be used, never their ticks, so Save still writes
// the tick of a greyed box.
void TBlacklistOptionsForm::EnableControls() {
    const TListOptionsEnabling e =
        ListOptionsEnabling(AutoDeleteCheckBox->isChecked(), BounceAutoDeletedCheckBox->isChecked());
    BounceAutoDeletedCheckBox->setEnabled(e.BounceAutoDeleted);
    BounceBlacklistedCheckBox->setEnabled(e.BounceBlacklisted);
}

// A refused warning takes the tick back. setChecked emits no clicked signal, so this does not run
// a second time.
void TBlacklistOptionsForm::AutoDeleteClicked(bool checked) {
    // Only a tick by the user asks; loading sets the box without a click.
    if (checked &&
        !AskYesNo(kAutoDeleteWarning, "Warning", platform::ports::MsgIcon::Warning))
        AutoDeleteCheckBox->setChecked(false);
    // Comes after the question so that the bounce boxes follow the final state of the tick, not
    // the one the user first clicked.
    EnableControls();
}

void TBlacklistOptionsForm::BrowseButtonClick() {
    const std::string current =
        platform::text::TrimBlanks(SharedBlacklistFileEdit->text().toStdString());
    // The browser opens in the folder of the current name: "/srv/lists/shared.txt" gives
    // "/srv/lists", while an empty or bare file name gives an empty start folder.
    const std::string folder =
        current.empty() ? std::string() : std::filesystem::path(current).parent_path().string();
    // An empty ChooseFile counts as a cancelled choice.
    const std::string chosen = ChooseFile ? ChooseFile(this, folder) : std::string();
    if (!chosen.empty()) SharedBlacklistFileEdit->setText(QString::fromStdString(chosen));
}

// Checks the shared file name in order: the program's own list file is refused outright, an empty
// or existing name is accepted, and a missing file needs the user's consent. Each refusal returns
// before Save, so the dialog stays open and the prefs are untouched.
void TBlacklistOptionsForm::OKButtonClick() {
    const std::string name =
        platform::text::TrimBlanks(SharedBlacklistFileEdit->text().toStdString());
    if (IsOwnListFile(name, GetDataFolder())) {
        ShowPlainMessage(
            "The Blacklist & Friends list file cannot be the shared Blacklist && Friends list file");
        FocusAndSelect(SharedBlacklistFileEdit);
        return;
    }
    // The error_code overload keeps exists from throwing. A path that cannot be examined yields
    // false and so leads to the question below, like a missing file.
    std::error_code ec;
    if (name.empty() || std::filesystem::exists(name, ec)) {
        // Trimmed like `name`, because Save stores the edit's text with any surrounding blanks;
        // comparing untrimmed would report a change where only blanks differ.
        const std::string stored =
            prefs_ ? platform::text::TrimBlanks(ReadStringPref(*prefs_, pref::SharedBlacklistFile))
                   : std::string();
        if (name != stored)
            ShowPlainMessage(
                "The shared blacklist file will not be loaded until the next time Quorvane is "
                "started");
    } else if (!AskYesNo("The shared Blacklist & Friends list file \"" + name +
                             "\" does not exist, are you sure you wish to use it?",
                         "Confirm shared file", platform::ports::MsgIcon::Question)) {
        return;
    }
    // Saving comes before accept, so the prefs are already up to date when exec returns to
    // EditBlacklistOptions.
    Save();
    accept();
}

// Mirrors Setup key by key; an option added to one has to be added to the other, or it would be
// shown but not kept, or overwritten with the control's initial state.
void TBlacklistOptionsForm::Save() {
    if (!prefs_) return;
    TPrefs& p = *prefs_;
    p.SetOrAddPref(pref::SharedBlacklistFile.Name, SharedBlacklistFileEdit->text().toStdString());
    p.SetOrAddPref(pref::SortBlacklistByDomain.Name, SortByDomainCheckBox->isChecked());
    p.SetOrAddPref(pref::ExpireBlacklistAddresses.Name, ExpireBlacklistAddressesCheckBox->isChecked());
    p.SetOrAddPref(pref::DaysToExpireBlacklistEmail.Name, BlacklistAddressDaysSpinEdit->value());
    p.SetOrAddPref(pref::ExpireBlacklistWildcards.Name, ExpireBlacklistWildcardsCheckBox->isChecked());
    p.SetOrAddPref(pref::DaysToExpireBlacklistWildcards.Name, BlacklistWildcardDaysSpinEdit->value());
    p.SetOrAddPref(pref::DeleteBlacklisted.Name, AutoDeleteCheckBox->isChecked());
    p.SetOrAddPref(pref::BounceAutoDeleted.Name, BounceAutoDeletedCheckBox->isChecked());
    p.SetOrAddPref(pref::BounceBlacklisted.Name, BounceBlacklistedCheckBox->isChecked());
    p.SetOrAddPref(pref::ExpireWhitelistAddresses.Name, ExpireWhitelistAddressesCheckBox->isChecked());
    p.SetOrAddPref(pref::DaysToExpireWhitelistEmail.Name, WhitelistAddressDaysSpinEdit->value());
    p.SetOrAddPref(pref::ExpireWhitelistWildcards.Name, ExpireWhitelistWildcardsCheckBox->isChecked());
    p.SetOrAddPref(pref::DaysToExpireWhitelistWildcards.Name, WhitelistWildcardDaysSpinEdit->value());
    p.SetOrAddPref(pref::DisplayEmailsFromFriends.Name, DisplayFriendsCheckBox->isChecked());
}

// True means OK was pressed and the options were written into `prefs`, even if none of them differ
// from before.
bool EditBlacklistOptions(QWidget* parent, bool friendsPage, TPrefs& prefs) {
    TBlacklistOptionsForm form(parent);
    form.Setup(friendsPage, &prefs);
    return form.exec() == QDialog::Accepted;
}

}  // namespace quorvane
