/*
 * Runs a modal logon prompt for one account and moves values between its preference folder and the
 * controls. Init must come first; ShowModal then loads the fields and runs the dialog, and OK
 * saves them before the dialog is accepted. Loading also yields the mode that saving needs, so
 * SaveToPrefs relies on an earlier LoadFromPrefs. Controls sit at fixed coordinates multiplied by
 * one scale factor, worked out once while the form is built.
 */
#include "quorvane/ui/password_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "quorvane/core/log.h"

namespace quorvane {

namespace {

// The reference geometry was laid out for a font 13 pixels high; larger
// fonts scale it.
constexpr double kReferenceFontHeight = 13.0;
constexpr int kClientWidth = 335, kClientHeight = 251;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The widest texts and the reference width of the place each one takes.
struct PlacedText {
    const char* Text;
    bool Indicator;  // beside a check box's indicator
    int Width;
};
// A new caption that fills its place more tightly than these belongs in the table, with an
// unscaled width no larger than that of its control.
constexpr PlacedText kWidestTexts[] = {
    {"Hotmail address:", false, 78},
    {"Use secure authentication", true, 158},
    {"Remember Password", true, 161},
};

}  // namespace

// The reference geometry grows with the font: its height, and the room the
// widest texts need in their places.
double TPasswordForm::LayoutScale() const {
    // Starting from at least 1 keeps a small font from shrinking the dialog: a height of 10 gives
    // 1.0, a height of 26 gives 2.0.
    double k = std::max(1.0, fontMetrics().height() / kReferenceFontHeight);
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                          style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) + 4;
    for (const PlacedText& t : kWidestTexts) {
        const int needed = fontMetrics().horizontalAdvance(t.Text) + (t.Indicator ? indicator : 4);
        // The tightest text decides for the whole dialog: a caption needing 237 pixels in a place
        // of 158 raises the factor to 1.5 for every control.
        k = std::max(k, double(needed) / t.Width);
    }
    return k;
}

