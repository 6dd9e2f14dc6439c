#pragma once
// Driving the new-container wizard's pages offscreen, for the wizard's tests
// and the main road from the main window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "velmorex/ui/create_container.h"
#include "velmorex/ui/tests/ui_test_support.h"

namespace velmorex::ui::test {

inline bool Enabled(QWidget* w, int id) {
    auto* button = w->findChild<QPushButton*>(QString::number(id));
    return button && button->isEnabled();
}

inline void Press(QWidget* w, int id) {
    auto* button = w->findChild<QPushButton*>(QString::number(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

inline QWidget* Active(CCreateContainerDlg& wizard) {
    auto* page = dynamic_cast<CWizardPage*>(wizard.navigator().GetActivePage());
    return page;
}

inline void Type(QWidget* page, int id, const QString& text) {
    auto* edit = Control<QLineEdit>(page, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->clear();
    QTest::keyClicks(edit, text);
}

// Fills every page and reaches the ready page.
inline void FillPages(CCreateContainerDlg& wizard, QWidget* w,
                      const std::filesystem::path& location, int cipher, int hashButton,
                      const char* name, bool mount, const QString& kilobytes = "100") {
    Type(Active(wizard), CLocationPage::kLocation, location.c_str());
    Press(w, ID_WIZNEXT);
    Control<QComboBox>(Active(wizard), CEncryptionPage::kCipher)->setCurrentIndex(cipher);
    Control<QRadioButton>(Active(wizard), hashButton)->click();
    Press(w, ID_WIZNEXT);
    Control<QRadioButton>(Active(wizard), CSizePage::kKb)->click();
    Type(Active(wizard), CSizePage::kSize, kilobytes);
    Press(w, ID_WIZNEXT);
    Type(Active(wizard), CNamePasswordPage::kName, name);
    Type(Active(wizard), CNamePasswordPage::kPassword, "pass word");
    Type(Active(wizard), CNamePasswordPage::kVerify, "pass word");
    Press(w, ID_WIZNEXT);
    if (!mount) Control<QCheckBox>(Active(wizard), CReadyPage::kMount)->click();
}

// Presses Finish and waits for the creation, checking the buttons meanwhile.
inline void FinishAndWait(CCreateContainerDlg& wizard, QWidget* w) {
    Press(w, ID_WIZFINISH);
    EXPECT_FALSE(Enabled(w, ID_WIZBACK));
    EXPECT_FALSE(Enabled(w, ID_WIZFINISH));
    EXPECT_FALSE(Enabled(w, kWizardCancel));
    EXPECT_FALSE(Control<QCheckBox>(Active(wizard), CReadyPage::kMount)->isEnabled());
    // The close box is refused while the creation runs, as Cancel is.
    w->close();
    EXPECT_TRUE(w->isVisible());
    for (int i = 0; i < 3000 && wizard.creator().isRunning(); ++i) QTest::qWait(5);
    QTest::qWait(20);
}

}  // namespace velmorex::ui::test
