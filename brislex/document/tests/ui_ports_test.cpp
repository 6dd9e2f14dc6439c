/*
 * Exercises the port layer that dialogs, message boxes and the wait cursor go through, with a fake
 * desktop in place of real windows. A test declares the dialogs it expects, runs a controller
 * through RunModal and then checks the result and what the fake recorded. Declaring a
 * FakeBrislexDesktop puts its ports in place, and its end of scope matters as well, since
 * expectations left over are reported then.
 */
#include "brislex/document/ui_ports.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brislex/document/log.h"
#include "brislex/document/testing/fakes.h"

namespace brislex {
namespace {

// A dialog that shows a text, counts its timer and ends with IDOK on
// button 1000.
class SampleController : public DialogController {
  public:
    int dialogId() const override { return 275; }
    void onInitDialog(DialogView& view) override {
        view.setText(1097, "Hello");
        view.setVisible(1247, false);
        view.setTimer(1, 1000);
    }
    void onCommand(int control, int) override {
        if (control == 1000) view()->endDialog(IDOK);
    }
    void onTimer(int) override { ++ticks; }
    int ticks = 0;
};

// The first run follows the script: the handler sees what onInitDialog set up, fires one tick and
// presses button 1000, which ends the dialog with IDOK. The second expectation has no script, so
// that run ends with IDCANCEL. In between, the view must be null again, because the controller
// outlives its window.
TEST(UiPortsTest, ScriptedDialogsRunTheControllerAgainstAFakeView) {
    testing::FakeBrislexDesktop desktop;
    desktop.dialogs.expect(275, [](DialogController& c, testing::FakeDialogView& view) {
        EXPECT_EQ(view.text(1097), "Hello");
        EXPECT_FALSE(view.isVisible(1247));
        EXPECT_EQ(view.timers.at(1), 1000);
        c.onTimer(1);
        c.onCommand(1000, 0);
    });
    desktop.dialogs.expect(275);  // closed with Escape
    SampleController controller;
    EXPECT_EQ(RunModal(controller), IDOK);
    EXPECT_EQ(controller.ticks, 1);
    EXPECT_EQ(controller.view(), nullptr);
    EXPECT_EQ(RunModal(controller), IDCANCEL);
    EXPECT_EQ(desktop.dialogs.shown, (std::vector<int>{275, 275}));
}

// EXPECT_NONFATAL_FAILURE wants exactly one failure containing the given text. The desktop lives
// inside the braces so that failures raised while it is destroyed are caught too, which the last
// block depends on.
TEST(UiPortsTest, AnUnexpectedDialogOrBoxFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            testing::FakeBrislexDesktop desktop;
            SampleController controller;
            EXPECT_EQ(RunModal(controller), IDCANCEL);
        },
        "unexpected dialog 275");
    EXPECT_NONFATAL_FAILURE(
        {
            testing::FakeBrislexDesktop desktop;
            ShowMessage("surprise");
        },
        "surprise");
    EXPECT_NONFATAL_FAILURE(
        {
            testing::FakeBrislexDesktop desktop;
            desktop.dialogs.expect(100);
        },
        "expected dialog not shown: 100");
}

TEST(UiPortsTest, WithoutPortsBoxesAnswerOkAndDialogsCancelWithALogLine) {
    std::vector<std::string> lines;
    SetLogSink([&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(ShowMessage("no window"), platform::ports::MsgResult::Ok);
    SampleController controller;
    EXPECT_EQ(RunModal(controller), IDCANCEL);
    // The sink holds a reference to the local vector, so it is removed before that vector goes out
    // of scope. One line comes from the box and one from the dialog.
    SetLogSink(nullptr);
    EXPECT_EQ(lines.size(), 2u);
}

// The two scopes nest, so the depth reaches 2 and returns to 0, while waitCursors keeps the total
// number of begins.
TEST(UiPortsTest, TheWaitCursorShowsForItsScope) {
    testing::FakeBrislexDesktop desktop;
    {
        WaitCursor outer(CurrentPorts().ui);
        WaitCursor inner(CurrentPorts().ui);
        EXPECT_EQ(desktop.ui.waitDepth, 2);
    }
    EXPECT_EQ(desktop.ui.waitDepth, 0);
    EXPECT_EQ(desktop.ui.waitCursors, 2);
}

}  // namespace
}  // namespace brislex
