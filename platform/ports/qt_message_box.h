#pragma once
// The part of a Qt message box that every program's box port shares: the
// request's buttons, icon and default button, and the answer it gives. The
// box port (platform/qtui) sets the owner, caption and text.
#include <QMessageBox>

#include "platform/ports/ports.h"

namespace platform::ports {

QMessageBox::Icon QtIconOf(MsgIcon icon);

// The answer of a box closed without a button: Cancel where the set has one,
// else its last button.
MsgResult ClosedAnswer(MsgButtons buttons);

// Gives `box` the request's icon, buttons and default button, shows it
// modally on the calling (user-interface) thread and returns the answer.
// Escape, like closing the box, gives ClosedAnswer.
MsgResult RunMessageBox(QMessageBox& box, const MessageBoxRequest& request);

}  // namespace platform::ports
