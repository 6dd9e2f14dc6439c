/*
 * Checks the interface listing of the running machine: names are unique, and a loopback interface
 * is present with its usual address.
 */
#include "platform/inet/interfaces.h"

#include <gtest/gtest.h>

#include <set>

using namespace platform::inet;

TEST(NetworkInterfaces, EachInterfaceOnceWithLoopbackAmongThem) {
    const auto list = ListNetworkInterfaces();
    std::set<std::string> names;
    for (const auto& i : list) EXPECT_TRUE(names.insert(i.name).second) << i.name;
    auto lo = std::find_if(list.begin(), list.end(), [](const NetworkInterface& i) {
        return i.loopback;
    });
    // Ends the test here, since the lines below dereference lo.
    ASSERT_NE(lo, list.end());
    EXPECT_TRUE(lo->up);
    EXPECT_FALSE(lo->pointToPoint);
    ASSERT_FALSE(lo->ipv4.empty());
    EXPECT_EQ(lo->ipv4.front(), "127.0.0.1");
}
