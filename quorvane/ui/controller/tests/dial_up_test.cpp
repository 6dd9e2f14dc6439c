// The controller's way onto the Internet through the system connection, with
// a NetworkManager stand-in on a private bus: the messages the user sees and
// what NetworkManager was asked to bring up.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/netstate/nm_mock.h"
#include "platform/registry/registry.h"
#include "quorvane/core/log.h"
#include "quorvane/core/prefs.h"
#include "quorvane/ui/controller/main_form.h"
#include "quorvane/ui/controller/system_connection.h"
#include "quorvane/ui/controller/tests/controller_fixture.h"

using namespace quorvane;
using platform::netstate::testing::EmptySystemBus;
using platform::netstate::testing::NetworkManagerMock;
using namespace std::chrono_literals;

namespace {

constexpr const char* kNoConnection =
    "The computer currently has no connection to the internet and Quorvane is unable to "
    "create one.";
constexpr const char* kModemBusy =
    "Quorvane could not connect to the internet as the computer is currently not connected to "
    "the internet and the modem is already in use.";
constexpr const char* kDialFailed =
    "Quorvane was unable to bring up the dialup Internet connection.";

class DialUpTest : public controller_fakes::ControllerFixture {
  public:
    // The controller on the system connection at `busAddress`, with no
    // check at start-up.
    void Start(const std::string& busAddress, std::chrono::milliseconds dialTimeout) {
        ASSERT_TRUE(user->write(kPrefsKey, "Check mail on start up",
                                platform::registry::Value::string("false")));
        StartProgramLog();
        platform::netstate::Options options;
        options.busAddress = busAddress;
        options.pollInterval = 10ms;
        options.dialTimeout = dialTimeout;
        connection = std::make_unique<SystemConnectionState>(options);
        TMainFormServices s = Services();
        s.Connection = connection.get();
        form = std::make_unique<TMainForm>(s);
        host.RunPosted();
        boxes.clear();
    }
    void Stop() {
        form.reset();
        connection.reset();
        FinalizeProgramLog();
    }
    std::vector<std::string> LoggedConnectionLines() const {
        std::vector<std::string> found;
        for (const auto& line : ProgramLog.Lines())
            if (line.rfind("[ Connection  ] ", 0) == 0) found.push_back(line);
        return found;
    }

    std::unique_ptr<SystemConnectionState> connection;
};

TEST_F(DialUpTest, ConnectToInternetDialsTheModemThroughNetworkManager) {
    struct Row {
        const char* scenario;  // null: a bus without NetworkManager
        bool dialUp;           // the "Dial up" setting
        bool expected;
        const char* message;   // null for none
        size_t activations;    // profiles NetworkManager was asked to bring up
    } rows[] = {
        {"lan", true, true, nullptr, 0},
        {"modem-down", true, true, nullptr, 1},
        {"modem-down", false, true, nullptr, 0},
        {"dial-fails", true, false, kDialFailed, 1},
        {"dial-hangs", true, false, kDialFailed, 1},
        {"modem-busy", true, false, kModemBusy, 0},
        {nullptr, true, true, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario ? row.scenario : "no NetworkManager");
        SCOPED_TRACE(row.dialUp ? "dial up" : "no dial up");
        std::optional<NetworkManagerMock> nm;
        std::optional<EmptySystemBus> bare;
        const std::string* skip;
        std::string address;
        if (row.scenario) {
            nm.emplace(row.scenario);
            skip = &nm->skipReason();
            address = nm->address();
        } else {
            bare.emplace();
            skip = &bare->skipReason();
            address = bare->address();
        }
        if (!skip->empty()) GTEST_SKIP() << *skip;
        // A dial that never comes up is given up early.
        const bool hangs = row.scenario && std::string(row.scenario) == "dial-hangs";
        Start(address, hangs ? 300ms : 60s);
        form->Prefs().SetOrAddPref("Dial up", row.dialUp);

        EXPECT_EQ(form->ConnectToInternet(true), row.expected);
        EXPECT_EQ(BoxTexts(), row.message ? std::vector<std::string>{row.message}
                                          : std::vector<std::string>{});
        if (nm) {
            const auto activated = nm->calls("ActivateConnection");
            ASSERT_EQ(activated.size(), row.activations);
            if (row.activations) {
                EXPECT_EQ(activated[0], "\"" + nm->profile("DSL") + "\" \"/\" \"/\"");
            }
            // Only the dial that never came up is taken down again.
            EXPECT_EQ(nm->calls("DeactivateConnection").size(),
                      hangs ? 1u : 0u);
            // Once dialled, the computer is online: no second dial.
            if (row.expected && row.activations) {
                EXPECT_TRUE(form->ConnectToInternet(true));
                EXPECT_EQ(nm->calls("ActivateConnection").size(), 1u);
            }
        } else {
            // One line in the program log says why the computer counts as on a LAN.
            EXPECT_TRUE(form->ConnectToInternet(true));
            const auto lines = LoggedConnectionLines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("NetworkManager"), std::string::npos) << lines[0];
        }
        Stop();
    }
}

}  // namespace
