/*
 * Lets the user edit a set of DNS blacklist zones that the caller holds as one comma text.
 * EditDNSBlacklistZones hands the text to the list form, which parses it into a working list,
 * shows one row with a tick box per entry and renders the text again after each change. Adding or
 * changing an entry goes through EditEntry, which opens the small name and domain form unless it
 * is replaced. Row numbers in the list box double as indexes into the working list, so adding or
 * deleting an entry must be followed by Refresh. The caller's text is replaced only when the list
 * form is accepted.
 */
#include "quorvane/ui/dns_blacklist_forms.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "platform/text/ascii.h"
#include "quorvane/core/log.h"
#include "quorvane/ui/controller/controller_boxes.h"
#include "quorvane/ui/controller/list_dialogs.h"

namespace quorvane {

namespace {

constexpr int kZoneEditWidth = 260;
constexpr int kServersListWidth = 380;
constexpr int kServersListHeight = 200;

// The form is modal and lives on the stack, so the entry only has to outlive this call. The form
// writes to it just before accepting, so a false result leaves it as it was.
bool EditInZoneEditor(QWidget* parent, TDNSBlacklist& entry, bool editing) {
    TDNSBlacklistEditForm form(parent);
    form.SetEntry(&entry);
    form.SetEditing(editing);
    return form.exec() == QDialog::Accepted;
}

}  // namespace

TDNSBlacklistEditForm::TDNSBlacklistEditForm(QWidget* parent) : QDialog(parent) {
    NameLabel = new QLabel("Name (for your benefit)", this);
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName("NameEdit");
    NameEdit->setMinimumWidth(kZoneEditWidth);
    // The filter sees a key press before the edit does, which lets eventFilter refuse it.
    NameEdit->installEventFilter(this);
    DomainLabel = new QLabel("Domain (to validate with)", this);
    DomainEdit = new QLineEdit(this);
    DomainEdit->setObjectName("DomainEdit");
    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NameLabel);
    layout->addWidget(NameEdit);
    layout->addWidget(DomainLabel);
    layout->addWidget(DomainEdit);
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    SetEditing(false);
}

// The null check comes before entry_ is set, so a throw leaves the form with its earlier entry and
// texts.
void TDNSBlacklistEditForm::SetEntry(TDNSBlacklist* entry) {
    if (!entry) throw std::invalid_argument("DNSBlacklist not yet assigned to DNSBlacklistEditForm");
    entry_ = entry;
    NameEdit->setText(QString::fromStdString(entry->Description()));
    DomainEdit->setText(QString::fromStdString(entry->Domain()));
}

void TDNSBlacklistEditForm::SetEditing(bool value) {
    setWindowTitle(value ? "DNS blacklist server properties" : "New DNS blacklist server");
}

