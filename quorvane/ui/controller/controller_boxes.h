#pragma once
// The controller's own message boxes, through the program's message box
// port: the plain box and the Yes/No questions.
#include <string>

#include "platform/ports/ports.h"

namespace quorvane {

// The plain message box: the program's title as caption, one OK button, no
// icon. Without a port only logged.
void ShowPlainMessage(const std::string& text);
// A Yes/No question with No as the default button; true on Yes. Without a
// port it is logged and answered No.
bool AskYesNo(const std::string& text, const std::string& caption, platform::ports::MsgIcon icon);

}  // namespace quorvane
