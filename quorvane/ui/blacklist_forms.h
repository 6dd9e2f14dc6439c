#pragma once
// The blacklist and friends list dialogs: "Add address to list" asks for one
// plain address or wildcard expression and tests an expression against an
// address; "Options for blacklist & friends list" edits the lists' items of
// a preference tree. The rules are the controller's list_dialogs.h.
#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace quorvane {

class TPrefs;

class TGetBlacklistEmailForm : public QDialog {
  public:
    explicit TGetBlacklistEmailForm(QWidget* parent = nullptr);

    void SetFriendsList(bool value);
    bool FriendsList() const { return friendsList_; }
    void SetValue(const std::string& value);
    // The active edit's text, trimmed and lower-cased.
    std::string GetValue() const;

    QLabel* NoteLabel = nullptr;
    QRadioButton* PlainRadioButton = nullptr;
    QGroupBox* PlainGroupBox = nullptr;
    QLabel* PlainLabel = nullptr;
    QLabel* ExampleLabel = nullptr;
    QLineEdit* emailEdit = nullptr;
    QRadioButton* WildcardRadioButton = nullptr;
    QGroupBox* WildcardGroupBox = nullptr;
    QLabel* WildcardLabel = nullptr;
    QLabel* WildcardExampleLabel = nullptr;
    QLineEdit* WildcardEdit = nullptr;
    QGroupBox* TestGroupBox = nullptr;
    QLabel* TestLabel = nullptr;
    QLineEdit* TestEdit = nullptr;
    QPushButton* TestButton = nullptr;
    QLineEdit* ResultEdit = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* HelpButton = nullptr;

    // The enabling, copying and focus rule of the two modes.
    void ModeClick();
    void OKButtonClick();
    void TestButtonClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool friendsList_ = false;
};

class TBlacklistOptionsForm : public QDialog {
  public:
    explicit TBlacklistOptionsForm(QWidget* parent = nullptr);

    // Loads the controls from `prefs` (not owned; written on OK) and shows
    // the friends page or the blacklist page.
    void Setup(bool friendsPage, TPrefs* prefs);

    QLabel* SharedFileLabel = nullptr;
    QLineEdit* SharedBlacklistFileEdit = nullptr;
    QPushButton* BrowseButton = nullptr;
    QCheckBox* SortByDomainCheckBox = nullptr;
    QTabWidget* PageControl = nullptr;
    QCheckBox* ExpireBlacklistAddressesCheckBox = nullptr;
    QSpinBox* BlacklistAddressDaysSpinEdit = nullptr;
    QCheckBox* ExpireBlacklistWildcardsCheckBox = nullptr;
    QSpinBox* BlacklistWildcardDaysSpinEdit = nullptr;
    QCheckBox* AutoDeleteCheckBox = nullptr;
    QCheckBox* BounceAutoDeletedCheckBox = nullptr;
    QCheckBox* BounceBlacklistedCheckBox = nullptr;
    QCheckBox* ExpireWhitelistAddressesCheckBox = nullptr;
    QSpinBox* WhitelistAddressDaysSpinEdit = nullptr;
    QCheckBox* ExpireWhitelistWildcardsCheckBox = nullptr;
    QSpinBox* WhitelistWildcardDaysSpinEdit = nullptr;
    QCheckBox* DisplayFriendsCheckBox = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* HelpButton = nullptr;

    // The file chooser: the chosen file, or empty. By default a file dialog
    // starting in `startFolder`.
    std::function<std::string(QWidget* parent, const std::string& startFolder)> ChooseFile;

    void EnableControls();
    void BrowseButtonClick();
    void OKButtonClick();

  private:
    void AutoDeleteClicked(bool checked);
    void Save();
    TPrefs* prefs_ = nullptr;
};

// What the options dialog calls. The address dialog: `value` in and, on OK,
// the entry out. The list options: writes into `prefs` on OK.
bool AskBlacklistEntry(QWidget* parent, bool friendsList, std::string& value);
bool EditBlacklistOptions(QWidget* parent, bool friendsPage, TPrefs& prefs);

}  // namespace quorvane
