/*
 * A test fills in the public fields of the fakes, drives the engine through EngineFixture, and
 * then reads what the fakes have stored. Control passes from the engine into the fakes, and can
 * come back to the test in the middle of an engine call through FakeFtp::before and
 * HookLoop::hook. The clock, the view, the FTP port and the sound are simulated, while files,
 * their contents and their times are real ones on disk. The fixture owns all the ports and sets
 * the environment before it builds the engine.
 */
#pragma once
// Fakes of the engine's ports for its tests: a view that keeps what it was
// shown, an FTP port that records transfers, a sound player, a message
// loop with a hook, a listing seam over the real file system, and an
// engine fixture in temporary XDG folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "platform/text/cp1252.h"
#include "traytools/common/app.h"
#include "traytools/common/log_line.h"
#include "traytools/common/testing/scripted_desktop.h"
#include "traytools/tarnwick/engine.h"

namespace traytools::tarnwick::testing {

// Most setters keep just the latest value; statuses, states and calls are appended to, so tests
// can check their order. Showing and hiding go to calls, the watch state to states.
class FakeView : public MirrorView {
  public:
    void showBox(int box, const std::string& text) override { boxes[box] = text; }
    void showSwitch(Switch which, bool on) override { switches[which] = on; }
    void showIntervalRow(int row) override { intervalRow = row; }
    void showNameCaseRow(int row) override { nameCaseRow = row; }
    void enableWatchSwitches(bool enabled) override { switchesEnabled = enabled; }
    void focusWatchSwitch() override { ++focusCount; }
    void setCaption(const std::string& text) override { caption = text; }
    void showMainWindow() override {
        visible = true;
        calls.push_back("show");
    }
    void hideMainWindow() override {
        visible = false;
        calls.push_back("hide");
    }
    void setStatusText(const std::string& text) override { statuses.push_back(text); }
    void showWatchState(int s, const std::string& t) override {
        state = s;
        tip = t;
        states.push_back(s);
    }
    void setTimerEnabled(bool enabled) override { timerOn = enabled; }

    // Gives an empty string before the first status text, which looks the same as an empty status
    // that was shown.
    std::string status() const { return statuses.empty() ? "" : statuses.back(); }

    std::map<int, std::string> boxes;
    std::map<Switch, bool> switches;
    // -1 means that no row has been shown yet.
    int intervalRow = -1, nameCaseRow = -1;
    bool switchesEnabled = true, visible = false, timerOn = false;
    int focusCount = 0, state = 0;
    std::string caption, tip;
    std::vector<std::string> statuses, calls;
    std::vector<int> states;
};

// Records "put <dir>|<name>|<ascii|binary>|<content>" and "del <dir>|<name>".
class FakeFtp : public FtpPort {
  public:
    int16_t upload(const std::string& server, const std::string&, const std::string&, bool passive,
                   bool binary, const std::string& localFile, const std::string& remoteDir,
                   const std::string& remoteName, size_t, std::string& status) override {
        lastServer = server;
        lastPassive = passive;
        // The local file is read at the moment of the call and before the hook in answer() runs,
        // so a hook that changes the file doesn't alter the recorded content. Failed transfers are
        // recorded too. A text upload gives, for instance, "put /www|a.txt|ascii|hello".
        calls.push_back("put " + remoteDir + "|" + remoteName + "|" +
                        (binary ? "binary" : "ascii") + "|" +
                        platform::testing::ReadFile(localFile));
        return answer(status);
    }
    int16_t remove(const std::string& server, const std::string&, const std::string&, bool passive,
                   bool, const std::string& remoteDir, const std::string& remoteName,
                   std::string& status) override {
        lastServer = server;
        lastPassive = passive;
        calls.push_back("del " + remoteDir + "|" + remoteName);
        return answer(status);
    }
    // Shared ending of upload and remove. The hook runs before failNext is tested, so it can make
    // the very call it interrupts fail. With failNext at 2, the next two calls fail, whether they
    // upload or delete, and the third succeeds.
    int16_t answer(std::string& status) {
        if (before) before();
        if (failNext > 0) {
            --failNext;
            status = failText;
            return -1;
        }
        status = "OK";
        return 0;
    }

