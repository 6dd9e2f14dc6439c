#pragma once
// What the session tests share: a program log in a temporary data folder,
// the test thread as the user-interface thread, and the sessions'
// environment pointed at it with short time-outs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports/ports.h"
#include "platform/testing/testing.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/log.h"
#include "quorvane/sessions/mailsession.h"

namespace session_peers {

using namespace std::chrono_literals;

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        quorvane::ClearDataFolderCache();
        quorvane::TLogEnvironment env;
        env.CommandLine = "quorvane";
        env.Clock = &clock_;
        env.InternetState = [] { return quorvane::TInternetConnectionState{}; };
        quorvane::InitializeProgramLog(env);
        quorvane::DebugMode = true;
        invoker_ = std::make_shared<platform::threads::TestUiInvoker>();
        quorvane::TMailSessionEnvironment session;
        session.Invoker = invoker_;
        session.Connection.connectTimeout = 20s;
        session.Connection.ioTimeout = 20s;
        session.ReadTimeout = 20s;
        quorvane::SetMailSessionEnvironment(session);
    }
    // Runs after the derived fixtures' members (which may hold sessions)
    // are gone. A session's thread frees its session through this thread's
    // invoker: run that work until none is left, or the thread waits for a
    // user-interface thread that never answers and its session stays alive
    // into the next test.
    ~SessionTest() override {
        if (!quorvane::WaitForMailSessionsToEnd(30s, [this] { invoker_->pumpFor(1ms); })) {
            ADD_FAILURE() << quorvane::LiveMailSessions() << " mail sessions left alive";
            invoker_->shutdown();  // they leave at once rather than in a later test
        }
    }
    void TearDown() override {
        quorvane::SetMailSessionEnvironment({});
        quorvane::DebugMode = false;
        quorvane::FinalizeProgramLog();
        quorvane::ClearDataFolderCache();
    }

    // Changes the environment for sessions made from now on.
    template <class F>
    void Configure(F change) {
        auto env = quorvane::MailSessionEnvironment();
        change(env);
        quorvane::SetMailSessionEnvironment(env);
    }

    // Runs the user-interface thread's work until `pred` holds (at most 30 s).
    bool PumpUntil(const std::function<bool()>& pred) {
        return invoker_->pumpUntil(pred, platform::threads::UiInvoker::Clock::now() + 30s);
    }

    static bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static bool LogHas(const std::string& line) {
        return HasLine(quorvane::ProgramLog.Lines(), line);
    }

    platform::testing::TempDir data_{"session-data"};
    platform::ports::FakeClock clock_;
    std::shared_ptr<platform::threads::TestUiInvoker> invoker_;
};

}  // namespace session_peers
