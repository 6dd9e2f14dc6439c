#pragma once
// The accounts dialogs: the list ("Accounts"), the kind chooser and the
// account editor. Their rules are the controller's (account_edit.h); these
// hold the controls, named as the rules name them, and hand values over.
#include <QDialog>
#include <string>
#include <vector>

#include "quorvane/ui/controller/account_edit.h"
#include "quorvane/ui/controller/road_ports.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace quorvane {

class TPrefs;

// A dialog whose Help button F1 presses (on release, without Shift).
class THelpKeyDialog : public QDialog {
  public:
    using QDialog::QDialog;
    QPushButton* HelpButton = nullptr;

  protected:
    void keyReleaseEvent(QKeyEvent* event) override;
};

class TAccountEditTypeForm : public QDialog {
  public:
    explicit TAccountEditTypeForm(QWidget* parent = nullptr);
    QRadioButton* POP3RadioButton = nullptr;
    QRadioButton* HotmailRadioButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

class TAccountEditForm : public THelpKeyDialog {
  public:
    explicit TAccountEditForm(QWidget* parent = nullptr);
    // Prepares the editor; for a new account runs the kind chooser first
    // and is false when it was cancelled (the editor is then not shown).
    bool Setup(TPrefs& accountFolder, const std::string& accountKey);
    const std::string& AccountKey() const { return editor_.AccountKey(); }
    // Checks the controls; on a failure shows its page, warns and focuses
    // the control; else saves, commits and closes with OK.
    void OKButtonClick();

    QTabWidget* PageControl = nullptr;
    QWidget* MailAccountTabSheet = nullptr;
    QWidget* IncomingPOP3TabSheet = nullptr;
    QWidget* IncomingHotmalTabSheet = nullptr;
    QWidget* BouncingTabSheet = nullptr;
    QLineEdit* NameEdit = nullptr;
    QCheckBox* DefaultCheckBox = nullptr;
    QLineEdit* POP3AddressEdit = nullptr;
    QLineEdit* POP3UserNameEdit = nullptr;
    QLineEdit* POP3PasswordEdit = nullptr;
    QCheckBox* POP3RememberCheckBox = nullptr;
    QLineEdit* HotmailEmailEdit = nullptr;
    QLineEdit* HotmailPasswordEdit = nullptr;
    QCheckBox* HotmailRememberCheckBox = nullptr;
    QRadioButton* HotmailRadioButton = nullptr;
    QRadioButton* MSNHotmailRadioButton = nullptr;
    QCheckBox* BounceCheckBox = nullptr;
    QWidget* SMTPAddressPanel = nullptr;
    QLineEdit* SMTPEmailEdit = nullptr;
    QLineEdit* SMTPAddressEdit = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void LoadControls();
    TAccountEntry Entered() const;
    QWidget* PageWidget(TAccountPage page) const;
    TAccountEditor editor_;
};

class TAccountsForm : public THelpKeyDialog {
  public:
    explicit TAccountsForm(QWidget* parent = nullptr);
    void Setup(TPrefs& accountFolder);
    void Refresh();
    void AddButtonClick();
    void RemoveButtonClick();
    void PropertiesButtonClick();
    // The keys shown, in row order.
    const std::vector<std::string>& Keys() const { return keys_; }

    QTableWidget* AccountGrid = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* PropertiesButton = nullptr;
    QPushButton* OKButton = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void SelectKey(const std::string& key);
    void UpdateButtons();
    TPrefs* folder_ = nullptr;
    std::vector<std::string> keys_;
};

// Serves the controller's accounts port with the accounts list, modally.
class TQtAccountsPort : public IAccountsPort {
  public:
    void EditAccounts(TPrefs& accountFolder) override;
};

}  // namespace quorvane
