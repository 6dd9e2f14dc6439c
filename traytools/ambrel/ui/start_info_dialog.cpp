/*
 * Builds the dialog once and reuses it: ShowHint renews title, icon, text and tick box, runs it
 * modally and returns the user's answer.
 */
#include "traytools/ambrel/ui/start_info_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "traytools/common/app.h"
#include "traytools/common/desktop.h"

namespace traytools::ambrel {

StartInfoDialog::StartInfoDialog(QWidget* owner) : QDialog(owner) {
    auto* l = new QVBoxLayout(this);
    InfoLbl = new QLabel(this);
    // QLabel would otherwise guess the format and could take angle brackets in the text for
    // markup.
    InfoLbl->setTextFormat(Qt::PlainText);
    InfoLbl->setWordWrap(true);
    NeverShowAgainChk =
        new QCheckBox(QStringLiteral("Diesen &Hinweis in Zukunft nicht mehr anzeigen"), this);
    okButton = new QPushButton(QStringLiteral("&OK"), this);
    okButton->setDefault(true);
    l->addWidget(InfoLbl);
    l->addWidget(NeverShowAgainChk);
    l->addWidget(okButton, 0, Qt::AlignRight);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}

bool StartInfoDialog::ShowHint(const std::string& text) {
    setWindowTitle(QString::fromStdString(AppProductName()));
    if (parentWidget()) setWindowIcon(parentWidget()->windowIcon());
    QString shown = QString::fromStdString(text);
    // The pairs must go first: "a\r\nb" becomes "a\nb" here, but would turn into "a\n\nb" if
    // single "\r" were replaced before.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QChar('\r'), QChar('\n'));
    InfoLbl->setText(shown);
    NeverShowAgainChk->setChecked(false);
    Beep();
    // Esc or the close button rejects the dialog, so a tick set before that does not count.
    return exec() == QDialog::Accepted && NeverShowAgainChk->isChecked();
}

}  // namespace traytools::ambrel
