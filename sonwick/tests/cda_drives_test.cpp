// The default ".cda" view: track files of the audio discs in the drives of
// the drive list, here virtual readers holding CUE sheets.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/image_reader.h"
#include "sonwick/sonwick.h"
#include "test_util.h"

namespace {

using testutil::TempDir;

// Fixture with one virtual reader at letter X, holding a.cue. The tests ask CCdaFile for track
// files and change the disc or the drive list underneath it.
class CdaDrives : public ::testing::Test {
  protected:
    void SetUp() override {
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::SetLogHandler([](const std::string&) {});
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        Sonwick_SetCdaDiscSource(nullptr);
        // No waiting for a file that can't be opened, as many checks here expect a missing track.
        // TearDown puts 2000 and 50 ms back for other tests.
        Sonwick_SetCdaOpenRetry(std::chrono::milliseconds(0), std::chrono::milliseconds(1));
        // Two discs of raw audio: three tracks, and one longer track.
        text("a.bin", std::string(600 * 2352, '\x11'));
        // At 75 sectors a second the tracks start at 0, 225 and 450 of 600 sectors. Track 2 also
        // has an index 0 at 150, which must not count as its start.
        text("a.cue",
             "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
             "TRACK 02 AUDIO\nINDEX 00 00:02:00\nINDEX 01 00:03:00\n"
             "TRACK 03 AUDIO\nINDEX 01 00:06:00\n");
        text("b.bin", std::string(900 * 2352, '\x22'));
        text("b.cue", "FILE \"b.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        // Read when the drives are enumerated, so a test that wants another disc rewrites it
        // before InitCDDrives.
        text("drives.ini", "[Virtual]\nKind=ImageReader\nLetter=X\nHolds=a.cue\n");
    }
    void TearDown() override {
        while (ferrow::DriveList::instance().References() > 0) ReleaseCDDrives();
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::SetLogHandler(nullptr);
        Sonwick_SetCdaOpenRetry(std::chrono::milliseconds(2000), std::chrono::milliseconds(50));
    }
    // Binary mode keeps the bytes exact. The temporary stream closes at the end of the statement,
    // so the file is complete for the next reader. An existing file is replaced.
    void text(const std::string& name, const std::string& bytes) {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    }
    // Asks the drive directly, which gives a value to compare with the serial from the track file.
    // The drives must be enumerated first, since the pointer is used unchecked.
    uint32_t discId() {
        uint32_t id = 0;
        EXPECT_EQ(CDReader_GetDriveFromDriveLetter('X')->GetDiscID(&id), 0u);
        return id;
    }

    TempDir dir;
    CCdaFile cda;
    cdaformat_tag info;
};

TEST_F(CdaDrives, TrackFilesExistWhileTheDiscIsIn) {
    InitCDDrives(0x80);
    ASSERT_EQ(cda.GetCdaInfo("X:\\Track02.cda", &info), 0);
    EXPECT_EQ(info.trackNumber, 2);
    EXPECT_EQ(info.startSector, 225u);    // index 1 at 3 seconds
    EXPECT_EQ(info.lengthSectors, 225u);  // up to track 3 at 6 seconds
    EXPECT_EQ(info.discSerial, discId());
    // Lower case and a forward slash name the same track. Its length runs to the end of the disc:
    // 600 - 450 = 150.
    EXPECT_EQ(cda.GetCdaInfo("x:/track03.cda", &info), 0);
    EXPECT_EQ(info.lengthSectors, 150u);
    EXPECT_EQ(cda.GetCdaInfo("X:\\Track04.cda", &info), 9);
    EXPECT_EQ(cda.GetCdaInfo("Y:\\Track01.cda", &info), 9);  // no such drive

    // No new enumeration follows, so the view must look at the drive again on each request.
    ferrow::ImageReaderOf(CDReader_GetDriveFromDriveLetter('X'))->Eject();
    EXPECT_EQ(cda.GetCdaInfo("X:\\Track02.cda", &info), 9);
    EXPECT_NE(cda.ValidateCdaFormat("X:\\Track02.cda"), 0);
}

TEST_F(CdaDrives, TheViewFollowsADiscSwappedWhenTheTrayOpens) {
    InitCDDrives(0x80);
    CDrive* x = CDReader_GetDriveFromDriveLetter('X');
    const uint32_t first = discId();
    // This just arms the swap; the next line shows that the old disc is still served until the
    // tray opens.
    ferrow::ImageReaderOf(x)->SwapWhenTrayOpens(dir.path() / "b.cue");
    ASSERT_EQ(cda.GetCdaInfo("X:\\Track02.cda", &info), 0);
    ASSERT_EQ(x->OpenTray(1), 0u);
    const uint32_t second = discId();
    EXPECT_NE(second, first);
    // The second disc has a single track, so a track 2 here could come from nothing but stale
    // data.
    EXPECT_EQ(cda.GetCdaInfo("X:\\Track02.cda", &info), 9);
    ASSERT_EQ(cda.GetCdaInfo("X:\\Track01.cda", &info), 0);
    EXPECT_EQ(info.discSerial, second);
    EXPECT_EQ(info.lengthSectors, 900u);
}

// InitCDDrives is not called. The view has to enumerate by itself and give its reference back,
// leaving the count at 0.
TEST_F(CdaDrives, WithoutAnOpenEnumerationTheViewLooksItselfAndLetsGo) {
    ASSERT_EQ(ferrow::DriveList::instance().References(), 0);
    ASSERT_EQ(cda.GetCdaInfo("X:\\Track01.cda", &info), 0);
    EXPECT_EQ(info.startSector, 0u);
    EXPECT_EQ(ferrow::DriveList::instance().References(), 0);
}

TEST_F(CdaDrives, ADataOnlyDiscHasNoTrackFiles) {
    // Replaces the audio disc by an image of 20 data sectors. The drive is found, but no track of
    // it may appear as a file.
    text("d.iso", std::string(20 * 2048, '\0'));
    text("drives.ini", "[Virtual]\nKind=ImageReader\nLetter=X\nHolds=d.iso\n");
    InitCDDrives(0x80);
    EXPECT_EQ(cda.GetCdaInfo("X:\\Track01.cda", &info), 9);
}

}  // namespace
