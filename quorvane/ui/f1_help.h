#pragma once
// F1 in a dialog: releasing F1 without the shift key clicks its Help button.
class QPushButton;
class QWidget;

namespace quorvane {

// Watches `dialog` and every child created before the call.
void ClickHelpOnF1(QWidget* dialog, QPushButton* helpButton);

}  // namespace quorvane
