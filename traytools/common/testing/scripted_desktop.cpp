/*
 * Records what a program's core asks of the desktop and lets a test play the user's part.
 * ScriptedDesktop registers its member fakes with the shared modules; calls made there then land
 * in the fakes' lists, and FakeTray::click sends events back through the hooked handlers.
 */
#include "traytools/common/testing/scripted_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "traytools/common/app.h"

namespace traytools::testing {

void FakeInputBoxes::queueAnswer(std::string answer) {
    answers_.push_back(std::move(answer));
}

std::string FakeInputBoxes::inputBox(const std::string& prompt, const std::string& title,
                                     const std::string& defaultText) {
    // Recorded before the queue is looked at, so a box without a queued answer shows up in `asked`
    // too.
    asked.push_back({prompt, title, defaultText});
    if (answers_.empty()) return "";
    std::string a = std::move(answers_.front());
    answers_.pop_front();
    return a;
}

void FakeTray::add(int n, const std::string& icon, const std::string& tip) {
    calls.push_back("add " + std::to_string(n) + " " + icon + " " + tip);
    // Dropping the old entry first keeps each number in the list at most once: adding 1, 2 and 1
    // again leaves 2, 1.
    icons_.erase(
        std::remove_if(icons_.begin(), icons_.end(), [n](const Shown& s) { return s.number == n; }),
        icons_.end());
    icons_.push_back({n, icon, tip});
}

// For a number that is not shown, the call is recorded but no icon appears.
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

// Only the pointer is kept, so the handlers must outlive the hook.
void FakeTray::hook(TrayHandlers* handlers) {
    calls.push_back(handlers ? "hook" : "unhook");
    handlers_ = handlers;
}

// The icon number is passed on without a check that such an icon is shown.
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

// An icon with an empty tip gives "" as well; hasIcon tells the two apart.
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

// The modules receive addresses of members, and the opener captures `this`, so the object must
// stay where it is.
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

// Runs before the members are destroyed, so no module is left pointing at a dead fake. Ports are
// cleared, not set back to earlier ones.
ScriptedDesktop::~ScriptedDesktop() {
    SetMessageBoxPort(nullptr);
    SetInputBoxPort(nullptr);
    SetBeepPort(nullptr);
    SetClipboardPort(nullptr);
    SetTrayPort(nullptr);
    SetUrlOpener(nullptr);
}

}  // namespace traytools::testing
