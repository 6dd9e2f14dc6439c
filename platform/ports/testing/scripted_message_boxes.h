#pragma once
// Message boxes for tests: every box is checked against a script.
#include <deque>
#include <string>

#include "platform/ports/ports.h"

namespace platform::ports::testing {

// Message boxes answered from a script. Each expected box names its icon,
// its text and the answer; a box that differs, or one that nobody
// expected, fails the running test. Everything shown is recorded (caption,
// icon, text, buttons, preselected button).
class ScriptedMessageBoxes : public RecordingMessageBoxes {
  public:
    ~ScriptedMessageBoxes() override;
    void expect(MsgIcon icon, std::string text, MsgResult answer = MsgResult::Ok);
    MsgResult show(const MessageBoxRequest& request) override;
    // Fails the running test when expected boxes were not shown.
    void verifyAllShown();

  private:
    struct Expected {
        MsgIcon icon;
        std::string text;
        MsgResult answer;
    };
    std::deque<Expected> script_;
};

}  // namespace platform::ports::testing
