/*
 * Gathers the sender's name, a comment and a list of friends in a modal form and copies them out
 * once it is accepted. The list box is the only store of friends: AddButtonClick puts in one line
 * of text for each, and the accessors split that line again when asked. "Send" goes through
 * OKButtonClick, which may first add the friend still in the edit fields. The rules for a valid
 * friend and for the next selection come from friend_entry.h.
 */
#include "quorvane/ui/tell_a_friend_form.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/text/ascii.h"
#include "quorvane/core/log.h"
#include "quorvane/ui/controller/friend_entry.h"

namespace quorvane {

namespace {

constexpr int kFormWidth = 420;

const char kIntroduction[] =
    "Tell your friends and peers about Quorvane and help rid the world of unsolicited commercial "
    "email and viruses. Enter their name and email address below, and optionally a personal "
    "comment to them, and we'll mail them instructions on how and why they should get Quorvane!"
    "\r\n\r\nPrivacy: Quorvane doesn't capture or store the information you enter below.\r\n\r\n";

// Trimming makes a field of blanks count as empty, which OKButtonClick relies on for the name.
std::string fieldText(const QLineEdit* edit) {
    return platform::text::TrimBlanks(edit->text().toStdString());
}

}  // namespace

TTellAFriendForm::TTellAFriendForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Tell a friend about Quorvane");
    setFixedWidth(kFormWidth);
    // The label gets plain line feeds, and trimmed() drops the blank lines at the end while those
    // between the paragraphs stay.
    Label1 = new QLabel(QString::fromUtf8(kIntroduction).replace("\r\n", "\n").trimmed(), this);
    Label1->setWordWrap(true);

    auto* yours = new QGroupBox(" Your Details", this);
    YourNameEdit = new QLineEdit(yours);
    CommentMemo = new QPlainTextEdit(yours);
    CommentMemo->setFixedHeight(60);
    auto* yourLayout = new QFormLayout(yours);
    yourLayout->addRow("Name:", YourNameEdit);
    yourLayout->addRow("Comment:", CommentMemo);

    auto* friends = new QGroupBox(" Your Friends' Details ", this);
    FriendsNameEdit = new QLineEdit(friends);
    EmailEdit = new QLineEdit(friends);
    AddButton = new QPushButton("Add", friends);
    FriendListBox = new QListWidget(friends);
    FriendListBox->setFixedHeight(90);
    RemoveButton = new QPushButton("Remove", friends);
    // Disabled while the list is empty; AddButtonClick enables it and RemoveButtonClick disables
    // it again.
    RemoveButton->setEnabled(false);
    auto* friendFields = new QFormLayout;
    friendFields->addRow("Name:", FriendsNameEdit);
    auto* emailRow = new QHBoxLayout;
    emailRow->addWidget(EmailEdit, 1);
    emailRow->addWidget(AddButton);
    friendFields->addRow("Email:", emailRow);
    auto* friendLayout = new QVBoxLayout(friends);
    friendLayout->addLayout(friendFields);
    friendLayout->addWidget(new QLabel("List of friends to tell about Quorvane:", friends));
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(FriendListBox, 1);
    listRow->addWidget(RemoveButton, 0, Qt::AlignTop);
    friendLayout->addLayout(listRow);

    OKButton = new QPushButton("Send", this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(yours);
    layout->addWidget(friends);
    layout->addLayout(buttons);

    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

std::string TTellAFriendForm::GetYourName() const { return fieldText(YourNameEdit); }

// Unlike the name, the comment is returned as typed, with its blanks and line breaks.
std::string TTellAFriendForm::GetComment() const { return CommentMemo->toPlainText().toStdString(); }

int TTellAFriendForm::FriendCount() const { return FriendListBox->count(); }

// An index outside the list gives an empty entry, so the accessors built on it never touch a null
// item.
std::string TTellAFriendForm::entry(int index) const {
    if (index < 0 || index >= FriendListBox->count()) return {};
    return FriendListBox->item(index)->text().toStdString();
}

// The name is taken from the list line on each call, so the format CheckFriendToAdd writes and
// SplitFriendEntry reads must stay in step.
std::string TTellAFriendForm::GetFriendName(int index) const {
    std::string name, address;
    SplitFriendEntry(entry(index), name, address);
    return name;
}

std::string TTellAFriendForm::GetFriendEmail(int index) const {
    std::string name, address;
    SplitFriendEntry(entry(index), name, address);
    return address;
}

// Hands the typed friend and the present entries to CheckFriendToAdd and acts on its verdict. A
// refusal shows the warning, moves the focus to the field concerned and leaves the list alone.
void TTellAFriendForm::AddButtonClick(bool forSend) {
    std::vector<std::string> entries;
    for (int i = 0; i < FriendListBox->count(); ++i) entries.push_back(entry(i));
    const TFriendCheck check =
        CheckFriendToAdd(fieldText(FriendsNameEdit), fieldText(EmailEdit), entries, forSend);
    if (!check.Accepted) {
        ShowWarningMessage(check.Warning);
        if (check.Focus == TFriendCheck::Field::Name) {
            FriendsNameEdit->setFocus();
        } else {
            EmailEdit->setFocus();
            // Selected so that typing replaces the refused address.
            EmailEdit->selectAll();
        }
        return;
    }
    FriendListBox->addItem(QString::fromStdString(check.Entry));
    // Selecting the new entry lets "Remove" act on it at once.
    FriendListBox->setCurrentRow(FriendListBox->count() - 1);
    RemoveButton->setEnabled(true);
}

void TTellAFriendForm::RemoveButtonClick() {
    const int selected = FriendListBox->currentRow();
    // A list can have a current row that is not selected, so both are tested. The row test comes
    // first because currentItem() is null at -1.
    if (selected < 0 || !FriendListBox->currentItem()->isSelected()) {
        RemoveButton->setEnabled(false);
        return;
    }
    // takeItem gives up ownership, so the item must be deleted here.
    delete FriendListBox->takeItem(selected);
    // The count is the one after the removal. A negative answer means there is nothing left to
    // select.
    const int next = SelectionAfterRemove(selected, FriendListBox->count());
    if (next >= 0) {
        FriendListBox->setCurrentRow(next);
    } else {
        RemoveButton->setEnabled(false);
    }
}

void TTellAFriendForm::OKButtonClick() {
    if (GetYourName().empty()) {
        ShowWarningMessage("You have not filled in your name.");
        YourNameEdit->setFocus();
        return;
    }
    // With an empty list the friend in the edit fields is tried first. If it is refused,
    // AddButtonClick has already warned, the count is still 0 and the form stays open. With one
    // friend or more in the list, the fields are not looked at.
    if (FriendCount() == 0) AddButtonClick(true);
    if (FriendCount() > 0) accept();
}

// Cancel returns false before input is touched. On "Send" the old friends are cleared, so input
// holds just those of this form.
bool TQtTellAFriendForm::RunTellAFriend(TTellAFriendInput& input) {
    TTellAFriendForm form(QApplication::activeWindow());
    if (form.exec() != QDialog::Accepted) return false;
    input.YourName = form.GetYourName();
    input.Comment = form.GetComment();
    input.Friends.clear();
    for (int i = 0; i < form.FriendCount(); ++i)
        input.Friends.push_back({form.GetFriendName(i), form.GetFriendEmail(i)});
    return true;
}

}  // namespace quorvane
