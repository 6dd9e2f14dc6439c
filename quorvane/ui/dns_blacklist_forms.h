#pragma once
// The DNS blacklist zones: "DNS Blacklist servers" lists the zones with a
// tick each and adds, edits and removes them; the zone editor edits one
// entry's name and zone. The rules are the controller's list_dialogs.h.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "quorvane/core/dns_lists.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quorvane {

class TDNSBlacklistEditForm : public QDialog {
  public:
    explicit TDNSBlacklistEditForm(QWidget* parent = nullptr);

    // Keeps the entry (not owned) and shows it; throws std::invalid_argument
    // without one.
    void SetEntry(TDNSBlacklist* entry);
    // "DNS blacklist server properties" when editing, else "New DNS
    // blacklist server".
    void SetEditing(bool value);

    QLabel* NameLabel = nullptr;
    QLineEdit* NameEdit = nullptr;
    QLabel* DomainLabel = nullptr;
    QLineEdit* DomainEdit = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void OKButtonClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TDNSBlacklist* entry_ = nullptr;
};

class TDNSBlacklistServersForm : public QDialog {
  public:
    explicit TDNSBlacklistServersForm(QWidget* parent = nullptr);

    // Parses the comma text into the working list and shows it.
    void Setup(const std::string& zonesText);
    // The working list's text, renewed after every change.
    const std::string& ZonesText() const { return zonesText_; }
    const TDNSList& List() const { return list_; }

    QListWidget* ServersListBox = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* PropertiesButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    // Edits an entry in the zone editor; true on OK. By default the modal
    // TDNSBlacklistEditForm.
    std::function<bool(QWidget* parent, TDNSBlacklist& entry, bool editing)> EditEntry;

    void AddButtonClick();
    void PropertiesButtonClick();
    void RemoveButtonClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Refresh();
    void UpdateButtons();
    TDNSList list_{true};
    std::string zonesText_;
    bool filling_ = false;
};

// What the options dialog calls: edits `zonesText` in the zone list; true
// (and the new text) on OK.
bool EditDNSBlacklistZones(QWidget* parent, std::string& zonesText);

}  // namespace quorvane
