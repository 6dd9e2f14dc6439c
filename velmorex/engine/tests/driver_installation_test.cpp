/*
 * Runs the service, file, autostart and driver-check steps of DriverInstallation against fakes, so
 * no real service is created or started. A table of cases scripts what the service manager
 * answers, runs one step, then compares its result with the message boxes shown, the calls logged
 * and the waits asked for. Two further tests look at the records handed to the manager and at real
 * files in a temporary folder. The last one drives VerifyDriver through a DriverClient on a small
 * fake device and checks that what was opened is closed again. Scripts have to be in place before
 * the step runs, because queries use them up.
 */
#include "velmorex/engine/driver_installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.h"
#include "platform/testing/testing.h"
#include "velmorex/engine/driver_requests.h"

namespace velmorex {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgOwner;

// A service manager from a script: the state each query answers, in order
// (the last one repeats), and the results of the other calls.
struct FakeManager : ServiceManagerPort {
    // Zero grants access and any other value is the error handed back. Setting openAll alone to
    // EACCES leaves openRead at 0, which is how the cases reach the read-only road.
    int openAll = 0;
    int openRead = 0;
    // Looked up with operator[], so a service that the script doesn't mention gets 0, which means
    // success.
    std::map<std::string, int> createResult, startResult, stopResult, removeResult;
    std::map<std::string, std::vector<int>> states;  // a missing service: 1060
    // Taken over by a successful create, and only if states has no entry for the name yet. An
    // entry made in states beforehand wins.
    std::map<std::string, std::vector<int>> statesAfterCreate;
    // One line per call in call order, written before the result is known, so refused calls are
    // logged too.
    std::vector<std::string> calls;
    // Holds each record passed to create, including those whose creation is answered with an
    // error.
    std::vector<ServiceRecord> created;

