#pragma once
// The small desktop services the tray programs' cores use beyond message
// boxes: an input box, the beep and the clipboard. The window library
// installs the real ones; tests install the fakes of traytools_testing.
#include <string>

namespace traytools {

class InputBoxPort {
  public:
    virtual ~InputBoxPort() = default;
    // Asks for a line of text; Cancel gives the empty text.
    virtual std::string inputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) = 0;
};

class BeepPort {
  public:
    virtual ~BeepPort() = default;
    virtual void beep() = 0;
};

class ClipboardPort {
  public:
    virtual ~ClipboardPort() = default;
    virtual void clear() = 0;
    virtual void setText(const std::string& text) = 0;
};

// Null uninstalls; without a port the input box answers as Cancel and the
// beep and the clipboard do nothing.
void SetInputBoxPort(InputBoxPort* port);
void SetBeepPort(BeepPort* port);
void SetClipboardPort(ClipboardPort* port);

std::string InputBox(const std::string& prompt, const std::string& title,
                     const std::string& defaultText = "");
void Beep();
void ClipboardClear();
void ClipboardSetText(const std::string& text);

}  // namespace traytools
