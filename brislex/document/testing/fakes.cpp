/*
 * Stands in for the user interface during tests. A controller shown through ScriptedDialogHost is
 * attached to a FakeDialogView, initialised, and then driven by the next scripted action, while
 * the other fakes log calls and take answers from queues or flags. FakeBrislexDesktop installs the
 * whole set as the current ports and puts the earlier ones back when it goes.
 */
#include "brislex/document/testing/fakes.h"

#include <gtest/gtest.h>

namespace brislex::testing {

std::string FakeDialogView::text(int control) const {
    // Looks up with find, since operator[] would add the control to the map on a mere query.
    auto it = controls.find(control);
    return it == controls.end() ? std::string() : it->second.text;
}
int FakeDialogView::check(int control) const {
    auto it = controls.find(control);
    return it == controls.end() ? 0 : it->second.check;
}
bool FakeDialogView::isEnabled(int control) const {
    auto it = controls.find(control);
    // A control nothing has touched reads as disabled, although a Control entry starts out
    // enabled; any setter creates the entry.
    return it != controls.end() && it->second.enabled;
}
bool FakeDialogView::isVisible(int control) const {
    auto it = controls.find(control);
    return it != controls.end() && it->second.visible;
}
void FakeDialogView::setProgressRange(int control, int lower, int upper) {
    controls[control].lower = lower;
    controls[control].upper = upper;
}

ScriptedDialogHost::~ScriptedDialogHost() {
    verifyAllShown();
}

void ScriptedDialogHost::expect(int dialogId, Action action) {
    script_.push_back({dialogId, std::move(action)});
}

int ScriptedDialogHost::runModal(DialogController& controller) {
    shown.push_back(controller.dialogId());
    if (script_.empty()) {
        ADD_FAILURE() << "unexpected dialog " << controller.dialogId();
        results.push_back(IDCANCEL);
        return IDCANCEL;
    }
    // The entry leaves the queue before its action runs, so an action that opens another modal
    // dialog meets the following entry.
    Expected next = std::move(script_.front());
    script_.pop_front();
    // A mismatch fails the test but does not stop it: the action still runs on this controller.
    EXPECT_EQ(controller.dialogId(), next.dialogId) << "another dialog than expected";
    FakeDialogView view;
    controller.attach(&view);
    controller.onInitDialog(view);
    // onInitDialog may already have ended the dialog; the action is then skipped, though its entry
    // is used up.
    if (!view.ended) {
        if (next.action)
            next.action(controller, view);
        else
            controller.onCancel();
    }
    // The view is a local, so the controller must let go of it before the return.
    controller.attach(nullptr);
    int result = view.ended.value_or(IDCANCEL);
    // Nested dialogs finish inside out: if 10 opens 20, shown gets 10, 20 while results gets the
    // result of 20 first.
    results.push_back(result);
    return result;
}

// Modeless dialogs are noted in shown but use no script entry. The view lives on the heap, so the
// attached pointer stays valid when ownership moves into the map.
bool ScriptedDialogHost::createModeless(DialogController& controller) {
    shown.push_back(controller.dialogId());
    auto view = std::make_unique<FakeDialogView>();
    controller.attach(view.get());
    controller.onInitDialog(*view);
    modeless_[&controller] = std::move(view);
    return true;
}

void ScriptedDialogHost::destroy(DialogController& controller) {
    if (modeless_.erase(&controller)) controller.attach(nullptr);
}

FakeDialogView* ScriptedDialogHost::modelessView(const DialogController& controller) {
    auto it = modeless_.find(&controller);
    return it == modeless_.end() ? nullptr : it->second.get();
}

void ScriptedDialogHost::verifyAllShown() {
    for (const auto& e : script_) ADD_FAILURE() << "expected dialog not shown: " << e.dialogId;
    // Emptied so that the destructor's own check does not report the same dialogs again.
    script_.clear();
}

void FakeUiHost::runPosted() {
    while (!posted.empty()) {
        auto fn = std::move(posted.front());
        // Removed before the call, because fn may post more work to this queue; the loop runs that
        // too.
        posted.pop_front();
        fn();
    }
}

std::optional<std::filesystem::path> FakeFileChooser::chooseFile(const FileChoice& choice) {
    fileRequests.push_back(choice);
    if (fileAnswers.empty()) return std::nullopt;
    auto a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

std::optional<std::filesystem::path> FakeFileChooser::chooseFolder(const std::string& title) {
    folderTitles.push_back(title);
    if (folderAnswers.empty()) return std::nullopt;
    auto a = folderAnswers.front();
    folderAnswers.pop_front();
    return a;
}

bool FakeMainFrame::replaceMenuPopup(const std::string& title, int menuId) {
    calls.push_back("replace " + title + " " + std::to_string(menuId));
    return menuFound;
}

bool FakeMainFrame::restoreEditMenu() {
    calls.push_back("restore edit menu");
    return true;
}

void FakeRecordingReport::showResultDialog(int context) {
    shown.push_back("result " + std::to_string(context));
}

void FakeRecordingReport::showRecordErrorDialog(uint32_t status) {
    shown.push_back("error " + std::to_string(status));
}

void FakeInhibitor::setScreenSaverActive(bool active) {
    screenSaver = active;
    calls.push_back(active ? "screen saver on" : "screen saver off");
}

void FakeInhibitor::keepAwake(bool a) {
    awake = a;
    calls.push_back(a ? "awake" : "may sleep");
}

FakeBrislexDesktop::FakeBrislexDesktop() : previous_(CurrentPorts()) {
    Ports p;
    p.messageBoxes = &boxes;
    p.dialogs = &dialogs;
    p.ui = &ui;
    p.chooser = &chooser;
    p.frame = &frame;
    p.report = &report;
    p.inhibitor = &inhibitor;
    p.opener = &opener;
    p.drives = &drives;
    InstallPorts(p);
}

// This body runs before the members are destroyed, so the earlier ports are back before the fakes
// go.
FakeBrislexDesktop::~FakeBrislexDesktop() {
    InstallPorts(previous_);
}

}  // namespace brislex::testing
