/*
 * Lets the user pick a listed mail client or type a command, and stores the choice in the
 * preferences. The constructor builds the widgets and FormCreate fills the list, after which
 * LoadFromPrefs lays the saved choice over these defaults and remembers where OK is to write. The
 * two radio buttons hold the actual decision; touching the list, the edit or the browse button
 * moves it to the matching side. OK and the test launch both validate first and read the widgets
 * through SaveToPrefs.
 */
#include "quorvane/ui/select_mail_client_form.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/ui/controller/controller_boxes.h"
#include "quorvane/ui/controller/mail_client.h"

namespace quorvane {

namespace {

constexpr const char* kProgramsFolder = "/usr/bin";
constexpr int kIndent = 20;
constexpr int kEditWidth = 320;

std::string ChooseWithFileDialog(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, "Select a mail client", kProgramsFolder,
                                        "Programs (*)")
        .toStdString();
}

}  // namespace

TSelectMailClientForm::TSelectMailClientForm(QWidget* parent)
    : QDialog(parent), ChooseProgram(ChooseWithFileDialog) {
    setWindowTitle("Select Mail Client");
    DefaultClientRadioButton = new QRadioButton("Use a preconfigured mail client", this);
    MailClientComboBox = new QComboBox(this);
    SpecifyClientRadioButton = new QRadioButton("Specify a mail client command", this);
    UserMailClientEdit = new QLineEdit(this);
    UserMailClientEdit->setMinimumWidth(kEditWidth);
    // The edit has no signal for gaining focus, so eventFilter watches for it and selects the
    // command choice.
    UserMailClientEdit->installEventFilter(this);
    Button1 = new QPushButton("...", this);
    Button1->setFixedWidth(Button1->fontMetrics().horizontalAdvance("...") + 24);
    SpaceLabel = new QLabel(
        "(If the file name contains spaces then enclose it in double quotation marks)", this);
    SpaceLabel->setWordWrap(true);
    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    Button2 = new QPushButton("Test launch", this);
    CancelButton = new QPushButton("Cancel", this);

    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, kIndent);
    grid->addWidget(DefaultClientRadioButton, 0, 0, 1, 3);
    grid->addWidget(MailClientComboBox, 1, 1, 1, 2);
    grid->addWidget(SpecifyClientRadioButton, 2, 0, 1, 3);
    grid->addWidget(UserMailClientEdit, 3, 1);
    grid->addWidget(Button1, 3, 2);
    grid->addWidget(SpaceLabel, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(Button2);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The dialog always takes the size its layout asks for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The clicked signal comes from the user, not from setChecked, so code that sets a radio
    // button itself calls ClientRadioButtonClick afterwards.
    connect(DefaultClientRadioButton, &QRadioButton::clicked, this,
            [this] { ClientRadioButtonClick(); });
    connect(SpecifyClientRadioButton, &QRadioButton::clicked, this,
            [this] { ClientRadioButtonClick(); });
    // The activated signal is sent for a choice by the user only. Setting the index in FormCreate
    // or LoadFromPrefs therefore leaves the radio buttons alone.
    connect(MailClientComboBox, &QComboBox::activated, this, [this] {
        DefaultClientRadioButton->setChecked(true);
        ClientRadioButtonClick();
    });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Must come last, as it works on the widgets created above.
    FormCreate();
}

void TSelectMailClientForm::FormCreate() {
    MailClientComboBox->clear();
    for (const auto& client : RegisteredMailClients()) {
        std::string name = client.Name, command;
        // A registered client for which no command can be found is not offered.
        if (GetMailClientCommand(name, command))
            MailClientComboBox->addItem(QString::fromStdString(client.Name));
    }
    // With nothing to offer, the list shows a notice and is switched off along with its radio
    // button. LoadFromPrefs later reads that disabled button as the sign that no client is listed.
    if (MailClientComboBox->count() == 0) {
        MailClientComboBox->addItem(kNoClientsText);
        MailClientComboBox->setCurrentIndex(0);
        MailClientComboBox->setEnabled(false);
        DefaultClientRadioButton->setEnabled(false);
        SpecifyClientRadioButton->setChecked(true);
    } else {
        const int at = MailClientComboBox->findText(QString::fromStdString(DefaultMailClientName()),
                                                    Qt::MatchFixedString);
        // findText gives -1 when the default client is not listed, and max turns that into 0, the
        // first entry. The comparison ignores case.
        MailClientComboBox->setCurrentIndex(std::max(at, 0));
        DefaultClientRadioButton->setChecked(true);
    }
    ClientRadioButtonClick();
}

