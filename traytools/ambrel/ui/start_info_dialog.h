#pragma once
// The hint after a new address: its text, "Diesen &Hinweis in Zukunft nicht
// mehr anzeigen" and "&OK", with a beep when it opens.
#include <QDialog>

#include "traytools/ambrel/view.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace traytools::ambrel {

class StartInfoDialog : public QDialog, public HintPort {
  public:
    explicit StartInfoDialog(QWidget* owner = nullptr);
    // Shows the text modally; true when the box was ticked and "&OK" pressed.
    bool ShowHint(const std::string& text) override;

    QLabel* InfoLbl = nullptr;
    QCheckBox* NeverShowAgainChk = nullptr;
    QPushButton* okButton = nullptr;
};

}  // namespace traytools::ambrel
