#include "quorvane/ui/accounts_form.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

#include "platform/ports/ports.h"
#include "quorvane/core/log.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/ui/controller/controller_boxes.h"
#include "quorvane/ui/controller/grid_layout.h"
#include "quorvane/ui/controller/help_links.h"
#include "quorvane/ui/qt_grid_layout.h"

namespace quorvane {

namespace {

QString QAccountText(const std::string& s) { return QString::fromStdString(s); }
std::string StdAccountText(const QString& s) { return s.toStdString(); }

// The help topics of the list and the editor.
constexpr uint8_t kAccountsHelpSection = 15;
constexpr uint8_t kAccountEditHelpSection = 13;
constexpr uint8_t kImportHelpSection = 16;

// Port edits take digits (and backspace) only.
void DigitsOnly(QLineEdit* edit, int maxLength) {
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    if (maxLength > 0) edit->setMaxLength(maxLength);
}

QLineEdit* NamedEdit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

template <class W>
W* Named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

}  // namespace

void THelpKeyDialog::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && !(event->modifiers() & Qt::ShiftModifier) && HelpButton) {
        HelpButton->click();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

TAccountEditTypeForm::TAccountEditTypeForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Select an account type");
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new QLabel("Which type of email account would you like to add?", this));
    POP3RadioButton = Named(new QRadioButton("POP3", this), "POP3RadioButton");
    HotmailRadioButton = Named(new QRadioButton("Hotmail", this), "HotmailRadioButton");
    POP3RadioButton->setChecked(true);
    layout->addWidget(POP3RadioButton);
    layout->addWidget(HotmailRadioButton);
    auto* buttons = new QDialogButtonBox(this);
    OKButton = Named(buttons->addButton("OK", QDialogButtonBox::AcceptRole), "OKButton");
    CancelButton = Named(buttons->addButton("Cancel", QDialogButtonBox::RejectRole), "CancelButton");
    OKButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

