/*
 * Exercises the log unit end to end: memory logs with an optional mirror file, the global
 * ProgramLog, and the files written when a run ends. The fixture points the data folder at a
 * temporary directory, installs recording message boxes and supplies a fixed clock. Tests that use
 * ProgramLog pass an environment to InitializeProgramLog, add lines or switch extended logging,
 * then check the memory text, the files and the boxes shown. FinalizeProgramLog ends a run and
 * writes the spam log and, with extended logging on, the debug bundle, so tests about those files
 * call it before reading them.
 */
#include "quorvane/core/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "quorvane/core/utils.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// The outcome of the read is dropped here, so a test that depends on the file being there has to
// assert it, as the bundle test does by checking for non-empty text.
std::string Slurp(const fs::path& p) {
    std::string s;
    ReadWholeFile(p, s);
    return s;
}

// Compares whole entries. Lines carried over by a logging switch sit together inside one entry and
// are not found this way; search Text() for those.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every test gets its own data folder and ends the log unit it started.
class ProgramLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        // The data folder is remembered process-wide, so the new XDG_DATA_HOME takes effect only
        // once the remembered path is dropped.
        ClearDataFolderCache();
        SetMessageBoxPort(&boxes);
    }
    // Also runs after tests that finalized the log themselves or never started it, so
    // FinalizeProgramLog has to accept both. ExtendedLogging is reset after it because finalizing
    // reads the flag to decide about the bundle, and because the global would otherwise leak into
    // the next test.
    void TearDown() override {
        FinalizeProgramLog();
        SetMessageBoxPort(nullptr);
        ExtendedLogging = false;
    }
    TLogEnvironment Env(const std::string& commandLine) {
        TLogEnvironment env;
        env.CommandLine = commandLine;
        env.Clock = &clock;
        env.InternetState = [] {
            TInternetConnectionState s;
            s.Lan = true;
            s.Connected = true;
            return s;
        };
        env.LocalMachine = [] { return std::shared_ptr<platform::registry::Store>(); };
        // Reads the member when it is called, not when the environment is built, so a test can
        // open its store before or after calling Env. The captured pointer ties the environment to
        // the fixture's lifetime.
        env.CurrentUser = [this] { return user; };
        return env;
    }
    fs::path Data() { return GetDataFolder(); }

    // Has to stay above tmp, which is initialized from it, since members are initialized in
    // declaration order.
    const platform::testing::TempDir tempDir_{"qlog"};
    const fs::path tmp = tempDir_.path();
    platform::ports::RecordingMessageBoxes boxes;
    // 33 years of 365 days are 12045 days after the epoch. The eight leap days in between are not
    // counted, so the clock stands at 24 December 2002 rather than 1 January 2003.
    platform::ports::FakeClock clock{
        std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 33)), 60};
    std::shared_ptr<platform::registry::Store> user;
};

}  // namespace

TEST_F(ProgramLogTest, MirrorFileStartsEachLineWithCrLfAndAppendsInPlace) {
    const fs::path file = tmp / "mirror.txt";
    {
        TLog log(file);
        EXPECT_EQ(log.FileName(), file);
        log.AppendToLastLine("first");  // an empty log gets it as a line
        log.Add("a");
        log.Add("b");
        log.AppendToLastLine("c");
        // The break is written ahead of a new line, never after the last one. That leaves "b" at
        // the very end of the file, where "c" can be joined to it without rewriting anything.
        EXPECT_EQ(log.Text(), "first\r\na\r\nbc");
        EXPECT_EQ(Slurp(file), "first\r\na\r\nbc");
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_TRUE(fs::exists(file));  // DeleteOnFree is off by default
    // The log object is gone by now, but its file name stays registered, which lets the end of the
    // run find files of logs that were closed earlier.
    const auto registered = RegisteredLogFiles();
    EXPECT_TRUE(std::find(registered.begin(), registered.end(), file) != registered.end());
}

// The parent folder does not exist, so the mirror cannot be created. The log then clears its file
// name and carries on in memory, without a box and without registering the path.
TEST_F(ProgramLogTest, UncreatableFileMakesAQuietMemoryLog) {
    TLog log(tmp / "no such folder" / "log.txt");
    log.Add("kept");
    EXPECT_TRUE(log.FileName().empty());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"kept"});
    EXPECT_TRUE(boxes.shown().empty());
    for (const auto& f : RegisteredLogFiles()) EXPECT_NE(f.filename(), "log.txt");
}

