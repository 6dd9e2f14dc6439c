#pragma once
// The machine's network interfaces as the system lists them.
#include <string>
#include <vector>

namespace platform::inet {

struct NetworkInterface {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool pointToPoint = false;      // a dial-up or tunnel link
    std::vector<std::string> ipv4;  // dotted decimal, in the system's order
    bool hasIpv6 = false;
};

// Every interface once, in the order the system first names it; empty when
// the system cannot list them.
std::vector<NetworkInterface> ListNetworkInterfaces();

}  // namespace platform::inet
