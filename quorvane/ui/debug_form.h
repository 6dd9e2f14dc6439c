#pragma once
// The debug table: what the judging concluded about each listed message,
// in a fixed-width font, and below it the enable state of the controls.
#include <QDialog>

#include "quorvane/ui/controller/command_ports.h"

class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace quorvane {

class TDebugForm : public QDialog {
  public:
    TDebugForm(THeuristicEmailList& messages, TControlEnable& enabler, QWidget* parent = nullptr);

    QTableWidget* messageGrid = nullptr;
    QPlainTextEdit* ControlStateMemo = nullptr;
    QPushButton* OKButton = nullptr;

  private:
    void FormShow(THeuristicEmailList& messages, TControlEnable& enabler);
};

// Serves the controller's "Show debug window" command: a new table over
// the active window, modal, freed when it closes.
class TQtDebugWindow : public IDebugWindow {
  public:
    void ShowDebugTable(THeuristicEmailList& messages, TControlEnable& enabler) override;
};

}  // namespace quorvane
