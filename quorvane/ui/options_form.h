#pragma once
// "Options": the program's settings dialog, on a working copy of the
// preference tree and its own copies of the filter list and the blacklist.
// Five pages: "General", "Blacklist && friends list", "Filters", "Spam
// databases" and "Connections". OK writes the tree copy and hands the list
// copies back; the opener applies the tree. The rules are the controller's
// options_dialog.h; the filter editor, the list dialogs, the DNS blacklist
// zones and the mail-client chooser are the existing dialogs.
#include <QDialog>
#include <string>
#include <vector>

#include "quorvane/core/filters.h"
#include "quorvane/core/shared_blacklist.h"
#include "quorvane/ui/controller/command_ports.h"
#include "quorvane/ui/controller/options_dialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class QTimeEdit;
class QToolButton;

namespace quorvane {

class TPrefs;

class TOptionsForm : public QDialog {
  public:
    explicit TOptionsForm(QWidget* parent = nullptr);

    // Keeps the names and the tree (not owned; written on OK), copies both
    // lists (handed back to `filters` and `blacklist` on OK) and loads the
    // controls.
    void Setup(const std::string& legalColumnNames, TPrefs* prefs, bool kivoAvailable,
               TMessageFilterList* filters, TSharedBlacklist* blacklist);
    void SetActivePage(TOptionsPage page);
    // The opener may show the dialog without its "Connections" page.
    void SetConnectionsShown(bool shown);
    TOptionsFormPage CurrentPage() const;

    const TSharedBlacklist& BlacklistCopy() const { return blacklistCopy_; }
    const TMessageFilterList& FiltersCopy() const { return filtersCopy_; }
    // The column grid's rows as shown.
    std::vector<TColumnOrderRow> ColumnRows() const;
    int ThrottleStart() const;

    QTabWidget* PageControl = nullptr;
    QWidget* GeneralTabSheet = nullptr;
    QWidget* ListsTabSheet = nullptr;
    QWidget* FiltersTabSheet = nullptr;
    QWidget* SpamDatabasesTabSheet = nullptr;
    QWidget* ConnectionsTabSheet = nullptr;
    // "General"
    QRadioButton* NoneRadioButton = nullptr;
    QRadioButton* CarefulRadioButton = nullptr;
    QRadioButton* StrongRadioButton = nullptr;
    QCheckBox* RBLCheckBox = nullptr;
    QPushButton* EditRBLButton = nullptr;
    QCheckBox* LaunchCheckBox = nullptr;
    QPushButton* SpecifyButton = nullptr;
    QCheckBox* SoundCheckBox = nullptr;
    QCheckBox* CheckOnStartupCheckBox = nullptr;
    QCheckBox* CheckEveryCheckBox = nullptr;
    QSpinBox* MinutesSpinEdit = nullptr;
    QLabel* MinutesLabel = nullptr;
    QCheckBox* ExcludeTimeCheckBox = nullptr;
    QTimeEdit* ExcludeStartPicker = nullptr;
    QLabel* ToLabel = nullptr;
    QTimeEdit* ExcludeEndPicker = nullptr;
    QLabel* ThrottleLabel = nullptr;
    QSlider* ThrottleTrackBar = nullptr;
    QTableWidget* ColumnGrid = nullptr;
    QToolButton* ColumnUpButton = nullptr;
    QToolButton* ColumnDownButton = nullptr;
    // "Blacklist && friends list"
    QListWidget* BlacklistListBox = nullptr;
    QPushButton* BlacklistAddButton = nullptr;
    QPushButton* BlacklistEditButton = nullptr;
    QPushButton* BlacklistDeleteButton = nullptr;
    QPushButton* BlacklistOptionsButton = nullptr;
    QListWidget* FriendsListBox = nullptr;
    QPushButton* FriendsAddButton = nullptr;
    QPushButton* FriendsEditButton = nullptr;
    QPushButton* FriendsDeleteButton = nullptr;
    QPushButton* FriendsOptionsButton = nullptr;
    // "Filters"
    QListWidget* FiltersListBox = nullptr;
    QPushButton* AddFilterButton = nullptr;
    QPushButton* ModifyFilterButton = nullptr;
    QPushButton* DeleteFilterButton = nullptr;
    QLabel* FilterPriorityLabel = nullptr;
    QToolButton* FilterUpButton = nullptr;
    QToolButton* FilterDownButton = nullptr;
    QTextEdit* FilterDescriptionMemo = nullptr;
    // "Spam databases"
    QCheckBox* SpamRBLCheckBox = nullptr;
    QPushButton* SpamEditRBLButton = nullptr;
    QGroupBox* KnownSpamGroupBox = nullptr;
    // Why Kivo is off and where its library is looked for; shown only then.
    QLabel* KivoMissingLabel = nullptr;
    QCheckBox* UseKivoCheckBox = nullptr;
    QLineEdit* KivoAccountEdit = nullptr;
    QLineEdit* KivoPasswordEdit = nullptr;
    QCheckBox* DisplayKnownSpamCheckBox = nullptr;
    QPushButton* ProxyConfigButton = nullptr;
    QPushButton* KivoTestButton = nullptr;
    // "Connections"
    QCheckBox* UseProxyCheckBox = nullptr;
    QLineEdit* ProxyServerEdit = nullptr;
    QLineEdit* ProxyPortEdit = nullptr;
    QPushButton* ProxyDefaultButton = nullptr;
    QCheckBox* DialUpCheckBox = nullptr;
    QCheckBox* ForceConnectionCheckBox = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* HelpButton = nullptr;

