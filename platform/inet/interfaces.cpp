/*
 * Merges the system's address list into one record per interface name and judges from such records
 * whether the machine has a way out. getifaddrs lists an interface once for each of its addresses,
 * so entries that share a name feed the same record. The classification reads just the records it
 * is given and makes no system call.
 */
#include "platform/inet/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace platform::inet {

std::vector<NetworkInterface> ListNetworkInterfaces() {
    std::vector<NetworkInterface> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return result;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_name) continue;
        auto it = std::find_if(result.begin(), result.end(),
                               [&](const NetworkInterface& n) { return n.name == i->ifa_name; });
        // push_back may move the vector's storage, so the iterator is taken again afterwards. A
        // name met before keeps its first position.
        if (it == result.end()) {
            result.push_back(NetworkInterface{});
            it = result.end() - 1;
            it->name = i->ifa_name;
        }
        it->up = it->up || (i->ifa_flags & IFF_UP);
        it->running = it->running || (i->ifa_flags & IFF_RUNNING);
        it->loopback = it->loopback || (i->ifa_flags & IFF_LOOPBACK);
        it->pointToPoint = it->pointToPoint || (i->ifa_flags & IFF_POINTOPOINT);
        // An entry without an address still counts for its name and flags.
        if (!i->ifa_addr) continue;
        if (i->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            if (::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) it->ipv4.push_back(text);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            it->hasIpv6 = true;
        }
    }
    ::freeifaddrs(list);
    return result;
}

ConnectionState ClassifyConnection(const std::vector<NetworkInterface>& interfaces) {
    ConnectionState state;
    for (const auto& i : interfaces) {
        if (!i.up || !i.running || i.loopback) continue;
        state.connected = true;
        if (i.pointToPoint) state.modem = true;
    }
    return state;
}

}  // namespace platform::inet