TAccountEditForm::TAccountEditForm(QWidget* parent) : THelpKeyDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    PageControl = Named(new QTabWidget(this), "PageControl");
    layout->addWidget(PageControl);

    MailAccountTabSheet = Named(new QWidget, "MailAccountTabSheet");
    auto* mail = new QFormLayout(MailAccountTabSheet);
    NameEdit = NamedEdit("NameEdit", MailAccountTabSheet);
    mail->addRow("Account name:", NameEdit);
    DefaultCheckBox = Named(new QCheckBox("Include this account in default mail check", MailAccountTabSheet),
                            "DefaultCheckBox");
    mail->addRow(DefaultCheckBox);
    PageControl->addTab(MailAccountTabSheet, "Mail Account");

    IncomingPOP3TabSheet = Named(new QWidget, "IncomingPOP3TabSheet");
    auto* pop = new QFormLayout(IncomingPOP3TabSheet);
    POP3AddressEdit = NamedEdit("POP3AddressEdit", IncomingPOP3TabSheet);
    pop->addRow("POP3 server address:", POP3AddressEdit);
    POP3UserNameEdit = NamedEdit("POP3UserNameEdit", IncomingPOP3TabSheet);
    pop->addRow("User name:", POP3UserNameEdit);
    POP3PasswordEdit = NamedEdit("POP3PasswordEdit", IncomingPOP3TabSheet);
    POP3PasswordEdit->setEchoMode(QLineEdit::Password);
    pop->addRow("Password:", POP3PasswordEdit);
    POP3RememberCheckBox = Named(new QCheckBox("&Remember password", IncomingPOP3TabSheet), "POP3RememberCheckBox");
    pop->addRow(POP3RememberCheckBox);
    AdvancedPOP3Button =
        Named(new QPushButton("Advanced POP3 configuration", IncomingPOP3TabSheet), "AdvancedPOP3Button");
    pop->addRow(AdvancedPOP3Button);
    connect(AdvancedPOP3Button, &QPushButton::clicked, this, [this] { RunAdvanced(kAdvancedPOP3Page); });
    PageControl->addTab(IncomingPOP3TabSheet, "Incoming mail");

    IncomingHotmalTabSheet = Named(new QWidget, "IncomingHotmalTabSheet");
    auto* web = new QFormLayout(IncomingHotmalTabSheet);
    HotmailEmailEdit = NamedEdit("HotmailEmailEdit", IncomingHotmalTabSheet);
    web->addRow("Hotmail address:", HotmailEmailEdit);
    HotmailPasswordEdit = NamedEdit("HotmailPasswordEdit", IncomingHotmalTabSheet);
    HotmailPasswordEdit->setEchoMode(QLineEdit::Password);
    web->addRow("Password:", HotmailPasswordEdit);
    HotmailRememberCheckBox =
        Named(new QCheckBox("&Remember password", IncomingHotmalTabSheet), "HotmailRememberCheckBox");
    web->addRow(HotmailRememberCheckBox);
    HotmailRadioButton = Named(new QRadioButton("Hotmail", IncomingHotmalTabSheet), "HotmailRadioButton");
    MSNHotmailRadioButton =
        Named(new QRadioButton("MSN Hotmail", IncomingHotmalTabSheet), "MSNHotmailRadioButton");
    auto* variety = new QHBoxLayout;
    variety->addWidget(HotmailRadioButton);
    variety->addWidget(MSNHotmailRadioButton);
    web->addRow(variety);
    ProxyButton = Named(new QPushButton("Proxy configuration", IncomingHotmalTabSheet), "ProxyButton");
    web->addRow(ProxyButton);
    connect(ProxyButton, &QPushButton::clicked, this, [this] { RunAdvanced(kAdvancedConnectionPage); });
    PageControl->addTab(IncomingHotmalTabSheet, "Incoming mail");
    connect(HotmailEmailEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (auto msn = HotmailVarietyOfAddress(StdAccountText(text)))
            (*msn ? MSNHotmailRadioButton : HotmailRadioButton)->setChecked(true);
    });

    BouncingTabSheet = Named(new QWidget, "BouncingTabSheet");
    auto* bounce = new QVBoxLayout(BouncingTabSheet);
    BounceCheckBox = Named(new QCheckBox("Enable bouncing of messages from this account", BouncingTabSheet),
                           "BounceCheckBox");
    bounce->addWidget(BounceCheckBox);
    SMTPAddressPanel = Named(new QWidget(BouncingTabSheet), "SMTPAddressPanel");
    auto* smtp = new QFormLayout(SMTPAddressPanel);
    smtp->setContentsMargins(0, 0, 0, 0);
    SMTPEmailEdit = NamedEdit("SMTPEmailEdit", SMTPAddressPanel);
    smtp->addRow("Email Address:", SMTPEmailEdit);
    SMTPAddressEdit = NamedEdit("SMTPAddressEdit", SMTPAddressPanel);
    smtp->addRow("SMTP server address:", SMTPAddressEdit);
    bounce->addWidget(SMTPAddressPanel);
    AdvancedBouncingButton =
        Named(new QPushButton("Advanced bouncing options", BouncingTabSheet), "AdvancedBouncingButton");
    bounce->addWidget(AdvancedBouncingButton, 0, Qt::AlignLeft);
    connect(AdvancedBouncingButton, &QPushButton::clicked, this,
            [this] { RunAdvanced(kAdvancedSMTPPage | kAdvancedBouncingPage); });
    bounce->addStretch();
    PageControl->addTab(BouncingTabSheet, "Bouncing && outgoing mail");
    connect(BounceCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        SMTPAddressPanel->setEnabled(on);
        AdvancedBouncingButton->setEnabled(on);
    });

    auto* buttons = new QDialogButtonBox(this);
    OKButton = Named(buttons->addButton("OK", QDialogButtonBox::ActionRole), "OKButton");
    CancelButton = Named(buttons->addButton("Cancel", QDialogButtonBox::RejectRole), "CancelButton");
    HelpButton = Named(buttons->addButton("Help", QDialogButtonBox::HelpRole), "HelpButton");
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(HelpButton, &QPushButton::clicked, this, [] { ShowHelpSection(kAccountEditHelpSection); });
    layout->addWidget(buttons);
    PageControl->setMinimumWidth(PageControl->tabBar()->sizeHint().width() + 24);
}

bool TAccountEditForm::Setup(TPrefs& accountFolder, const std::string& accountKey) {
    const bool result = editor_.Setup(accountFolder, accountKey, [this]() -> std::optional<TAccountKind> {
        TAccountEditTypeForm chooser(parentWidget());
        if (chooser.exec() != QDialog::Accepted) return std::nullopt;
        return chooser.HotmailRadioButton->isChecked() ? TAccountKind::Hotmail : TAccountKind::POP3;
    });
    const bool pop = editor_.Kind() == TAccountKind::POP3;
    PageControl->setTabVisible(PageControl->indexOf(IncomingPOP3TabSheet), pop);
    PageControl->setTabVisible(PageControl->indexOf(IncomingHotmalTabSheet), !pop);
    SMTPAddressPanel->setVisible(pop);
    AdvancedBouncingButton->setVisible(pop);
    setWindowTitle(pop ? "Account details for a POP3/SMTP account" : "Account details for a Hotmail account");
    LoadControls();
    return result && editor_.KindKnown();
}