    int open(bool allAccess) override {
        calls.push_back(allAccess ? "open all" : "open read");
        return allAccess ? openAll : openRead;
    }
    int create(const ServiceRecord& record) override {
        calls.push_back("create " + record.name);
        created.push_back(record);
        const int r = createResult[record.name];
        // A new service without a script becomes stopped and stays so, because start changes no
        // state. That is why the case with an empty script for the driver ends in a timeout.
        if (r == 0 && !states.count(record.name))
            states[record.name] = statesAfterCreate.count(record.name)
                                      ? statesAfterCreate[record.name]
                                      : std::vector<int>{kServiceStopped};
        return r;
    }
    // Reports only the scripted result. A service gets to running through the answers in states,
    // not through this call.
    int start(const std::string& name) override {
        calls.push_back("start " + name);
        return startResult[name];
    }
    // Hands out the first state and drops it while others follow. With {kServiceStartPending,
    // kServiceRunning} the first query says pending, and the second and later ones say running.
    // The list must hold at least one state, and a missing service leaves the caller's state
    // untouched.
    int query(const std::string& name, int& state) override {
        calls.push_back("query " + name);
        // Uses find because operator[] would add an empty list for a missing service, which would
        // then no longer be reported as missing.
        auto it = states.find(name);
        if (it == states.end()) return kErrorServiceDoesNotExist;
        state = it->second.front();
        if (it->second.size() > 1) it->second.erase(it->second.begin());
        return 0;
    }
    // As with start, the state doesn't move by itself; a script has to list the stop pending and
    // stopped answers.
    int stop(const std::string& name) override {
        calls.push_back("stop " + name);
        return stopResult[name];
    }
    // Leaves states as it is, so a query after a deletion would still find the service.
    int remove(const std::string& name) override {
        calls.push_back("delete " + name);
        return removeResult[name];
    }
    // Compares whole log lines, so the text must be written exactly as logged, such as "start
    // vx_nt4".
    size_t count(const std::string& call) const {
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
};

// What one expected message box must show. The owner isn't kept here because the loop demands
// MsgOwner::None for each box.
struct Box {
    std::string text;
    std::string caption;
    MsgIcon icon;
};

// One row of the table. Script prepares the manager, run makes the single call under test, and the
// remaining fields say what must be seen afterwards.
struct InstallCase {
    const char* what;
    std::function<void(FakeManager&)> script;
    std::function<bool(DriverInstallation&)> run;
    bool expected;
    // The complete list in the order shown. Left empty, it demands that no box appears.
    std::vector<Box> boxes = {};
    // Checks only the calls named here; other calls may happen without failing the case.
    std::vector<std::pair<std::string, size_t>> counts = {};
    // Always compared, so a row that leaves it out demands that the step doesn't wait at all.
    size_t waits = 0;
};

// Each row is one path through installing or removing a service. A failure usually shows two
// boxes, first the cause and then the text for the whole step, and the order matters. The waits
// show how patient a step is: both the driver and the companion give up after three when running
// is never reported.
TEST(DriverInstallation, ServiceStepsFollowTheManagersAnswers) {
    const auto driver = [](DriverInstallation& i) { return i.InstallDriver(); };
    const auto helper = [](DriverInstallation& i) { return i.InstallService(); };
    const auto removeDriver = [](DriverInstallation& i) { return i.RemoveService("vx_nt4"); };
    const std::string driverFailed = "The installation of the device driver has failed";
    const std::string serviceFailed = "The installation of the service has failed";
    const std::string removeFailed = "The uninstallation of the device driver has failed";
    const InstallCase cases[] = {
        {"driver: created, started and waited for until it runs",
         [](FakeManager& m) {
             m.statesAfterCreate["vx_nt4"] = {kServiceStartPending, kServiceRunning};
         },
         driver,
         true,
         {},
         {{"create vx_nt4", 1}, {"start vx_nt4", 1}},
         2},
        {"driver: created and started, but never running",
         [](FakeManager&) {},
         driver,
         false,
         {{"Connection timed out", "Velmora", MsgIcon::Error},
          {driverFailed, "Error", MsgIcon::Error}},
         {{"create vx_nt4", 1}, {"start vx_nt4", 1}},
         3},
        {"driver: an existing one whose start is pending is waited for, not started again",
         [](FakeManager& m) {
             // The creation is refused because the service exists, so statesAfterCreate would have
             // no effect and the answers go straight into states.
             m.createResult["vx_nt4"] = kErrorServiceExists;
             m.states["vx_nt4"] = {kServiceStartPending, kServiceRunning};
         },
         driver,
         true,
         {},
         {{"start vx_nt4", 0}},
         1},
        {"driver: already running is success",
         [](FakeManager& m) { m.startResult["vx_nt4"] = kErrorServiceAlreadyRunning; },
         driver,
         true,
         {},
         {{"start vx_nt4", 1}}},
        {"driver: an existing one that runs is left alone",
         [](FakeManager& m) {
             m.createResult["vx_nt4"] = kErrorServiceExists;
             m.states["vx_nt4"] = {kServiceRunning};
         },
         driver,
         true,
         {},
         {{"start vx_nt4", 0}}},
        {"driver: an existing one that is stopped is started and waited for",
         [](FakeManager& m) {
             // Differs from the pending case by the leading stopped answer, and that calls for
             // exactly one start. The two answers behind it go with two waits.
             m.createResult["vx_nt4"] = kErrorServiceExists;
             m.states["vx_nt4"] = {kServiceStopped, kServiceStartPending, kServiceRunning};
         },
         driver,
         true,
         {},
         {{"start vx_nt4", 1}},
         2},
        {"driver: the start fails",
         [](FakeManager& m) { m.startResult["vx_nt4"] = ENOENT; },
         driver,
         false,
         {{"No such file or directory", "Velmora", MsgIcon::Error},
          {driverFailed, "Error", MsgIcon::Error}}},
        {"driver: the manager cannot be written",
         [](FakeManager& m) { m.openAll = EACCES; },
         driver,
         false,
         {{"Permission denied", "Velmora", MsgIcon::Error},
          {driverFailed, "Error", MsgIcon::Error}},
         {{"create vx_nt4", 0}}},
        {"companion: start pending counts as running",
         [](FakeManager& m) { m.states["vxservice"] = {kServiceStartPending}; },
         helper,
         true,
         {},
         {{"start vxservice", 0}}},
        {"companion: created, started, running after two waits",
         [](FakeManager& m) {
             // Stopped is also the default after a creation. The two later answers make this case
             // succeed, whereas the next one stays stopped and fails.
             m.statesAfterCreate["vxservice"] = {kServiceStopped, kServiceStartPending,
                                                 kServiceRunning};
         },
         helper,
         true,
         {},
         {{"create vxservice", 1}, {"start vxservice", 1}},
         2},
        {"companion: never reaches running in three waits",
         [](FakeManager& m) { m.states["vxservice"] = {kServiceStopped}; },
         helper,
         false,
         {{serviceFailed, "", MsgIcon::Error}},
         {{"start vxservice", 1}},
         3},
        {"companion: read-only access and running",
         [](FakeManager& m) {
             // Only full access is refused. The read-only open still succeeds, and finding the
             // companion running is enough for success.
             m.openAll = EACCES;
             m.states["vxservice"] = {kServiceRunning};
         },
         helper,
         true,
         {},
         {{"open read", 1}}},
        {"companion: read-only access and stopped",
         [](FakeManager& m) {
             // With read access a stopped companion is not started, which the count of 0 below
             // holds fast, so the step fails with its own box before the general one.
             m.openAll = EACCES;
             m.states["vxservice"] = {kServiceStopped};
         },
         helper,
         false,
         {{"Service is not running", "Error", MsgIcon::None}, {serviceFailed, "", MsgIcon::Error}},
         {{"start vxservice", 0}}},
        {"companion: read-only access and missing",
         [](FakeManager& m) { m.openAll = EACCES; },
         helper,
         false,
         {{"The service does not exist.", "Velmora", MsgIcon::Error},
          {serviceFailed, "", MsgIcon::Error}},
         {{"create vxservice", 0}}},
        {"remove: a missing service is success",
         [](FakeManager&) {},
         removeDriver,
         true,
         {},
         {{"delete vx_nt4", 0}}},
        {"remove: running, stopped, deleted",
         [](FakeManager& m) {
             // The change from running to stopped comes from these answers alone. One stop, one
             // deletion and one wait are expected over the whole sequence.
             m.states["vx_nt4"] = {kServiceRunning, kServiceRunning, kServiceStopPending,
                                   kServiceStopped};
         },
         removeDriver,
         true,
         {},
         {{"stop vx_nt4", 1}, {"delete vx_nt4", 1}},
         1},
        {"remove: the deletion fails",
         [](FakeManager& m) {
             // Already stopped, so the refused deletion is what decides the case.
             m.states["vx_nt4"] = {kServiceStopped};
             m.removeResult["vx_nt4"] = EACCES;
         },
         removeDriver,
         false,
         {{"Permission denied", "Velmora", MsgIcon::Error}, {removeFailed, "", MsgIcon::Error}}},
        {"remove: deleted by someone else meanwhile",
         [](FakeManager& m) {
             // The query still finds the service but the deletion no longer does, as when it
             // vanishes between the two calls. The goal is reached, so it counts as success
             // without a box.
             m.states["vx_nt4"] = {kServiceStopped};
             m.removeResult["vx_nt4"] = kErrorServiceDoesNotExist;
         },
         removeDriver,
         true,
         {}},
    };
    // Each case gets its own manager, boxes and counter, since queries use up the scripted states
    // and the logs only grow.
    for (const auto& c : cases) {
        FakeManager manager;
        c.script(manager);
        platform::ports::RecordingMessageBoxes boxes;
        size_t waits = 0;
        // The wait function returns at once, so the tests don't sleep. It insists on one second
        // per wait and counts them.
        DriverInstallation installation(manager, boxes,
                                        [&](std::chrono::milliseconds d) {
                                            EXPECT_EQ(d, std::chrono::seconds(1));
                                            ++waits;
                                        },
                                        {"/opt/velmorex", "/sys-folder"});
        EXPECT_EQ(c.run(installation), c.expected) << c.what;
        const auto shown = boxes.shown();
        // Has to be an ASSERT, because the loop below uses the indices of shown for c.boxes as
        // well. A mismatch therefore ends the whole test, not just this case.
        ASSERT_EQ(shown.size(), c.boxes.size()) << c.what;
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].text, c.boxes[i].text) << c.what;
            EXPECT_EQ(shown[i].caption, c.boxes[i].caption) << c.what;
            EXPECT_EQ(shown[i].icon, c.boxes[i].icon) << c.what;
            EXPECT_EQ(shown[i].owner, MsgOwner::None) << c.what;
        }
        for (const auto& [call, n] : c.counts)
            EXPECT_EQ(manager.count(call), n) << c.what << ": " << call;
        EXPECT_EQ(waits, c.waits) << c.what;
    }
}

