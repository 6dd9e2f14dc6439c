// The program itself, offscreen, in temporary XDG folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "platform/threads/single_instance.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"

// POSIX leaves this declaration to the program; Start reads it to pass the inherited environment
// on.
extern char** environ;

using namespace quorvane;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". An empty piece gives the text's length plus one.
size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) ++n;
    return n;
}

// Runs the built program as child processes against folders made for one test. The test steers it
// from outside, with arguments, environment and signals, and judges it by exit code, socket, log
// and settings store. Logs and saved settings are mostly read after the exit, when closing has
// written them.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp = tmpDir_.path();
        // The runtime folder is then narrowed to 0700, since the XDG rules want it open to its
        // owner alone.
        for (const char* d : {"config", "data", "runtime"}) fs::create_directories(tmp / d);
        ::chmod((tmp / "runtime").c_str(), 0700);
        env["XDG_CONFIG_HOME"] = (tmp / "config").string();
        env["XDG_DATA_HOME"] = (tmp / "data").string();
        env["XDG_RUNTIME_DIR"] = (tmp / "runtime").string();
        env["QT_QPA_PLATFORM"] = "offscreen";
        // The machine-wide settings hold "Show hint dialog" false: these
        // starts do not look at the quick-start guide, which would wait for
        // an answer. (The user's store stays for the program to make.)
        const fs::path machine = tmp / "machine-store.sqlite";
        {
            // The inner block closes this store before a test starts the program, which opens the
            // same file through SETTINGS_STORE_MACHINE.
            auto store =
                platform::registry::Store::open(machine, platform::registry::Store::Mode::ReadWrite);
            ASSERT_TRUE(store);
            ASSERT_TRUE(store->write(kPrefsKey, "Show hint dialog",
                                     platform::registry::Value::string("false")));
            // One account, not checked at start: without one the start
            // opens the accounts dialog, which would wait for the user.
            ASSERT_TRUE(store->write(kPrefsKey, "Check mail on start up",
                                     platform::registry::Value::string("false")));
            const std::string account = std::string(kPrefsKey) + "\\account\\1";
            ASSERT_TRUE(store->write(account, "name", platform::registry::Value::string("home")));
            ASSERT_TRUE(store->write(account, "popserver", platform::registry::Value::string("127.0.0.1")));
            ASSERT_TRUE(store->write(account, "username", platform::registry::Value::string("nobody")));
        }
        env["SETTINGS_STORE_MACHINE"] = machine.string();
    }
    // Ends children still listed, for instance after a failed ASSERT. SIGKILL cannot be caught, so
    // the wait that follows does not hang on a stuck program; it also clears away the zombie.
    void TearDown() override {
        for (pid_t pid : running) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Spawns the program with the test's environment laid over the inherited one and returns
    // without waiting for it. The result is the process id, or -1 if the spawn failed.
    pid_t Start(const std::vector<std::string>& args = {}) {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // An inherited variable is dropped when env has one of the same name, the name being
            // the part before '='. No name is therefore passed twice with different values.
            if (!env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
        }
        for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
        std::vector<std::string> argStrings{QUORVANE_PROGRAM};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        // The pointers refer to the strings' own buffers, so they are taken after both string
        // lists are complete; a later push_back could move the strings and leave the pointers
        // dangling. Both arrays must end in a null pointer.
        for (auto& s : argStrings) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, QUORVANE_PROGRAM, nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        // Listed at once, so that TearDown can end the child even if the test stops early.
        running.push_back(pid);
        return pid;
    }

    // The exit code, or -1 when it did not end in time or was killed.
    int WaitFor(pid_t pid, std::chrono::seconds limit = 30s) {
        // The steady clock keeps the limit right even if the system time is changed.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // WNOHANG returns at once while the child runs, which lets the loop keep its time
            // limit; a plain wait could block for good.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Once reaped, the number may be given to another process, and TearDown must not
                // send SIGKILL to that one.
                running.erase(std::remove(running.begin(), running.end(), pid), running.end());
                // A child ended by a signal gives -1. Expecting 0 after SIGTERM therefore proves
                // that the program caught the signal and closed by itself.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    // Started: listening for later starts, its settings store made.
    bool WaitUntilReady(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Both files are needed: the socket shows that later starts can be answered, the store
            // that the settings are in place.
            if (fs::exists(tmp / "runtime" / "quorvane.sock") && fs::exists(StoreFile()))
                return true;
            int status;
            // A child that has already ended will never get ready, so the answer is false at once
            // and not after 30 seconds.
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Waits until `file` exists while the program runs.
    bool WaitForFile(pid_t pid, const fs::path& file) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            // The file is looked for before the child, so one that was made counts even if the
            // program has just ended.
            if (fs::exists(file)) return true;
            int status;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                running.erase(std::remove(running.begin(), running.end(), pid), running.end());
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Waits until the program catches `signal` and then sleeps (its event
    // loop waits), so that the signal reaches its handler.
    bool WaitUntilCatchingAndIdle(pid_t pid, int signal) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Opened anew in each round, since the status has to be the current one.
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            bool catching = false, sleeping = false;
            for (std::string line; std::getline(status, line);) {
                // SigCgt is a hexadecimal mask in which signal n has bit n - 1: SIGTERM is 15, so
                // bit 14, or 0x4000, must be set. On the State line the search starts behind the
                // label, whose own capital S would otherwise match.
                if (line.rfind("SigCgt:", 0) == 0)
                    catching = (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
                else if (line.rfind("State:", 0) == 0)
                    sleeping = line.find('S', 6) != std::string::npos;
            }
            // Both must hold in the same reading. A signal sent before the handler is installed
            // would kill the process by default, and WaitFor would report -1.
            if (catching && sleeping) return true;
            int exitStatus;
            if (::waitpid(pid, &exitStatus, WNOHANG) == pid) {
                running.erase(std::remove(running.begin(), running.end(), pid), running.end());
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    fs::path StoreFile() const { return tmp / "config" / "settings-store" / "user.sqlite"; }
    fs::path DataFile(const char* name) const { return tmp / "data" / "Quorvane" / name; }
    std::string Read(const fs::path& p) const {
        std::string s;
        ReadWholeFile(p, s);
        return s;
    }
    // Gives no value when the store cannot be opened, the item is absent or it is not a DWORD, so
    // comparing with a number fails in all three cases.
    std::optional<uint32_t> StoredSessions() const {
        auto store =
            platform::registry::Store::open(StoreFile(), platform::registry::Store::Mode::ReadOnly);
        if (!store) return std::nullopt;
        auto v = store->read(kPrefsKey, "sessions");
        return v ? v->asDWord() : std::nullopt;
    }

    platform::testing::TempDir tmpDir_{"qprog"};
    fs::path tmp;
    // Variables laid over the inherited ones by Start. A test may change them, but just for the
    // programs it starts afterwards.
    std::map<std::string, std::string> env;
    // Children to be ended by TearDown.
    std::vector<pid_t> running;
};

}  // namespace

TEST_F(ProgramTest, FirstStartRunsSecondStartActivatesItAndCloseSaves) {
    const pid_t first = Start();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitUntilReady(first)) << "the first copy did not come up";
    // The store must be readable and writable by its owner alone, mode 0600.
    EXPECT_EQ(fs::status(StoreFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const pid_t second = Start();
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitFor(second), 0) << "the second copy did not end by itself";

    ASSERT_EQ(::kill(first, SIGTERM), 0);
    EXPECT_EQ(WaitFor(first), 0);

    const std::string log = Read(DataFile("spamlog.txt"));
    EXPECT_EQ(Count(log, "Program Started - ver 2.0.12"), 1u)
        << log;  // the second copy logged nothing
    EXPECT_NE(log.find("Quorvane data path: " + (tmp / "data" / "Quorvane").string() + "/"),
              std::string::npos);
    EXPECT_NE(log.find("Command line: " + std::string(QUORVANE_PROGRAM)), std::string::npos);
    EXPECT_EQ(
        Count(log, "[    Note     ] A second start of Quorvane brought this copy to the front"),
        1u);
    // Two starts but one session: handing over to the running copy does not count.
    EXPECT_EQ(StoredSessions(), 1u);
    auto store =
        platform::registry::Store::open(StoreFile(), platform::registry::Store::Mode::ReadOnly);
    // SetUp never writes this item, so finding it shows that closing saved settings of the
    // program's own.
    EXPECT_EQ(store->read(kPrefsKey, "Exclusion time start"),
              platform::registry::Value::dword(64800));
    // Without -log neither of the two extended logs may appear, and closing has to remove the
    // socket.
    EXPECT_FALSE(fs::exists(DataFile("session log.txt")));
    EXPECT_FALSE(fs::exists(DataFile("Quorvane_debug.txt")));
    EXPECT_FALSE(fs::exists(tmp / "runtime" / "quorvane.sock"));
}

TEST_F(ProgramTest, RestartWithExtendedLoggingLoadsWhatWasSavedAndEndsOnInterrupt) {
    pid_t first = Start();
    ASSERT_TRUE(WaitUntilReady(first));
    // Once a later start got its answer, the first copy runs its loop.
    ASSERT_EQ(WaitFor(Start()), 0);
    ASSERT_EQ(::kill(first, SIGINT), 0);
    ASSERT_EQ(WaitFor(first), 0);
    // The starting point for the second run, which must read this 1 to arrive at 2.
    ASSERT_EQ(StoredSessions(), 1u);

    // Started minimised; a second start asking to leave a minimised copy
    // so changes nothing.
    const pid_t again = Start({"-log", "-minimize"});
    ASSERT_TRUE(WaitUntilReady(again));
    EXPECT_EQ(WaitFor(Start({"-minimize"})), 0);
    // The session log exists while a copy started with -log runs. After closing it is gone, and
    // Quorvane_debug.txt is there to be read.
    EXPECT_TRUE(fs::exists(DataFile("session log.txt")));
    ASSERT_EQ(::kill(again, SIGTERM), 0);
    ::kill(again, SIGTERM);  // a second request changes nothing
    EXPECT_EQ(WaitFor(again), 0);
    EXPECT_EQ(StoredSessions(), 2u);

    const std::string log = Read(DataFile("spamlog.txt"));
    // Four starts but two entries: the ones that found a running copy do not log a start of their
    // own. They show up as one line each, "to the front" for the plain start and "left this copy
    // minimised" for the one with -minimize.
    EXPECT_EQ(Count(log, "Program Started - ver 2.0.12"), 2u);
    EXPECT_EQ(Count(log, "left this copy minimised"), 1u);
    EXPECT_EQ(Count(log, "brought this copy to the front"), 1u);
    EXPECT_FALSE(fs::exists(DataFile("session log.txt")));
    const std::string bundle = Read(DataFile("Quorvane_debug.txt"));
    EXPECT_NE(bundle.find("Command line: " + std::string(QUORVANE_PROGRAM) + " -log -minimize"),
              std::string::npos);
    EXPECT_NE(bundle.find("[HKEY_CURRENT_USER\\SOFTWARE\\Tellmark\\Quorvane\\prefs]"),
              std::string::npos);
    // The bundle shows the count as it stands after this run, the same 2 that the store holds.
    EXPECT_NE(bundle.find("\"sessions\"=dword:00000002"), std::string::npos);
}

TEST_F(ProgramTest, HangUpClosesAndSavesLikeTerminate) {
    const pid_t pid = Start();
    ASSERT_TRUE(WaitUntilReady(pid));
    // Left to its default, SIGHUP would kill the process: WaitFor would return -1 and no session
    // would be saved.
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    EXPECT_EQ(WaitFor(pid), 0);
    EXPECT_EQ(StoredSessions(), 1u);
    EXPECT_EQ(Count(Read(DataFile("spamlog.txt")), "Program Started - ver 2.0.12"), 1u);
}

TEST_F(ProgramTest, TerminateWhileTheAlreadyRunningBoxIsUpEndsThatStart) {
    // A copy that holds the lock but does not answer: the start shows
    // "Quorvane is already running", and nobody answers that box.
    platform::threads::SingleInstance silent("quorvane", tmp / "runtime");
    // Primary means that the test itself now holds the lock, in the same runtime folder that the
    // program is given.
    ASSERT_EQ(silent.acquire("activate"), platform::threads::SingleInstance::Outcome::Primary);
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    // WaitUntilReady is no use here, as this start never makes a settings store. Waiting for the
    // handler and a sleeping process shows that SIGTERM will be caught.
    ASSERT_TRUE(WaitUntilCatchingAndIdle(pid, SIGTERM));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitFor(pid), 0) << "the box kept the start from ending";
    // It ended as after that box: nothing of a run was made.
    EXPECT_FALSE(fs::exists(StoreFile()));
    EXPECT_FALSE(fs::exists(DataFile("spamlog.txt")));
    // Held until the child has ended; given up earlier, the lock could have gone to that start.
    silent.release();
}

TEST_F(ProgramTest, RuntimeFolderWithoutRoomForTheLockFallsBackToAPrivateFolder) {
    // No lock can be made in the runtime folder (as in a folder the user
    // may not write): that is no sign of another copy.
    fs::create_directories(tmp / "runtime" / "quorvane.lock");
    // A folder now has the name of the lock file, so no lock file can be made there. TMPDIR then
    // leads the fallback into the test's own temporary folder.
    fs::create_directories(tmp / "t");
    env["TMPDIR"] = (tmp / "t").string();
    // The user id is part of the name, which keeps the private folders of different users apart.
    const fs::path own = tmp / "t" / ("quorvane-" + std::to_string(::getuid()));

    const pid_t first = Start();
    // WaitUntilReady looks for the socket in the runtime folder, but here it appears in the
    // private one.
    ASSERT_TRUE(WaitForFile(first, own / "quorvane.sock")) << "the first copy did not come up";
    // The private folder must be open to its owner alone, mode 0700.
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    // A second start under the same runtime folder finds the first copy.
    EXPECT_EQ(WaitFor(Start()), 0);
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    EXPECT_EQ(WaitFor(first), 0);

    const std::string log = Read(DataFile("spamlog.txt"));
    // One such line: the second start uses the same fallback, yet it leaves the log to the first
    // copy.
    EXPECT_EQ(Count(log, "No lock can be made in the runtime folder " + (tmp / "runtime").string() +
                             "; using the private folder " + own.string()),
              1u)
        << log;
    EXPECT_EQ(Count(log, "brought this copy to the front"), 1u) << log;
    EXPECT_EQ(log.find("already running"), std::string::npos);
    EXPECT_EQ(StoredSessions(), 1u);
}

TEST_F(ProgramTest, DamagedSettingsStoreIsKeptAsideAndAFreshOneSaved) {
    std::string noise(5000, '\0');
    uint32_t x = 7;
    // A fixed seed gives the same noise in every run. The arithmetic wraps at 32 bits, and the
    // shift takes higher bits because the low ones of such a generator repeat quickly. From 7 the
    // first x is 3429651764, which shifted by 16 is 52332, and its low byte is 0x6C.
    for (auto& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    fs::create_directories(StoreFile().parent_path());
    {
        // Opening the stream makes no folders, hence the call before it. The block closes the
        // file, so all 5000 bytes are on disk before the program starts.
        std::ofstream out(StoreFile(), std::ios::binary);
        out << noise;
    }
    // The machine-wide store from SetUp is intact and still supplies the account, so no accounts
    // dialog holds up the start.
    const pid_t pid = Start();
    fs::path kept;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (kept.empty() && std::chrono::steady_clock::now() < deadline) {
        // The name goes on after "damaged-" with a part the test does not know, so it searches by
        // prefix where WaitForFile would need the full path.
        for (const auto& e : fs::directory_iterator(StoreFile().parent_path()))
            if (e.path().filename().string().rfind("user.sqlite.damaged-", 0) == 0) kept = e.path();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(kept.empty()) << "the damaged store was not kept aside";
    // The damaged file has to survive byte for byte, not just under a new name.
    EXPECT_EQ(Read(kept), noise);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitFor(pid), 0);
    auto store =
        platform::registry::Store::open(StoreFile(), platform::registry::Store::Mode::ReadOnly);
    ASSERT_TRUE(store);
    // The new store under the old name can be opened again and holds settings saved by the
    // program.
    EXPECT_TRUE(store->read(kPrefsKey, "Exclusion time start"));

    const std::string log = Read(DataFile("spamlog.txt"));
    EXPECT_EQ(Count(log, "could not be read ("), 1u) << log;
    EXPECT_EQ(Count(log, "it was kept as " + kept.string() + " and a new one started"), 1u) << log;
    EXPECT_EQ(log.find("(no store)"), std::string::npos) << log;
}

TEST_F(ProgramTest, MachineSettingsThatCannotBeReadAreLogged) {
    const fs::path machine = tmp / "machine.sqlite";
    {
        std::ofstream out(machine, std::ios::binary);
        // An SQLite file starts with a fixed header text; 4096 equal bytes lack it, so this cannot
        // be opened as a database.
        out << std::string(4096, '\x5A');
    }
    // Replaces the good machine-wide store from SetUp, and must come before Start, which reads
    // env.
    env["SETTINGS_STORE_MACHINE"] = machine.string();
    {
        // The user's own store holds the account, so that the start opens
        // no accounts dialog.
        fs::create_directories(StoreFile().parent_path());
        auto store = platform::registry::Store::open(StoreFile(), platform::registry::Store::Mode::ReadWrite);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->write(kPrefsKey, "Check mail on start up", platform::registry::Value::string("false")));
        ASSERT_TRUE(store->write(std::string(kPrefsKey) + "\\account\\1", "popserver",
                                 platform::registry::Value::string("127.0.0.1")));
    }
    const pid_t pid = Start();
    ASSERT_TRUE(WaitUntilReady(pid));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitFor(pid), 0);
    const std::string log = Read(DataFile("spamlog.txt"));
    // The text is compared up to the colon; the reason after it is left open.
    EXPECT_EQ(Count(log, "[    Error    ] Could not read the machine-wide settings " +
                             machine.string() + ": "),
              1u)
        << log;
    // Unreadable machine-wide settings do not keep the user's own from being saved.
    EXPECT_EQ(StoredSessions(), 1u);
}

TEST_F(ProgramTest, TheStoredPlacementIsAppliedAndWrittenBackUnlessMinimised) {
    // A store that cannot be opened, an absent item and a value that is no string all give "",
    // which equals none of the positions expected below.
    const auto storedPosition = [&]() -> std::string {
        auto store =
            platform::registry::Store::open(StoreFile(), platform::registry::Store::Mode::ReadOnly);
        if (!store) return "";
        auto v = store->read(kPrefsKey, "window position");
        return v ? v->asString().value_or("") : "";
    };
    {
        fs::create_directories(StoreFile().parent_path());
        auto store = platform::registry::Store::open(StoreFile(),
                                                     platform::registry::Store::Mode::ReadWrite);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->write(kPrefsKey, "window position",
                                 platform::registry::Value::string("30,40,700,500")));
        ASSERT_TRUE(store->write(kPrefsKey, "window state",
                                 platform::registry::Value::string("normal")));
    }
    // Shown in its stored bounds; at close the normal bounds are written back.
    pid_t pid = Start();
    ASSERT_TRUE(WaitUntilReady(pid));
    // Waits until the event loop is idle, so that the close comes after the start's own work and
    // not in the middle of it.
    ASSERT_TRUE(WaitUntilCatchingAndIdle(pid, SIGTERM));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(WaitFor(pid), 0);
    EXPECT_EQ(storedPosition(), "30,40,700,500");
    {
        auto store = platform::registry::Store::open(StoreFile(),
                                                     platform::registry::Store::Mode::ReadWrite);
        // Differs from the first run's position, so a value left over from that run cannot pass
        // the last check.
        ASSERT_TRUE(store->write(kPrefsKey, "window position",
                                 platform::registry::Value::string("1,2,600,400")));
    }
    // Minimised at start: the position is left as it was.
    pid = Start({"-minimize"});
    ASSERT_TRUE(WaitUntilReady(pid));
    ASSERT_TRUE(WaitUntilCatchingAndIdle(pid, SIGTERM));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(WaitFor(pid), 0);
    EXPECT_EQ(storedPosition(), "1,2,600,400");
    auto store =
        platform::registry::Store::open(StoreFile(), platform::registry::Store::Mode::ReadOnly);
    auto state = store->read(kPrefsKey, "window state");
    ASSERT_TRUE(state);
    // The first part of the test stored "normal", so this close did save the window state while
    // leaving the position alone.
    EXPECT_EQ(state->asString().value_or(""), "minimized");
}