void TAccountEditForm::LoadControls() {
    if (!editor_.WorkingCopy()) return;
    const TAccountEntry e = editor_.Load();
    NameEdit->setText(QAccountText(e.Name));
    DefaultCheckBox->setChecked(e.CheckByDefault);
    SMTPAddressEdit->setText(QAccountText(e.SMTPServer));
    BounceCheckBox->setChecked(e.AllowBouncing);
    SMTPAddressPanel->setEnabled(e.AllowBouncing);
    AdvancedBouncingButton->setEnabled(e.AllowBouncing);
    POP3AddressEdit->setText(QAccountText(e.POP3Server));
    POP3UserNameEdit->setText(QAccountText(e.POP3UserName));
    SMTPEmailEdit->setText(QAccountText(e.SMTPEmail));
    POP3PasswordEdit->setText(QAccountText(e.POP3Password));
    POP3RememberCheckBox->setChecked(e.POP3RememberPassword);
    HotmailEmailEdit->setText(QAccountText(e.HotmailEmail));
    HotmailPasswordEdit->setText(QAccountText(e.HotmailPassword));
    HotmailRememberCheckBox->setChecked(e.HotmailRememberPassword);
    (e.MSNHotmail ? MSNHotmailRadioButton : HotmailRadioButton)->setChecked(true);
}

void TAccountEditForm::showEvent(QShowEvent* event) {
    THelpKeyDialog::showEvent(event);
    for (int i = 0; i < PageControl->count(); ++i) {
        if (PageControl->isTabVisible(i)) {
            PageControl->setCurrentIndex(i);
            break;
        }
    }
}

// The advanced dialog edits the working copy: a cancelled editor drops it.
void TAccountEditForm::RunAdvanced(uint8_t pages) {
    TPrefs* work = editor_.WorkingCopy();
    if (!work) return;
    TAccountEditAdvancedForm advanced(this);
    advanced.Setup(*work, pages);
    advanced.exec();
}

TAccountEntry TAccountEditForm::Entered() const {
    TAccountEntry e;
    e.Name = StdAccountText(NameEdit->text());
    e.CheckByDefault = DefaultCheckBox->isChecked();
    e.POP3Server = StdAccountText(POP3AddressEdit->text());
    e.POP3UserName = StdAccountText(POP3UserNameEdit->text());
    e.POP3Password = StdAccountText(POP3PasswordEdit->text());
    e.POP3RememberPassword = POP3RememberCheckBox->isChecked();
    e.SMTPEmail = StdAccountText(SMTPEmailEdit->text());
    e.SMTPServer = StdAccountText(SMTPAddressEdit->text());
    e.AllowBouncing = BounceCheckBox->isChecked();
    e.HotmailEmail = StdAccountText(HotmailEmailEdit->text());
    e.HotmailPassword = StdAccountText(HotmailPasswordEdit->text());
    e.HotmailRememberPassword = HotmailRememberCheckBox->isChecked();
    e.MSNHotmail = MSNHotmailRadioButton->isChecked();
    return e;
}

QWidget* TAccountEditForm::PageWidget(TAccountPage page) const {
    switch (page) {
        case TAccountPage::MailAccount: return MailAccountTabSheet;
        case TAccountPage::IncomingPOP3: return IncomingPOP3TabSheet;
        case TAccountPage::IncomingHotmail: return IncomingHotmalTabSheet;
        case TAccountPage::Bouncing: return BouncingTabSheet;
    }
    return MailAccountTabSheet;
}

void TAccountEditForm::OKButtonClick() {
    if (!editor_.WorkingCopy()) return;
    TAccountEntry e = Entered();
    if (const auto failure = editor_.Validate(e)) {
        PageControl->setCurrentWidget(PageWidget(failure->Page));
        ShowWarningMessage(failure->Text);
        if (auto* control = findChild<QWidget*>(QAccountText(failure->Control))) {
            control->setFocus();
            if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
        }
        return;
    }
    editor_.SaveAndCommit(e);
    accept();
}