TEST_F(ProgramLogTest, RegisteringAMissingFileIsAnInternalError) {
    InitializeProgramLog(Env("quorvane"));
    RegisterLog(tmp / "missing.txt");
    for (const auto& f : RegisteredLogFiles()) EXPECT_NE(f, tmp / "missing.txt");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "An internal error has occured: Cryptic error message P643\r\n\r\n(Note: You have "
              "not done anything "
              "wrong)");
    EXPECT_EQ(boxes.shown()[0].icon, platform::ports::MsgIcon::Warning);
    // The log line stops before the note in parentheses, which appears only in the box.
    EXPECT_TRUE(
        Contains(ProgramLog.Lines(),
                 "[    Error    ] An internal error has occured: Cryptic error message P643"));
}

TEST_F(ProgramLogTest, ExtendedLoggingSwitchCarriesLinesAndLeavesNoSessionLog) {
    InitializeProgramLog(Env("quorvane"));
    EXPECT_FALSE(ExtendedLogging);
    ProgramLog.Add("line one");
    SetExtendedLogging(true);
    const fs::path sessionLog = Data() / "session log.txt";
    ASSERT_TRUE(fs::exists(sessionLog));
    ProgramLog.Add("line two");
    const std::string onDisk = Slurp(sessionLog);
    EXPECT_NE(onDisk.find("line one"), std::string::npos);
    EXPECT_NE(onDisk.find("--- extended logging enabled ---"), std::string::npos);
    // The break in front shows that the new line was appended to the mirror behind the carried
    // text, on a line of its own.
    EXPECT_NE(onDisk.find("\r\nline two"), std::string::npos);
    SetExtendedLogging(false);
    EXPECT_FALSE(fs::exists(sessionLog));
    SetExtendedLogging(true);
    SetExtendedLogging(true);  // no change, no new marker
    SetExtendedLogging(false);
    EXPECT_FALSE(fs::exists(sessionLog));
    const std::string text = ProgramLog.Text();
    for (const char* piece : {"Program Started - ver 2.0.12", "line one", "line two"}) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
        // Equal first and last positions mean exactly one occurrence, so repeated switching has
        // not copied the earlier text twice.
        EXPECT_EQ(text.find(piece), text.rfind(piece)) << piece << " carried over more than once";
    }
    auto count = [&](const std::string& marker) {
        size_t n = 0;
        for (size_t p = text.find(marker); p != std::string::npos; p = text.find(marker, p + 1))
            ++n;
        return n;
    };
    // Five calls make four real changes: on, off, on, off. The repeated "on" adds no marker, which
    // leaves two of each kind.
    EXPECT_EQ(count("--- extended logging enabled ---"), 2u);
    EXPECT_EQ(count("--- extended logging disabled ---"), 2u);
}

// The cases fit a search for a blank followed by "-log" in any letter case, with whatever comes
// after ignored. That is why " -logfile" switches it on, while "quorvane-log" lacks the blank and
// " --log" has a second dash in the way.
TEST_F(ProgramLogTest, CommandLineSwitchNeedsItsLeadingBlank) {
    struct Case {
        const char* commandLine;
        bool extended;
    } cases[] = {
        {"/usr/bin/quorvane -log", true},     {"/usr/bin/quorvane -LOG", true},
        {"/usr/bin/quorvane -logfile", true}, {"/usr/bin/quorvane-log", false},
        {"/usr/bin/quorvane --log", false},   {"/usr/bin/quorvane", false},
    };
    for (const auto& c : cases) {
        InitializeProgramLog(Env(c.commandLine));
        EXPECT_EQ(ExtendedLogging.load(), c.extended) << c.commandLine;
        // Each case ends its own log and clears the flag; otherwise an extended case would make
        // the next one start extended too.
        FinalizeProgramLog();
        ExtendedLogging = false;
    }
}

