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

// What the interfaces say about the way out: connected when one that is not
// loopback is up and running; a modem connection when such an interface is
// a point-to-point link.
struct ConnectionState {
    bool connected = false;
    bool modem = false;
};
ConnectionState ClassifyConnection(const std::vector<NetworkInterface>& interfaces);

}  // namespace platform::inet
