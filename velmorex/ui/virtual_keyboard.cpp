/*
 * Builds an on-screen keyboard from one key table and runs it as a modal dialog. The text lives in
 * three places: the edit, the working text_ and the caller's callerText_. Character and Shift
 * clicks read the controls into the members, change the members and write them back, so typed and
 * clicked input mix. exec() starts the working values from the caller's, and accept() copies them
 * back; Cancel leaves the caller's values alone.
 */
#include "velmorex/ui/virtual_keyboard.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>

namespace velmorex::ui {

// The order places the keys: kRowEnds cuts this table into rows, so the first 14 entries form the
// top row. A key added or moved here needs matching row ends.
const std::array<VirtualKey, 47> kVirtualKeys = {{
    {1107, '`', '~'}, {1109, '1', '!'}, {1108, '2', '@'}, {1110, '3', '#'}, {1111, '4', '$'},
    {1112, '5', '%'}, {1113, '6', '^'}, {1114, '7', '&'}, {1115, '8', '*'}, {1116, '9', '('},
    {1117, '0', ')'}, {1118, '-', '_'}, {1119, '=', '+'}, {1120, '\\', '|'},
    {1165, 'q', 'Q'}, {1164, 'w', 'W'}, {1166, 'e', 'E'}, {1167, 'r', 'R'}, {1168, 't', 'T'},
    {1169, 'y', 'Y'}, {1170, 'u', 'U'}, {1171, 'i', 'I'}, {1172, 'o', 'O'}, {1173, 'p', 'P'},
    {1174, '[', '{'}, {1175, ']', '}'},
    {1178, 'a', 'A'}, {1177, 's', 'S'}, {1179, 'd', 'D'}, {1180, 'f', 'F'}, {1181, 'g', 'G'},
    {1182, 'h', 'H'}, {1183, 'j', 'J'}, {1184, 'k', 'K'}, {1185, 'l', 'L'}, {1186, ';', ':'},
    {1187, '\'', '"'},
    {1190, 'z', 'Z'}, {1189, 'x', 'X'}, {1191, 'c', 'C'}, {1192, 'v', 'V'}, {1193, 'b', 'B'},
    {1194, 'n', 'N'}, {1195, 'm', 'M'}, {1196, ',', '<'}, {1197, '.', '>'}, {1198, '/', '?'},
}};

namespace {

// Where each row of keys ends in the table.
constexpr size_t kRowEnds[] = {14, 26, 37, 47};
// In pixels; it also sets the row indent and the width of the space bar.
constexpr int kKeyWidth = 30;

QString caption(char c) {
    // An ampersand would mark a mnemonic: doubled, it shows as itself.
    return c == '&' ? QStringLiteral("&&") : QString(QChar(c));
}

}  // namespace

CVirtualKeyboardDlg::CVirtualKeyboardDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Virtual Keyboard");
    auto* layout = new QVBoxLayout(this);
    // Runs on across the rows: they take entries 0 to 13, 14 to 25, 26 to 36 and 37 to 46.
    size_t key = 0;
    for (size_t row = 0; row < std::size(kRowEnds); ++row) {
        auto* line = new QHBoxLayout;
        line->setSpacing(2);
        if (row == 3) {
            shiftButtons_[0] = new QPushButton("Shift");
            line->addWidget(shiftButtons_[0]);
        } else {
            // Each row is shifted half a key further, by 0, 15 and 30 pixels; the bottom row has a
            // Shift key there instead.
            line->addSpacing(int(row) * kKeyWidth / 2);
        }
        for (; key < kRowEnds[row]; ++key) {
            const VirtualKey k = kVirtualKeys[key];
            auto* button = new QPushButton;
            button->setObjectName(QString::number(k.id));
            button->setFixedWidth(kKeyWidth);
            // Push buttons in a dialog are auto-default unless told otherwise, and Enter could
            // then press a character key.
            button->setAutoDefault(false);
            // The lambda holds its own copy of the entry, since `k` ends with this pass of the
            // loop.
            connect(button, &QPushButton::clicked, this, [this, k] { keyClicked(k.lower, k.upper); });
            line->addWidget(button);
        }
        if (row == 3) {
            shiftButtons_[1] = new QPushButton("Shift");
            line->addWidget(shiftButtons_[1]);
        }
        line->addStretch();
        layout->addLayout(line);
    }
    // Both Shift buttons exist only once the bottom row has been built, so they are set up after
    // the loop.
    for (int i = 0; i < 2; ++i) {
        shiftButtons_[i]->setObjectName(QString::number(i == 0 ? kLeftShift : kRightShift));
        shiftButtons_[i]->setCheckable(true);
        shiftButtons_[i]->setAutoDefault(false);
        connect(shiftButtons_[i], &QPushButton::clicked, this, [this] { shiftClicked(); });
    }
    auto* space = new QPushButton;
    space->setObjectName(QString::number(kSpaceBar));
    space->setAutoDefault(false);
    space->setMinimumWidth(8 * kKeyWidth);
    connect(space, &QPushButton::clicked, this, [this] { keyClicked(' ', ' '); });
    auto* spaceRow = new QHBoxLayout;
    spaceRow->addStretch();
    spaceRow->addWidget(space);
    spaceRow->addStretch();
    layout->addLayout(spaceRow);

