#pragma once
// A running program log in a temporary data folder, for tests that check the
// lines the message model writes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ports/ports.h"
#include "platform/testing/testing.h"
#include "quorvane/core/account_info.h"
#include "quorvane/core/log.h"

namespace quorvane::testing_support {

// An account of no particular session kind, for messages that need one.
class FakeAccount : public TMailSessionAccountInfo {
  public:
    std::unique_ptr<TAccountInfo> Create() const override {
        return std::make_unique<FakeAccount>();
    }
    const TMailSessionClass* GetSessionClass() const override { return nullptr; }
};

class ModelLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (tmp_ / "data").c_str(), 1);
        ClearDataFolderCache();
        SetMessageBoxPort(&boxes);
        TLogEnvironment env;
        env.CommandLine = "quorvane";
        env.Clock = &clock;
        env.InternetState = [] { return TInternetConnectionState{}; };
        InitializeProgramLog(env);
        start_ = ProgramLog.Lines().size();
    }
    void TearDown() override {
        FinalizeProgramLog();
        SetMessageBoxPort(nullptr);
    }
    // The lines written since the test began.
    std::vector<std::string> NewLogLines() const {
        auto all = ProgramLog.Lines();
        return std::vector<std::string>(all.begin() + static_cast<long>(start_), all.end());
    }

    platform::ports::FakeClock clock;
    platform::ports::RecordingMessageBoxes boxes;

  private:
    const platform::testing::TempDir tempDir_{"qmodel"};
    const std::filesystem::path tmp_ = tempDir_.path();
    size_t start_ = 0;
};

}  // namespace quorvane::testing_support
