#pragma once
// Fakes of every port the tray programs' cores use, for their tests: a
// message box script, input boxes, beep, clipboard, tray and web links.
// ScriptedDesktop installs them all while it lives.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports/ports.h"
#include "platform/ports/testing/scripted_message_boxes.h"
#include "traytools/common/desktop.h"
#include "traytools/common/tray.h"

namespace traytools::testing {

using platform::ports::testing::ScriptedMessageBoxes;

// Input boxes answered from a queue (nothing queued: the empty text, as
// Cancel); each request is recorded.
class FakeInputBoxes : public InputBoxPort {
  public:
    struct Asked {
        std::string prompt, title, defaultText;
    };
    void queueAnswer(std::string answer);
    std::string inputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
    std::vector<Asked> asked;

  private:
    std::deque<std::string> answers_;
};

class FakeBeep : public BeepPort {
  public:
    void beep() override { ++count; }
    int count = 0;
};

class FakeClipboard : public ClipboardPort {
  public:
    void clear() override {
        text.clear();
        ++clears;
    }
    void setText(const std::string& t) override { text = t; }
    std::string text;
    int clears = 0;
};

// A tray that records every call ("add 1 icon tip", "modify ...",
// "delete 1", "hook", "unhook") and fires clicks at the hooked handlers.
class FakeTray : public TrayPort {
  public:
    bool available() const override { return hasTray; }
    void add(int iconNumber, const std::string& icon, const std::string& tip) override;
    void modify(int iconNumber, const std::string& icon, const std::string& tip) override;
    void remove(int iconNumber) override;
    bool hasIcon(int iconNumber) const override;
    void hook(TrayHandlers* handlers) override;

    enum class Click { LeftDown, LeftDouble, RightDown, RightUp };
    // False when no handlers are hooked.
    bool click(Click click, int iconNumber);

    bool hasTray = true;
    std::vector<std::string> calls;
    std::string tipOf(int iconNumber) const;
    std::string iconOf(int iconNumber) const;

  private:
    struct Shown {
        int number;
        std::string icon, tip;
    };
    std::vector<Shown> icons_;
    TrayHandlers* handlers_ = nullptr;
};

// All of the above installed into the shared modules (and a catcher of
// opened web pages and mail links) until it goes.
class ScriptedDesktop {
  public:
    ScriptedDesktop();
    ~ScriptedDesktop();
    ScriptedDesktop(const ScriptedDesktop&) = delete;
    ScriptedDesktop& operator=(const ScriptedDesktop&) = delete;

    ScriptedMessageBoxes boxes;
    FakeInputBoxes inputBoxes;
    FakeBeep beep;
    FakeClipboard clipboard;
    FakeTray tray;
    std::vector<std::string> opened;  // targets given to ShellOpen
};

}  // namespace traytools::testing
