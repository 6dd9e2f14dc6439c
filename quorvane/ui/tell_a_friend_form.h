#pragma once
// The tell-a-friend form: the user's name, a comment and the friends to
// invite. It only gathers and checks; the controller sends the mails.
#include <QDialog>
#include <string>

#include "quorvane/ui/controller/command_ports.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace quorvane {

class TTellAFriendForm : public QDialog {
  public:
    explicit TTellAFriendForm(QWidget* parent = nullptr);

    std::string GetYourName() const;
    std::string GetComment() const;
    int FriendCount() const;
    std::string GetFriendName(int index) const;
    std::string GetFriendEmail(int index) const;

    // "Add"; `forSend` when "Send" takes a friend typed but not added.
    void AddButtonClick(bool forSend = false);
    void RemoveButtonClick();
    void OKButtonClick();

    QLabel* Label1 = nullptr;
    QLineEdit* YourNameEdit = nullptr;
    QPlainTextEdit* CommentMemo = nullptr;
    QLineEdit* FriendsNameEdit = nullptr;
    QLineEdit* EmailEdit = nullptr;
    QPushButton* AddButton = nullptr;
    QListWidget* FriendListBox = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

  private:
    std::string entry(int index) const;
};

// Serves the controller's "Tell a friend" command: a new form over the
// active window, modal; on "Send" the input is filled from its accessors.
class TQtTellAFriendForm : public ITellAFriendForm {
  public:
    bool RunTellAFriend(TTellAFriendInput& input) override;
};

}  // namespace quorvane
