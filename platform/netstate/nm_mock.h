#pragma once
// Test support: a NetworkManager stand-in (python-dbusmock's NetworkManager
// template with the scenarios of tests/nm_scenario.py) on a private bus of
// its own, and a bus on which no NetworkManager runs. Both are stopped when
// the object goes.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/testing.h"

namespace platform::netstate::testing {

// A private message bus (dbus-daemon) in a temporary folder.
class EmptySystemBus {
  public:
    EmptySystemBus();
    virtual ~EmptySystemBus();
    EmptySystemBus(const EmptySystemBus&) = delete;
    EmptySystemBus& operator=(const EmptySystemBus&) = delete;

    // Empty when the bus did not start (see skipReason).
    const std::string& address() const { return address_; }
    // Why the bus (or the mock) could not be started; empty when it runs.
    const std::string& skipReason() const { return skip_; }

  protected:
    platform::testing::TempDir dir_{"nm-bus"};
    std::string skip_;

  private:
    platform::testing::PeerProcess daemon_;
    std::string address_;
};

// NetworkManager on its own bus, set up as `scenario` says: "lan",
// "modem-down", "dial-fails", "dial-hangs" or "modem-busy".
class NetworkManagerMock : public EmptySystemBus {
  public:
    explicit NetworkManagerMock(const std::string& scenario);
    ~NetworkManagerMock() override;

    // The object path of the stored profile named `id` (empty when none).
    std::string profile(const std::string& id) const;
    // The arguments of every call of NetworkManager's `method` so far, each
    // call as one text (the arguments as the mock logs them).
    std::vector<std::string> calls(const std::string& method) const;

  private:
    platform::testing::PeerProcess mock_;
    std::filesystem::path callLog_;
};

}  // namespace platform::netstate::testing
