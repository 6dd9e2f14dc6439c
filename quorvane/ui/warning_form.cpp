/*
 * Builds the link warning dialog and keeps the link's tooltip in step with its label. SetLink
 * stores the link, shows it and refreshes the tooltip; the label's callback refreshes it again
 * whenever truncation changes. Pressing Enter is steered to Cancel, so opening the link takes a
 * deliberate choice.
 */
#include "quorvane/ui/warning_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "quorvane/ui/link_label.h"

namespace quorvane {

namespace {

constexpr int kWarningWidth = 420;

}  // namespace

TWarningForm::TWarningForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Warning"));
    // Removes the question mark button that some platforms put in a dialog's title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    captionLabel = new QLabel(QStringLiteral("Your browser is about to load the following link:"));
    EllipsisLabel = new TEllipsisLabel;
    EllipsisLabel->SetEllipsis(TEllipsisType::etEndEllipsis);
    EllipsisLabel->SetFontColor(Qt::red);
    // A long link never widens the dialog.
    EllipsisLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    EllipsisLabel->OnCaptionTruncatedChange = [this] { TruncationChanged(); };
    messageLabel = new QLabel(QString::fromUtf8(
        "Quorvane cannot ensure that this link is not malicious, or tracks or identifies you. "
        "Do you want to open this link?"));
    messageLabel->setWordWrap(true);
    DontWarnCheckBox = new QCheckBox(QStringLiteral("Don't show me this warning again"));
    OKButton = new QPushButton(QStringLiteral("OK"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"));
    // Buttons in a QDialog are auto-default unless told otherwise, and a focused OK would then
    // take Enter over from Cancel.
    OKButton->setAutoDefault(false);
    CancelButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);  // Esc too

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DontWarnCheckBox);
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    // Installing the layout makes the dialog the parent of all these widgets, which it then
    // deletes.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(captionLabel);
    layout->addWidget(EllipsisLabel);
    layout->addSpacing(6);
    layout->addWidget(messageLabel);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    setFixedWidth(kWarningWidth);
    CancelButton->setFocus();
}

void TWarningForm::SetLink(const std::string& link) {
    link_ = link;
    EllipsisLabel->SetCaption(QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())));
    // Called directly too, because going from one cut link to another need not change the
    // truncation state.
    TruncationChanged();
}

// An empty string removes the tooltip, so a link that fits shows none.
void TWarningForm::TruncationChanged() {
    EllipsisLabel->setToolTip(EllipsisLabel->CaptionTruncated() ? EllipsisLabel->Caption()
                                                                : QString());
}

}  // namespace quorvane