// Checks the records that reach the manager, with a folder other than the one used in the table,
// so a fixed path would be noticed.
TEST(DriverInstallation, RecordsNameTheImagesInTheSystemFolder) {
    FakeManager manager;
    platform::ports::RecordingMessageBoxes boxes;
    DriverInstallation installation(manager, boxes, nullptr, {"/opt/vx", "/data/system"});
    manager.states["vxservice"] = {kServiceStopped, kServiceRunning};
    // The result is ignored. Nothing scripts vx_nt4, so it stays stopped after its creation, and
    // the record is all that matters here.
    installation.InstallDriver();
    // Makes the next query answer that the companion is missing, so that it gets created and
    // leaves a record.
    manager.states.erase("vxservice");
    installation.StartHelperService();
    ASSERT_EQ(manager.created.size(), 2u);
    EXPECT_EQ(manager.created[0].name, "vx_nt4");
    EXPECT_EQ(manager.created[0].displayName, "vx_nt4");
    // The driver's image lies in the Drivers subfolder, while the companion's image lies directly
    // in the system folder.
    EXPECT_EQ(manager.created[0].image, "/data/system/Drivers/vx_nt4");
    EXPECT_EQ(manager.created[0].kind, kServiceKindDriver);
    EXPECT_EQ(manager.created[0].startType, 2);
    EXPECT_EQ(manager.created[1].name, "vxservice");
    EXPECT_EQ(manager.created[1].displayName, "vx service");
    // The companion goes by three spellings: vxservice for the manager, "vx service" for display
    // and vxserv for its file.
    EXPECT_EQ(manager.created[1].image, "/data/system/vxserv");
    EXPECT_EQ(manager.created[1].kind, kServiceKindOwnProcess);
}

