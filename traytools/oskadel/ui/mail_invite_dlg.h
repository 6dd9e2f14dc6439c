#pragma once
// The invitation dialog: the sender account at the address service, its
// password, the recipients and the message. It edits a copy: "OK" stores
// the four fields ("InviteData") and hides it; the close box drops the
// edits, so the next opening shows the data as last saved.
#include <QDialog>
#include <array>

#include "traytools/oskadel/publisher_settings.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace traytools::oskadel {

inline constexpr int InviteFieldLimit = 100;
inline constexpr int InviteMessageLimit = 300;

class MailInviteDlg : public QDialog {
  public:
    MailInviteDlg(OskadelModel& model, QWidget* owner);

    // Caption and icon from the owner, the fields from the model.
    void load();
    // Loads and shows the dialog modally.
    int showModal();

    QLineEdit* field(int index) const;  // 0 to 2
    QPlainTextEdit* message() const { return message_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* infoButton() const { return getabinfoBtn_; }

  private:
    void confirm();
    void limitMessage();

    OskadelModel& model_;
    std::array<QLineEdit*, 3> inviteTB_{};
    QPlainTextEdit* message_;
    QPushButton* getabinfoBtn_;
    QPushButton* ok_;
};

}  // namespace traytools::oskadel
