// The device reader's shared paths run against libcdio's image driver:
// discovery, letters, the mount table, the table of contents and reading.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <cdio/cdio.h>

#include "disclibs/ferrow/cdio_drive.h"
#include "disclibs/ferrow/drive_list.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace ferrow;
using platform::testing::TempDir;

class CdioDrives : public ::testing::Test {
  protected:
    void SetUp() override {
        DriveList::instance().ResetForTesting();
        DriveList::instance().SetConfigurationPath(dir_ / "none.ini");
    }
    void TearDown() override { DriveList::instance().ResetForTesting(); }

    // A BIN/CUE image of one audio track of `blocks` blocks, block i
    // filled with the byte i.
    fs::path image(const std::string& name, uint32_t blocks) {
        std::ofstream bin(dir_ / (name + ".bin"), std::ios::binary);
        for (uint32_t i = 0; i < blocks; ++i) bin << std::string(2352, char(i & 0xFF));
        const fs::path cue = dir_ / (name + ".cue");
        std::ofstream(cue) << "FILE \"" << name << ".bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
        return cue;
    }

    TempDir dir_{"cdio-drives"};
};

TEST_F(CdioDrives, NoDeviceGivesAnEmptyListAndNoError) {
    CdioDriveSource none([] { return std::vector<std::string>(); });
    EXPECT_TRUE(none.Discover().empty());
    // Whatever this machine has, each found device is listed by its path.
    for (const FoundDrive& found : CdioDriveSource().Discover())
        EXPECT_EQ(found.id.rfind("cdio:", 0), 0u) << found.id;
}

TEST_F(CdioDrives, DevicesAreListedInNodeOrderWithLettersFoldersAndTheirDiscs) {
    const fs::path b = image("b", 400), a = image("a", 300);
    std::ofstream(dir_ / "mounts") << "/dev/sda1 / ext4 rw 0 0\n"
                                   << b.string() << " /media/disc\\040two iso9660 ro 0 0\n";
    DriveList& list = DriveList::instance();
    list.AddSource(std::make_shared<CdioDriveSource>(
        [&] { return std::vector<std::string>{b.string(), a.string()}; }, DRIVER_BINCUE,
        dir_ / "mounts"));
    list.Acquire();
    ASSERT_EQ(list.ReaderCount(), 2);
    CDrive* first = list.Reader(0);
    CDrive* second = list.Reader(1);
    EXPECT_EQ(first->Id(), "cdio:" + a.string());
    EXPECT_EQ(first->DriveLetter(), 'D');
    EXPECT_EQ(second->DriveLetter(), 'E');
    EXPECT_TRUE(first->Folder().empty());
    EXPECT_EQ(second->Folder(), fs::path("/media/disc two"));
    EXPECT_EQ(list.WriterCount(), 0);

    DISC_SESSION_TRACK_INFO info;
    int changed = 1;
    ASSERT_EQ(second->GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1), 0u);
    EXPECT_EQ(info.u8(DISC_SESSION_TRACK_INFO::kTrackCount), 1);
    EXPECT_EQ(info.u32(DISC_SESSION_TRACK_INFO::kTracks + DISC_SESSION_TRACK_INFO::kTrackLength),
              400u);
    uint32_t idA = 0, idB = 0;
    ASSERT_EQ(first->GetDiscID(&idA), 0u);
    ASSERT_EQ(second->GetDiscID(&idB), 0u);
    EXPECT_NE(idA, idB);

    std::vector<uint8_t> blocks(2 * 2352);
    ASSERT_EQ(second->ReadCDDA(7, blocks.data(), 2, 2352, 0, nullptr), 0u);
    EXPECT_EQ(blocks[0], 7);
    EXPECT_EQ(blocks[2352], 8);
    list.Release();
}

TEST_F(CdioDrives, ADeviceThatCannotBeOpenedIsListedAndAnswers1002) {
    std::vector<std::string> lines;
    SetLogHandler([&](const std::string& line) { lines.push_back(line); });
    DriveList& list = DriveList::instance();
    const std::string missing = (dir_ / "missing.cue").string();
    list.AddSource(std::make_shared<CdioDriveSource>(
        [&] { return std::vector<std::string>{missing}; }, DRIVER_BINCUE, dir_ / "mounts"));
    list.Acquire();
    ASSERT_EQ(list.ReaderCount(), 1);
    EXPECT_EQ(list.Reader(0)->TestUnitReady(0), kDriveNotReady);
    list.Release();
    SetLogHandler({});
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("cannot be opened"), std::string::npos);
}

TEST(MountTable, EscapedNamesAndUnknownDevices) {
    TempDir dir("mounts");
    std::ofstream(dir / "t") << "/dev/sr0 /media/a\\134b\\040c udf ro 0 0\n";
    EXPECT_EQ(MountPointOf("/dev/sr0", dir / "t"), fs::path("/media/a\\b c"));
    EXPECT_TRUE(MountPointOf("/dev/sr1", dir / "t").empty());
    EXPECT_TRUE(MountPointOf("/dev/sr0", dir / "absent").empty());
}

}  // namespace