TEST(DriverInstallation, FilesAreCopiedPrivatelyAndTheAutostartEntryValidates) {
    platform::testing::TempDir dir("driver-installation");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // The folder with blanks checks the quoting in the autostart entry: the program path must come
    // back as one argument.
    for (const std::string folder : {"prog", "prog with blanks"}) {
        const auto program = dir / folder;
        std::filesystem::create_directories(program);
        // Each file contains its own name, which lets the copy be recognised by its text. The
        // temporary stream closes at the end of the statement, so the text is on disk before the
        // copying starts.
        for (const char* name : {"vx_nt4", "vxserv"}) std::ofstream(program / name) << name;
        FakeManager manager;
        platform::ports::RecordingMessageBoxes boxes;
        DriverInstallation installation(manager, boxes, nullptr, {program, dir / "system"});
        installation.CopyDriverFiles();
        for (const auto& image :
             {dir / "system" / "Drivers" / "vx_nt4", dir / "system" / "vxserv"}) {
            struct stat st {};
            ASSERT_EQ(::stat(image.c_str(), &st), 0) << image;
            // Owner only, with the execute bit. A file made by ofstream has no execute bit, so the
            // mode can't simply come from the source.
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
        std::ifstream copied(dir / "system" / "vxserv");
        std::string text;
        copied >> text;
        EXPECT_EQ(text, "vxserv");

        installation.AddToAutoStart();
        const auto entry = dir / "config" / "autostart" / "velmora.desktop";
        // Runs the external validator, which therefore has to be installed. An empty optional
        // fails the comparison just as a nonzero exit code does.
        const auto validate = platform::shell::runAndWait("desktop-file-validate", {entry.string()},
                                                          std::chrono::seconds(30));
        EXPECT_EQ(validate, std::optional<int>(0)) << folder;
        // Reads the entry back as separate arguments, so "prog with blanks/velmorex" must not fall
        // apart at its blanks.
        EXPECT_EQ(platform::shell::autostartCommand("velmora"),
                  (std::vector<std::string>{(program / "velmorex").string(), "/T"}));
        installation.RemoveFromAutoStart();
        EXPECT_FALSE(std::filesystem::exists(entry));

        // Together with the removal of the entry this gives the second pass a start without
        // leftovers, so it can't succeed on files from the first.
        installation.DeleteDriverFiles();
        EXPECT_FALSE(std::filesystem::exists(dir / "system" / "vxserv"));
        EXPECT_FALSE(std::filesystem::exists(dir / "system" / "Drivers" / "vx_nt4"));
    }
}

// VerifyDriver returns true in all four cases, so the difference shows only in the boxes. A
// missing device stays silent, while a refusal or a wrong version gives the reason and then
// "Driver not found".
TEST(DriverInstallation, VerifyDriverShowsWhyAndClosesTheRoot) {
    struct Device : DriverDevicePort {
        int openResult = 0;
        uint32_t version = kDriverVersion;
        // Opens minus closes. A refused open isn't counted, so 0 at the end means that each
        // successful open was closed.
        int opened = 0;
        int open(const std::string&, Handle& out) override {
            if (openResult) return openResult;
            ++opened;
            out = 1;
            return 0;
        }
        // Answers any code with the version as four little-endian bytes, of which only the lower
        // two are filled: 0x200 becomes 00 02 00 00.
        int request(Handle, uint32_t, std::vector<uint8_t>& data) override {
            data.assign(4, 0);
            data[0] = static_cast<uint8_t>(version);
            data[1] = static_cast<uint8_t>(version >> 8);
            return 0;
        }
        void close(Handle) override { --opened; }
    };
    struct VerifyCase {
        const char* what;
        int openResult;
        uint32_t version;
        std::vector<std::string> texts;
    };
    const VerifyCase cases[] = {
        {"no service", ENOENT, 0, {}},
        {"refused", EACCES, 0, {"Permission denied", "Driver not found"}},
        {"wrong version",
         0,
         0x200,
         {"This program requires version V2.0.1 of the driver. Please reinstall the software.",
          "Driver not found"}},
        {"all well", 0, kDriverVersion, {}},
    };
    for (const auto& c : cases) {
        Device device;
        device.openResult = c.openResult;
        device.version = c.version;
        platform::ports::RecordingMessageBoxes boxes;
        DriverClient client(device, boxes, nullptr);
        FakeManager manager;
        DriverInstallation installation(manager, boxes, nullptr, {"/p", "/s"});
        EXPECT_TRUE(installation.VerifyDriver(client));
        std::vector<std::string> texts;
        for (const auto& b : boxes.shown()) texts.push_back(b.text);
        EXPECT_EQ(texts, c.texts) << c.what;
        // The caption is checked on the last box only, and back() needs a list that isn't empty.
        if (!texts.empty()) {
            EXPECT_EQ(boxes.shown().back().caption, "error");
        }
        // Looks at both sides: the client must no longer think the root is open, and the device
        // must have seen the close.
        EXPECT_FALSE(client.rootOpen()) << c.what;
        EXPECT_EQ(device.opened, 0) << c.what;
    }
}

}  // namespace
}  // namespace velmorex