void TSelectMailClientForm::LoadFromPrefs(TPrefs* prefs) {
    prefs_ = prefs;
    // With no preferences the form keeps the state from FormCreate, and OK closes it without
    // saving.
    if (!prefs) return;
    // Without a listed program its choice stays off.
    const bool useConfigured =
        ReadBoolPref(*prefs, pref::UseConfiguredMailClient) && DefaultClientRadioButton->isEnabled();
    DefaultClientRadioButton->setChecked(useConfigured);
    SpecifyClientRadioButton->setChecked(!useConfigured);
    UserMailClientEdit->setText(
        QString::fromStdString(ReadStringPref(*prefs, pref::UserMailClientCommand)));
    const int at = MailClientComboBox->findText(
        QString::fromStdString(ReadStringPref(*prefs, pref::ConfiguredMailClientName)),
        Qt::MatchFixedString);
    // A saved client that is no longer listed leaves the selection made by FormCreate in place.
    if (at >= 0) MailClientComboBox->setCurrentIndex(at);
    ClientRadioButtonClick();
}

void TSelectMailClientForm::SaveToPrefs(TPrefs& prefs) const {
    // All three values are written whichever choice is active, so the typed command survives a
    // switch to a listed client and comes back at the next load.
    prefs.SetOrAddPref(pref::ConfiguredMailClientName.Name,
                       MailClientComboBox->currentText().toStdString());
    prefs.SetOrAddPref(pref::UseConfiguredMailClient.Name, DefaultClientRadioButton->isChecked());
    prefs.SetOrAddPref(pref::UserMailClientCommand.Name, UserMailClientEdit->text().toStdString());
}

void TSelectMailClientForm::ClientRadioButtonClick() {
    // The hint about quotation marks matters only for a typed command, so it is greyed out
    // otherwise.
    SpaceLabel->setEnabled(SpecifyClientRadioButton->isChecked());
}

bool TSelectMailClientForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == UserMailClientEdit && event->type() == QEvent::FocusIn) {
        SpecifyClientRadioButton->setChecked(true);
        ClientRadioButtonClick();
    }
    // The event is passed on, not consumed, so the edit still gets its focus as usual.
    return QDialog::eventFilter(watched, event);
}

void TSelectMailClientForm::Button1Click() {
    // The choice moves to the command before the file dialog opens and stays there if the user
    // cancels; only the text is then left as it was.
    SpecifyClientRadioButton->setChecked(true);
    ClientRadioButtonClick();
    const std::string chosen = ChooseProgram ? ChooseProgram(this) : std::string();
    if (chosen.empty()) return;
    UserMailClientEdit->setText(QString::fromStdString(ChosenMailClientCommand(chosen)));
    UserMailClientEdit->setFocus();
    // Puts the cursor behind the command with nothing selected, so that typing adds arguments
    // instead of replacing the text.
    UserMailClientEdit->end(false);
}

void TSelectMailClientForm::OKButtonClick() {
    // Input that does not pass keeps the dialog open with nothing saved.
    if (!ValidateInput()) return;
    if (prefs_) SaveToPrefs(*prefs_);
    accept();
}

void TSelectMailClientForm::Button2Click() {
    if (!ValidateInput()) return;
    // The test runs on temporary preferences filled from the widgets, so it tries what is on
    // screen while the real ones stay untouched, even if the user cancels afterwards.
    TPrefs trial;
    SaveToPrefs(trial);
    if (LaunchMailClient(trial) == mlNoCommand) ShowPlainMessage("No mail client is specified");
}

}  // namespace quorvane
