/*
 * Sends the controller's messages and questions to the message box port in use, asking for that
 * port anew on each call and falling back to the program log when there is none.
 */
#include "quorvane/ui/controller/controller_boxes.h"

#include "quorvane/core/log.h"

namespace quorvane {

namespace {
constexpr int kSecondButton = 1;
}  // namespace

void ShowPlainMessage(const std::string& text) {
    if (platform::ports::MessageBoxPort* port = MessageBoxPortInUse())
        port->show(
            {text, "Quorvane", platform::ports::MsgButtons::Ok, platform::ports::MsgIcon::None});
    else
        ProgramLog.Add("[   Message   ] " + text);
}

bool AskYesNo(const std::string& text, const std::string& caption, platform::ports::MsgIcon icon) {
    platform::ports::MessageBoxPort* port = MessageBoxPortInUse();
    if (!port) {
        ProgramLog.Add("[   Message   ] " + text + " (no answer: No)");
        return false;
    }
    // Only an explicit Yes gives true; whatever else the port answers counts as No.
    return port->show({text, caption, platform::ports::MsgButtons::YesNo, icon, kSecondButton}) ==
           platform::ports::MsgResult::Yes;
}

}  // namespace quorvane
