// Interface listing and reply status lines.
#include <gtest/gtest.h>

#include <set>

#include "platform/inet/http.h"
#include "platform/inet/interfaces.h"

using namespace platform::inet;

TEST(NetworkInterfaces, EachInterfaceOnceWithLoopbackAmongThem) {
    const auto list = ListNetworkInterfaces();
    std::set<std::string> names;
    // insert() returns false in second when the name is already in the set, so an interface listed
    // twice, for example once per address, fails here.
    for (const auto& i : list) EXPECT_TRUE(names.insert(i.name).second) << i.name;
    auto lo = std::find_if(list.begin(), list.end(),
                           [](const NetworkInterface& i) { return i.loopback; });
    // An ASSERT, because the lines below dereference lo; the check on ipv4 is one for the same
    // reason, before front().
    ASSERT_NE(lo, list.end());
    EXPECT_TRUE(lo->up);
    EXPECT_FALSE(lo->pointToPoint);
    ASSERT_FALSE(lo->ipv4.empty());
    EXPECT_EQ(lo->ipv4.front(), "127.0.0.1");
}

TEST(NetworkInterfaces, ConnectionStateFromTheInterfaces) {
    // The four flags are in the order up, running, loopback, point-to-point, as the rows of the
    // table below pass them.
    auto iface = [](bool up, bool running, bool loopback, bool p2p) {
        NetworkInterface i;
        i.up = up;
        i.running = running;
        i.loopback = loopback;
        i.pointToPoint = p2p;
        return i;
    };
    const NetworkInterface lo = iface(true, true, true, false);
    struct Case {
        const char* what;
        std::vector<NetworkInterface> list;
        bool connected, modem;
    } cases[] = {
        {"nothing listed", {}, false, false},
        {"loopback only", {lo}, false, false},
        {"ethernet up", {lo, iface(true, true, false, false)}, true, false},
        {"ethernet up but not running", {lo, iface(true, false, false, false)}, false, false},
        {"point-to-point up", {lo, iface(true, true, false, true)}, true, true},
        {"point-to-point beside ethernet",
         {lo, iface(true, true, false, false), iface(true, true, false, true)},
         true,
         true},
        {"all down",
         {iface(false, false, true, false), iface(false, false, false, false),
          iface(false, false, false, true)},
         false,
         false},
    };
    for (const auto& c : cases) {
        // An interface counts as a connection only if it is up, running and not loopback; a
        // point-to-point one also sets modem. Ethernet that is up but not running, (true, false,
        // false, false), therefore gives neither, while point-to-point beside ethernet gives both.
        const ConnectionState s = ClassifyConnection(c.list);
        EXPECT_EQ(s.connected, c.connected) << c.what;
        EXPECT_EQ(s.modem, c.modem) << c.what;
    }
}

TEST(StatusLine, StatusAndReasonAsTheServerWroteThem) {
    struct Case {
        std::string line;
        bool taken;
        int status;
        std::string reason;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n", true, 200, "OK"},
        {"HTTP/1.1 404 Not Found\r\n", true, 404, "Not Found"},
        {"HTTP/1.0 302\r\n", true, 302, ""},
        {"HTTP/1.1 407 Proxy Authentication Required\n", true, 407,
         "Proxy Authentication Required"},
        {"HTTP/1.1 500 Fehler: Server überlastet\r\n", true, 500, "Fehler: Server überlastet"},
        {"HTTP/1.1 20x OK\r\n", false, 0, ""},
        {"HTTP/1.1 2000 OK\r\n", false, 0, ""},
        {"HTTP/1.1 20\r\n", false, 0, ""},
        {"Content-Type: text/plain\r\n", false, 0, ""},
        {"http/1.1 200 OK\r\n", false, 0, ""},
        {"\r\n", false, 0, ""},
    };
    for (const auto& c : cases) {
        StatusLine parsed;
        // The status must have exactly three digits, so "20x", "2000" and "20" are refused, and
        // the prefix must be HTTP in capitals. The reason may be missing, may contain spaces and
        // non-ASCII bytes, and comes back without the line end, be it CRLF or a bare LF.
        EXPECT_EQ(parseStatusLine(c.line, parsed), c.taken) << c.line;
        // After a refusal the contents of parsed are not looked at, so the zeros in those rows are
        // only fillers.
        if (!c.taken) continue;
        EXPECT_EQ(parsed.status, c.status) << c.line;
        EXPECT_EQ(parsed.reason, c.reason) << c.line;
    }
}
