/*
 * Keeps the one set of installed ports and sends message boxes and modal dialogs through it. If
 * the port needed is null, the call is logged and a fixed answer returned, so code without a
 * window runs on instead of blocking.
 */
#include "brislex/document/ui_ports.h"

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"

namespace brislex {
namespace {

// A local static is built on first use, so the ports can be asked for during start-up of other
// statics.
Ports& installed() {
    static Ports ports;
    return ports;
}

}  // namespace

// The reference shows later installs too; copy the struct to keep the present ports.
const Ports& CurrentPorts() {
    return installed();
}

void InstallPorts(const Ports& ports) {
    // Copies pointers only, so the port objects must live as long as they stay installed.
    installed() = ports;
}

platform::ports::MsgResult ShowMessage(const std::string& text, platform::ports::MsgButtons buttons,
                                       platform::ports::MsgIcon icon, int defaultButton) {
    platform::ports::MessageBoxRequest request;
    request.defaultButton = defaultButton;
    request.text = text;
    request.caption = LoadString(IDS_PRODUCT_TITLE);
    request.buttons = buttons;
    request.icon = icon;
    request.owner = platform::ports::MsgOwner::MainWindow;
    if (auto* boxes = installed().messageBoxes) return boxes->show(request);
    // The answer is Ok even if `buttons` offers other choices, so callers that ask a question must
    // expect it.
    LogLine("message box without a window: " + text);
    return platform::ports::MsgResult::Ok;
}

platform::ports::MsgResult ShowMessageId(uint32_t id, platform::ports::MsgButtons buttons,
                                         platform::ports::MsgIcon icon) {
    return ShowMessage(LoadString(id), buttons, icon);
}

int RunModal(DialogController& controller) {
    if (auto* host = installed().dialogs) return host->runModal(controller);
    LogLine("dialog " + std::to_string(controller.dialogId()) + " without a window");
    return IDCANCEL;
}

}  // namespace brislex
