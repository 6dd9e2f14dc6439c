/*
 * Forwards input box, beep and clipboard calls to the ports installed at the time. The pointers
 * are atomic, so another thread may swap them, but the ports are not owned and must outlive any
 * call still running.
 */
#include "traytools/common/desktop.h"

#include <atomic>

namespace traytools {
namespace {

std::atomic<InputBoxPort*> inputBoxes{nullptr};
std::atomic<BeepPort*> beeps{nullptr};
std::atomic<ClipboardPort*> clipboard{nullptr};

}  // namespace

void SetInputBoxPort(InputBoxPort* port) {
    inputBoxes = port;
}

void SetBeepPort(BeepPort* port) {
    beeps = port;
}

void SetClipboardPort(ClipboardPort* port) {
    clipboard = port;
}

std::string InputBox(const std::string& prompt, const std::string& title,
                     const std::string& defaultText) {
    // Read once into a local, so uninstalling between the test and the call cannot make the
    // pointer null.
    InputBoxPort* port = inputBoxes;
    return port ? port->inputBox(prompt, title, defaultText) : std::string();
}

void Beep() {
    if (BeepPort* port = beeps) port->beep();
}

void ClipboardClear() {
    if (ClipboardPort* port = clipboard) port->clear();
}

void ClipboardSetText(const std::string& text) {
    if (ClipboardPort* port = clipboard) port->setText(text);
}

}  // namespace traytools