    std::vector<std::string> calls;
    std::string lastServer;
    bool lastPassive = false;
    int failNext = 0;
    std::string failText = "FtpPutFile error code: 12003 Message: x\r\n550 No.";
    std::function<void()> before;
};

class FakeSound : public SoundPort {
  public:
    bool play(const std::string& file, std::string& why) override {
        const auto slash = file.rfind('/');
        // Keeps the bare file name. Without a slash, rfind gives npos, and npos + 1 wraps to 0, so
        // the whole string is kept. The name is recorded even when playing fails.
        played.push_back(file.substr(slash + 1));
        if (!working) why = "kein Gerät";
        return working;
    }
    std::vector<std::string> played;
    bool working = true;
};

class HookLoop : public MessageLoop {
  public:
    void yield() override {
        ++yields;
        if (hook) {
            // Calls a copy, so that the hook may clear or replace itself while it runs without
            // destroying the function being executed.
            auto h = hook;
            h();
        }
    }
    int yields = 0;
    std::function<void()> hook;
};

// The real file system, with folders that tests declare unlistable or
// moved onto the device of their parent.
class SeamFileSystem : public FileSystem {
  public:
    std::optional<std::vector<std::string>> list(const std::string& folder) override {
        ++listings;
        // The folder must be spelled exactly as the engine passes it, including a trailing slash
        // if there is one. A refused listing still counts in listings, and nullopt stays distinct
        // from an empty folder.
        if (unlistable.count(folder)) return std::nullopt;
        return RealFileSystem::instance().list(folder);
    }
    EntryError stat(const std::string& path, Entry& entry) override {
        return RealFileSystem::instance().stat(path, entry);
    }
    std::optional<dev_t> device(const std::string& path) override {
        // Trailing slashes are dropped for the lookup, so keys in devices are written without
        // them: "/a/b//" finds "/a/b". The size check keeps the root "/" intact.
        std::string p = path;
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        const auto it = devices.find(p);
        if (it != devices.end()) return it->second;
        return RealFileSystem::instance().device(path);
    }
    std::set<std::string> unlistable;
    std::map<std::string, dev_t> devices;
    int listings = 0;
};

// Sets a file's modification time (whole seconds).
inline void SetModified(const std::filesystem::path& file, int64_t seconds) {
    // The first entry is the access time, the second the modification time; both get the same
    // value.
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// An engine over a temporary tree, with the scripted desktop installed and
// the data and config folders in the test's temporary folder.
class EngineFixture {
  public:
    EngineFixture() {
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::setenv("SETTINGS_STORE_MACHINE", (dir / "machine.sqlite").c_str(), 1);
        traytools::SetAppIdentity("Tarnwick", {2, 1, 120});
        traytools::ResetLogPath();
        std::filesystem::create_directories(site);
        // Later than the default times given by file(), so those files lie in the past for the
        // engine.
        clock.set(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
        engine = std::make_unique<MirrorEngine>(EnginePorts{view, ftp, sound, loop, clock, fs});
    }
    ~EngineFixture() {
        // The engine goes first, while its ports and the temporary folder still exist, and before
        // the log path is reset for the next fixture.
        engine.reset();
        traytools::ResetLogPath();
    }

    // Complete settings for the site folder, as a user would type them.
    void configure(const std::string& remote = "/www") {
        engine->setBox(BoxServer, "ftp.example.org");
        engine->setBox(BoxRemoteFolder, remote);
        engine->setBox(BoxUser, "writer");
        engine->setBox(BoxPassword, "secret");
        engine->setBox(BoxLocalFolder, site.string() + "/");
        engine->setBox(BoxExcluded, "\\backups");
    }
    // Writes a file with a fixed time (seconds after a fixed start).
    std::filesystem::path file(const std::string& relative, const std::string& content,
                               int64_t time = 1000) {
        const auto path = site / relative;
        platform::testing::WriteFile(path, content);
        // Must follow the write, which would otherwise leave the current time on the file. The
        // default of 1000 gives 1600001000; to imitate a later edit, pass a larger time.
        SetModified(path, 1600000000 + time);
        return path;
    }
    void watchOn() { engine->watchSwitchChanged(true); }
    // Runs ticks until a pass has run (interval "sofort": every 3 ticks).
    void pass() {
        // The count is fixed for the interval named above; a test that chooses another one has to
        // call tick() itself as often as needed.
        for (int i = 0; i < 3; ++i) engine->tick();
    }
    std::vector<std::string> protocolLines() const {
        std::vector<std::string> lines;
        const auto path = engine->protocol().path();
        if (!std::filesystem::exists(path)) return lines;
        const std::string text = platform::testing::ReadFile(path);
        size_t start = 0;
        // Splits at CR LF, and text after the last one is left out. The first 20 bytes of a line
        // are cut off, so each line must be at least that long: one of 25 bytes yields its last 5.
        // Cutting comes before the conversion to UTF-8, so the offset counts bytes as stored.
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(  // without the date and time
                platform::text::cp1252ToUtf8(text.substr(start + 20, end - start - 20)));
        return lines;
    }

    // Declared before site, whose initializer uses it.
    platform::testing::TempDir dir{"tarnwick"};
    std::filesystem::path site = dir / "site";
    traytools::testing::ScriptedDesktop desktop;
    platform::ports::FakeClock clock;
    FakeView view;
    FakeFtp ftp;
    FakeSound sound;
    HookLoop loop;
    SeamFileSystem fs;
    // Declared after the ports, so they are constructed before it and outlive it.
    std::unique_ptr<MirrorEngine> engine;
};

}  // namespace traytools::tarnwick::testing
