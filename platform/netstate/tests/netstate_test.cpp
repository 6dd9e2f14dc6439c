// The connection state and dial-up against a NetworkManager stand-in on a
// private bus: what the layer reports, and what it asked NetworkManager to
// bring up and take down.
#include "platform/netstate/netstate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/netstate/nm_mock.h"

using platform::netstate::ConnectionState;
using platform::netstate::DialUpConnection;
using platform::netstate::Options;
using platform::netstate::testing::EmptySystemBus;
using platform::netstate::testing::NetworkManagerMock;
using namespace std::chrono_literals;

namespace {

// The whole argument text of a DeactivateConnection call as the mock logs it. The inner double
// quotes are part of the value because the tests compare complete log entries.
constexpr const char* kFirstActive = "\"/org/freedesktop/NetworkManager/ActiveConnection/0\"";

// Collects the log lines of one DialUpConnection. The callback made by options() keeps a pointer
// to this object, so it must stay in place and outlive the connection. The tests declare it before
// the connection, which is therefore destroyed first.
struct Logged {
    std::vector<std::string> lines;
    Options options(const std::string& address) {
        Options o;
        o.busAddress = address;
        o.pollInterval = 10ms;
        o.log = [this](const std::string& line) { lines.push_back(line); };
        return o;
    }
    bool mentions(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

// How the mock logs an activation of the profile at `path`.
std::string activation(const std::string& path) {
    // Three quoted object paths separated by spaces: the profile, then "/" for the device and "/"
    // for the specific object, which leaves both choices to NetworkManager. A path of /p/1 gives
    // "/p/1" "/" "/".
    return "\"" + path + "\" \"/\" \"/\"";
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// end the test itself. Inside a loop it gives up the remaining rounds too.
#define START_MOCK(mock)                                              \
    if (!(mock).skipReason().empty()) GTEST_SKIP() << (mock).skipReason()

// Bluetooth is the one type here that needs the second argument: "dun" makes it dial-up, while
// "panu" or an empty text does not. An empty type is no dial-up either.
TEST(DialUpKind, NamesTheModemAndPhoneLineKindsOnly) {
    struct Row {
        const char* type;
        const char* bluetooth;
        bool dialUp;
    } rows[] = {{"gsm", "", true},           {"cdma", "", true},
                {"pppoe", "", true},         {"bluetooth", "dun", true},
                {"bluetooth", "panu", false}, {"bluetooth", "", false},
                {"802-3-ethernet", "", false}, {"802-11-wireless", "", false},
                {"vpn", "", false},           {"", "", false}};
    for (const Row& r : rows)
        EXPECT_EQ(platform::netstate::IsDialUpKind(r.type, r.bluetooth), r.dialUp)
            << r.type << " " << r.bluetooth;
}

TEST(ConnectionState, FollowsNetworkManagersStateProfilesAndDevices) {
    struct Row {
        const char* scenario;
        bool connected, modem, busy;
    } rows[] = {
        // Online through the wire: a stored mobile profile does not make it a modem.
        {"lan", true, false, false},
        {"modem-down", false, true, false},
        {"modem-busy", false, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.scenario);
        // A new mock for each row, so that neither state nor logged calls carry over from the
        // scenario before.
        NetworkManagerMock nm(r.scenario);
        START_MOCK(nm);
        Logged log;
        DialUpConnection connection(log.options(nm.address()));
        const ConnectionState s = connection.State();
        EXPECT_EQ(s.connected, r.connected);
        EXPECT_EQ(s.modem, r.modem);
        EXPECT_EQ(s.modemBusy, r.busy);
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
        // Asking for the state must not dial, even where a modem is the only way out.
        EXPECT_TRUE(nm.calls("ActivateConnection").empty());
    }
}

TEST(ConnectionState, WithoutNetworkManagerIsALanAndSaysSoOnce) {
    EmptySystemBus bus;
    START_MOCK(bus);
    // Two ways to lack NetworkManager: a running bus on which nobody offers it, and an address
    // where there is no bus at all. Both have to give the same answers.
    for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/bus")}) {
        SCOPED_TRACE(address);
        Logged log;
        DialUpConnection connection(log.options(address));
        for (int i = 0; i < 2; ++i) {
            const ConnectionState s = connection.State();
            // An unknown state counts as online over a LAN, so callers carry on without trying to
            // dial.
            EXPECT_TRUE(s.connected);
            EXPECT_FALSE(s.modem);
            EXPECT_FALSE(s.modemBusy);
        }
        EXPECT_FALSE(connection.AutoDial());
        EXPECT_FALSE(connection.HangUp());
        // Two State calls, one AutoDial and one HangUp have run by now, yet only a single line may
        // have been logged.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(log.mentions("NetworkManager")) << log.lines.front();
    }
}

TEST(AutoDial, BringsUpTheChosenProfileAndHangsUpOnlyThatConnection) {
    NetworkManagerMock nm("modem-down");
    START_MOCK(nm);
    Logged log;
    DialUpConnection connection(log.options(nm.address()));
    EXPECT_FALSE(connection.Dialled());
    EXPECT_FALSE(connection.HangUp());  // nothing dialled yet: nothing taken down
    EXPECT_TRUE(nm.calls("DeactivateConnection").empty());

    ASSERT_TRUE(connection.AutoDial()) << ::testing::PrintToString(log.lines);
    // Of the dial-up profiles that connect on their own, the highest
    // priority and, among equals, the one used last.
    ASSERT_FALSE(nm.profile("DSL").empty());
    // Comparing the whole list checks two things at once: which profile was chosen, and that there
    // was exactly one activation.
    EXPECT_EQ(nm.calls("ActivateConnection"),
              std::vector<std::string>{activation(nm.profile("DSL"))});
    EXPECT_TRUE(connection.Dialled());
    ConnectionState s = connection.State();
    EXPECT_TRUE(s.connected);
    EXPECT_TRUE(s.modem);  // online through the dialled line
    EXPECT_FALSE(s.modemBusy);

    EXPECT_TRUE(connection.HangUp());
    // The call names the active connection that the dial produced, not the stored profile that was
    // activated.
    EXPECT_EQ(nm.calls("DeactivateConnection"), std::vector<std::string>{kFirstActive});
    EXPECT_FALSE(connection.Dialled());
    s = connection.State();
    EXPECT_FALSE(s.connected);
    // With the line down again, the state is the one the modem-down scenario starts with: offline,
    // with a modem to dial.
    EXPECT_TRUE(s.modem);
    // The first hang-up forgot the connection, so a second has nothing to take down and the call
    // count stays at 1.
    EXPECT_FALSE(connection.HangUp());
    EXPECT_EQ(nm.calls("DeactivateConnection").size(), 1u);
}

TEST(AutoDial, AFailedActivationIsAFailedDial) {
    NetworkManagerMock nm("dial-fails");
    START_MOCK(nm);
    Logged log;
    DialUpConnection connection(log.options(nm.address()));
    EXPECT_FALSE(connection.AutoDial());
    // One attempt only: after a failure neither the same profile nor another one is tried.
    EXPECT_EQ(nm.calls("ActivateConnection").size(), 1u);
    EXPECT_FALSE(connection.Dialled());
    EXPECT_TRUE(log.mentions("\"DSL\" failed"));
    // A failed dial leaves nothing to hang up, so no DeactivateConnection may reach the mock.
    EXPECT_FALSE(connection.HangUp());
    EXPECT_TRUE(nm.calls("DeactivateConnection").empty());
    EXPECT_FALSE(connection.State().connected);
}

TEST(AutoDial, AnActivationThatNeverEndsIsTakenDownAgain) {
    NetworkManagerMock nm("dial-hangs");
    START_MOCK(nm);
    Logged log;
    Options options = log.options(nm.address());
    // Keeps the test short, yet leaves room for about twenty polls at the 10 ms interval. It is
    // set before the connection is built from these options.
    options.dialTimeout = 200ms;
    DialUpConnection connection(options);
    EXPECT_FALSE(connection.AutoDial());
    EXPECT_EQ(nm.calls("ActivateConnection").size(), 1u);
    // The activation had already been requested when the time ran out, so AutoDial itself must
    // take it down. Otherwise the line could still come up after the caller was told that dialling
    // failed.
    EXPECT_EQ(nm.calls("DeactivateConnection"), std::vector<std::string>{kFirstActive});
    EXPECT_FALSE(connection.Dialled());
    EXPECT_FALSE(connection.HangUp());
    EXPECT_EQ(nm.calls("DeactivateConnection").size(), 1u);
}

// The lan scenario is online before the test starts. HangUp acts only on what this object dialled,
// so it returns false and the connection stays up.
TEST(HangUp, LeavesConnectionsThatOthersBroughtUp) {
    NetworkManagerMock nm("lan");
    START_MOCK(nm);
    Logged log;
    DialUpConnection connection(log.options(nm.address()));
    EXPECT_FALSE(connection.HangUp());
    EXPECT_TRUE(nm.calls("DeactivateConnection").empty());
    EXPECT_TRUE(connection.State().connected);
}

}  // namespace
