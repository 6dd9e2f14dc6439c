// The writing library's drives: its initialisation registers what it lists
// once, a machine without a drive lists nothing more, and a device both
// libraries find is one drive that reads through libcdio and records through
// libburn. The devices are libcdio's image driver and libburn's
// pseudo-drive over the same files.
#include <gtest/gtest.h>

#include <cdio/cdio.h>

#include <fstream>
#include <string>
#include <vector>

#include "disclibs/ferrowex/image_recorder.h"
#include "disclibs/ferrowex/real_drives.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace ferrowex;
using ferrow::DriveList;
using platform::testing::TempDir;
using platform::testing::WriteFile;

class WriterLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        list().ResetForTesting();
        list().SetConfigurationPath(dir_ / "drives.ini");
    }
    void TearDown() override { list().ResetForTesting(); }
    static DriveList& list() { return DriveList::instance(); }

    // A BIN/CUE image of one audio track, block i filled with the byte i.
    fs::path image(const std::string& name, uint32_t blocks) {
        std::ofstream bin(dir_ / (name + ".bin"), std::ios::binary);
        for (uint32_t i = 0; i < blocks; ++i) bin << std::string(2352, char(i & 0xFF));
        const fs::path cue = dir_ / (name + ".cue");
        std::ofstream(cue) << "FILE \"" << name
                           << ".bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
        return cue;
    }
    std::string ids(bool writers) {
        std::string out;
        const int n = writers ? list().WriterCount() : list().ReaderCount();
        for (int i = 0; i < n; ++i) {
            CDrive* d = writers ? list().Writer(i) : list().Reader(i);
            out += (out.empty() ? "" : " ") + d->Id();
        }
        return out;
    }

    TempDir dir_{"writer-library"};
};

TEST_F(WriterLibrary, InitialisationListsTheImageRecorderAndVirtualRecordersOnce) {
    WriteFile(dir_ / "drives.ini", "[Burner]\nKind=VirtualRecorder\nHolds=disc\nLetter=R\n");
    ASSERT_EQ(InitWriterLibraryA(0x80), 0u);
    ASSERT_EQ(InitWriterLibraryB(0x80), 0u);
    EXPECT_EQ(ids(true), "config:Burner image-recorder");
    EXPECT_EQ(ids(false), "config:Burner");
    EXPECT_EQ(list().Writer(1)->m_DriveInfo.DriveType(), DRIVE_INFO::kImageFileRecorder);
    EXPECT_EQ(CDReader_GetDriveFromDriveLetter('R'), list().Reader(0));
    // The reading library's enumeration adds nothing twice either.
    ASSERT_EQ(InitCDDrives(0x80), 0u);
    EXPECT_EQ(list().WriterCount(), 2);
    ReleaseCDDrives();
    ExitWriterLibraryA();
    ExitWriterLibraryB();
    EXPECT_EQ(list().References(), 0);
    EXPECT_EQ(list().WriterCount(), 0);
}

TEST_F(WriterLibrary, AMachineWithoutADriveListsNoDevice) {
    const size_t here = RealDriveSource().Discover().size();
    list().SetDeviceDiscovery(true);
    ASSERT_EQ(InitWriterLibraryA(0x80), 0u);
    // Only the image-file recorder, besides whatever devices this machine
    // has (none where the tests run).
    EXPECT_EQ(size_t(list().WriterCount() + list().ReaderCount()), 1 + 2 * here - 0);
    EXPECT_EQ(list().Writer(0)->Id(), kImageRecorderId);
    ExitWriterLibraryA();
}

TEST_F(WriterLibrary, ADeviceBothLibrariesFindIsOneDriveWithOneLetter) {
    const fs::path both = image("both", 300), readOnly = image("reader", 300);
    const fs::path recorderOnly = dir_ / "recorder.iso";
    std::ofstream(recorderOnly).close();
    auto readers = std::make_shared<ferrow::CdioDriveSource>(
        [&] { return std::vector<std::string>{both.string(), readOnly.string()}; }, DRIVER_BINCUE,
        dir_ / "no-mounts");
    auto recorders = [&] {
        DRIVE_INFO info = PlainRecorderInfo("burner");
        info.setU8(DRIVE_INFO::kWritesCdRw, 1);
        info.setU32(DRIVE_INFO::kCdrSpeedMask, 0x3F);
        return std::vector<BurnDevice>{{"stdio:" + recorderOnly.string(), PlainRecorderInfo("x")},
                                       {"stdio:" + both.string(), info}};
    };
    list().SetDeviceDiscovery(true);
    list().SetNamedSource(ferrow::kDeviceSourceName,
                          std::make_shared<RealDriveSource>(readers, recorders), true);
    // The reading library's own device source does not take its place.
    ASSERT_EQ(InitCDDrives(0x80), 0u);

    EXPECT_EQ(ids(false), "cdio:" + both.string() + " cdio:" + readOnly.string());
    EXPECT_EQ(ids(true), "cdio:" + both.string() + " burn:stdio:" + recorderOnly.string());
    CDriveEx* drive = list().Writer(0);
    EXPECT_EQ(static_cast<CDrive*>(drive), list().Reader(0));
    EXPECT_EQ(drive->DriveLetter(), 'D');
    EXPECT_EQ(list().Reader(1)->DriveLetter(), 'E');
    EXPECT_EQ(list().Writer(1)->DriveLetter(), 0);
    EXPECT_FALSE(list().Writer(1)->CanRead());
    // The reader's texts, the recorder's capabilities.
    ferrow::CdioDriveSource alone([&] { return std::vector<std::string>{both.string()}; },
                                  DRIVER_BINCUE, dir_ / "no-mounts");
    auto found = alone.Discover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(drive->m_DriveInfo.Name(), found[0].info.Name());
    EXPECT_NE(drive->m_DriveInfo.Name(), "burner");
    EXPECT_TRUE(drive->m_DriveInfo.WritesCdRw());
    EXPECT_EQ(drive->m_DriveInfo.CdrSpeedMask(), 0x3Fu);

    // Reading goes through libcdio, the disc state through libburn.
    std::vector<uint8_t> blocks(2 * 2352);
    ASSERT_EQ(drive->ReadCDDA(7, blocks.data(), 2, 2352, 0, nullptr), 0u);
    EXPECT_EQ(blocks[0], 7);
    EXPECT_EQ(blocks[2352], 8);
    uint32_t id = 0;
    EXPECT_EQ(drive->GetDiscID(&id), 0u);
    uint16_t status = 0;
    int rewritable = 0;
    ASSERT_EQ(drive->GetDiscStatus(&status, &rewritable), 0u);
    EXPECT_EQ(status, 1);  // libburn takes a file for a blank disc
    // A recorder without a reader reads nothing.
    EXPECT_EQ(list().Writer(1)->ReadCDDA(0, blocks.data(), 1, 2352, 0, nullptr), kIllegalRequest);

    // One device: the combined drive and a reader opened on it alone.
    CDrive single("single", found[0].makeBackend(), found[0].info, false);
    EXPECT_EQ(drive->IsTheSamePhysicalDrive(&single), 1);
    EXPECT_EQ(single.IsTheSamePhysicalDrive(drive), 1);
    EXPECT_EQ(list().Reader(1)->IsTheSamePhysicalDrive(&single), 0);
    EXPECT_EQ(list().Writer(1)->IsTheSamePhysicalDrive(drive), 0);
    ReleaseCDDrives();
}

}  // namespace