    void MoveColumn(int delta);
    void ToggleColumn();
    void AddEntryClick(bool friends);
    void EditEntryClick(bool friends);
    void DeleteEntryClick(bool friends);
    void ListOptionsClick(bool friends);
    void AddFilterClick();
    void ModifyFilterClick();
    void DeleteFilterClick();
    void MoveFilter(int delta);
    void EditRBLClick();
    void SpecifyClick();
    void KivoTestClick();
    void OKButtonClick();
    void HelpClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* BuildGeneralPage();
    QWidget* BuildListsPage();
    QWidget* BuildFiltersPage();
    QWidget* BuildSpamDatabasesPage();
    QWidget* BuildConnectionsPage();
    void LoadControls();
    void LoadColumnGrid();
    TOptionsValues Entered() const;
    void UpdateCheckTimer();
    void UpdateProxy();
    void UseKivoToggled(bool checked);
    QListWidget* AddressBox(bool friends) const { return friends ? FriendsListBox : BlacklistListBox; }
    void RefillAddressBox(bool friends);
    void RefillAddressBoxes();
    void SelectEntry(bool friends, int index);
    int SelectedEntry(bool friends) const;
    void AddressTicked(bool friends, int row);
    void RefillFilters(int oldCount, int movedTo = -1);
    void ShowFilterDescription();
    void UpdateFilterButtons();
    void FilterTicked(int row);

    TPrefs* prefs_ = nullptr;
    std::vector<std::string> legalNames_;
    bool kivoAvailable_ = true;
    bool connectionsShown_ = true;
    TMessageFilterList* filters_ = nullptr;
    TMessageFilterList filtersCopy_;
    TSharedBlacklist* blacklist_ = nullptr;
    TSharedBlacklist blacklistCopy_;
    bool loading_ = false;
    bool filling_ = false;
};

// Serves the controller's options port with the dialog, modally.
class TQtOptionsDialog : public IOptionsDialog {
  public:
    bool RunOptions(const std::string& columnNames, TPrefs& workingTree, bool kivoAvailable,
                    TMessageFilterList& filters, TSharedBlacklist& blacklist,
                    TOptionsPage firstPage) override;
};

}  // namespace quorvane