TEST_F(ProgramLogTest, StartupBlockInOrder) {
    auto env = Env("/opt/quorvane -minimize");
    // Set before InitializeProgramLog, because the startup block is written during that call.
    env.ProxyInfo = [] {
        return TStartupProxyInfo{TStartupProxyInfo::Access::System, "proxy.lan", 3128};
    };
    InitializeProgramLog(env);
    const auto lines = ProgramLog.Lines();
    // Stops the test before index 13 is read from a shorter list.
    ASSERT_GE(lines.size(), 14u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Program Started - ver 2.0.12 ");
    EXPECT_EQ(lines[3], "===============");
    EXPECT_EQ(lines[4], "");
    EXPECT_FALSE(lines[5].empty());  // date and time
    EXPECT_FALSE(lines[6].empty());  // platform
    EXPECT_EQ(lines[7], "System uses a local area network to connect to the Internet");
    EXPECT_EQ(lines[8], "Machine is currently connected to the internet");
    EXPECT_EQ(lines[9], "Command line: /opt/quorvane -minimize");
    EXPECT_EQ(lines[10], "Quorvane data path: " + (tmp / "data" / "Quorvane").string() + "/");
    EXPECT_EQ(lines[11], "HTTP Proxy: Windows uses proxy proxy.lan:3128");
    EXPECT_EQ(lines[12].rfind("Compile settings: ", 0), 0u);
    // Only the length of the settings value is fixed, at 64 characters after the label; its
    // content may vary between builds.
    EXPECT_EQ(lines[12].size(), std::string("Compile settings: ").size() + 64);
    EXPECT_EQ(lines[13], "");
    EXPECT_TRUE(fs::is_directory(tmp / "data" / "Quorvane"));
}

TEST_F(ProgramLogTest, LoggedBoxes) {
    InitializeProgramLog(Env("quorvane"));
    ShowWarningMessage("Careful");
    // An information box is logged only while extended logging is on, whereas the warning above is
    // logged either way. All three boxes are shown regardless.
    ShowInfoMessage("Quietly");
    SetExtendedLogging(true);
    ShowInfoMessage("Loudly");
    // The switch carries earlier lines over as one text.
    const std::string text = ProgramLog.Text();
    EXPECT_NE(text.find("\r\n[  Message!   ] Careful\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Quietly"), std::string::npos);
    EXPECT_TRUE(Contains(ProgramLog.Lines(), "[   Message   ] Loudly"));
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].icon, platform::ports::MsgIcon::Warning);
    EXPECT_EQ(shown[1].caption, "Quorvane");
    EXPECT_EQ(shown[1].icon, platform::ports::MsgIcon::Information);
    // The literal is in two parts because a hex escape takes in every hex digit after it, and the
    // "c" would become part of \x1f. Of the ten bytes, 01, CR, LF and 1F are dropped, while the
    // tab, E9 and 7F stay.
    EXPECT_EQ(StripControlChars(std::string("a\tb\x01\r\n\x1f"
                                            "c\xe9\x7f",
                                            10)),
              "a\tbc\xe9\x7f");
}

TEST_F(ProgramLogTest, SpamLogKeepsTheLastMillionCharacters) {
    const fs::path spamlog = Data() / "spamlog.txt";
    std::string existing;
    // Stops less than one line past 1000400 characters, so the closing line of "z" always has room
    // to bring the total to exactly 1000500.
    for (int i = 0; existing.size() < 1000500 - 100; ++i)
        existing += "old line " + std::to_string(i) + "\r\n";
    existing += std::string(1000500 - existing.size() - 2, 'z') + "\r\n";
    ASSERT_EQ(existing.size(), 1000500u);
    ASSERT_TRUE(WriteFileAtomically(spamlog, existing));
    InitializeProgramLog(Env("quorvane"));
    ProgramLog.Add("this run");
    // Builds the expected file before saving: the old content, this run's text and a closing
    // break. The limit then keeps the last 1000000 characters by count alone, even if that starts
    // in the middle of a line.
    const std::string joined = existing + ProgramLog.Text() + "\r\n";
    SaveSpamLog();
    const std::string saved = Slurp(spamlog);
    ASSERT_EQ(saved.size(), 1000000u);
    EXPECT_EQ(saved, joined.substr(joined.size() - 1000000));
    EXPECT_FALSE(fs::exists(Data() / "Quorvane_debug.txt"));  // extended logging is off
}

TEST_F(ProgramLogTest, SpamLogGrowsAcrossRunsAndNoBundleWithoutExtendedLogging) {
    TLog socketLog(Data() / "SocketLog1.txt");
    socketLog.Add("socket");
    InitializeProgramLog(Env("quorvane"));
    ProgramLog.Add("first run");
    FinalizeProgramLog();
    InitializeProgramLog(Env("quorvane"));
    ProgramLog.Add("second run");
    FinalizeProgramLog();
    const std::string saved = Slurp(Data() / "spamlog.txt");
    // If the second run had replaced the file, the search for "first run" would give npos, the
    // largest value, and the comparison would fail.
    EXPECT_LT(saved.find("first run"), saved.find("second run"));
    EXPECT_FALSE(fs::exists(Data() / "Quorvane_debug.txt"));
    EXPECT_TRUE(fs::exists(Data() / "SocketLog1.txt"));
}