    edit_ = new QLineEdit;
    edit_->setObjectName(QString::number(kEdit));
    layout->addWidget(edit_);
    show_ = new QCheckBox("Show Password");
    show_->setObjectName(QString::number(kShowPassword));
    // Uses clicked, which setChecked() does not emit, so writeControls() can set the box without
    // running the handler again.
    connect(show_, &QCheckBox::clicked, this, [this] { showPasswordClicked(); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &CVirtualKeyboardDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CVirtualKeyboardDlg::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(show_);
    bottom->addStretch();
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    // Needs the finished buttons, edit and check box, so these calls stay last.
    setCaptions();
    writeControls();
    showPasswordClicked();
}

void CVirtualKeyboardDlg::SetText(const QString& text) {
    // callerText_ is what GetText() returns and exec() starts from; text_ is what the edit shows.
    callerText_ = text_ = text;
    writeControls();
}

void CVirtualKeyboardDlg::SetShowPassword(bool show) {
    callerShow_ = showPassword_ = show;
    // Must precede showPasswordClicked(), which reads the check box back and would otherwise
    // replace the new value with the old one.
    writeControls();
    showPasswordClicked();
}

// Whatever a cancelled run left in the working values is overwritten here, and Shift starts
// released. The captions come last because they depend on shift_.
int CVirtualKeyboardDlg::exec() {
    text_ = callerText_;
    showPassword_ = callerShow_;
    shift_ = false;
    leftShift_ = rightShift_ = -1;
    writeControls();
    showPasswordClicked();
    setCaptions();
    return QDialog::exec();
}

void CVirtualKeyboardDlg::accept() {
    // Text typed since the last key click is only in the edit, so it is fetched before being
    // handed to the caller.
    readControls();
    callerText_ = text_;
    callerShow_ = showPassword_;
    QDialog::accept();
}

void CVirtualKeyboardDlg::readControls() {
    text_ = edit_->text();
    showPassword_ = show_->isChecked();
    // Records only how the buttons look. Which character a key gives depends on shift_, which is
    // not read from them.
    leftShift_ = shiftButtons_[0]->isChecked() ? 0 : -1;
    rightShift_ = shiftButtons_[1]->isChecked() ? 0 : -1;
}

void CVirtualKeyboardDlg::writeControls() {
    edit_->setText(text_);
    show_->setChecked(showPassword_);
    shiftButtons_[0]->setChecked(leftShift_ == 0);
    shiftButtons_[1]->setChecked(rightShift_ == 0);
}

// With "abc" in the edit and Shift locked, the A key makes "abcA". Reading first keeps typed text,
// and appending to text_ ignores the caret.
void CVirtualKeyboardDlg::keyClicked(char lower, char upper) {
    readControls();
    text_ += QChar(shift_ ? upper : lower);
    writeControls();
}

// The clicked button has already toggled itself while the other has not, so the new state is taken
// from shift_ instead. On the first click shift_ is false, both buttons become 0 (pressed), then
// shift_ turns true and the captions change to the upper characters.
void CVirtualKeyboardDlg::shiftClicked() {
    readControls();
    // Both Shift buttons show the new state, whichever was clicked.
    leftShift_ = rightShift_ = shift_ ? -1 : 0;
    writeControls();
    shift_ = !shift_;
    setCaptions();
}

void CVirtualKeyboardDlg::showPasswordClicked() {
    readControls();
    edit_->setEchoMode(showPassword_ ? QLineEdit::Normal : QLineEdit::Password);
    // "*" for every character, whatever the style would use.
    edit_->setStyleSheet(showPassword_ ? QString() : QStringLiteral("lineedit-password-character: 42"));
    edit_->update();
}

// Covers the keys in the table only, so the Shift keys and the space bar keep their captions.
void CVirtualKeyboardDlg::setCaptions() {
    for (const VirtualKey& k : kVirtualKeys)
        if (auto* b = findChild<QPushButton*>(QString::number(k.id))) b->setText(caption(shift_ ? k.upper : k.lower));
}

}  // namespace velmorex::ui
