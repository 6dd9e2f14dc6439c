// Ambrel's connection test and hang-up offer on the machine's connection as
// NetworkManager (a stand-in on a private bus) holds it: what the user is
// told and asked, and what NetworkManager was asked to bring up and down.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/netstate/nm_mock.h"
#include "traytools/ambrel/ambrel_core.h"
#include "traytools/ambrel/tests/core_fixture.h"

namespace ambrel_testing {
namespace {

using platform::netstate::testing::EmptySystemBus;
using platform::netstate::testing::NetworkManagerMock;
using namespace std::chrono_literals;

constexpr const char* kNoConnection = "Abbruch, da keine Verbindung ins Internet!";
constexpr const char* kHangUpQuestion =
    "Soll die Internetverbindung jetzt wieder unterbrochen werden?";
constexpr const char* kDialled = "\"/org/freedesktop/NetworkManager/ActiveConnection/0\"";

class DialUpTest : public AmbrelEnvironment {
  protected:
    // The core on the system connection at `busAddress`.
    void Start(const std::string& busAddress) {
        platform::netstate::Options options;
        options.busAddress = busAddress;
        options.pollInterval = 10ms;
        options.log = [this](const std::string& line) { logged_.push_back(line); };
        connection_ = std::make_unique<SystemConnection>(options);
        core_ = std::make_unique<AmbrelCore>(view_, transfer_, *connection_, hint_, clock_, random_);
        view_.core = core_.get();
    }
    void TearDown() override {
        view_.core = nullptr;
        core_.reset();
        connection_.reset();
        AmbrelEnvironment::TearDown();
    }

    FakeView view_;
    FakeHint hint_;
    RecordingTransfer transfer_;
    platform::ports::FakeClock clock_{std::chrono::system_clock::from_time_t(1700000000)};
    platform::ports::FakeRandom random_;
    traytools::testing::ScriptedDesktop desktop_;
    std::vector<std::string> logged_;
    std::unique_ptr<SystemConnection> connection_;
    std::unique_ptr<AmbrelCore> core_;
};

TEST_F(DialUpTest, AModemLineIsDialledBeforeTheServiceAndHungUpOnlyWhenTheUserSaysSo) {
    struct Row {
        const char* scenario;
        bool ensured;      // EnsureConnection's answer
        bool dials;        // NetworkManager was asked to activate a profile
        const char* box;   // the error box, or null
        std::optional<MsgResult> hangUp;  // the answer to the hang-up question, when asked
        bool hungUp;       // NetworkManager was asked to deactivate the dialled line
    } rows[] = {
        {"lan", true, false, nullptr, std::nullopt, false},
        {"modem-down", true, true, nullptr, MsgResult::Yes, true},
        {"modem-down", true, true, nullptr, MsgResult::No, false},
        {"dial-fails", false, true, kNoConnection, std::nullopt, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.scenario);
        NetworkManagerMock nm(r.scenario);
        if (!nm.skipReason().empty()) GTEST_SKIP() << nm.skipReason();
        Start(nm.address());

        if (r.box) desktop_.boxes.expect(MsgIcon::Error, r.box);
        EXPECT_EQ(core_->EnsureConnection(), r.ensured);
        desktop_.boxes.verifyAllShown();
        EXPECT_EQ(core_->DialledByProgram, r.ensured && r.dials);
        const auto activated = nm.calls("ActivateConnection");
        ASSERT_EQ(activated.size(), r.dials ? 1u : 0u);
        if (r.dials) {
            EXPECT_EQ(activated[0], "\"" + nm.profile("DSL") + "\" \"/\" \"/\"");
        }

        if (r.hangUp) desktop_.boxes.expect(MsgIcon::Question, kHangUpQuestion, *r.hangUp);
        core_->Unloading();
        desktop_.boxes.verifyAllShown();
        EXPECT_EQ(nm.calls("DeactivateConnection"),
                  r.hungUp ? std::vector<std::string>{kDialled} : std::vector<std::string>{});
        EXPECT_EQ(core_->DialledByProgram, r.ensured && r.dials && !r.hungUp);
        core_.reset();
        connection_.reset();
    }
}

TEST_F(DialUpTest, WithoutNetworkManagerTheMachineIsOnALan) {
    EmptySystemBus bus;
    if (!bus.skipReason().empty()) GTEST_SKIP() << bus.skipReason();
    Start(bus.address());
    EXPECT_TRUE(connection_->IsConnected());
    EXPECT_FALSE(connection_->IsModemConnection());
    EXPECT_TRUE(core_->EnsureConnection());  // no box
    EXPECT_FALSE(core_->DialledByProgram);
    core_->Unloading();  // nothing asked
    EXPECT_EQ(logged_.size(), 1u);
}

}  // namespace
}  // namespace ambrel_testing