TEST_F(ProgramLogTest, DebugBundleMasksPasswordsAndCollectsSocketLogs) {
    user = platform::registry::Store::open(tmp / "user.sqlite",
                                           platform::registry::Store::Mode::ReadWrite);
    const std::string prefs = "SOFTWARE\\Tellmark\\Quorvane\\prefs";
    // The three secret values have names that differ in letter case and in where "password"
    // stands, so masking has to go by the word inside the name. "popserver" is the counterpart
    // that must come through unmasked.
    user->write(prefs + "\\account\\home", "Password",
                platform::registry::Value::string("scrambled-secret"));
    user->write(prefs + "\\account\\home", "smtp password",
                platform::registry::Value::string("smtp-secret"));
    user->write(prefs + "\\account\\home", "password2",
                platform::registry::Value::string("other-secret"));
    user->write(prefs + "\\account\\home", "popserver",
                platform::registry::Value::string("pop.example"));
    // Ten is exported in hexadecimal with eight digits, as dword:0000000a.
    user->write(prefs, "sessions", platform::registry::Value::dword(10));
    InitializeProgramLog(Env("quorvane -log"));
    ASSERT_TRUE(ExtendedLogging);
    {
        TLog socketLog(Data() / "socketlog1.txt");
        socketLog.Add("[ Read  ] +OK ready");
    }
    TLog vanishing(Data() / "SOCKETLOG2.txt");
    // The log registered its file on creation. Removing the file now leaves a registered name with
    // nothing behind it, which collecting the socket logs has to survive.
    fs::remove(Data() / "SOCKETLOG2.txt");
    ProgramLog.Add("before the bundle");
    FinalizeProgramLog();

    const std::string bundle = Slurp(Data() / "Quorvane_debug.txt");
    ASSERT_FALSE(bundle.empty());
    for (const char* secret : {"scrambled-secret", "smtp-secret", "other-secret"})
        EXPECT_EQ(bundle.find(secret), std::string::npos) << secret;
    EXPECT_NE(bundle.find("\"Password\"=\"<password not logged>\""), std::string::npos);
    EXPECT_NE(bundle.find("\"smtp password\"=\"<password not logged>\""), std::string::npos);
    EXPECT_NE(bundle.find("\"popserver\"=\"pop.example\""), std::string::npos);
    EXPECT_NE(bundle.find("\"sessions\"=dword:0000000a"), std::string::npos);
    EXPECT_NE(
        bundle.find("[HKEY_CURRENT_USER\\SOFTWARE\\Tellmark\\Quorvane\\prefs\\account\\home]"),
        std::string::npos);
    // The environment supplies no machine store, so that part of the bundle holds an error line
    // and the rest is still written.
    EXPECT_NE(bundle.find("Error - could not open key HKEY_LOCAL_MACHINE\\SOFTWARE\\Tellmark"),
              std::string::npos);
    EXPECT_NE(bundle.find("before the bundle"), std::string::npos);
    EXPECT_NE(bundle.find("\r\nRegistry\r\n========\r\n"), std::string::npos);
    EXPECT_NE(bundle.find("[ Read  ] +OK ready"), std::string::npos);
    EXPECT_NE(bundle.find("Trying to add socketlog"), std::string::npos);
    // A socket log is deleted once its text is in the bundle.
    EXPECT_FALSE(fs::exists(Data() / "socketlog1.txt"));
    EXPECT_FALSE(fs::exists(Data() / "session log.txt"));
    EXPECT_EQ(Slurp(Data() / "ObjectTracker report.txt"), "no objects were tracked\r\n");
}

TEST_F(ProgramLogTest, ABundleThatCannotBeWrittenKeepsTheSocketLogs) {
    InitializeProgramLog(Env("quorvane -log"));
    ASSERT_TRUE(ExtendedLogging);
    {
        TLog socketLog(Data() / "socketlog1.txt");
        socketLog.Add("[ Read  ] +OK ready");
    }
    // A folder in the bundle's place: the bundle cannot be renamed there.
    fs::create_directories(Data() / "Quorvane_debug.txt" / "in the way");
    FinalizeProgramLog();
    // Deleting has to wait until the bundle is in place; otherwise a failed write would lose the
    // only copy of the socket log.
    EXPECT_NE(Slurp(Data() / "socketlog1.txt").find("+OK ready"), std::string::npos);
}

TEST_F(ProgramLogTest, LinesFromManyThreadsSurviveTheLoggingSwitch) {
    InitializeProgramLog(Env("quorvane"));
    constexpr int kThreads = 4, kLines = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            // Copies t into each thread, since the loop variable changes while the threads run.
            for (int i = 0; i < kLines; ++i)
                ProgramLog.Add("thread " + std::to_string(t) + " line " + std::to_string(i) +
                               " end");
        });
    // The last value of i is 19, which is odd, so the switching ends with extended logging off.
    for (int i = 0; i < 20; ++i) SetExtendedLogging(i % 2 == 0);
    for (auto& w : writers) w.join();
    const std::string text = ProgramLog.Text();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) {
            const std::string line =
                "thread " + std::to_string(t) + " line " + std::to_string(i) + " end";
            const size_t at = text.find(line);
            ASSERT_NE(at, std::string::npos) << line;
            EXPECT_EQ(at, text.rfind(line)) << line;
        }
}
