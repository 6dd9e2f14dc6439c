// The inhibitor without any bus: nothing is held, the screen saver stays
// reported active, and the missing bus is logged once.
#include "brislex/ui/inhibitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "brislex/document/log.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

TEST(DBusInhibitorTest, WithoutABusNothingIsHeldAndItIsLoggedOnce) {
    platform::testing::ScopedEnvironment env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session");
    env.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system");
    static int argc = 1;
    static char name[] = "brislex_ui_peer_tests";
    static char* argv[] = {name, nullptr};
    QCoreApplication qt(argc, argv);
    std::vector<std::string> lines;
    SetLogSink([&lines](const std::string& line) { lines.push_back(line); });
    {
        DBusInhibitor inhibitor;
        inhibitor.setScreenSaverActive(false);
        inhibitor.keepAwake(true);
        EXPECT_TRUE(inhibitor.screenSaverActive());
        EXPECT_FALSE(inhibitor.holdsSleepLock());
        inhibitor.keepAwake(false);
        inhibitor.setScreenSaverActive(true);
    }
    SetLogSink(nullptr);
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace brislex::ui