TPasswordForm::TPasswordForm(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    const double k = LayoutScale();
    // Coordinates count from the parent's corner, so those in the group box are relative to the
    // box. Fractions are cut off: at a scale of 1.25, 78 becomes 97.
    auto at = [k](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(int(x * k), int(y * k), int(width * k), int(height * k));
    };
    descLabel = new QLabel("Please enter your name and password for the following server:", this);
    descLabel->setWordWrap(true);
    at(descLabel, 64, 8, 257, 33);
    Image1 = new QLabel(this);
    Image1->setPixmap(QIcon(":/quorvane/logon.png").pixmap(int(32 * k), int(32 * k)));
    at(Image1, 16, 8, 32, 32);
    GroupBox1 = new QGroupBox(" Logon ", this);
    at(GroupBox1, 16, 48, 305, 153);
    Label2 = new QLabel("Server:", GroupBox1);
    at(Label2, 16, 16, 70, 17);
    ServerLabel = new QLabel("pop address", GroupBox1);
    at(ServerLabel, 96, 16, 193, 17);
    UserNameLabel = new QLabel("User name", GroupBox1);
    at(UserNameLabel, 16, 44, 78, 21);
    UsernameEdit = new QLineEdit(GroupBox1);
    UsernameEdit->setMaxLength(kMaxLogonLength);
    at(UsernameEdit, 96, 44, 193, 21);
    Label4 = new QLabel("Password", GroupBox1);
    at(Label4, 16, 76, 78, 21);
    PasswordEdit = new QLineEdit(GroupBox1);
    PasswordEdit->setMaxLength(kMaxLogonLength);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    at(PasswordEdit, 96, 76, 193, 21);
    SavePasswordCheckBox = new QCheckBox("Remember Password", GroupBox1);
    at(SavePasswordCheckBox, 96, 104, 161, 17);
    SecureAuthCheckBox = new QCheckBox("Use secure authentication", GroupBox1);
    at(SecureAuthCheckBox, 16, 124, 160, 17);
    APOPRadioButton = new QRadioButton("APOP", GroupBox1);
    at(APOPRadioButton, 176, 124, 57, 17);
    MSNRadioButton = new QRadioButton("MSN ", GroupBox1);
    at(MSNRadioButton, 240, 124, 55, 17);
    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    at(OKButton, 160, 216, 75, 25);
    CancelButton = new QPushButton("Cancel", this);
    at(CancelButton, 248, 216, 75, 25);
    setFixedSize(int(kClientWidth * k), int(kClientHeight * k));

    connect(SecureAuthCheckBox, &QCheckBox::clicked, this, [this] { SecureAuthCheckBoxClick(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Keeps the folder's address without owning it, so the folder must stay alive until ShowModal has
// returned.
void TPasswordForm::Init(bool isIncoming, TPrefs* accountPrefs, const std::string& message) {
    isIncoming_ = isIncoming;
    prefs_ = accountPrefs;
    message_ = message;
}

int TPasswordForm::ShowModal() {
    if (!prefs_) throw EPasswordFormError("TPasswordForm.show called before TPasswordForm.init");
    // Reloading on each run discards text typed in an earlier, cancelled run of the same form.
    LoadFromPrefs();
    PasswordEdit->setFocus();
    PasswordEdit->selectAll();
    return exec();
}

void TPasswordForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Deferred to the event loop so that the message comes up after the prompt's own show event
    // has finished, not in the middle of it.
    QTimer::singleShot(0, this, [this] { AfterShow(); });
}

void TPasswordForm::AfterShow() {
    if (!message_.empty()) ShowInfoMessage(message_);
}

void TPasswordForm::LoadFromPrefs() {
    TLogonFields f;
    mode_ = LoadLogonFields(isIncoming_, *prefs_, f);
    setWindowTitle(Q(f.Caption));
    descLabel->setText(Q(f.Description));
    UserNameLabel->setText(Q(f.UserNameLabel));
    ServerLabel->setText(Q(f.Server));
    UsernameEdit->setText(Q(f.User));
    PasswordEdit->setText(Q(f.Password));
    SavePasswordCheckBox->setChecked(f.Remember);
    SecureAuthCheckBox->setText(Q(f.SecureCaption));
    SecureAuthCheckBox->setVisible(f.SecureVisible);
    // The longer SMTP caption takes the room the method buttons leave.
    SecureAuthCheckBox->resize(f.MethodsVisible ? APOPRadioButton->x() - SecureAuthCheckBox->x()
                                                : GroupBox1->width() - 2 * SecureAuthCheckBox->x(),
                               SecureAuthCheckBox->height());
    SecureAuthCheckBox->setChecked(f.Secure);
    APOPRadioButton->setVisible(f.MethodsVisible);
    MSNRadioButton->setVisible(f.MethodsVisible);
    (f.APOP ? APOPRadioButton : MSNRadioButton)->setChecked(true);
    // setChecked does not emit clicked, so the handler is called by hand; otherwise the method
    // buttons would keep their old enabled state.
    SecureAuthCheckBoxClick();
}

void TPasswordForm::SecureAuthCheckBoxClick() {
    const bool on = SecureAuthCheckBox->isChecked();
    APOPRadioButton->setEnabled(on);
    MSNRadioButton->setEnabled(on);
}

bool TPasswordForm::SaveToPrefs() {
    TLogonFields f;
    f.User = UsernameEdit->text().toStdString();
    f.Password = PasswordEdit->text().toStdString();
    f.Remember = SavePasswordCheckBox->isChecked();
    f.Secure = SecureAuthCheckBox->isChecked();
    // The two radio buttons exclude each other within the group box, so this one flag also tells
    // when MSN is chosen.
    f.APOP = APOPRadioButton->isChecked();
    // A fault names the field that was refused. Focus goes there with its text selected, ready to
    // be typed over, and false keeps the dialog open.
    switch (SaveLogonFields(mode_, f, *prefs_)) {
        case TLogonFault::Password:
            PasswordEdit->setFocus();
            PasswordEdit->selectAll();
            return false;
        case TLogonFault::User:
            UsernameEdit->setFocus();
            UsernameEdit->selectAll();
            return false;
        case TLogonFault::None: break;
    }
    return true;
}

void TPasswordForm::OKButtonClick() {
    if (SaveToPrefs()) accept();
}

// Cancel ends in reject without passing through SaveToPrefs, so the values typed are dropped and
// the result is false.
bool TQtLogonPrompt::AskLogon(bool isIncoming, TPrefs& accountPrefs, const std::string& message) {
    TPasswordForm form;
    form.Init(isIncoming, &accountPrefs, message);
    return form.ShowModal() == QDialog::Accepted;
}

}  // namespace quorvane