// A key press whose text holds a parenthesis beeps and ends here: returning true keeps it from
// NameEdit, so typing "a(" leaves "a". Other events go on to QDialog.
bool TDNSBlacklistEditForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == NameEdit && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.contains('(') || text.contains(')')) {
            QApplication::beep();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Both texts go to CheckDNSEntry as typed, and an empty check.Text means they passed. After a
// warning the form stays open with the edit in question selected and the entry untouched. On
// success the trimmed texts are stored before accept(), so the entry is complete when exec()
// returns.
void TDNSBlacklistEditForm::OKButtonClick() {
    const std::string name = NameEdit->text().toStdString();
    const std::string zone = DomainEdit->text().toStdString();
    const TDNSEditCheck check = CheckDNSEntry(name, zone);
    if (!check.Text.empty()) {
        ShowWarningMessage(check.Text);
        QLineEdit* edit = check.Focus == TDNSEditField::Name ? NameEdit : DomainEdit;
        edit->selectAll();
        edit->setFocus();
        return;
    }
    // With no entry set the form still accepts, but stores nothing.
    if (entry_) {
        entry_->SetDescription(platform::text::TrimBlanks(name));
        entry_->SetDomain(platform::text::TrimBlanks(zone));
    }
    accept();
}

TDNSBlacklistServersForm::TDNSBlacklistServersForm(QWidget* parent)
    : QDialog(parent), EditEntry(EditInZoneEditor) {
    setWindowTitle("DNS Blacklist servers");
    ServersListBox = new QListWidget(this);
    ServersListBox->setObjectName("ServersListBox");
    ServersListBox->setMinimumSize(kServersListWidth, kServersListHeight);
    ServersListBox->installEventFilter(this);
    AddButton = new QPushButton("Add...", this);
    PropertiesButton = new QPushButton("Properties...", this);
    RemoveButton = new QPushButton("Remove", this);
    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);

    auto* side = new QVBoxLayout;
    side->addWidget(AddButton);
    side->addWidget(PropertiesButton);
    side->addWidget(RemoveButton);
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(ServersListBox, 1);
    top->addLayout(side);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    connect(ServersListBox, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // A tick updates the entry and the text without a Refresh, as no row moves. Refresh sets
        // filling_ so that its own work on the list box is not taken for a user's tick.
        if (filling_) return;
        const int row = ServersListBox->row(item);
        if (row < 0 || row >= list_.Count()) return;
        list_.GetItem(row)->SetEnabled(item->checkState() == Qt::Checked);
        zonesText_ = list_.GetCommaText();
    });
    connect(ServersListBox, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(ServersListBox, &QListWidget::itemDoubleClicked, this, [this] {
        if (PropertiesButton->isEnabled()) PropertiesButtonClick();
    });
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(PropertiesButton, &QPushButton::clicked, this, [this] { PropertiesButtonClick(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
    // OK has nothing to store here: zonesText_ is already current, and the caller reads it after
    // exec().
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    UpdateButtons();
}

// Refresh replaces the text kept here with the list's own rendering, so ZonesText() gives what the
// list holds, not necessarily the input letter for letter.
void TDNSBlacklistServersForm::Setup(const std::string& zonesText) {
    zonesText_ = zonesText;
    list_.SetCommaText(zonesText);
    Refresh();
}

void TDNSBlacklistServersForm::Refresh() {
    // clear() loses the current row, so it is read first.
    const int before = ServersListBox->currentRow();
    zonesText_ = list_.GetCommaText();
    filling_ = true;
    ServersListBox->clear();
    for (int i = 0; i < list_.Count(); ++i) {
        const TDNSBlacklist* entry = list_.GetItem(i);
        auto* item = new QListWidgetItem(QString::fromStdString(DNSServerLine(*entry)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(entry->Enabled() ? Qt::Checked : Qt::Unchecked);
        // The list box owns the item from here on, and the next clear() deletes it.
        ServersListBox->addItem(item);
    }
    filling_ = false;
    if (ServersListBox->currentRow() < 0) {
        // The old row and the new count decide which row is selected next; a negative answer
        // selects none, and UpdateButtons then disables both buttons.
        const int row = DNSSelectionAfterRefresh(before, ServersListBox->count());
        if (row >= 0) ServersListBox->setCurrentRow(row);
    }
    UpdateButtons();
}

// A row can be current without being selected, so both are required before Remove and Properties
// are enabled.
void TDNSBlacklistServersForm::UpdateButtons() {
    const bool selected = ServersListBox->currentRow() >= 0 && !ServersListBox->selectedItems().isEmpty();
    RemoveButton->setEnabled(selected);
    PropertiesButton->setEnabled(selected);
}

// The new entry joins the list only when the editor returns true. list_ then owns it, and Refresh
// gives it a row.
void TDNSBlacklistServersForm::AddButtonClick() {
    auto entry = std::make_unique<TDNSBlacklist>();
    if (!EditEntry || !EditEntry(this, *entry, false)) return;  // freed here on Cancel
    list_.Add(std::move(entry));
    Refresh();
}

// The entry is edited in place and stays owned by list_. Without OK there is nothing new to show,
// so Refresh is skipped.
void TDNSBlacklistServersForm::PropertiesButtonClick() {
    const int row = ServersListBox->currentRow();
    if (row < 0 || row >= list_.Count() || !EditEntry) return;
    if (EditEntry(this, *list_.GetItem(row), true)) Refresh();
}

// The question quotes the row's text as the user sees it. Only a yes deletes the entry, and
// Refresh then brings rows and indexes back in step.
void TDNSBlacklistServersForm::RemoveButtonClick() {
    const int row = ServersListBox->currentRow();
    if (row < 0 || row >= list_.Count()) return;
    const std::string line = ServersListBox->item(row)->text().toStdString();
    if (!AskYesNo("Are you sure you want to delete the " + line + " DNS blacklist?",
                  "Confirm delete", platform::ports::MsgIcon::Error))
        return;
    list_.Delete(row);
    Refresh();
}

// The Delete key in the list does what the Remove button does, under the same enable state and
// with the same question. Returning true keeps the key from the list box.
bool TDNSBlacklistServersForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ServersListBox && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && RemoveButton->isEnabled()) {
        RemoveButtonClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool EditDNSBlacklistZones(QWidget* parent, std::string& zonesText) {
    TDNSBlacklistServersForm form(parent);
    form.Setup(zonesText);
    if (form.exec() != QDialog::Accepted) return false;
    zonesText = form.ZonesText();
    return true;
}

}  // namespace quorvane
