#include "platform/shell/shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/testing/testing.h"

namespace fs = std::filesystem;
using namespace platform::shell;

namespace {
class ShellTest : public ::testing::Test {
  protected:
    // setenv acts on the whole process and outlasts the test, so each test's set-up puts its own
    // folders in place of the previous ones.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    // Must be declared before dir_, which is initialised from it; members are built in order of
    // declaration.
    const platform::testing::TempDir tempDir_{"shell-test"};
    const fs::path dir_ = tempDir_.path();
};
}  // namespace

TEST_F(ShellTest, FoldersFollowXdgVariables) {
    EXPECT_EQ(configHome(), dir_ / "config");
    auto app = appDataDir("Quorvane");
    EXPECT_EQ(app, dir_ / "data" / "Quorvane");
    EXPECT_TRUE(fs::is_directory(app));
    // Only values that begin with a slash count, so dataHome falls back to the default under HOME.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_NE(dataHome(), fs::path("relative/ignored"));
    EXPECT_TRUE(fs::is_directory(runtimeDir()));
}

TEST_F(ShellTest, TheProgramFileIsTheRunningExecutableInTheProgramFolder) {
    const fs::path file = programFile();
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(file.is_absolute());
    EXPECT_TRUE(fs::is_regular_file(file));
    // Ties the test to the name of its executable: renaming the build target means changing this
    // too.
    EXPECT_EQ(file.filename(), "platform_shell_tests");
    EXPECT_EQ(file.parent_path(), programDir());
}

// The arguments cover each path through the quoting: a plain word, a blank, the characters escaped
// by a backslash, a percent sign to double, and an empty string that only its quotes keep. The
// program path holds a blank as well.
TEST_F(ShellTest, AutostartEntryRoundTripsHostileArguments) {
    const std::vector<std::string> args = {"/AUTOSTART",  "with blank", "quote\"and$dollar`tick",
                                           "back\\slash", "100%",       ""};
    ASSERT_TRUE(setAutostart("ambrel", "Ambrel\nExec=evil", "/opt/my programs/ambrel", args));
    auto cmd = autostartCommand("ambrel");
    ASSERT_TRUE(cmd);
    std::vector<std::string> expected = {"/opt/my programs/ambrel"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(*cmd, expected);
    // A display name cannot add lines to the entry.
    std::ifstream in(configHome() / "autostart" / "ambrel.desktop");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content.find("\nExec=evil"), std::string::npos);
    EXPECT_TRUE(removeAutostart("ambrel"));
    EXPECT_FALSE(autostartCommand("ambrel"));
    // A second removal finds no file and says so.
    EXPECT_FALSE(removeAutostart("ambrel"));
}

TEST_F(ShellTest, RunAndWaitPassesArgumentsVerbatim) {
    auto marker = dir_ / "out; rm -rf x";
    // After the script, sh takes the next word as $0, so the text becomes $1 and the marker path
    // $2. Had another shell parsed the line, the blank, the semicolon or $HOME would have changed
    // what is written.
    auto rc = runAndWait("/bin/sh",
                         {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", "a b;$HOME", marker.string()});
    ASSERT_EQ(rc, 0);
    std::ifstream in(marker);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "a b;$HOME");
    EXPECT_EQ(runAndWait("/bin/sh", {"-c", "exit 3"}), 3);
    EXPECT_EQ(runAndWait("/no/such/program", {}), std::nullopt);
    // The sleep of 5 s outlives the 100 ms limit, so the child is killed and there is no exit
    // code.
    EXPECT_EQ(runAndWait("/bin/sleep", {"5"}, std::chrono::milliseconds(100)), std::nullopt);
}

TEST_F(ShellTest, ADetachedProgramIsReapedOnceItEnds) {
    const fs::path marker = dir_ / "ran";
    const int pid = launchDetached("/bin/sh", {"-c", "printf x > \"$1\"", "sh", marker.string()});
    ASSERT_GT(pid, 0);
    // Gone from the process table once it ended: no zombie stays behind.
    const fs::path entry = "/proc/" + std::to_string(pid);
    // A zombie keeps its /proc entry until it is waited for, so the entry's absence shows the
    // reaping and not just the end. At most 2000 rounds of 5 ms, about 10 s, are allowed.
    for (int i = 0; i < 2000 && fs::exists(entry); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(launchDetached("/no/such/program", {}), -1);
}

TEST_F(ShellTest, OnlyTargetsThatCannotBeAnOptionReachTheDesktopHandler) {
    // A handler on PATH that notes each argument it gets.
    const fs::path bin = dir_ / "bin";
    const fs::path noted = dir_ / "noted";
    fs::create_directories(bin);
    {
        // The inner block closes the stream before the script is run: its text must be flushed,
        // and Linux refuses to execute a file still open for writing.
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << noted.string() << "\"\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied into a string because the pointer from getenv may not survive the setenv below; the
    // copy also restores PATH at the end.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The test's folder comes first, so the search finds this handler ahead of an installed one.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    struct Case {
        const char* target;
        bool opened;
    };
    const Case cases[] = {
        {"--help", false},
        {"-", false},
        {"-x http://a.example/", false},
        {"", false},
        {"http://a.example/-x", true},
        {" -x", true},
    };
    // Grows with the accepted targets only. The refused ones come first in the table, so a handler
    // wrongly started for one of them would add a line and spoil the later comparison.
    std::string expected;
    for (const Case& c : cases) {
        EXPECT_EQ(openUrl(c.target), c.opened) << c.target;
        if (c.opened) {
            expected += std::string(c.target) + "\n";
            // One handler at a time: wait until this one has noted its target.
            std::string got;
            for (int i = 0; i < 4000 && got != expected; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::ifstream in(noted);
                got.assign(std::istreambuf_iterator<char>(in), {});
            }
            EXPECT_EQ(got, expected);
        }
    }
    setenv("PATH", path.c_str(), 1);
}

TEST_F(ShellTest, ABoundedWaitGivesTheStatusOrLeavesTheChildRunning) {
    using State = BoundedRun::State;
    // An upper limit, not a delay: runBounded returns within about 5 ms of the child's end.
    const auto wait = std::chrono::milliseconds(20000);
    auto done = runBounded("/bin/sh", {"-c", "exit 4"}, wait);
    EXPECT_EQ(done.state, State::Exited);
    EXPECT_EQ(done.exitCode, 4);
    // In sh, $$ is the shell's own pid, so the child ends by a signal and has no exit code.
    EXPECT_EQ(runBounded("/bin/sh", {"-c", "kill -9 $$"}, wait).state, State::Signalled);
    EXPECT_EQ(runBounded("/no/such/program", {}, wait).state, State::NotStarted);

    // A child still running at the end of the wait is not killed: it goes on
    // and writes its marker once the test lets it.
    const fs::path release = dir_ / "release";
    const fs::path marker = dir_ / "marker";
    // The child loops until the release file exists, and that is created only after runBounded has
    // returned, so it is sure to outlast the 50 ms.
    auto running = runBounded(
        "/bin/sh",
        {"-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; printf x > \"$2\"", "sh",
         release.string(), marker.string()},
        std::chrono::milliseconds(50));
    EXPECT_EQ(running.state, State::StillRunning);
    std::ofstream(release).put('x');
    for (int i = 0; i < 4000 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(marker));
}
