/*
 * Checks FillFindData against real files and folders in a temporary directory, reading the split
 * size and time halves back through the header's 64-bit helpers, and checks that failed calls keep
 * the record's contents.
 */
#include "platform/findfile/findfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "platform/testing/testing.h"

namespace {

using platform::findfile::FileTimeTicks;
using platform::findfile::FillFindData;
using platform::findfile::FindDataSize;

TEST(FindData, FileGivesNameSizeAttributesAndTicksSince1601) {
    platform::testing::TempDir dir;
    const auto file = dir / "Some File.bin";
    platform::testing::WriteFile(file, std::string(5000, 'x'));
    // 2000-01-01 00:00:00 UTC.
    const struct timeval times[2] = {{946684800, 0}, {946684800, 0}};
    // Must follow the write, which would itself set the modification time to now.
    ASSERT_EQ(utimes(file.c_str(), times), 0);
    ::chmod(file.c_str(), 0444);

    WIN32_FIND_DATAA e;
    ASSERT_TRUE(FillFindData(file.c_str(), &e));
    EXPECT_STREQ(e.cFileName, "Some File.bin");
    EXPECT_EQ(FindDataSize(e), 5000u);
    EXPECT_EQ(e.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    // (946684800 + 11644473600) seconds times 10,000,000 ticks per second.
    EXPECT_EQ(FileTimeTicks(e.ftLastWriteTime), 125911584000000000ull);
}

TEST(FindData, FolderHasDirectoryAttributeAndNoSize) {
    platform::testing::TempDir dir;
    WIN32_FIND_DATAA e;
    ASSERT_TRUE(FillFindData(dir.path().c_str(), &e));
    EXPECT_TRUE(e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(FindDataSize(e), 0u);
}

TEST(FindData, MissingFileLeavesTheRecordAlone) {
    WIN32_FIND_DATAA e;
    // A non-zero mark: it would read 0 if a failing call had cleared the record first.
    e.nFileSizeLow = 7;
    EXPECT_FALSE(FillFindData("/nonexistent/file", &e));
    EXPECT_FALSE(FillFindData(nullptr, &e));
    EXPECT_EQ(e.nFileSizeLow, 7u);
}

}  // namespace
