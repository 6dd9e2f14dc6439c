/*
 * Follows AppendLogLine through one sequence of calls in a temporary data folder. The log path is
 * remembered between calls, so each step builds on the file named before it and the order matters.
 */
#include "traytools/common/log_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/testing.h"
#include "traytools/common/app.h"

using namespace traytools;
namespace fs = std::filesystem;

TEST(AppendLogLine, RemembersItsFile) {
    const platform::testing::TempDir tempDir("traylog");
    const fs::path dir = tempDir.path();
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    SetAppIdentity("Ambrel", {1, 0, 0});
    // Drops a path remembered earlier, so that the default is worked out from the new folder and
    // name.
    ResetLogPath();
    const fs::path data = dir / "data" / "Ambrel";

    AppendLogLine("erste Zeile \u00e4");
    EXPECT_EQ(LogPath(), data / "Application.log");
    AppendLogLine("zweite\r\n", "", False16);
    // The umlaut is stored as the single byte E4, and a line that brings its own CR LF still gets
    // another.
    EXPECT_EQ(platform::testing::ReadFile(data / "Application.log"),
              "erste Zeile \xe4\r\nzweite\r\n\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((data / "Application.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A bare file name lands in the data folder and stays in use for "b".
    AppendLogLine("a", "Protokoll.txt");
    AppendLogLine("b");
    EXPECT_EQ(platform::testing::ReadFile(data / "Protokoll.txt"), "a\r\nb\r\n");

    // Suppressed: the file is remembered, nothing written.
    AppendLogLine("hidden", (dir / "elsewhere.log").string(), True16);
    EXPECT_EQ(LogPath(), dir / "elsewhere.log");
    EXPECT_FALSE(fs::exists(dir / "elsewhere.log"));
    // -2 suppresses the line just as True16 does.
    AppendLogLine("c", "", -2);
    EXPECT_FALSE(fs::exists(dir / "elsewhere.log"));
    AppendLogLine("c");
    EXPECT_EQ(platform::testing::ReadFile(dir / "elsewhere.log"), "c\r\n");

    // A file that cannot be written loses the line without a word.
    AppendLogLine("lost", (dir / "missing" / "x.log").string());
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // The lost line was not diverted to the default log either.
    EXPECT_EQ(platform::testing::ReadFile(data / "Application.log"),
              "erste Zeile \xe4\r\nzweite\r\n\r\n");
    ResetLogPath();
}
