/*
 * Builds the surroundings a core test runs in. The base fixture redirects the settings and data
 * paths first, the template then saves the service address and constructs the core over the fakes,
 * and a derived fixture supplies the transfer. The view and the core refer to one another, so
 * TearDown unhooks the view before it destroys the core, and the environment goes last.
 */
#pragma once
// Ambrel's core on fake ports with its settings in temporary XDG folders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "platform/testing/testing.h"
#include "traytools/ambrel/ambrel_core.h"
#include "traytools/ambrel/constants.h"
#include "traytools/ambrel/tests/fake_view.h"
#include "traytools/common/app.h"
#include "traytools/common/log_line.h"
#include "traytools/common/settings.h"
#include "traytools/common/testing/scripted_desktop.h"

namespace ambrel_testing {

// The communication box's text for a problem.
inline std::string communication(const std::string& problem) {
    return "Beim Zugriff auf den Server gab es folgendes Problem:\r\r" + problem +
           "\r\rBitte überprüfen Sie Ihre Verbindung und deren Einstellungen.";
}

// Isolated settings and data folders, and Ambrel 1.5.0 as the program.
class AmbrelEnvironment : public ::testing::Test {
  protected:
    // The 1 lets setenv replace the values of the previous test, whose folder was a different one.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
        ::setenv("SETTINGS_STORE_MACHINE", (dir_.path() / "machine.sqlite").c_str(), 1);
        traytools::SetAppIdentity("Ambrel", {1, 5, 0});
        traytools::ResetLogPath();
    }
    void TearDown() override { traytools::ResetLogPath(); }

    platform::testing::TempDir dir_{"ambrel-test"};
};

// The core on a recording transfer: every reply is handed in by the test.
template <class Transfer = RecordingTransfer>
class CoreOn : public AmbrelEnvironment {
  protected:
    void SetUp() override {
        AmbrelEnvironment::SetUp();
        // Saved before the core is built, so the address is in place whenever the core reads it;
        // url() expects the same host.
        traytools::SaveAppSetting(keys::ServiceUrl, "http://svc.test");
        core_ =
            std::make_unique<AmbrelCore>(view_, transfer(), connection_, hint_, clock_, random_);
        view_.core = core_.get();
        core_->Settings().SetLoaded(true);
    }
    void TearDown() override {
        // Unhooked first, so that a setter called while the core is being destroyed runs no
        // handler on it.
        view_.core = nullptr;
        core_.reset();
        AmbrelEnvironment::TearDown();
    }
    // Called from SetUp rather than a constructor: by then the derived object and its transfer
    // exist.
    virtual Transfer& transfer() = 0;

    static std::string reply(const std::string& rest) {
        return std::string(ResponseMarker) + ":" + rest;
    }
    static std::string url(const std::string& query) {
        return std::string("http://svc.test/?") + RequestMarker + "&" + query;
    }

    FakeView view_;
    FakeHint hint_;
    FakeConnection connection_;
    platform::ports::FakeClock clock_{std::chrono::system_clock::from_time_t(1700000000)};
    platform::ports::FakeRandom random_;
    traytools::testing::ScriptedDesktop desktop_;
    std::unique_ptr<AmbrelCore> core_;
};

class RecordedCore : public CoreOn<RecordingTransfer> {
  protected:
    RecordingTransfer& transfer() override { return recording_; }
    // Destroyed before the members of CoreOn, which is why TearDown has to drop the core earlier.
    RecordingTransfer recording_;
};

}  // namespace ambrel_testing
