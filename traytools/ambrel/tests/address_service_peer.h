#pragma once
// The address service's stand-in (tests/address_service.py) on loopback.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/testing.h"
#include "traytools/ambrel/constants.h"

namespace ambrel_testing {

using namespace std::chrono_literals;
using traytools::ambrel::RequestMarker;
using traytools::ambrel::ResponseMarker;
using traytools::ambrel::ServiceDomains;

inline const std::string Main = "anna@example.org";
// Characters that would shift or cut the query if they went out as they are.
inline const std::string Password = "p&ss ä#%";

// The address service's stand-in with one test account (level 0) that
// holds one address created long ago.
class AddressService {
  public:
    bool start(std::string* why) {
        // The service binds a port of its own choice and names it in "ready":
        // a port picked here could be taken before the service binds it.
        const std::filesystem::path ready = dir_.path() / "ready";
        const std::vector<std::string> argv = {
            "python3",
            ADDRESS_SERVICE_SCRIPT,
            "--port",
            "0",
            "--ready",
            ready.string(),
            "--request-marker",
            RequestMarker,
            "--response-marker",
            ResponseMarker,
            "--domains",
            std::string(ServiceDomains[0]) + "," + ServiceDomains[1],
            "--version",
            "1.4",
            "--news",
            "Neue Domain!\nMehr bald.",
            "--account",
            Main + ":" + Password + ":0:5",
            "--old-address",
            Main + ":alt@" + ServiceDomains[0] + ":01.01.30",
        };
        if (!process_.start(argv, dir_.path(), dir_.path() / "service.log", why)) return false;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        std::error_code ec;
        while (!std::filesystem::exists(ready, ec)) {
            if (std::chrono::steady_clock::now() > deadline || !process_.running()) {
                if (why) *why = "address service did not start: " + process_.log();
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        port_ = static_cast<uint16_t>(std::stoul(platform::testing::ReadFile(ready)));
        return true;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    platform::testing::TempDir dir_{"address-service"};
    platform::testing::PeerProcess process_;
    uint16_t port_ = 0;
};

}  // namespace ambrel_testing
