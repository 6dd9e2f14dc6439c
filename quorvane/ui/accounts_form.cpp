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

namespace quorvane {

namespace {

QString QAccountText(const std::string& s) { return QString::fromStdString(s); }
std::string StdAccountText(const QString& s) { return s.toStdString(); }

// The help topics of the list and the editor.
constexpr uint8_t kAccountsHelpSection = 15;
constexpr uint8_t kAccountEditHelpSection = 13;

// The accounts grid as the layout routines see it.
class AccountGridLayout : public IGridLayout {
  public:
    explicit AccountGridLayout(QTableWidget& grid) : grid_(grid) {}
    int FontHeight() const override { return -QFontInfo(grid_.font()).pixelSize(); }
    void SetHeaderFontHeight(int height) override {
        QFont f = grid_.horizontalHeader()->font();
        f.setPixelSize(std::abs(height));
        grid_.horizontalHeader()->setFont(f);
    }
    void SetDefaultRowHeight(int height) override {
        grid_.verticalHeader()->setMinimumSectionSize(std::min(height, 1));
        grid_.verticalHeader()->setDefaultSectionSize(height);
    }
    void SetHeaderRowHeight(int height) override { grid_.horizontalHeader()->setFixedHeight(height); }
    int ColumnCount() const override { return grid_.columnCount(); }
    int ColumnWidth(int column) const override { return grid_.columnWidth(column); }
    void SetColumnWidth(int column, int width) override { grid_.setColumnWidth(column, width); }
    int ClientWidth() const override { return grid_.viewport()->width(); }

  private:
    QTableWidget& grid_;
};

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
    bounce->addStretch();
    PageControl->addTab(BouncingTabSheet, "Bouncing && outgoing mail");
    connect(BounceCheckBox, &QCheckBox::toggled, SMTPAddressPanel, &QWidget::setEnabled);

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
    OKButton = Named(new QPushButton("Close", this), "OKButton");
    HelpButton = Named(new QPushButton("Help", this), "HelpButton");
    for (QPushButton* b : {AddButton, RemoveButton, PropertiesButton}) side->addWidget(b);
    side->addStretch();
    side->addWidget(OKButton);
    side->addWidget(HelpButton);
    layout->addLayout(side);
    OKButton->setDefault(true);
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
    connect(PropertiesButton, &QPushButton::clicked, this, [this] { PropertiesButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(HelpButton, &QPushButton::clicked, this, [] { ShowHelpSection(kAccountsHelpSection); });
    connect(AccountGrid, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(AccountGrid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { PropertiesButtonClick(); });
    AccountGridLayout adapter(*AccountGrid);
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

void TQtAccountsPort::EditAccounts(TPrefs& accountFolder) {
    TAccountsForm form;
    form.Setup(accountFolder);
    form.exec();
}

}  // namespace quorvane