TAccountsForm::TAccountsForm(QWidget* parent) : THelpKeyDialog(parent) {
    setWindowTitle("Accounts");
    auto* layout = new QHBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    AccountGrid = Named(new QTableWidget(0, 3, this), "AccountGrid");
    AccountGrid->setHorizontalHeaderLabels({"Account", "Server", "Username"});
    AccountGrid->setColumnWidth(0, 107);
    AccountGrid->setColumnWidth(1, 113);
    AccountGrid->setColumnWidth(2, 96);
    AccountGrid->verticalHeader()->hide();
    AccountGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    AccountGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    AccountGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AccountGrid->setFixedSize(107 + 113 + 96 + 2 * AccountGrid->frameWidth() + 4, 200);
    layout->addWidget(AccountGrid);
    auto* side = new QVBoxLayout;
    AddButton = Named(new QPushButton("&Add...", this), "AddButton");
    RemoveButton = Named(new QPushButton("&Remove", this), "RemoveButton");
    PropertiesButton = Named(new QPushButton("&Properties...", this), "PropertiesButton");
    ImportButton = Named(new QPushButton("&Import...", this), "ImportButton");
    OKButton = Named(new QPushButton("Close", this), "OKButton");
    HelpButton = Named(new QPushButton("Help", this), "HelpButton");
    for (QPushButton* b : {AddButton, RemoveButton, PropertiesButton, ImportButton}) side->addWidget(b);
    side->addStretch();
    side->addWidget(OKButton);
    side->addWidget(HelpButton);
    layout->addLayout(side);
    OKButton->setDefault(true);
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
    connect(PropertiesButton, &QPushButton::clicked, this, [this] { PropertiesButtonClick(); });
    connect(ImportButton, &QPushButton::clicked, this, [this] { ImportButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(HelpButton, &QPushButton::clicked, this, [] { ShowHelpSection(kAccountsHelpSection); });
    connect(AccountGrid, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(AccountGrid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { PropertiesButtonClick(); });
    QtGridLayout adapter(*AccountGrid);
    FitGridRowsToFont(adapter);
}

// "Close" is the cancel button as well: Escape closes with OK.
void TAccountsForm::showEvent(QShowEvent* event) {
    THelpKeyDialog::showEvent(event);
    Refresh();
}

void TAccountsForm::Setup(TPrefs& accountFolder) {
    folder_ = &accountFolder;
    Refresh();
}

void TAccountsForm::Refresh() {
    if (!folder_) return;
    const int selected = AccountGrid->currentRow();
    const auto rows = AccountRows(*folder_);
    AccountGrid->setRowCount(0);
    keys_.clear();
    for (const TAccountRow& row : rows) {
        const int r = AccountGrid->rowCount();
        AccountGrid->insertRow(r);
        AccountGrid->setItem(r, 0, new QTableWidgetItem(QAccountText(row.Name)));
        AccountGrid->setItem(r, 1, new QTableWidgetItem(QAccountText(row.Server)));
        AccountGrid->setItem(r, 2, new QTableWidgetItem(QAccountText(row.User)));
        keys_.push_back(row.Key);
    }
    if (selected >= 0 && selected < AccountGrid->rowCount()) AccountGrid->selectRow(selected);
    UpdateButtons();
}

void TAccountsForm::UpdateButtons() {
    const bool any = !AccountGrid->selectedItems().isEmpty();
    RemoveButton->setEnabled(any);
    PropertiesButton->setEnabled(any);
}

void TAccountsForm::SelectKey(const std::string& key) {
    for (size_t i = 0; i < keys_.size(); ++i)
        if (SameTextAscii(keys_[i], key)) AccountGrid->selectRow(int(i));
    UpdateButtons();
}

void TAccountsForm::AddButtonClick() {
    if (!folder_) return;
    TAccountEditForm editor(this);
    if (!editor.Setup(*folder_, "")) return;
    if (editor.exec() != QDialog::Accepted) return;
    RewriteAccountsItem(*folder_);
    Refresh();
    SelectKey(editor.AccountKey());
}

void TAccountsForm::PropertiesButtonClick() {
    if (!folder_) return;
    const int row = AccountGrid->currentRow();
    if (row < 0 || row >= int(keys_.size()) || AccountGrid->selectedItems().isEmpty())
        return ShowInternalError("D204 - " + std::to_string(row));
    const std::string key = keys_[size_t(row)];
    const TPrefs* f = folder_->FindFolder(key);
    if (!f || f->Parent() != folder_) return ShowInternalError("D203 - " + std::to_string(row));
    TAccountEditForm editor(this);
    if (!editor.Setup(*folder_, key)) return;
    if (editor.exec() != QDialog::Accepted) return;
    Refresh();
    SelectKey(editor.AccountKey());
}

void TAccountsForm::RemoveButtonClick() {
    if (!folder_) return;
    const int row = AccountGrid->currentRow();
    if (row < 0 || row >= int(keys_.size()) || AccountGrid->selectedItems().isEmpty()) {
        if (DebugMode) ShowWarningMessage("Warning: Remove button was clicked but no valid account was selected");
        return;
    }
    const std::string key = keys_[size_t(row)];
    TPrefs* f = folder_->FindFolder(key);
    const std::string name = f ? f->GetPrefString("name", "this unnamed account") : "this unnamed account";
    if (!AskYesNo("Are you sure you want to remove " + name + " from your accounts?", "Confirm deletion",
                  platform::ports::MsgIcon::Question))
        return;
    if (f && f->Parent() == folder_) folder_->DeleteFolder(key);
    RewriteAccountsItem(*folder_);
    Refresh();
}

void TAccountsForm::ImportButtonClick() {
    if (!folder_) return;
    TPrefs importTree;
    TImportForm import(this);
    if (!import.Setup(importTree, *folder_, ImportStore)) {
        ShowWarningMessage("No accounts could be located for importing.");
        return;
    }
    if (import.exec() != QDialog::Accepted) return;
    const std::vector<std::string> keys = AddImportedAccounts(importTree, *folder_);
    RewriteAccountsItem(*folder_);
    Refresh();
    if (keys.size() == 1) SelectKey(keys.front());
}

// --- The import dialog ----------------------------------------------------------

TImportForm::TImportForm(QWidget* parent) : THelpKeyDialog(parent) {
    setWindowTitle("Import Accounts");
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    AccountGrid = Named(new QTableWidget(0, 2, this), "AccountGrid");
    AccountGrid->setHorizontalHeaderLabels({"Name for account", "Mail client"});
    AccountGrid->setColumnWidth(0, 174);
    AccountGrid->setColumnWidth(1, 153);
    AccountGrid->verticalHeader()->hide();
    AccountGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    AccountGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    AccountGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AccountGrid->setFixedSize(174 + 153 + 2 * AccountGrid->frameWidth() + 4, 180);
    layout->addWidget(AccountGrid);
    auto* buttons = new QDialogButtonBox(this);
    ImportButton = Named(buttons->addButton("Import", QDialogButtonBox::ActionRole), "ImportButton");
    CancelButton = Named(buttons->addButton("Cancel", QDialogButtonBox::RejectRole), "CancelButton");
    HelpButton = Named(buttons->addButton("Help", QDialogButtonBox::HelpRole), "HelpButton");
    ImportButton->setDefault(true);
    connect(ImportButton, &QPushButton::clicked, this, [this] { ImportButtonClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(HelpButton, &QPushButton::clicked, this, [] { ShowHelpSection(kImportHelpSection); });
    layout->addWidget(buttons);
    QtGridLayout adapter(*AccountGrid);
    FitGridRowsToFont(adapter);
}

bool TImportForm::Setup(TPrefs& importTree, TPrefs& accountFolder, const IForeignStore* store) {
    importTree_ = &importTree;
    accountFolder_ = &accountFolder;
    std::unique_ptr<TWinePrefixStore> own;
    if (!store) {
        own = std::make_unique<TWinePrefixStore>(TWinePrefixStore::DefaultPrefix());
        store = own.get();
    }
    TMUAImport import(*store);
    import.FindAccounts();
    accounts_ = std::move(import.Accounts);
    ChooseImportNames(accounts_, accountFolder);
    AccountGrid->setRowCount(0);
    for (const TMUAAccount& a : accounts_) {
        const int r = AccountGrid->rowCount();
        AccountGrid->insertRow(r);
        AccountGrid->setItem(r, 0, new QTableWidgetItem(QAccountText(a.ImportName)));
        AccountGrid->setItem(r, 1, new QTableWidgetItem(QAccountText(ImportClientText(a))));
    }
    if (!accounts_.empty()) AccountGrid->selectRow(0);
    return !accounts_.empty();
}

void TImportForm::ImportButtonClick() {
    if (!importTree_ || !accountFolder_) return;
    int first = 0, last = -1;
    for (const QTableWidgetSelectionRange& r : AccountGrid->selectedRanges()) {
        if (last < first) {
            first = r.topRow();
            last = r.bottomRow();
        } else {
            first = std::min(first, r.topRow());
            last = std::max(last, r.bottomRow());
        }
    }
    // Grid rows count from 1 here.
    if (ImportAccountRows(accounts_, first + 1, last + 1, *importTree_, *accountFolder_)) accept();
}

// --- The advanced options -----------------------------------------------------

TAccountEditAdvancedForm::TAccountEditAdvancedForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Advanced account options");
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* note = new QLabel(
        "These options are provided in case you have a less common network configuration. Only modify these if "
        "you're familiar with these mail settings.",
        this);
    note->setWordWrap(true);
    layout->addWidget(note);
    PageControl = Named(new QTabWidget(this), "PageControl");
    layout->addWidget(PageControl);

    POP3TabSheet = Named(new QWidget, "POP3TabSheet");
    auto* pop = new QFormLayout(POP3TabSheet);
    POP3SSLCheckBox = Named(new QCheckBox("This server requires a secure connection (SSL)", POP3TabSheet),
                            "POP3SSLCheckBox");
    pop->addRow(POP3SSLCheckBox);
    POP3PortEdit = NamedEdit("POP3PortEdit", POP3TabSheet);
    DigitsOnly(POP3PortEdit, 6);
    POP3DefaultPortButton = Named(new QPushButton("Use default", POP3TabSheet), "POP3DefaultPortButton");
    auto* popPort = new QHBoxLayout;
    popPort->addWidget(POP3PortEdit);
    popPort->addWidget(POP3DefaultPortButton);
    pop->addRow("Port:", popPort);
    SecureAuthCheckBox = Named(new QCheckBox("Use secure authentication", POP3TabSheet), "SecureAuthCheckBox");
    pop->addRow(SecureAuthCheckBox);
    APOPRadioButton = Named(new QRadioButton("APOP", POP3TabSheet), "APOPRadioButton");
    MSNSPARadioButton = Named(new QRadioButton("MSN SPA", POP3TabSheet), "MSNSPARadioButton");
    auto* method = new QHBoxLayout;
    method->addWidget(APOPRadioButton);
    method->addWidget(MSNSPARadioButton);
    pop->addRow(method);
    PageControl->addTab(POP3TabSheet, "Incoming mail (POP3)");

    SMTPTabSheet = Named(new QWidget, "SMTPTabSheet");
    auto* smtp = new QFormLayout(SMTPTabSheet);
    SMTPSSLCheckBox = Named(new QCheckBox("This server requires a secure connection (SSL)", SMTPTabSheet),
                            "SMTPSSLCheckBox");
    smtp->addRow(SMTPSSLCheckBox);
    SMTPPortEdit = NamedEdit("SMTPPortEdit", SMTPTabSheet);
    DigitsOnly(SMTPPortEdit, 6);
    SMTPDefaultPortButton = Named(new QPushButton("Use default", SMTPTabSheet), "SMTPDefaultPortButton");
    auto* smtpPort = new QHBoxLayout;
    smtpPort->addWidget(SMTPPortEdit);
    smtpPort->addWidget(SMTPDefaultPortButton);
    smtp->addRow("Port:", smtpPort);
    SMTPAuthCheckBox =
        Named(new QCheckBox("My SMTP server requires authentication", SMTPTabSheet), "SMTPAuthCheckBox");
    smtp->addRow(SMTPAuthCheckBox);
    SMTPLogonPanel = Named(new QWidget(SMTPTabSheet), "SMTPLogonPanel");
    auto* logon = new QFormLayout(SMTPLogonPanel);
    SMTPSameAsPOP3RadioButton = Named(new QRadioButton("Use the same settings as my incoming mail server", SMTPLogonPanel),
                                      "SMTPSameAsPOP3RadioButton");
    logon->addRow(SMTPSameAsPOP3RadioButton);
    SMTPLogonUsingRadioButton = Named(new QRadioButton("Log on using", SMTPLogonPanel), "SMTPLogonUsingRadioButton");
    logon->addRow(SMTPLogonUsingRadioButton);
    SMTPUsernameEdit = NamedEdit("SMTPUsernameEdit", SMTPLogonPanel);
    logon->addRow("User name:", SMTPUsernameEdit);
    SMTPPasswordEdit = NamedEdit("SMTPPasswordEdit", SMTPLogonPanel);
    SMTPPasswordEdit->setEchoMode(QLineEdit::Password);
    logon->addRow("Password:", SMTPPasswordEdit);
    SMTPRememberCheckBox = Named(new QCheckBox("Remember password", SMTPLogonPanel), "SMTPRememberCheckBox");
    logon->addRow(SMTPRememberCheckBox);
    SMTPSecureAuthCheckBox = Named(new QCheckBox("Use only secure authentication protocols", SMTPLogonPanel),
                                   "SMTPSecureAuthCheckBox");
    logon->addRow(SMTPSecureAuthCheckBox);
    smtp->addRow(SMTPLogonPanel);
    PageControl->addTab(SMTPTabSheet, "Outgoing mail (SMTP)");

    BouncingTabSheet = Named(new QWidget, "BouncingTabSheet");
    auto* bounce = new QVBoxLayout(BouncingTabSheet);
    RemoteRadioButton = Named(new QRadioButton("Use remote SMTP servers only", BouncingTabSheet), "RemoteRadioButton");
    LocalRadioButton = Named(new QRadioButton("Use local SMTP server only", BouncingTabSheet), "LocalRadioButton");
    BothRadioButton = Named(new QRadioButton("Use remote with local fallback", BouncingTabSheet), "BothRadioButton");
    for (QRadioButton* b : {RemoteRadioButton, LocalRadioButton, BothRadioButton}) bounce->addWidget(b);
    bounce->addStretch();
    PageControl->addTab(BouncingTabSheet, "Bouncing details");

    ConnectionTabSheet = Named(new QWidget, "ConnectionTabSheet");
    auto* conn = new QFormLayout(ConnectionTabSheet);
    UseProxyCheckBox = Named(new QCheckBox("Use a proxy server", ConnectionTabSheet), "UseProxyCheckBox");
    conn->addRow(UseProxyCheckBox);
    HotmailProxyServerEdit = NamedEdit("HotmailProxyServerEdit", ConnectionTabSheet);
    conn->addRow("Address:", HotmailProxyServerEdit);
    HotmailProxyPortEdit = NamedEdit("HotmailProxyPortEdit", ConnectionTabSheet);
    DigitsOnly(HotmailProxyPortEdit, 0);
    conn->addRow("Port:", HotmailProxyPortEdit);
    ProxyDefaultButton = Named(new QPushButton("Use Default", ConnectionTabSheet), "ProxyDefaultButton");
    conn->addRow(ProxyDefaultButton);
    PageControl->addTab(ConnectionTabSheet, "Connection (Hotmail)");

    auto* buttons = new QDialogButtonBox(this);
    OKButton = Named(buttons->addButton("OK", QDialogButtonBox::ActionRole), "OKButton");
    CancelButton = Named(buttons->addButton("Cancel", QDialogButtonBox::RejectRole), "CancelButton");
    HelpButton = Named(buttons->addButton("Help", QDialogButtonBox::HelpRole), "HelpButton");
    OKButton->setDefault(true);
    layout->addWidget(buttons);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(HelpButton, &QPushButton::clicked, this, [this] {
        if (const uint8_t section = AdvancedHelpSection(CurrentPageBit())) ShowHelpSection(section);
    });
    connect(POP3DefaultPortButton, &QPushButton::clicked, this, [this] {
        POP3PortEdit->setText(QString::number(DefaultPopPort(POP3SSLCheckBox->isChecked())));
    });
    connect(SMTPDefaultPortButton, &QPushButton::clicked, this,
            [this] { SMTPPortEdit->setText(QString::number(kDefaultSmtpPort)); });
    connect(ProxyDefaultButton, &QPushButton::clicked, this, [this] {
        TAdvancedEntry e = Entered();
        SetSystemProxyValues(e);
        UseProxyCheckBox->setChecked(e.UseProxy);
        HotmailProxyServerEdit->setText(QAccountText(e.ProxyServer));
        HotmailProxyPortEdit->setText(QAccountText(e.ProxyPort));
        UpdateEnabling();
    });
    for (QCheckBox* b : {POP3SSLCheckBox, SecureAuthCheckBox, SMTPAuthCheckBox, UseProxyCheckBox})
        connect(b, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(SMTPLogonUsingRadioButton, &QRadioButton::toggled, this, [this] { UpdateEnabling(); });
    for (QLineEdit* e : {POP3PortEdit, SMTPPortEdit, HotmailProxyServerEdit, HotmailProxyPortEdit})
        connect(e, &QLineEdit::textChanged, this, [this] { UpdateEnabling(); });
}

void TAccountEditAdvancedForm::Setup(TPrefs& accountPrefs, uint8_t pages) {
    prefs_ = &accountPrefs;
    pages_ = pages;
    const uint8_t bits[] = {kAdvancedPOP3Page, kAdvancedSMTPPage, kAdvancedBouncingPage, kAdvancedConnectionPage};
    for (int i = 0; i < 4; ++i) PageControl->setTabVisible(i, (pages & bits[i]) != 0);
    const TAdvancedEntry e = LoadAdvanced(accountPrefs, pages);
    remotePossible_ = e.RemoteSendingPossible;
    LoadControls(e);
}

void TAccountEditAdvancedForm::LoadControls(const TAdvancedEntry& e) {
    POP3SSLCheckBox->setChecked(e.PopUsesSSL);
    POP3PortEdit->setText(QAccountText(e.PopPort));
    SecureAuthCheckBox->setChecked(e.SecureAuthentication);
    (e.APOP ? APOPRadioButton : MSNSPARadioButton)->setChecked(true);
    SMTPSSLCheckBox->setChecked(e.SmtpUsesSSL);
    SMTPPortEdit->setText(QAccountText(e.SmtpPort));
    SMTPAuthCheckBox->setChecked(e.SmtpAuthentication);
    SMTPSecureAuthCheckBox->setChecked(e.SmtpSecureAuthentication);
    (e.SmtpAuthPopUser ? SMTPSameAsPOP3RadioButton : SMTPLogonUsingRadioButton)->setChecked(true);
    SMTPUsernameEdit->setText(QAccountText(e.SmtpUserName));
    SMTPPasswordEdit->setText(QAccountText(e.SmtpPassword));
    SMTPRememberCheckBox->setChecked(e.SmtpRememberPassword);
    RemoteRadioButton->setEnabled(e.RemoteSendingPossible);
    BothRadioButton->setEnabled(e.RemoteSendingPossible);
    (e.BounceMethod == TBounceSendMethod::Remote  ? RemoteRadioButton
     : e.BounceMethod == TBounceSendMethod::Local ? LocalRadioButton
                                                  : BothRadioButton)
        ->setChecked(true);
    UseProxyCheckBox->setChecked(e.UseProxy);
    HotmailProxyServerEdit->setText(QAccountText(e.ProxyServer));
    HotmailProxyPortEdit->setText(QAccountText(e.ProxyPort));
    UpdateEnabling();
}

TAdvancedEntry TAccountEditAdvancedForm::Entered() const {
    TAdvancedEntry e;
    e.PopUsesSSL = POP3SSLCheckBox->isChecked();
    e.PopPort = StdAccountText(POP3PortEdit->text());
    e.SecureAuthentication = SecureAuthCheckBox->isChecked();
    e.APOP = APOPRadioButton->isChecked();
    e.SmtpUsesSSL = SMTPSSLCheckBox->isChecked();
    e.SmtpPort = StdAccountText(SMTPPortEdit->text());
    e.SmtpAuthentication = SMTPAuthCheckBox->isChecked();
    e.SmtpSecureAuthentication = SMTPSecureAuthCheckBox->isChecked();
    e.SmtpAuthPopUser = !SMTPLogonUsingRadioButton->isChecked();
    e.SmtpUserName = StdAccountText(SMTPUsernameEdit->text());
    e.SmtpPassword = StdAccountText(SMTPPasswordEdit->text());
    e.SmtpRememberPassword = SMTPRememberCheckBox->isChecked();
    e.RemoteSendingPossible = remotePossible_;
    e.BounceMethod = RemoteRadioButton->isChecked()  ? TBounceSendMethod::Remote
                     : LocalRadioButton->isChecked() ? TBounceSendMethod::Local
                                                     : TBounceSendMethod::Both;
    e.UseProxy = UseProxyCheckBox->isChecked();
    e.ProxyServer = StdAccountText(HotmailProxyServerEdit->text());
    e.ProxyPort = StdAccountText(HotmailProxyPortEdit->text());
    return e;
}

void TAccountEditAdvancedForm::UpdateEnabling() {
    const TAdvancedEntry e = Entered();
    POP3DefaultPortButton->setEnabled(PopPortUseDefaultEnabled(e));
    SMTPDefaultPortButton->setEnabled(SmtpPortUseDefaultEnabled(e));
    APOPRadioButton->setEnabled(e.SecureAuthentication);
    MSNSPARadioButton->setEnabled(e.SecureAuthentication);
    SMTPLogonPanel->setEnabled(SmtpLogonPanelEnabled(e));
    for (QWidget* w : std::initializer_list<QWidget*>{SMTPUsernameEdit, SMTPPasswordEdit, SMTPRememberCheckBox,
                                                      SMTPSecureAuthCheckBox})
        w->setEnabled(SmtpOwnLogonEnabled(e));
    HotmailProxyServerEdit->setEnabled(e.UseProxy);
    HotmailProxyPortEdit->setEnabled(e.UseProxy);
    if (pages_ & kAdvancedConnectionPage)
        ProxyDefaultButton->setEnabled(ProxyDiffersFromSystem(e.ProxyServer, e.ProxyPort, e.UseProxy));
}

uint8_t TAccountEditAdvancedForm::CurrentPageBit() const {
    QWidget* page = PageControl->currentWidget();
    if (page == POP3TabSheet) return kAdvancedPOP3Page;
    if (page == SMTPTabSheet) return kAdvancedSMTPPage;
    if (page == BouncingTabSheet) return kAdvancedBouncingPage;
    if (page == ConnectionTabSheet) return kAdvancedConnectionPage;
    return 0;
}

void TAccountEditAdvancedForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    for (int i = 0; i < PageControl->count(); ++i) {
        if (PageControl->isTabVisible(i)) {
            PageControl->setCurrentIndex(i);
            break;
        }
    }
}

void TAccountEditAdvancedForm::OKButtonClick() {
    if (!prefs_) return;
    const TAdvancedEntry e = Entered();
    if (const auto failure = ValidateAdvanced(e, pages_)) {
        QWidget* page = failure->Page == kAdvancedPOP3Page   ? POP3TabSheet
                        : failure->Page == kAdvancedSMTPPage ? SMTPTabSheet
                                                             : ConnectionTabSheet;
        PageControl->setCurrentWidget(page);
        ShowWarningMessage(failure->Text);
        if (auto* control = findChild<QLineEdit*>(QAccountText(failure->Control))) {
            control->setFocus();
            control->selectAll();
        }
        return;
    }
    SaveAdvanced(*prefs_, e, pages_);
    accept();
}

void TQtAccountsPort::EditAccounts(TPrefs& accountFolder) {
    TAccountsForm form;
    form.Setup(accountFolder);
    form.exec();
}

}  // namespace quorvane
