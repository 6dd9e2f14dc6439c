/*
 * Builds the quick-start dialog, three boxed steps above a check box and an OK button, and stores
 * the check box's state in the preferences. The first step's link opens a help section through a
 * handler, while the second carries a URL that the link label opens itself. TQtQuickStartGuide
 * shows the dialog on request through a pointer it does not own, which has to be bound first and
 * unbound before the form is freed.
 */
#include "quorvane/ui/hint_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/product_site.h"
#include "quorvane/ui/controller/help_links.h"
#include "quorvane/ui/link_label.h"

namespace quorvane {

namespace {

// The help section that shows how accounts are imported.
constexpr uint8_t kImportAccountsHelpSection = 15;

// Adding the widgets to the layout makes them children of the box, which then frees them. A null
// link gives a box with the label alone.
QGroupBox* stepBox(const char* title, QLabel* label, TLinkLabel* link) {
    auto* box = new QGroupBox(QString::fromUtf8(title));
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(label);
    if (link) layout->addWidget(link);
    return box;
}

}  // namespace

THintForm::THintForm(TPrefs& prefs, QWidget* parent) : QDialog(parent), prefs_(prefs) {
    setWindowTitle(QStringLiteral("Quick Start Guide"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    TitleGroupBox = new QGroupBox(QStringLiteral(" Learn to use Quorvane Pro in 3 easy steps! "));
    QFont bold = TitleGroupBox->font();
    bold.setBold(true);
    TitleGroupBox->setFont(bold);

    Step1Label = new QLabel(QStringLiteral("Import your existing email accounts into Quorvane Pro."));
    Step1LinkLabel = new TLinkLabel;
    Step1LinkLabel->SetCaption(QStringLiteral("Show me how."));
    // URL stays empty on this label, so a click runs the handler and opens no page.
    Step1LinkLabel->OnClick = [this] { Step1LinkLabelClick(); };
    Step1GroupBox = stepBox(" Step One ", Step1Label, Step1LinkLabel);

    Step2Label = new QLabel(QStringLiteral("Turn off automatic checking in your e-mail program."));
    Step2LinkLabel = new TLinkLabel;
    Step2LinkLabel->SetCaption(QStringLiteral("Show me how."));
    Step2LinkLabel->URL = kMakerAutoCheckOffPage;
    Step2GroupBox = stepBox(" Step Two ", Step2Label, Step2LinkLabel);

    Step3Label = new QLabel(QStringLiteral(
        "Press <b>'Check Mail'</b> to see which e-mail is waiting for you, tick unwanted<br>"
        "E-mail for delete and/or bounce, then press <b>'Process Mail'</b>. Download the "
        "<br>remaining e-mail to your e-mail program as you normally would."));
    Step3Label->setTextFormat(Qt::RichText);
    Step3GroupBox = stepBox(" Step Three ", Step3Label, nullptr);

    // The steps keep the normal weight inside the bold title box.
    for (QGroupBox* step : {Step1GroupBox, Step2GroupBox, Step3GroupBox}) {
        QFont normal = step->font();
        // Setting the weight explicitly, even to normal, keeps the box from inheriting the bold of
        // the title box when it is added there below.
        normal.setBold(false);
        step->setFont(normal);
    }
    auto* steps = new QVBoxLayout(TitleGroupBox);
    steps->addWidget(Step1GroupBox);
    steps->addWidget(Step2GroupBox);
    steps->addWidget(Step3GroupBox);

    DontShowAgainCheckBox = new QCheckBox(QStringLiteral("Don't show this window again"));
    OkayButton = new QPushButton(QStringLiteral("&OK"));
    OkayButton->setFont(bold);
    OkayButton->setDefault(true);
    // The signal is clicked, not toggled, so a setChecked call from code would not write the
    // preference.
    connect(DontShowAgainCheckBox, &QCheckBox::clicked, this,
            [this] { DontShowAgainCheckBoxClick(); });
    connect(OkayButton, &QPushButton::clicked, this, [this] { OkayButtonClick(); });

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(DontShowAgainCheckBox);
    bottom->addStretch(1);
    bottom->addWidget(OkayButton);
    // Installing the layout on the dialog makes the title box and the bottom row's widgets its
    // children, so they are freed with it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TitleGroupBox);
    layout->addLayout(bottom);
    // Holds the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void THintForm::Step1LinkLabelClick() {
    ShowHelpSection(kImportAccountsHelpSection);
}

void THintForm::DontShowAgainCheckBoxClick() {
    // The preference has the opposite sense: ticking the box stores false, and clearing it stores
    // true again. It is written at each click, so it holds whether the dialog is closed by OK or
    // by Esc.
    prefs_.SetOrAddPref(pref::ShowHintDialog.Name, !DontShowAgainCheckBox->isChecked());
}

void THintForm::OkayButtonClick() {
    // The cancel result, as Esc gives.
    reject();
}

void TQtQuickStartGuide::ShowGuide() {
    // exec returns only when the dialog has been closed. Closing just hides the form, so the same
    // one can be shown again.
    if (form_) form_->exec();
}

}  // namespace quorvane
