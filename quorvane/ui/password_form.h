#pragma once
// The logon prompt: the small modal dialog that asks for one account's user
// name and password (and, for POP3, the secure logon method) when they are
// not saved or the server refused them. Its logic is the controller's
// (logon_prompt.h); this holds the controls at the dialog's reference
// geometry and hands their values over.
#include <QDialog>
#include <stdexcept>
#include <string>

#include "quorvane/ui/controller/logon_prompt.h"
#include "quorvane/ui/controller/road_ports.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quorvane {

class TPrefs;

// Raised when the prompt is shown before it was given an account.
class EPasswordFormError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

class TPasswordForm : public QDialog {
  public:
    // The user and password edits take this many characters.
    static constexpr int kMaxLogonLength = 256;

    explicit TPasswordForm(QWidget* parent = nullptr);
    // The direction, the account's folder and the text shown after showing.
    void Init(bool isIncoming, TPrefs* accountPrefs, const std::string& message);
    // Shows the prompt modally; raises EPasswordFormError before Init.
    int ShowModal();
    TLogonMode Mode() const { return mode_; }

    // The controls, for the host and tests.
    QLabel* descLabel = nullptr;
    QLabel* Image1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* ServerLabel = nullptr;
    QLabel* UserNameLabel = nullptr;
    QLineEdit* UsernameEdit = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* PasswordEdit = nullptr;
    QCheckBox* SavePasswordCheckBox = nullptr;
    QCheckBox* SecureAuthCheckBox = nullptr;
    QRadioButton* APOPRadioButton = nullptr;
    QRadioButton* MSNRadioButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void LoadFromPrefs();
    [[nodiscard]] bool SaveToPrefs();
    void SecureAuthCheckBoxClick();
    void OKButtonClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    double LayoutScale() const;
    void AfterShow();
    TPrefs* prefs_ = nullptr;
    bool isIncoming_ = true;
    std::string message_;
    TLogonMode mode_ = lmNone;
};

// The program's logon prompt: AskLogon with kind 1 as incoming and 0 as
// outgoing. The controller holds "getting auth details" around it.
class TQtLogonPrompt : public ILogonPrompt {
  public:
    bool AskPassword(int kind, TPrefs& accountFolder, const std::string& message) override {
        return AskLogon(kind == 1, accountFolder, message);
    }
    // Creates the prompt, shows it modally and frees it; true on OK.
    static bool AskLogon(bool isIncoming, TPrefs& accountPrefs, const std::string& message);
};

}  // namespace quorvane
