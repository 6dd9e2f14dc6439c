#pragma once
// The accounts dialogs: the list ("Accounts"), the kind chooser and the
// account editor. Their rules are the controller's (account_edit.h); these
// hold the controls, named as the rules name them, and hand values over.
#include <QDialog>
#include <string>
#include <vector>

#include "quorvane/ui/controller/account_advanced.h"
#include "quorvane/ui/controller/account_edit.h"
#include "quorvane/ui/controller/mua_import.h"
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

class TAccountEditAdvancedForm : public QDialog {
  public:
    explicit TAccountEditAdvancedForm(QWidget* parent = nullptr);
    // Shows the pages in `pages` (bits) loaded from the account's working
    // copy; OK writes them back into it.
    void Setup(TPrefs& accountPrefs, uint8_t pages);
    void OKButtonClick();

    QTabWidget* PageControl = nullptr;
    QWidget* POP3TabSheet = nullptr;
    QWidget* SMTPTabSheet = nullptr;
    QWidget* BouncingTabSheet = nullptr;
    QWidget* ConnectionTabSheet = nullptr;
    QCheckBox* POP3SSLCheckBox = nullptr;
    QLineEdit* POP3PortEdit = nullptr;
    QPushButton* POP3DefaultPortButton = nullptr;
    QCheckBox* SecureAuthCheckBox = nullptr;
    QRadioButton* APOPRadioButton = nullptr;
    QRadioButton* MSNSPARadioButton = nullptr;
    QCheckBox* SMTPSSLCheckBox = nullptr;
    QLineEdit* SMTPPortEdit = nullptr;
    QPushButton* SMTPDefaultPortButton = nullptr;
    QCheckBox* SMTPAuthCheckBox = nullptr;
    QWidget* SMTPLogonPanel = nullptr;
    QRadioButton* SMTPSameAsPOP3RadioButton = nullptr;
    QRadioButton* SMTPLogonUsingRadioButton = nullptr;
    QLineEdit* SMTPUsernameEdit = nullptr;
    QLineEdit* SMTPPasswordEdit = nullptr;
    QCheckBox* SMTPRememberCheckBox = nullptr;
    QCheckBox* SMTPSecureAuthCheckBox = nullptr;
    QRadioButton* RemoteRadioButton = nullptr;
    QRadioButton* LocalRadioButton = nullptr;
    QRadioButton* BothRadioButton = nullptr;
    QCheckBox* UseProxyCheckBox = nullptr;
    QLineEdit* HotmailProxyServerEdit = nullptr;
    QLineEdit* HotmailProxyPortEdit = nullptr;
    QPushButton* ProxyDefaultButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* HelpButton = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void LoadControls(const TAdvancedEntry& e);
    TAdvancedEntry Entered() const;
    void UpdateEnabling();
    uint8_t CurrentPageBit() const;
    TPrefs* prefs_ = nullptr;
    uint8_t pages_ = 0;
    bool remotePossible_ = true;
};

class TImportForm : public THelpKeyDialog {
  public:
    explicit TImportForm(QWidget* parent = nullptr);
    // Searches `store` (the user's Wine prefix when null); false when no
    // account was found (the dialog is then not shown).
    bool Setup(TPrefs& importTree, TPrefs& accountFolder, const IForeignStore* store = nullptr);
    void ImportButtonClick();
    const std::vector<TMUAAccount>& Accounts() const { return accounts_; }

    QTableWidget* AccountGrid = nullptr;
    QPushButton* ImportButton = nullptr;
    QPushButton* CancelButton = nullptr;

  private:
    TPrefs* importTree_ = nullptr;
    TPrefs* accountFolder_ = nullptr;
    std::vector<TMUAAccount> accounts_;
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
    QPushButton* AdvancedPOP3Button = nullptr;
    QPushButton* ProxyButton = nullptr;
    QPushButton* AdvancedBouncingButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void RunAdvanced(uint8_t pages);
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
    void ImportButtonClick();
    // Where the import searches; the user's Wine prefix when null.
    const IForeignStore* ImportStore = nullptr;
    // The keys shown, in row order.
    const std::vector<std::string>& Keys() const { return keys_; }

    QTableWidget* AccountGrid = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* PropertiesButton = nullptr;
    QPushButton* ImportButton = nullptr;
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
