#include "traytools/common/testing/scripted_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "traytools/common/app.h"

namespace traytools::testing {
namespace {

std::string describe(const platform::ports::MessageBoxRequest& r) {
    return "box \"" + r.caption + "\" icon " + std::to_string(static_cast<uint32_t>(r.icon)) +
           " buttons " + std::to_string(static_cast<uint32_t>(r.buttons)) + " default " +
           std::to_string(r.defaultButton) + ": \"" + r.text + "\"";
}

// The answer of a box closed without choosing: Cancel where there is one,
// else the last button.
platform::ports::MsgResult closedAnswer(platform::ports::MsgButtons buttons) {
    using platform::ports::MsgButtons;
    using platform::ports::MsgResult;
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

void ScriptedMessageBoxes::expect(platform::ports::MsgIcon icon, std::string text,
                                  platform::ports::MsgResult answer) {
    script_.push_back({icon, std::move(text), answer});
}

platform::ports::MsgResult ScriptedMessageBoxes::show(
    const platform::ports::MessageBoxRequest& request) {
    if (script_.empty()) {
        ADD_FAILURE() << "unexpected " << describe(request);
        queueAnswer(closedAnswer(request.buttons));
        return RecordingMessageBoxes::show(request);
    }
    Expected next = script_.front();
    script_.pop_front();
    EXPECT_EQ(request.text, next.text) << describe(request);
    EXPECT_EQ(request.icon, next.icon) << describe(request);
    queueAnswer(next.answer);
    return RecordingMessageBoxes::show(request);
}

void ScriptedMessageBoxes::verifyAllShown() {
    for (const auto& e : script_) ADD_FAILURE() << "expected box not shown: \"" << e.text << "\"";
    script_.clear();
}

void FakeInputBoxes::queueAnswer(std::string answer) {
    answers_.push_back(std::move(answer));
}

std::string FakeInputBoxes::inputBox(const std::string& prompt, const std::string& title,
                                     const std::string& defaultText) {
    asked.push_back({prompt, title, defaultText});
    if (answers_.empty()) return "";
    std::string a = std::move(answers_.front());
    answers_.pop_front();
    return a;
}

void FakeTray::add(int n, const std::string& icon, const std::string& tip) {
    calls.push_back("add " + std::to_string(n) + " " + icon + " " + tip);
    icons_.erase(
        std::remove_if(icons_.begin(), icons_.end(), [n](const Shown& s) { return s.number == n; }),
        icons_.end());
    icons_.push_back({n, icon, tip});
}

void FakeTray::modify(int n, const std::string& icon, const std::string& tip) {
    calls.push_back("modify " + std::to_string(n) + " " + icon + " " + tip);
    for (auto& s : icons_)
        if (s.number == n) s = {n, icon, tip};
}

void FakeTray::remove(int n) {
    calls.push_back("delete " + std::to_string(n));
    icons_.erase(
        std::remove_if(icons_.begin(), icons_.end(), [n](const Shown& s) { return s.number == n; }),
        icons_.end());
}

bool FakeTray::hasIcon(int n) const {
    return std::any_of(icons_.begin(), icons_.end(), [n](const Shown& s) { return s.number == n; });
}

void FakeTray::hook(TrayHandlers* handlers) {
    calls.push_back(handlers ? "hook" : "unhook");
    handlers_ = handlers;
}

bool FakeTray::click(Click click, int iconNumber) {
    if (!handlers_) return false;
    switch (click) {
        case Click::LeftDown:
            handlers_->TrayLeftButtonDown(iconNumber);
            break;
        case Click::LeftDouble:
            handlers_->TrayLeftDoubleClick(iconNumber);
            break;
        case Click::RightDown:
            handlers_->TrayRightButtonDown(iconNumber);
            break;
        case Click::RightUp:
            handlers_->TrayRightButtonUp(iconNumber);
            break;
    }
    return true;
}

std::string FakeTray::tipOf(int n) const {
    for (const auto& s : icons_)
        if (s.number == n) return s.tip;
    return "";
}

std::string FakeTray::iconOf(int n) const {
    for (const auto& s : icons_)
        if (s.number == n) return s.icon;
    return "";
}

ScriptedDesktop::ScriptedDesktop() {
    SetMessageBoxPort(&boxes);
    SetInputBoxPort(&inputBoxes);
    SetBeepPort(&beep);
    SetClipboardPort(&clipboard);
    SetTrayPort(&tray);
    SetUrlOpener([this](const std::string& target) {
        opened.push_back(target);
        return true;
    });
}

ScriptedDesktop::~ScriptedDesktop() {
    SetMessageBoxPort(nullptr);
    SetInputBoxPort(nullptr);
    SetBeepPort(nullptr);
    SetClipboardPort(nullptr);
    SetTrayPort(nullptr);
    SetUrlOpener(nullptr);
}

}  // namespace traytools::testing
