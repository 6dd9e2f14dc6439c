// The diskette copy over a diskette image file named in the drive
// configuration.
#include <gtest/gtest.h>

#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/quillan/floppy.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

struct Report {
    int done;
    int total;
};
std::vector<Report> gReports;
uint32_t gStopAt = 0;  // the report that answers 201 (from 1), 0 none

uint32_t recordReport(int done, int total) {
    gReports.push_back({done, total});
    return gReports.size() == gStopAt ? 201u : 0u;
}

class FloppyCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        gReports.clear();
        gStopAt = 0;
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir_ / "drives.ini");
        // A diskette of 1,474,560 bytes, each 512-byte sector marked.
        for (uint32_t sector = 0; sector < 2880; ++sector) {
            std::string block(512, char(sector & 0xFF));
            block[0] = char(sector >> 8);
            diskette_ += block;
        }
        WriteFile(dir_ / "disk.img", diskette_);
        WriteFile(dir_ / "drives.ini", "[Floppies]\nA=disk.img\nB=\n");
    }
    void TearDown() override { ferrow::DriveList::instance().ResetForTesting(); }

    TempDir dir_{"floppy-copy"};
    std::string diskette_;
};

TEST_F(FloppyCopy, TheWholeDisketteIsCopiedInBoundedChunks) {
    const fs::path image = dir_ / "copy.img";
    WriteFile(image, "");
    CFloppy floppy;
    ASSERT_EQ(floppy.CopyFloppyImage(1, image.c_str(), &recordReport), 0u);
    EXPECT_TRUE(ReadFile(image) == diskette_);
    // (0, total) first, then one report per chunk of at most 9,216 bytes.
    ASSERT_EQ(gReports.size(), 1u + diskette_.size() / CFloppy::kChunkBytes);
    EXPECT_EQ(gReports.front().done, 0);
    for (size_t i = 1; i < gReports.size(); ++i) {
        EXPECT_EQ(gReports[i].done - gReports[i - 1].done, int(CFloppy::kChunkBytes));
        EXPECT_EQ(gReports[i].total, int(diskette_.size()));
    }
}

TEST_F(FloppyCopy, AStoppedOrFailedCopyLeavesTheOlderFileAndNoPart) {
    const fs::path image = dir_ / "copy.img";
    WriteFile(image, "older");
    gStopAt = 50;
    CFloppy floppy;
    EXPECT_EQ(floppy.CopyFloppyImage(1, image.c_str(), &recordReport), 201u);
    EXPECT_EQ(gReports.size(), 50u);
    EXPECT_EQ(ReadFile(image), "older");
    // No drive B:, and a drive number beyond B:.
    EXPECT_EQ(floppy.CopyFloppyImage(2, image.c_str(), nullptr), quillan::kFloppyCannotOpen);
    EXPECT_EQ(floppy.CopyFloppyImage(3, image.c_str(), nullptr), quillan::kFloppyCannotOpen);
    // The image's folder is gone: nothing can be written.
    EXPECT_EQ(floppy.CopyFloppyImage(1, (dir_ / "gone" / "x.img").c_str(), nullptr),
              quillan::kFloppyIoError);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_.path())) files += e.path().filename() != "drives.ini";
    EXPECT_EQ(files, 2u) << "disk.img and copy.img only";
}

}  // namespace
