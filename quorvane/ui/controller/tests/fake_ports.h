#pragma once
// Fakes of the controller's ports: a host that keeps what is posted and
// timers that fire when the test says so, and a window that records what
// the controller shows.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/sessions/pop3.h"
#include "quorvane/ui/controller/abstract_ui_form.h"
#include "quorvane/ui/controller/host_ports.h"

namespace controller_fakes {

class FakeTimer : public quorvane::TTimerPort {
  public:
    explicit FakeTimer(std::string name) : name_(std::move(name)) {}
    std::string Name() const override { return name_; }
    void SetEnabled(bool enabled) override {
        enabled_ = enabled;
        ++enableWrites;
    }
    bool Enabled() const override { return enabled_; }
    void SetInterval(int milliseconds) override { interval_ = milliseconds; }
    int Interval() const override { return interval_; }
    // What the host does when the interval passes.
    void Fire() {
        if (enabled_ && OnTimer) OnTimer();
    }
    int enableWrites = 0;

  private:
    std::string name_;
    bool enabled_ = false;
    int interval_ = 0;
};

class FakeHost : public quorvane::TMainFormHost {
  public:
    void Post(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
    void CloseGranted() override { ++closesGranted; }
    void BringApplicationToFront() override { ++broughtToFront; }
    bool ApplicationShown() const override { return shown; }
    quorvane::TTimerPort& CheckMailTimer() override { return checkMail; }
    quorvane::TTimerPort& CloseTimer() override { return close; }
    quorvane::TTimerPort& UpdateStatusBarTimer() override { return updateStatusBar; }
    void ProcessPendingEvents() override {
        ++pendingEventRuns;
        if (onProcessPendingEvents) onProcessPendingEvents();
    }
    void ForceForeground() override { ++foregroundForced; }
    void RestoreApplication() override {
        ++restores;
        shown = true;
    }
    void MinimizeApplication() override {
        ++minimises;
        shown = false;
    }
    TExceptionHandler SetExceptionHandler(TExceptionHandler handler) override {
        std::swap(handler, exceptionHandler);
        return handler;
    }
    // What the event loop does with an exception an event raised.
    void RaiseInLoop(const std::string& senderClass, const std::exception& error) {
        if (exceptionHandler) exceptionHandler(senderClass, error);
    }
    void RunPosted() {
        while (!posted.empty()) {
            auto fn = std::move(posted.front());
            posted.pop_front();
            fn();
        }
    }
    std::deque<std::function<void()>> posted;
    int closesGranted = 0, broughtToFront = 0;
    int pendingEventRuns = 0, foregroundForced = 0, restores = 0, minimises = 0;
    TExceptionHandler exceptionHandler;
    // What ProcessPendingEvents runs besides counting: a road fixture runs
    // the invoker's queue there, as the program's event loop does.
    std::function<void()> onProcessPendingEvents;
    bool shown = false;
    FakeTimer checkMail{"CheckMailTimer"}, close{"CloseTimer"},
        updateStatusBar{"UpdateStatusBarTimer"};
};

// The window: records every redraw with its flags; the selection is what
// the test puts in `selected`.
class FakeWindow : public quorvane::TAbstractQuorvaneUIForm {
  public:
    explicit FakeWindow(quorvane::TMainFormHost& host) : TAbstractQuorvaneUIForm(host) {}
    ~FakeWindow() override { BeginDestroy(); }
    std::shared_ptr<quorvane::THeuristicEmail> GetCurrentEmail() override {
        return selected.empty() ? nullptr : selected.front();
    }
    quorvane::THeuristicEmailList& GetSelectedEmails() override {
        Selection().Clear();
        for (const auto& m : selected) Selection().Add(m);
        return Selection();
    }
    void UpdateAccountMenu() override { ++accountMenuUpdates; }
    void UpdateView(uint8_t flags) override { views.push_back(flags); }
    void SetProgressPercent(float percent) override {
        TAbstractQuorvaneUIForm::SetProgressPercent(percent);
        percents.push_back(percent);
    }

    std::vector<std::shared_ptr<quorvane::THeuristicEmail>> selected;
    std::vector<uint8_t> views;
    std::vector<float> percents;
    int accountMenuUpdates = 0;
};

// The POP3 account "home" of alice (password "pw") on the scripted server.
inline quorvane::TMailSessionPOP3AccountInfo ScriptedAccount(uint16_t port) {
    quorvane::TMailSessionPOP3AccountInfo account;
    account.Server = "127.0.0.1";
    account.Port = port;
    account.UserName = "alice";
    account.Password = "pw";
    account.AccountKey = "home";
    account.DisplayName = "home mail";
    return account;
}

}  // namespace controller_fakes
