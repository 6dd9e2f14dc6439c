#pragma once
// THintForm: the quick-start guide ("Quick Start Guide"), and the Qt side of
// the commands' guide port (TQtQuickStartGuide shows the program's one
// guide modally).
#include <QDialog>

#include "quorvane/ui/controller/command_ports.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace quorvane {

class TLinkLabel;
class TPrefs;

class THintForm : public QDialog {
  public:
    // `prefs` is the main preference tree ("Show hint dialog" is written
    // there).
    explicit THintForm(TPrefs& prefs, QWidget* parent = nullptr);

    QGroupBox* TitleGroupBox;
    QGroupBox* Step1GroupBox;
    QLabel* Step1Label;
    TLinkLabel* Step1LinkLabel;
    QGroupBox* Step2GroupBox;
    QLabel* Step2Label;
    TLinkLabel* Step2LinkLabel;
    QGroupBox* Step3GroupBox;
    QLabel* Step3Label;
    QCheckBox* DontShowAgainCheckBox;
    QPushButton* OkayButton;

    void Step1LinkLabelClick();
    void DontShowAgainCheckBoxClick();
    void OkayButtonClick();

  private:
    TPrefs& prefs_;
};

class TQtQuickStartGuide : public IQuickStartGuide {
  public:
    // The program's guide, once it exists (null: none).
    void Bind(THintForm* form) { form_ = form; }
    // Shows the guide modally; nothing before Bind.
    void ShowGuide() override;

  private:
    THintForm* form_ = nullptr;
};

}  // namespace quorvane
