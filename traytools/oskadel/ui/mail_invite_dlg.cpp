/*
 * Copies the four invitation fields from the shared model into widgets and back. The constructor
 * builds and wires the controls but leaves them empty; showModal() fills them through load()
 * before each run. Nothing reaches the model until confirm(), which checks the message, converts
 * line ends, writes the fields, saves them and closes the dialog. Rejecting the dialog therefore
 * needs no undo.
 */
#include "traytools/oskadel/ui/mail_invite_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "traytools/common/app.h"
#include "traytools/common/settings.h"
#include "traytools/common/ui/ansi_input.h"

namespace traytools::oskadel {
namespace {

QString toQs(const std::string& s) {
    return QString::fromStdString(s);
}

// Fixes the format to plain text, since a QLabel otherwise guesses whether its text is rich text.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

MailInviteDlg::MailInviteDlg(OskadelModel& model, QWidget* owner) : QDialog(owner), model_(model) {
    auto* layout = new QVBoxLayout(this);

    auto* sender = new QGroupBox(QStringLiteral("Absender-Authentifizierung"), this);
    auto* senderLayout = new QGridLayout(sender);
    for (int i = 0; i < 3; ++i) {
        // The array index is also the field index in the model. Box 2, the recipients, is created
        // here but placed in its own group further down.
        inviteTB_[i] = new QLineEdit(this);
        // The limit also applies to setText(), so a longer stored value is cut when load() fills
        // the box.
        inviteTB_[i]->setMaxLength(InviteFieldLimit);
        RefuseCharactersOutsideAnsi(inviteTB_[i]);  // stored scrambled
    }
    // The account's password is never shown in the clear.
    inviteTB_[InvitationData::Password]->setEchoMode(QLineEdit::Password);
    senderLayout->addWidget(
        plainLabel(QStringLiteral("Als Absender zu verwendende Ambrel-Adresse"), sender), 0, 0);
    senderLayout->addWidget(inviteTB_[0], 0, 1);
    senderLayout->addWidget(
        plainLabel(QStringLiteral("Ihr Ambrel-Passwort von der Seite \"Konto\""), sender), 1, 0);
    senderLayout->addWidget(inviteTB_[1], 1, 1);
    senderLayout->addWidget(plainLabel(QStringLiteral("Sie kennen Ambrel noch nicht?"), sender), 2,
                            0);
    getabinfoBtn_ = new QPushButton(QStringLiteral("Infos anfordern"), sender);
    senderLayout->addWidget(getabinfoBtn_, 2, 1);
    layout->addWidget(sender);

    auto* recipients = new QGroupBox(
        QStringLiteral("Email-Empfänger, mehrere durch Leerzeichen trennen (max. 100 Zeichen)"),
        this);
    (new QVBoxLayout(recipients))->addWidget(inviteTB_[2]);
    layout->addWidget(recipients);

    auto* text = new QGroupBox(
        QStringLiteral(
            "Ihre Nachricht, %IP% wird durch Ihre aktuelle IP ersetzt  (max. 300 Zeichen)"),
        this);
    message_ = new QPlainTextEdit(text);
    (new QVBoxLayout(text))->addWidget(message_);
    layout->addWidget(text);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    layout->addWidget(ok_, 0, Qt::AlignRight);

    connect(getabinfoBtn_, &QPushButton::clicked, this,
            [] { ShellOpen(AddressServiceInfoPage, 1); });
    connect(ok_, &QPushButton::clicked, this, [this] { confirm(); });
    // textChanged also fires for setPlainText(), so a stored message that is too long is cut as
    // load() fills the editor.
    connect(message_, &QPlainTextEdit::textChanged, this, [this] { limitMessage(); });
}

QLineEdit* MailInviteDlg::field(int index) const {
    return index >= 0 && index < 3 ? inviteTB_[index] : nullptr;
}

void MailInviteDlg::load() {
    if (QWidget* owner = parentWidget()) {
        setWindowIcon(owner->windowIcon());
        setWindowTitle(owner->windowTitle() + QStringLiteral(" - Einladungseinstellungen"));
    }
    for (int i = 0; i < 3; ++i) inviteTB_[i]->setText(toQs(model_.invitation.fields[i]));
    // The message keeps the CR LF line ends of the stored form.
    QString message = toQs(model_.invitation.fields[InvitationData::Message]);
    // In the editor a line end is one character. A message of 298 letters and 2 line breaks just
    // fits the limit of 300, and is stored with 302 characters.
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    message_->setPlainText(message);
}

int MailInviteDlg::showModal() {
    load();
    return exec();
}

void MailInviteDlg::limitMessage() {
    const QString text = message_->toPlainText();
    // setPlainText() below raises textChanged and so enters this method again; this return ends
    // that nested call. With 301 characters the outer call cuts to 300 and the inner one finds
    // nothing to do.
    if (text.size() <= InviteMessageLimit) return;
    QTextCursor cursor = message_->textCursor();
    message_->setPlainText(text.left(InviteMessageLimit));
    // Replacing the text resets the cursor, so it is put at the end, position 300. An insertion in
    // the middle also pushes characters off the tail and moves the cursor there.
    cursor.setPosition(static_cast<int>(InviteMessageLimit));
    message_->setTextCursor(cursor);
}

void MailInviteDlg::confirm() {
    // The message goes into a scrambled value: the dialog stays open until
    // it holds only characters that can be stored.
    if (!AcceptAnsiText(message_->toPlainText().toStdString())) return;
    // The model is first touched here, after the check, so a refused message leaves all its fields
    // as they were.
    for (int i = 0; i < 3; ++i) model_.invitation.fields[i] = inviteTB_[i]->text().toStdString();
    QString message = message_->toPlainText();
    message.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    model_.invitation.fields[InvitationData::Message] = message.toStdString();
    try {
        // A failed save is reported, but the dialog still closes and the model keeps the new
        // values in memory.
        LoadSaveSettings(SaveInvitationOnly, model_);
    } catch (const std::exception& e) {
        ReportSettingsSaveFailure(e.what());
    }
    accept();
}

}  // namespace traytools::oskadel
