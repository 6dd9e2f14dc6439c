/*
 * Checks each message box against a script and reports differences as test failures. A test lists
 * the boxes with expect() in the order they should appear; show() takes the next entry, compares
 * icon and text, and hands the answer to the base class, which records the box and returns it.
 * Entries left over fail the test at the latest when the object is destroyed.
 */
#include "platform/ports/testing/scripted_message_boxes.h"

#include <gtest/gtest.h>

namespace platform::ports::testing {
namespace {

std::string describe(const MessageBoxRequest& r) {
    return "box \"" + r.caption + "\" icon " + std::to_string(static_cast<uint32_t>(r.icon)) +
           " buttons " + std::to_string(static_cast<uint32_t>(r.buttons)) + " default " +
           std::to_string(r.defaultButton) + ": \"" + r.text + "\"";
}

// The answer of a box closed without choosing: Cancel where there is one,
// else the last button.
MsgResult closedAnswer(MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::Ok:
            return MsgResult::Ok;
        case MsgButtons::YesNo:
            return MsgResult::No;
        case MsgButtons::AbortRetryIgnore:
            return MsgResult::Ignore;
        default:
            return MsgResult::Cancel;
    }
}

}  // namespace

ScriptedMessageBoxes::~ScriptedMessageBoxes() {
    verifyAllShown();
}

void ScriptedMessageBoxes::expect(MsgIcon icon, std::string text, MsgResult answer) {
    script_.push_back({icon, std::move(text), answer});
}

MsgResult ScriptedMessageBoxes::show(const MessageBoxRequest& request) {
    if (script_.empty()) {
        ADD_FAILURE() << "unexpected " << describe(request);
        // Still answered and recorded, as if the user had closed it, so that the code under test
        // can run on.
        queueAnswer(closedAnswer(request.buttons));
        return RecordingMessageBoxes::show(request);
    }
    Expected next = script_.front();
    // Removed before the checks, so one wrong box does not shift the comparison of those after it.
    script_.pop_front();
    EXPECT_EQ(request.text, next.text) << describe(request);
    EXPECT_EQ(request.icon, next.icon) << describe(request);
    queueAnswer(next.answer);
    return RecordingMessageBoxes::show(request);
}

void ScriptedMessageBoxes::verifyAllShown() {
    for (const auto& e : script_) ADD_FAILURE() << "expected box not shown: \"" << e.text << "\"";
    // Emptied so that the destructor does not report the same boxes again after an explicit call.
    script_.clear();
}

}  // namespace platform::ports::testing
