#pragma once
// CVirtualKeyboardDlg: an on-screen keyboard for entering a container
// password with the mouse, in the US-English layout whatever the physical
// keyboard is. The caller sets the text and the show-password state, runs
// the dialog, and after OK reads both back; Cancel changes neither.
//
// A key appends its character at the end of the text, wherever the caret
// stands, and keeps what was typed into the edit meanwhile. Shift is a lock
// shared by both Shift keys. The text is never logged.
#include <QDialog>
#include <QString>
#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace velmorex::ui {

// One character key: control number, lower and upper character.
struct VirtualKey {
    int id;
    char lower;
    char upper;
};
// The 47 character keys, row by row from the top, left to right.
extern const std::array<VirtualKey, 47> kVirtualKeys;

class CVirtualKeyboardDlg : public QDialog {
    Q_OBJECT
  public:
    // Control numbers.
    static constexpr int kEdit = 1003;
    static constexpr int kLeftShift = 1136;
    static constexpr int kRightShift = 1137;
    static constexpr int kShowPassword = 1138;
    static constexpr int kSpaceBar = 1162;

    explicit CVirtualKeyboardDlg(QWidget* parent = nullptr);

    // The caller's values: set before the dialog runs, replaced by OK only.
    void SetText(const QString& text);
    QString GetText() const { return callerText_; }
    void SetShowPassword(bool show);
    bool GetShowPassword() const { return callerShow_; }

    // Shows the dialog modally: the controls are filled from the values
    // above first.
    int exec() override;
    void accept() override;

  private:
    void readControls();
    void writeControls();
    void keyClicked(char lower, char upper);
    void shiftClicked();
    void showPasswordClicked();
    void setCaptions();

    QString callerText_;
    bool callerShow_ = false;

    // The dialog's own state while it runs.
    bool shift_ = false;
    QString text_;
    int leftShift_ = -1, rightShift_ = -1;  // -1 released, 0 pressed
    bool showPassword_ = false;

    QLineEdit* edit_ = nullptr;
    QCheckBox* show_ = nullptr;
    QPushButton* shiftButtons_[2] = {};
};

}  // namespace velmorex::ui
