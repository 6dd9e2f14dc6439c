/*
 * Runs real saves in a temporary folder and checks what they leave there: the target's content,
 * its mode or the number of entries, since a leftover temporary file would add one. Short writes,
 * interruptions and a full disk come from replacement write functions. These are shared by the
 * whole process, so the fixture puts the real call back after each test.
 */
#include "platform/files/save_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using platform::files::SaveFile;
using platform::files::SaveFileContents;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// Temporary files are dot-names beside the target.
size_t entriesIn(const fs::path& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The mask drops the file type bits from st_mode and keeps the permission bits with setuid, setgid
// and sticky.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Writes at most three bytes at a time and is interrupted every other call.
int g_calls = 0;
ssize_t stutteringWrite(int fd, const void* data, size_t size) {
    if (++g_calls % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, size < 3 ? size : 3);
}
ssize_t fullDiskWrite(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

class SaveFileTest : public ::testing::Test {
  protected:
    void TearDown() override { SaveFile::SetWriteFunctionForTesting(nullptr); }
    TempDir dir_;
};

TEST_F(SaveFileTest, ReplacesTheFileWholeWithTheModeAsked) {
    const fs::path target = dir_ / "list.txt";
    WriteFile(target, "old");
    ASSERT_TRUE(SaveFileContents(target, "new content", 0640));
    EXPECT_EQ(ReadFile(target), "new content");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(entriesIn(dir_.path()), 1u);
    ASSERT_TRUE(SaveFileContents(dir_ / "private", "x"));
    EXPECT_EQ(modeOf(dir_ / "private"), 0600u);
}

TEST_F(SaveFileTest, ShortWritesAndInterruptionsAreRetried) {
    SaveFile::SetWriteFunctionForTesting(&stutteringWrite);
    const std::string content = "a line that takes many short writes\r\n";
    ASSERT_TRUE(SaveFileContents(dir_ / "f", content));
    EXPECT_EQ(ReadFile(dir_ / "f"), content);
    // The 37 bytes need 13 writes of at most three, with 12 interruptions between them: 25 calls.
    EXPECT_GT(g_calls, 20);
}

TEST_F(SaveFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    const fs::path target = dir_ / "settings";
    WriteFile(target, "old");
    SaveFile::SetWriteFunctionForTesting(&fullDiskWrite);
    SaveFile out(target);
    ASSERT_TRUE(out.open());
    EXPECT_FALSE(out.write("new"));
    EXPECT_FALSE(out.write("more"));  // the failure sticks
    // commit closes the file, sees the kept error and removes the temporary file before any
    // rename.
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.error(), std::errc::no_space_on_device);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(entriesIn(dir_.path()), 1u);
}

TEST_F(SaveFileTest, AFailedRenameLeavesTheOldTargetAndNoTemporaryFile) {
    const fs::path target = dir_ / "busy";
    fs::create_directories(target / "inside");  // a folder with content cannot be replaced
    SaveFile out(target);
    ASSERT_TRUE(out.open());
    ASSERT_TRUE(out.write("data"));
    EXPECT_FALSE(out.commit());
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    // Only the top level is counted, so the one entry is the folder itself.
    EXPECT_EQ(entriesIn(dir_.path()), 1u);
}

TEST_F(SaveFileTest, AnUncommittedSaveRemovesItsTemporaryFile) {
    const fs::path target = dir_ / "never";
    {
        // The inner block ends the object's life, so its destructor has removed the file before
        // the entries are counted.
        SaveFile out(target);
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(out.write("half"));
        EXPECT_TRUE(fs::exists(out.tempPath()));
    }
    EXPECT_EQ(entriesIn(dir_.path()), 0u);
}

TEST_F(SaveFileTest, NoReplaceCommitRefusesATakenNameAndTakesAFreeOne) {
    WriteFile(dir_ / "name.txt", "first");
    SaveFile out(dir_ / "name.txt");
    ASSERT_TRUE(out.open());
    ASSERT_TRUE(out.write("second"));
    // This try flushes and closes the temporary file, then fails with EEXIST and keeps it; the
    // next call clears that error and renames the same file, so nothing is written twice.
    EXPECT_FALSE(out.commitNoReplace(dir_ / "name.txt"));
    EXPECT_EQ(out.error(), std::errc::file_exists);
    ASSERT_TRUE(out.commitNoReplace(dir_ / "name(1).txt"));
    EXPECT_EQ(ReadFile(dir_ / "name.txt"), "first");
    EXPECT_EQ(ReadFile(dir_ / "name(1).txt"), "second");
    EXPECT_EQ(entriesIn(dir_.path()), 2u);
}

TEST_F(SaveFileTest, NoReplaceCommitKeepsAnEarlierWriteFailure) {
    SaveFile::SetWriteFunctionForTesting(&fullDiskWrite);
    SaveFile out(dir_ / "x");
    ASSERT_TRUE(out.open());
    EXPECT_FALSE(out.write("data"));
    // commitNoReplace clears only a file_exists error; the ENOSPC from the write stays and stops
    // the rename, although the name is free.
    EXPECT_FALSE(out.commitNoReplace(dir_ / "x"));
    EXPECT_FALSE(fs::exists(dir_ / "x"));
}

}  // namespace
