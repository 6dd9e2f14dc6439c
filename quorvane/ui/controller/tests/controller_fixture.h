#pragma once
// What every test of the controller sets up: a temporary home for the
// program's data and settings, recorded message boxes and the user's
// settings store; and the globals the controller touches, put back after.
#include <gtest/gtest.h>
#include <stdlib.h>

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
#include "quorvane/sessions/mailsession.h"
#include "quorvane/ui/controller/main_form.h"
#include "quorvane/ui/controller/tests/fake_ports.h"

namespace controller_fakes {

class ControllerFixture : public ::testing::Test {
  public:
    void SetUp() override {
        tmp = tmpDir_.path();
        ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
        quorvane::ClearDataFolderCache();
        quorvane::SetMessageBoxPort(&boxes);
        user = platform::registry::Store::open(tmp / "user.sqlite",
                                               platform::registry::Store::Mode::ReadWrite);
        std::filesystem::create_directories(tmp / "program");
    }
    void TearDown() override {
        form.reset();
        // Session threads free their sessions through the invoker: none may
        // be left when it goes.
        EXPECT_TRUE(quorvane::WaitForMailSessionsToEnd(std::chrono::seconds(30),
                                                       [this] { ui.pumpFor(std::chrono::milliseconds(1)); }));
        quorvane::SetMailSessionEnvironment({});
        quorvane::FinalizeProgramLog();
        quorvane::SetMessageBoxPort(nullptr);
        quorvane::ResetHeuristicOptions();
        quorvane::ExtendedLogging = false;
        quorvane::DebugMode = false;
    }
    // Starts the program log as the program does when run with `commandLine`.
    static void StartProgramLog(const std::string& commandLine = "quorvane") {
        quorvane::TLogEnvironment env;
        env.CommandLine = commandLine;
        env.InternetState = [] { return quorvane::TInternetConnectionState{}; };
        quorvane::InitializeProgramLog(env);
    }
    // What every controller here is made with: the fake host, the user's
    // store, the program folder and the test's user-interface thread.
    quorvane::TMainFormServices Services() {
        quorvane::TMainFormServices s;
        s.Host = &host;
        s.CurrentUser = user;
        s.ProgramFolder = tmp / "program";
        s.Invoker = &ui;
        return s;
    }
    // The texts of the message boxes shown so far.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes.shown()) texts.push_back(b.text);
        return texts;
    }

    platform::testing::TempDir tmpDir_{"qcontroller"};
    std::filesystem::path tmp;
    FakeHost host;
    platform::ports::RecordingMessageBoxes boxes;
    platform::threads::TestUiInvoker ui;
    std::shared_ptr<platform::registry::Store> user;
    std::unique_ptr<quorvane::TMainForm> form;
};

}  // namespace controller_fakes
