/*
 * Drives the virtual keyboard dialog on Qt's offscreen platform through its child controls, which
 * it finds by object name. The fixture gives each test a fresh application and dialog. Four of the
 * tests click keys on a dialog that is never shown, since clicks reach the handlers without an
 * event loop. The last test goes through run(), which queues its actions before exec() blocks, to
 * check what OK and Cancel hand back.
 */
#include "velmorex/ui/virtual_keyboard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <memory>

using velmorex::ui::CVirtualKeyboardDlg;

namespace {

class VirtualKeyboard : public ::testing::Test {
  protected:
    // The final 0 of setenv keeps a platform already set in the environment. The variable has to
    // be in place before the QApplication is built, as that is when Qt picks its platform plugin.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps references to argc and argv, so both must outlive it; hence static
        // storage.
        static int argc = 1;
        static char name[] = "velmorex_ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        dlg_ = std::make_unique<CVirtualKeyboardDlg>();
    }
    void TearDown() override {
        // The dialog goes first: a widget must not outlive the QApplication.
        dlg_.reset();
        app_.reset();
    }
    QPushButton* key(int id) { return dlg_->findChild<QPushButton*>(QString::number(id)); }
    QLineEdit* edit() { return dlg_->findChild<QLineEdit*>("1003"); }
    QCheckBox* show() { return dlg_->findChild<QCheckBox*>("1138"); }
    // A missing key fails the test with its number, but the assertion returns only from this
    // helper and the test body goes on.
    void click(int id) {
        QPushButton* b = key(id);
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }
    // Runs the dialog; `act` runs on it once it is up.
    int run(std::function<void()> act) {
        // The zero timer fires inside exec(), after exec() has reset the dialog's state. `act` has
        // to end in OK or Cancel, or exec() does not return.
        QTimer::singleShot(0, [act] { act(); });
        return dlg_->exec();
    }

    std::unique_ptr<QApplication> app_;
    std::unique_ptr<CVirtualKeyboardDlg> dlg_;
};

TEST_F(VirtualKeyboard, EveryKeyCarriesItsLowerAndUpperCaption) {
    const struct {
        int id;
        const char *lower, *upper;
    } keys[] = {
        {1107, "`", "~"},  {1109, "1", "!"},  {1108, "2", "@"},  {1110, "3", "#"},   {1111, "4", "$"},
        {1112, "5", "%"},  {1113, "6", "^"},  {1114, "7", "&&"}, {1115, "8", "*"},   {1116, "9", "("},
        {1117, "0", ")"},  {1118, "-", "_"},  {1119, "=", "+"},  {1120, "\\", "|"},  {1165, "q", "Q"},
        {1164, "w", "W"},  {1166, "e", "E"},  {1167, "r", "R"},  {1168, "t", "T"},   {1169, "y", "Y"},
        {1170, "u", "U"},  {1171, "i", "I"},  {1172, "o", "O"},  {1173, "p", "P"},   {1174, "[", "{"},
        {1175, "]", "}"},  {1178, "a", "A"},  {1177, "s", "S"},  {1179, "d", "D"},   {1180, "f", "F"},
        {1181, "g", "G"},  {1182, "h", "H"},  {1183, "j", "J"},  {1184, "k", "K"},   {1185, "l", "L"},
        {1186, ";", ":"},  {1187, "'", "\""}, {1190, "z", "Z"},  {1189, "x", "X"},   {1191, "c", "C"},
        {1192, "v", "V"},  {1193, "b", "B"},  {1194, "n", "N"},  {1195, "m", "M"},   {1196, ",", "<"},
        {1197, ".", ">"},  {1198, "/", "?"},
    };
    ASSERT_EQ(std::size(keys), 47u);
    EXPECT_EQ(dlg_->windowTitle(), "Virtual Keyboard");
    for (const auto& k : keys) EXPECT_EQ(key(k.id)->text(), k.lower) << k.id;
    click(CVirtualKeyboardDlg::kLeftShift);
    for (const auto& k : keys) EXPECT_EQ(key(k.id)->text(), k.upper) << k.id;
    // Shift is still locked, and the key captioned "&&" must yield a single "&".
    click(1114);
    EXPECT_EQ(edit()->text(), "&");
    EXPECT_TRUE(key(CVirtualKeyboardDlg::kSpaceBar));
    EXPECT_TRUE(show());
}

// The lock goes on with the left key and off with the right. In between, 1165 and 1109 give "Q!";
// afterwards 1165 and the space bar give "q ".
TEST_F(VirtualKeyboard, ShiftIsALockSharedByBothShiftKeys) {
    click(CVirtualKeyboardDlg::kLeftShift);
    EXPECT_TRUE(key(CVirtualKeyboardDlg::kLeftShift)->isChecked());
    EXPECT_TRUE(key(CVirtualKeyboardDlg::kRightShift)->isChecked());
    click(1165);
    click(1109);
    click(CVirtualKeyboardDlg::kRightShift);
    EXPECT_FALSE(key(CVirtualKeyboardDlg::kLeftShift)->isChecked());
    EXPECT_FALSE(key(CVirtualKeyboardDlg::kRightShift)->isChecked());
    click(1165);
    click(CVirtualKeyboardDlg::kSpaceBar);
    EXPECT_EQ(edit()->text(), "Q!q ");
}

TEST_F(VirtualKeyboard, KeysAppendAtTheEndAndKeepWhatWasTyped) {
    dlg_->SetText("abc");
    // The caret after "a" must not matter: the new character still lands behind "c".
    edit()->setCursorPosition(1);
    click(1178);
    EXPECT_EQ(edit()->text(), "abca");
    // Changes the edit behind the dialog's back, as typing does; the next key must build on
    // "typed", not on "abca".
    edit()->setText("typed");
    click(1177);
    EXPECT_EQ(edit()->text(), "typeds");
}

TEST_F(VirtualKeyboard, ShowPasswordMasksEveryCharacter) {
    dlg_->SetText("secret");
    EXPECT_EQ(edit()->echoMode(), QLineEdit::Password);
    show()->click();
    EXPECT_EQ(edit()->echoMode(), QLineEdit::Normal);
    show()->click();
    EXPECT_EQ(edit()->echoMode(), QLineEdit::Password);
}

TEST_F(VirtualKeyboard, OkHandsBackTheWholeTextAndCancelNothing) {
    dlg_->SetText("pw");
    dlg_->SetShowPassword(false);
    // The run starts from "pw", the edit grows to "pw-typed", and key 1109 adds "1". The buttons
    // named "1" and "2" are OK and Cancel.
    EXPECT_EQ(run([this] {
                  edit()->setText(edit()->text() + "-typed");
                  click(1109);
                  show()->click();
                  dlg_->findChild<QPushButton*>("1")->click();
              }),
              QDialog::Accepted);
    EXPECT_EQ(dlg_->GetText(), "pw-typed1");
    EXPECT_TRUE(dlg_->GetShowPassword());

    // The second run starts from what OK stored. The added "a" and the cleared check box must both
    // be dropped by Cancel.
    EXPECT_EQ(run([this] {
                  click(1178);
                  show()->click();
                  dlg_->findChild<QPushButton*>("2")->click();
              }),
              QDialog::Rejected);
    EXPECT_EQ(dlg_->GetText(), "pw-typed1");
    EXPECT_TRUE(dlg_->GetShowPassword());
}

}  // namespace
