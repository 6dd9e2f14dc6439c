/*
 * Runs the log library against real files in a temporary folder, with a fake clock so that the
 * header line can be compared exactly. The tests cover the file's bytes and mode, the names and
 * handles that are refused, and two threads that share one handle.
 */
#include "disclibs/brindle/brindle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/testing.h"

namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

class BrindleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 2026-12-17 06:30:00 UTC, shown an hour east.
        clock_.set(std::chrono::system_clock::time_point(std::chrono::seconds(1797489000)));
        // With the offset of 60 minutes the header must read 07:30:00, which also shows that the
        // offset is applied.
        clock_.setUtcOffset(60);
        brindle::SetClock(&clock_);
    }
    // The library keeps only a pointer to clock_, which dies with the fixture, so it must be
    // dropped here.
    void TearDown() override { brindle::SetClock(nullptr); }
    TempDir dir_;
    platform::ports::FakeClock clock_;
};

TEST_F(BrindleTest, AppendsAHeaderAndTheLinesAsUtf8) {
    const std::string path = (dir_ / "logfile.txt").string();
    // Text already in the file must still be there at the end, before the new header.
    WriteFile(path, "earlier\r\n");
    const int h = CreateLogFile(path.c_str(), "Brisling 888");
    ASSERT_GE(h, 0);
    // The single byte FC must arrive in the file as the two UTF-8 bytes C3 BC.
    const std::string ansi = "Source: C:\\M\xFCsik\\01.wav\r\n";  // Windows-1252 u-umlaut
    EXPECT_EQ(WriteLogFileAnsi(h, ansi.data(), static_cast<uint32_t>(ansi.size())), 1);
    const std::string utf8 = "CD-Recorder: Br\xC3\xA4nner (E:)\r\n";
    EXPECT_EQ(WriteLogFile(h, utf8.data(), static_cast<uint32_t>(utf8.size())), 1);
    EXPECT_EQ(CloseLogFile(h), 0);
    EXPECT_EQ(ReadFile(path),
              "earlier\r\n\r\nBrisling 888 - 2026-12-17 07:30:00\r\n"
              "Source: C:\\M\xC3\xBCsik\\01.wav\r\nCD-Recorder: Br\xC3\xA4nner (E:)\r\n");
    struct stat st {};
    // The file must not exist yet; otherwise the mode checked below would be that of the older
    // file and not the one CreateLogFile gives.
    ASSERT_EQ(::stat((dir_ / "new.txt").c_str(), &st), -1);
    const int h2 = CreateLogFile((dir_ / "new.txt").c_str(), "t");
    ASSERT_GE(h2, 0);
    ASSERT_EQ(::stat((dir_ / "new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(CloseLogFile(h2), 0);
}

TEST_F(BrindleTest, NoHandleForNoNameOrAFileThatCannotOpen) {
    EXPECT_EQ(CreateLogFile(nullptr, "t"), -1);
    EXPECT_EQ(CreateLogFile("", "t"), -1);
    EXPECT_EQ(CreateLogFile((dir_ / "missing" / "log.txt").c_str(), "t"), -1);
    EXPECT_EQ(CreateLogFile(dir_.path().c_str(), "t"), -1);  // a folder
    // A folder that cannot be written, tried without root rights.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
    // Root may write in spite of the folder's mode, so the attempt runs unprivileged and reports 0
    // when the open was refused. The folder is made writable again afterwards, because a log is
    // created in it further down.
    const std::string locked = (dir_ / "log.txt").string();
    EXPECT_EQ(platform::testing::RunUnprivileged(
                  [&] { return CreateLogFile(locked.c_str(), "t") == -1 ? 0 : 1; }),
              0);
    ::chmod(dir_.path().c_str(), 0700);
    // Closed or never opened handles take nothing.
    EXPECT_EQ(WriteLogFile(-1, "x", 1), 0);
    EXPECT_EQ(CloseLogFile(-1), -1);
    // This handle was good once, so the checks after the close cover a stale handle and not just a
    // number that was never given out.
    const int h = CreateLogFile((dir_ / "log.txt").c_str(), "t");
    ASSERT_GE(h, 0);
    EXPECT_EQ(CloseLogFile(h), 0);
    EXPECT_EQ(WriteLogFile(h, "x", 1), 0);
    EXPECT_EQ(CloseLogFile(h), -1);
}

TEST_F(BrindleTest, LinesFromTwoThreadsArriveWholeAndInOrder) {
    const std::string path = (dir_ / "log.txt").string();
    const int h = CreateLogFile(path.c_str(), "t");
    ASSERT_GE(h, 0);
    constexpr int kLines = 500;
    // Each line carries its thread's letter, a running number and 64 more letters, so a torn,
    // mixed or misplaced line cannot match the expected text.
    auto writer = [h](char who) {
        for (int i = 0; i < kLines; ++i) {
            const std::string line =
                std::string(1, who) + " " + std::to_string(i) + " " + std::string(64, who) + "\r\n";
            WriteLogFile(h, line.data(), static_cast<uint32_t>(line.size()));
        }
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    // Both threads must be done before the close, or their remaining lines would be refused.
    a.join();
    b.join();
    ASSERT_EQ(CloseLogFile(h), 0);

    std::istringstream in(ReadFile(path));
    std::string line;
    // The number expected next from each thread, a at index 0 and b at 1. The two threads may
    // interleave freely; only the order within one thread is fixed.
    int next[2] = {0, 0};
    std::getline(in, line);  // the blank line before the header
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        const char who = line[0];
        ASSERT_TRUE(who == 'a' || who == 'b') << line;
        const int n = next[who - 'a']++;
        // getline removes the line feed but leaves the carriage return, so the expected line ends
        // in one.
        EXPECT_EQ(line, std::string(1, who) + " " + std::to_string(n) + " " + std::string(64, who) +
                            "\r");
    }
    // The loop cannot notice lines missing at the end; these totals do.
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

}  // namespace
