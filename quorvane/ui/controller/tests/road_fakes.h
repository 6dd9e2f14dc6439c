#pragma once
// Fakes of the mail roads' ports (the feedback's fakes besides) and a
// controller fixture with accounts in
// its preferences.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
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
    void BeginUpdate() override { ++depth; }
    void EndUpdate() override { --depth; }
    void AddSessionReport(const quorvane::TMailSessionErrorReport& report) override {
        std::string codes;
        if (report.Account)
            for (const auto& e : report.Account->Errors)
                codes += (codes.empty() ? "" : ",") + std::to_string(e.Code);
        reports.push_back((report.Account ? report.Account->AccountKey : "?") + ":" + codes);
    }
    std::vector<std::string> general, reports;
    int shows = 0, depth = 0;
};

class FakePrompt : public quorvane::ILogonPrompt {
  public:
    bool AskPassword(int kind, quorvane::TPrefs& folder, const std::string&) override {
        asked.push_back(folder.Name() + ":" + std::to_string(kind));
        if (!answer.empty()) folder.SetOrAddPref("password", answer);
        return !answer.empty();
    }
    std::string answer;  // empty: cancelled
    std::vector<std::string> asked;
};

class FakeAccounts : public quorvane::IAccountsPort {
  public:
    void EditAccounts() override { ++edits; }
    void LaunchEmailClient() override { ++launches; }
    int edits = 0, launches = 0;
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
    void Queue(quorvane::THeuristicEmail& message) override { queued.push_back(message.Subject); }
    std::vector<std::string> queued;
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
        quorvane::TMainFormServices s = Services();
        s.Clock = &clock;
        s.Connection = &connection;
        s.Digest = &digest;
        s.LogonPrompt = &prompt;
        s.Accounts = &accounts;
        s.TrayNotice = &tray;
        s.KivoClient = &kivo;
        s.CreateHeuristicRBL = [this] {
            auto made = std::make_unique<RecordingRBL>();
            rbl = made.get();
            return made;
        };
        form = std::make_unique<quorvane::TMainForm>(s);
        auto env = quorvane::MailSessionEnvironment();
        env.Connection.connectTimeout = std::chrono::milliseconds(5000);
        env.ReadTimeout = std::chrono::milliseconds(10000);
        quorvane::SetMailSessionEnvironment(env);
    }
    // An account folder with its items.
    quorvane::TPrefs& Account(const std::string& key) {
        return *form->Prefs().ForceFolder("account\\" + key);
    }
    bool Pump(const std::function<bool()>& done, int seconds = 30) {
        return ui.pumpUntil(
            done, platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(seconds));
    }
    // The subjects of the listed messages, sorted.
    std::vector<std::string> Subjects() const {
        std::vector<std::string> out;
        for (int i = 0; i < form->MessageList().Count(); ++i)
            out.push_back(form->MessageList().GetEmail(i)->Subject);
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
