/*
 * Records what a mail controller asks of its outside ports and lets a test choose the answers, so
 * a whole mail check can run without dialogs, a mail program or DNS lookups. The fakes keep counts
 * and lists in public fields. RoadFixture owns them, and Start hands their addresses to the
 * controller, so a test can change an answer while the controller is running. SetUp alone makes no
 * controller: Start has to run before form, Account or Subjects is used. After that, Pump runs the
 * user-interface queue until a condition holds.
 */
#pragma once
// Fakes of the mail roads' ports (the feedback's fakes besides) and a
// controller fixture with accounts in
// its preferences.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/sessions/smtp.h"
#include "quorvane/ui/controller/main_form.h"
#include "quorvane/ui/controller/tests/controller_fixture.h"
#include "quorvane/ui/controller/tests/fake_ports.h"
#include "quorvane/ui/controller/tests/feedback_fakes.h"
#include "quorvane/ui/controller/tests/settings_fakes.h"

namespace controller_fakes {

class FakeDigest : public quorvane::ISessionDigest {
  public:
    bool AddGeneralError(const std::string& error, const std::string&, const std::string&, int,
                         bool) override {
        general.push_back(error);
        return true;
    }
    void ShowIfAny() override { ++shows; }
    // BeginUpdate and EndUpdate share one counter, so depth is zero again only when the calls were
    // balanced.
    void BeginUpdate() override { ++depth; }
    void EndUpdate() override { --depth; }
    void Show() override { ++showsAlways; }
    bool RunOptionsDialog(quorvane::TPrefs&) override {
        ++optionRuns;
        return optionsOk;
    }
    void TakeOptions() override { ++optionsTaken; }
    // Flattens a report to the account key, a colon and the comma-joined error codes. Codes 3 and
    // 7 for "home" give "home:3,7", an account without errors gives "home:", and a null account
    // gives "?:".
    void AddSessionReport(const quorvane::TMailSessionErrorReport& report) override {
        std::string codes;
        if (report.Account)
            for (const auto& e : report.Account->Errors)
                codes += (codes.empty() ? "" : ",") + std::to_string(e.Code);
        reports.push_back((report.Account ? report.Account->AccountKey : "?") + ":" + codes);
    }
    std::vector<std::string> general, reports;
    int shows = 0, depth = 0, showsAlways = 0, optionRuns = 0, optionsTaken = 0;
    bool optionsOk = true;
};

class FakePrompt : public quorvane::ILogonPrompt {
  public:
    // Puts the answer into the folder before returning true, so the caller can read the password
    // from there. The request is recorded even when it is cancelled: kind 1 for folder "work" adds
    // "work:1".
    bool AskPassword(int kind, quorvane::TPrefs& folder, const std::string&) override {
        asked.push_back(folder.Name() + ":" + std::to_string(kind));
        if (!answer.empty()) folder.SetOrAddPref("password", answer);
        return !answer.empty();
    }
    std::string answer;  // empty: cancelled
    std::vector<std::string> asked;
};

// The accounts dialog and the mail-client launcher.
class FakeAccounts : public quorvane::IAccountsPort, public quorvane::IMailClientLauncher {
  public:
    void EditAccounts(quorvane::TPrefs& folder) override {
        ++edits;
        if (onEdit) onEdit(folder);
    }
    int LaunchMailClient(const quorvane::TPrefs&) override {
        ++launches;
        return launchResult;
    }
    int edits = 0, launches = 0;
    int launchResult = 0;
    std::function<void(quorvane::TPrefs& folder)> onEdit;
};

// DNS blacklist lookups that never run.
class NullRBL : public quorvane::IHeuristicRBL {
  public:
    void Queue(quorvane::THeuristicEmail&) override {}
    void Forget(quorvane::THeuristicEmail&) override {}
    void SetDNSList(const quorvane::TDNSList&) override {}
    void SetHoldCompletion(bool) override {}
    void CancelAll() override {}
};

// The same, keeping the subjects of the messages queued for a lookup.
class RecordingRBL : public NullRBL {
  public:
    void Queue(quorvane::THeuristicEmail& message) override {
        queued.push_back(message.Subject);
        // The hook runs after the subject is recorded, so it already finds the message in queued.
        if (onQueue) onQueue(message);
    }
    void CancelAll() override { ++cancels; }
    std::vector<std::string> queued;
    int cancels = 0;
    std::function<void(quorvane::THeuristicEmail&)> onQueue;
};

// A controller over a fresh settings store, with every road port faked.
class RoadFixture : public ControllerFixture {
  protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        quorvane::RegisterPOP3SessionClass();
        quorvane::RegisterSMTPSessionClass();
    }
    void Start() {
        StartProgramLog();
        // As in the program, a receiver that lets the message loop run
        // runs the sessions' queued events too.
        host.onProcessPendingEvents = [this] {
            // The condition already holds and the deadline is now, so this does not wait for
            // events still to come.
            ui.pumpUntil([] { return true; }, platform::threads::UiInvoker::Clock::now());
        };
        quorvane::TMainFormServices s = Services();
        s.Clock = &clock;
        s.Connection = &connection;
        s.Digest = &digest;
        s.LogonPrompt = &prompt;
        s.Accounts = &accounts;
        s.MailClient = &accounts;
        s.TrayNotice = &tray;
        s.KivoClient = &kivo;
        // The caller takes ownership and rbl only borrows the object. The pointer is good for as
        // long as the controller keeps its lookup object.
        s.CreateHeuristicRBL = [this] {
            auto made = std::make_unique<RecordingRBL>();
            rbl = made.get();
            return made;
        };
        // Comes after the assignments above, so an override can replace any of them as well as add
        // ports.
        AddServices(s);
        form = std::make_unique<quorvane::TMainForm>(s);
        // Changes a copy of the current environment and sets it back, which keeps its other
        // settings. Both timeouts are below Pump's default of 30 seconds, so one stalled connect
        // or read ends before the test gives up.
        auto env = quorvane::MailSessionEnvironment();
        env.Connection.connectTimeout = std::chrono::milliseconds(5000);
        env.ReadTimeout = std::chrono::milliseconds(10000);
        quorvane::SetMailSessionEnvironment(env);
    }
    // A fixture's further ports, before the controller is made.
    virtual void AddServices(quorvane::TMainFormServices&) {}
    // An account folder with its items.
    quorvane::TPrefs& Account(const std::string& key) {
        return *form->Prefs().ForceFolder("account\\" + key);
    }
    // The deadline is fixed at the call, so seconds limits the whole wait and not the gap between
    // two events.
    bool Pump(const std::function<bool()>& done, int seconds = 30) {
        return ui.pumpUntil(
            done, platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(seconds));
    }
    // The subjects of the listed messages, sorted.
    std::vector<std::string> Subjects() const {
        std::vector<std::string> out;
        for (int i = 0; i < form->MessageList().Count(); ++i)
            out.push_back(form->MessageList().GetEmail(i)->Subject);
        // Sessions of several accounts fill the list side by side, so only a sorted copy can be
        // compared with a fixed one.
        std::sort(out.begin(), out.end());
        return out;
    }
    bool BoxShown(const std::string& part) const {
        for (const auto& t : BoxTexts())
            if (t.find(part) != std::string::npos) return true;
        return false;
    }

    static FakeConnection Connected() {
        FakeConnection c;
        c.connected = true;
        return c;
    }

    platform::ports::FakeClock clock{std::chrono::system_clock::time_point{} +
                                     std::chrono::hours(24 * 365)};
    FakeConnection connection = Connected();
    FakeDigest digest;
    FakePrompt prompt;
    FakeAccounts accounts;
    FakeTrayNotice tray;
    FakeKivoClient kivo;
    RecordingRBL* rbl = nullptr;  // the controller's
};

}  // namespace controller_fakes
