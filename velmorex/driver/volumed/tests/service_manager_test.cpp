// The per-user service manager with the driver and its companion copied to a
// temporary system folder, as the installation copies them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "platform/shell/shell.h"
#include "platform/testing/testing.h"
#include "velmorex/engine/driver_installation.h"

namespace velmorex {
namespace {
namespace fs = std::filesystem;
namespace svc = platform::services;

// Polls about every 20 ms, at most 1000 times, so it gives up after some 20 seconds of sleeping.
// It returns the last state read rather than a success flag, so a timeout shows up in the caller's
// EXPECT_EQ as the state the service was stuck in. A failing query ends the wait at once with -1.
int WaitForState(ServiceManagerPort& manager, const std::string& name, int wanted) {
    int state = 0;
    for (int i = 0; i < 1000; ++i) {
        if (manager.query(name, state) != 0) return -1;
        if (state == wanted) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return state;
}

TEST(ServiceManager, StandInsStartRunStopAndGo) {
    platform::testing::TempDir dir("service-manager");
    const fs::path run = dir / "run";
    fs::create_directories(run);
    // Replaces the folder's mode with owner-only access, which the XDG rules demand of a runtime
    // directory.
    fs::permissions(run, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("HOME", dir.path().c_str(), 1);
    fs::create_directories(dir / "program");
    fs::copy_file(VX_NT4_PATH, dir / "program" / "vx_nt4");
    fs::copy_file(VXSERV_PATH, dir / "program" / "vxserv");

    auto store = platform::registry::Store::open(dir / "hive.db",
                                                 platform::registry::Store::Mode::ReadWrite);
    ASSERT_TRUE(store);
    svc::Manager services(std::shared_ptr<platform::registry::Store>(std::move(store)), "Services",
                          dir / "logs", std::chrono::seconds(20));
    // The manager works in this subfolder of the runtime folder; the socket and the pid file read
    // further down are looked for there.
    SystemServiceManager manager(services, run / "velmorex");
    platform::ports::RecordingMessageBoxes boxes;
    DriverInstallation installation(
        manager, boxes, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
        {dir / "program", dir / "system"});
    installation.CopyDriverFiles();

    ASSERT_TRUE(installation.InstallDriver());
    ASSERT_TRUE(installation.InstallService());
    EXPECT_TRUE(boxes.shown().empty());
    // A successful install is not taken as proof that the process runs, so both states are polled.
    EXPECT_EQ(WaitForState(manager, "vx_nt4", svc::kRunning), svc::kRunning);
    EXPECT_EQ(WaitForState(manager, "vxservice", svc::kRunning), svc::kRunning);
    // Starting a running service and creating an existing one have their own codes. The second
    // create gives another program path, dir / "x", and is still refused, because the name is what
    // counts.
    EXPECT_EQ(manager.start("vx_nt4"), svc::kAlreadyRunning);
    EXPECT_EQ(manager.create({"vx_nt4", "vx_nt4", dir / "x", 1, 2}), svc::kExists);
    // Both start at login.
    auto entry = platform::shell::autostartCommand("vxservice");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, std::vector<std::string>{(dir / "system" / "vxserv").string()});
    for (const char* id : {"vx_nt4", "vxservice"}) {
        const auto file = dir / "config" / "autostart" / (std::string(id) + ".desktop");
        // The comparison with an optional holding 0 also fails when the call gives no exit code,
        // so the validator must be installed where this test runs.
        EXPECT_EQ(platform::shell::runAndWait("desktop-file-validate", {file.string()},
                                              std::chrono::seconds(30)),
                  std::optional<int>(0))
            << id;
    }

    // The driver answers through its socket.
    SocketDriverDevice device(run / "velmorex" / "vxRoot", std::chrono::seconds(10));
    DriverClient client(device, boxes, nullptr);
    int error = 0;
    EXPECT_EQ(client.OpenDriver(error), 0u);
    client.CloseDriver();

    // A killed process reads as stopped; a later install starts it again.
    std::ifstream pidFile(run / "velmorex" / "vxservice.pid");
    pid_t pid = 0;
    // The process id comes from the pid file because the manager does not hand it out here.
    // SIGKILL cannot be caught, so the companion has no chance to report its own end and the
    // manager has to notice it.
    ASSERT_TRUE(pidFile >> pid);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(WaitForState(manager, "vxservice", svc::kStopped), svc::kStopped);
    EXPECT_TRUE(installation.InstallService());

    // Removal: stopped, deleted, and gone from the autostart entries.
    EXPECT_TRUE(installation.RemoveService("vxservice"));
    // The companion goes first and the driver last, the reverse of the installation above.
    EXPECT_TRUE(installation.RemoveService("vx_nt4"));
    int state = 0;
    EXPECT_EQ(manager.query("vx_nt4", state), svc::kDoesNotExist);
    EXPECT_FALSE(platform::shell::autostartCommand("vx_nt4"));
    EXPECT_TRUE(installation.RemoveService("vx_nt4"));  // missing is success
    EXPECT_FALSE(fs::exists(run / "velmorex" / "vxRoot"));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST(ServiceManager, AReadOnlyStoreAllowsOnlyReading) {
    platform::testing::TempDir dir("service-manager-ro");
    {
        // The inner block creates the database and closes it again, so that the read-only open
        // below finds an existing file.
        auto store = platform::registry::Store::open(dir / "hive.db",
                                                     platform::registry::Store::Mode::ReadWrite);
        ASSERT_TRUE(store);
    }
    auto store =
        platform::registry::Store::open(dir / "hive.db", platform::registry::Store::Mode::ReadOnly);
    ASSERT_TRUE(store);
    svc::Manager services(std::shared_ptr<platform::registry::Store>(std::move(store)), "Services",
                          dir / "logs");
    SystemServiceManager manager(services, dir.path());
    EXPECT_EQ(manager.open(true), EACCES);
    EXPECT_EQ(manager.open(false), 0);
    // The refusal comes from the store's mode: the name is new and the program path is ordinary.
    EXPECT_EQ(manager.create({"vxservice", "vx service", "/bin/true", 16, 2}), EACCES);
    platform::ports::RecordingMessageBoxes boxes;
    DriverInstallation installation(manager, boxes, nullptr, {dir.path(), dir / "system"});
    EXPECT_FALSE(installation.InstallService());
    // The size is asserted before the two boxes are indexed. The specific reason comes first and
    // the general failure second, and the order is part of what is checked.
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text, "The service does not exist.");
    EXPECT_EQ(boxes.shown()[1].text, "The installation of the service has failed");
}

}  // namespace
}  // namespace velmorex
