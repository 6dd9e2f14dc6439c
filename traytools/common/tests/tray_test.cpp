#include "traytools/common/tray.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "traytools/common/app.h"
#include "traytools/common/desktop.h"
#include "traytools/common/testing/scripted_desktop.h"

using namespace traytools;
using traytools::testing::FakeTray;
using traytools::testing::ScriptedDesktop;

namespace {

// Records each call as text with the icon's number, so one comparison checks kind, number and
// order together.
struct CountingHandlers : TrayHandlers {
    void TrayLeftButtonDown(int& n) override { calls.push_back("left down " + std::to_string(n)); }
    void TrayLeftDoubleClick(int& n) override {
        calls.push_back("left double " + std::to_string(n));
    }
    void TrayRightButtonDown(int& n) override {
        calls.push_back("right down " + std::to_string(n));
    }
    void TrayRightButtonUp(int& n) override { calls.push_back("right up " + std::to_string(n)); }
    std::vector<std::string> calls;
};

}  // namespace

TEST(TrayTip, IsCutToSixtyThreeCharacters) {
    const std::string seventy(70, 'x');
    EXPECT_EQ(TrayTip(seventy), std::string(63, 'x'));
    EXPECT_EQ(TrayTip(std::string(63, 'y')), std::string(63, 'y'));
    // Characters, not bytes: 70 umlauts keep 63 whole ones.
    std::string umlauts, kept;
    // Each umlaut takes two bytes in UTF-8, so a cut at 63 bytes would keep 31 and a half of them.
    for (int i = 0; i < 70; ++i) umlauts += "ä";
    for (int i = 0; i < 63; ++i) kept += "ä";
    EXPECT_EQ(TrayTip(umlauts), kept);
}

TEST(TrayIcon, CallsReachTheTrayInTheirOrderAndClicksOnlyWhileHooked) {
    ScriptedDesktop desktop;
    CountingHandlers handlers;
    HookTrayWindow(handlers);
    AddTrayIcon(0, "idle", "Oskadel " + std::string(70, 'i'));
    ModifyTrayIcon(0, "busy", "Oskadel arbeitet");
    EXPECT_TRUE(CanHideIntoTray(0));
    // No icon 1 was added; hiding is decided for each icon number, not for the tray as a whole.
    EXPECT_FALSE(CanHideIntoTray(1));
    EXPECT_TRUE(desktop.tray.click(FakeTray::Click::LeftDouble, 0));
    DeleteTrayIcon(0);
    EXPECT_FALSE(CanHideIntoTray(0));
    UnhookTrayWindow();
    // With the window unhooked the click finds no receiver, and the handlers' list below stays at
    // one entry.
    EXPECT_FALSE(desktop.tray.click(FakeTray::Click::RightDown, 0));

    // "Oskadel " has 8 characters, so 55 of the 70 letters remain within the 63 of a tip. The
    // questions from CanHideIntoTray leave no trace in this list.
    EXPECT_EQ(desktop.tray.calls,
              (std::vector<std::string>{"hook", "add 0 idle Oskadel " + std::string(55, 'i'),
                                        "modify 0 busy Oskadel arbeitet", "delete 0", "unhook"}));
    EXPECT_EQ(handlers.calls, (std::vector<std::string>{"left double 0"}));

    // Adding an icon is not enough: when there is no tray to show it, the window may not be
    // hidden.
    desktop.tray.hasTray = false;
    AddTrayIcon(0, "idle", "x");
    EXPECT_FALSE(CanHideIntoTray(0));
}

TEST(TrayIcon, WithoutAnInstalledTrayNothingIsShownOrHidden) {
    AddTrayIcon(1, "icon", "tip");
    EXPECT_FALSE(Tray().available());
    EXPECT_FALSE(CanHideIntoTray(1));
}

TEST(DesktopPorts, WithoutPortsTheInputBoxAnswersAsCancel) {
    // Without a port the answer is empty, as on Cancel, and not the suggested text.
    EXPECT_EQ(InputBox("Name?", "Titel", "vorgabe"), "");
    Beep();
    ClipboardSetText("x");
    ScriptedDesktop desktop;
    desktop.inputBoxes.queueAnswer("Antwort");
    EXPECT_EQ(InputBox("Name?", "Titel", "vorgabe"), "Antwort");
    // Just one answer was queued, so the second question gets the empty answer, though it is still
    // recorded.
    EXPECT_EQ(InputBox("Noch?", "Titel"), "");
    ASSERT_EQ(desktop.inputBoxes.asked.size(), 2u);
    EXPECT_EQ(desktop.inputBoxes.asked[0].defaultText, "vorgabe");
    Beep();
    ClipboardSetText("kopiert");
    // The beep made before the desktop existed is not counted.
    EXPECT_EQ(desktop.beep.count, 1);
    EXPECT_EQ(desktop.clipboard.text, "kopiert");
}

TEST(ScriptedBoxes, AnswerFromTheScriptAndFailOnBoxesNobodyExpected) {
    using platform::ports::MsgIcon;
    using platform::ports::MsgResult;
    ScriptedDesktop desktop;
    // Expected boxes are named in advance, each with the answer it will give; showing one without
    // this is a failure.
    desktop.boxes.expect(MsgIcon::Question, "Weiter?", MsgResult::No);
    platform::ports::MessageBoxRequest question;
    question.text = "Weiter?";
    question.caption = "Oskadel";
    question.icon = MsgIcon::Question;
    question.buttons = platform::ports::MsgButtons::YesNo;
    question.defaultButton = 1;
    EXPECT_EQ(MessageBoxes().show(question), MsgResult::No);
    ASSERT_EQ(desktop.boxes.shown().size(), 1u);
    EXPECT_EQ(desktop.boxes.shown()[0].caption, "Oskadel");
    EXPECT_EQ(desktop.boxes.shown()[0].defaultButton, 1);

    // The macro turns the failure round: the test passes only if the scripted box reports one that
    // contains this text.
    EXPECT_NONFATAL_FAILURE(ShowInformation("Niemand erwartet"), "unexpected box");
    desktop.boxes.expect(MsgIcon::Information, "Erwartet");
    // Here a box is expected, but with other words; the report must name the expected text.
    EXPECT_NONFATAL_FAILURE(ShowInformation("Anders"), "Erwartet");
    desktop.boxes.expect(MsgIcon::Warning, "Nie gezeigt");
    // An expected box that never appeared has to be reported as well, or a missing message would
    // go unnoticed.
    EXPECT_NONFATAL_FAILURE(desktop.boxes.verifyAllShown(), "Nie gezeigt");
}
