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

// The drive list is one object for the whole process, so each test empties it before and after.
// The configuration path names a file that no test creates, which leaves the sources a test adds
// as the origin of its drives.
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
        // The byte wraps after 255, so block 256 holds 0 again; a test that tells blocks apart by
        // their content must stay within 256 of them.
        for (uint32_t i = 0; i < blocks; ++i) bin << std::string(2352, char(i & 0xFF));
        const fs::path cue = dir_ / (name + ".cue");
        // The temporary stream closes at the end of this statement, so the sheet is complete on
        // disk before its path is handed out.
        std::ofstream(cue) << "FILE \"" << name << ".bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
        return cue;
    }

    TempDir dir_{"cdio-drives"};
};

TEST_F(CdioDrives, NoDeviceGivesAnEmptyListAndNoError) {
    // The lister passed in replaces the search for devices, so the empty case can be tested on a
    // machine that has a drive.
    CdioDriveSource none([] { return std::vector<std::string>(); });
    EXPECT_TRUE(none.Discover().empty());
    // Whatever this machine has, each found device is listed by its path.
    for (const FoundDrive& found : CdioDriveSource().Discover())
        EXPECT_EQ(found.id.rfind("cdio:", 0), 0u) << found.id;
}

TEST_F(CdioDrives, DevicesAreListedInNodeOrderWithLettersFoldersAndTheirDiscs) {
    // Image b is made first and also listed first below, yet a must come out as the first drive:
    // the order follows the path, not the lister. The different lengths, 300 and 400 blocks, tell
    // the two discs apart later.
    const fs::path b = image("b", 400), a = image("a", 300);
    // The mount table writes a space in a name as the octal escape \040; the folder checked below
    // has the real space back.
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
    // The length field is found by adding its offset within a track entry to the start of the
    // first entry. 400 is the length of image b, which shows that the second drive reads its own
    // disc.
    EXPECT_EQ(info.u32(DISC_SESSION_TRACK_INFO::kTracks + DISC_SESSION_TRACK_INFO::kTrackLength),
              400u);
    uint32_t idA = 0, idB = 0;
    ASSERT_EQ(first->GetDiscID(&idA), 0u);
    ASSERT_EQ(second->GetDiscID(&idB), 0u);
    EXPECT_NE(idA, idB);

    std::vector<uint8_t> blocks(2 * 2352);
    // The two blocks lie back to back in the buffer, so block 7 starts at byte 0 and block 8 at
    // byte 2352.
    ASSERT_EQ(second->ReadCDDA(7, blocks.data(), 2, 2352, 0, nullptr), 0u);
    EXPECT_EQ(blocks[0], 7);
    EXPECT_EQ(blocks[2352], 8);
    list.Release();
}

TEST_F(CdioDrives, ADeviceThatCannotBeOpenedIsListedAndAnswers1002) {
    std::vector<std::string> lines;
    // The lines are kept because a failed open has to show twice: as an error code from the drive
    // and as a message in the log.
    SetLogHandler([&](const std::string& line) { lines.push_back(line); });
    DriveList& list = DriveList::instance();
    const std::string missing = (dir_ / "missing.cue").string();
    list.AddSource(std::make_shared<CdioDriveSource>(
        [&] { return std::vector<std::string>{missing}; }, DRIVER_BINCUE, dir_ / "mounts"));
    list.Acquire();
    ASSERT_EQ(list.ReaderCount(), 1);
    // The drive stays in the list although its image does not exist; the failure appears when it
    // is asked, not as a missing entry.
    EXPECT_EQ(list.Reader(0)->TestUnitReady(0), kDriveNotReady);
    list.Release();
    SetLogHandler({});
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("cannot be opened"), std::string::npos);
}

TEST_F(CdioDrives, DiscRecordsCdTextAndTheDeviceBehindTheDrive) {
    // This call is needed for a.bin; the plain sheet it writes is replaced at once by one with
    // CD-Text.
    image("a", 300);
    std::ofstream(dir_ / "a.cue") << "PERFORMER \"The Band\"\nTITLE \"Disc Title\"\n"
                                  << "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                  << "    TITLE \"First Song\"\n    SONGWRITER \"Writer\"\n"
                                  << "    INDEX 01 00:00:00\n";
    image("other", 300);
    // The link gives the same image a second name. Both names become drives of their own, and the
    // comparison at the end has to see through the link.
    fs::create_symlink(dir_ / "a.cue", dir_ / "link.cue");
    DriveList& list = DriveList::instance();
    list.AddSource(std::make_shared<CdioDriveSource>(
        [&] {
            return std::vector<std::string>{(dir_ / "a.cue").string(), (dir_ / "link.cue").string(),
                                            (dir_ / "other.cue").string()};
        },
        DRIVER_BINCUE, dir_ / "mounts"));
    list.Acquire();
    ASSERT_EQ(list.ReaderCount(), 3);
    CDrive* a = list.Reader(0);
    CDrive* link = list.Reader(1);
    CDrive* other = list.Reader(2);
    ASSERT_EQ(link->Id(), "cdio:" + (dir_ / "link.cue").string());

    // An image is a pressed disc: complete, one session, not erasable.
    MMC_DISC_INFO disc;
    ASSERT_EQ(a->ReadDiscInfo(&disc), 0u);
    // The length does not count its own two bytes, so 32 stands for a record of 34 bytes.
    EXPECT_EQ(disc.be16(MMC_DISC_INFO::kLength), 32);
    EXPECT_EQ(disc.DiscState(), 2);
    EXPECT_FALSE(disc.Erasable());
    EXPECT_EQ(disc.u8(MMC_DISC_INFO::kSessionCount), 1);
    EXPECT_EQ(disc.u8(MMC_DISC_INFO::kLastTrackOfLastSession), 1);
    uint32_t id = 0;
    ASSERT_EQ(a->GetDiscID(&id), 0u);
    // The record holds the identifier high byte first; read that way it must equal the number the
    // drive gives directly.
    EXPECT_EQ(disc.be32(MMC_DISC_INFO::kDiscId), id);
    uint16_t status = 0;
    // Starts at 1 so that the 0 expected below can only come from the call.
    int rewritable = 1;
    ASSERT_EQ(a->GetDiscStatus(&status, &rewritable), 0u);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(rewritable, 0);
    MMC_DISC_TOC_INFO toc;
    ASSERT_EQ(a->GetDiscTocInfo(&toc), 0u);
    EXPECT_FALSE(toc.Erasable());
    EXPECT_EQ(toc.RecordedBlocks(), 300u);
    // Capacity equals the recorded length because a pressed disc has no room left to write.
    EXPECT_EQ(toc.CapacityBlocks(), 300u);

    CD_TEXT_INFO text;
    ASSERT_EQ(a->ReadCDTextInfo(&text), 0u);
    EXPECT_EQ(text.TrackCount(), 1);
    // Index 0 stands for the whole disc; tracks count from 1.
    EXPECT_EQ(text.Text(0, CD_TEXT_INFO::Title), "Disc Title");
    EXPECT_EQ(text.Text(0, CD_TEXT_INFO::Performer), "The Band");
    EXPECT_EQ(text.Text(1, CD_TEXT_INFO::Title), "First Song");
    EXPECT_EQ(text.Text(1, CD_TEXT_INFO::Songwriter), "Writer");
    // The sheet of this image has no text lines, so the read is refused instead of succeeding with
    // empty texts.
    EXPECT_EQ(other->ReadCDTextInfo(&text), kIllegalRequest);

    // The image driver answers no MMC command: no mode page, no speeds.
    MODE_PAGE_2A page;
    EXPECT_EQ(a->ModeSensePage(MODE_PAGE_2A::kPageCode, page.bytes.data(), page.bytes.size()),
              kIllegalRequest);
    int fastest = 0, current = 0;
    EXPECT_NE(a->GetReadSpeed(&fastest, &current), 0u);

    // The same file under two names is one drive; another file is not.
    EXPECT_EQ(a->IsTheSamePhysicalDrive(link), 1);
    // Asked from both sides, since the answer must not depend on which of the two names the call
    // is made on.
    EXPECT_EQ(link->IsTheSamePhysicalDrive(a), 1);
    EXPECT_EQ(a->IsTheSamePhysicalDrive(other), 0);
    EXPECT_EQ(a->IsTheSamePhysicalDrive(a), 1);
    EXPECT_EQ(a->IsTheSamePhysicalDrive(nullptr), 0);
    list.Release();
}

TEST(ModeSense, ThePageIsCutOutOfTheReply) {
    // Header (8 bytes, reply length 2 + 6 + 8 + 22), one block descriptor
    // of 8 bytes, then page 2Ah of 22 bytes.
    std::vector<uint8_t> reply(8 + 8 + 22 + 10, 0xEE);
    // The 10 bytes after the page keep the value 0xEE, so a copy that runs past the page's end
    // would show in the output.
    std::fill(reply.begin(), reply.begin() + 8, 0);
    // The length field leaves out its own two bytes: 6 + 8 + 22 = 36, which makes 38 valid bytes
    // of the 48 in the buffer.
    reply[1] = 6 + 8 + 22;
    // The page is found by way of this descriptor length: 8 bytes of header + 8 = offset 16.
    reply[7] = 8;
    uint8_t* page = reply.data() + 16;
    std::fill(page, page + 22, 0);
    page[0] = 0x80 | 0x2A;  // the "parameters savable" bit is not part of the code
    // The page length counts the bytes after itself, so 20 means a page of 2 + 20 = 22 bytes.
    page[1] = 20;
    // The speed is stored high byte first: 7056 is 0x1B90, so 0x1B goes here and 0x90 into the
    // next byte.
    page[8] = 7056 >> 8;
    page[9] = 7056 & 0xFF;
    MODE_PAGE_2A out;
    ASSERT_TRUE(ModePageFromSense10(reply.data(), reply.size(), 0x2A, out.bytes.data(),
                                    out.bytes.size()));
    EXPECT_EQ(out.MaxReadSpeedKBps(), 7056);
    EXPECT_EQ(out.u8(1), 20);
    // A buffer longer than the page is zero-filled, never given reply bytes
    // past the page.
    std::vector<uint8_t> longer(40, 0x55);
    ASSERT_TRUE(ModePageFromSense10(reply.data(), reply.size(), 0x2A, longer.data(), longer.size()));
    EXPECT_EQ(longer[21], 0);
    EXPECT_EQ(longer[22], 0);
    EXPECT_EQ(longer[39], 0);

    // Each row breaks one condition: a page code the reply does not hold, a reply of 17 bytes that
    // ends one byte into the page at 16, and one of 4 bytes that is shorter than the header.
    const struct {
        const char* name;
        size_t size;
        uint8_t page;
    } refused[] = {{"another page", reply.size(), 0x01}, {"cut short", 17, 0x2A}, {"no header", 4, 0x2A}};
    for (const auto& r : refused)
        EXPECT_FALSE(ModePageFromSense10(reply.data(), r.size, r.page, out.bytes.data(),
                                         out.bytes.size()))
            << r.name;
}

TEST(MountTable, EscapedNamesAndUnknownDevices) {
    TempDir dir("mounts");
    // In the table \134 is an escaped backslash and \040 an escaped space, so the folder reads a\b
    // c.
    std::ofstream(dir / "t") << "/dev/sr0 /media/a\\134b\\040c udf ro 0 0\n";
    EXPECT_EQ(MountPointOf("/dev/sr0", dir / "t"), fs::path("/media/a\\b c"));
    EXPECT_TRUE(MountPointOf("/dev/sr1", dir / "t").empty());
    // A table that cannot be read gives the same empty path as a device that is not in it.
    EXPECT_TRUE(MountPointOf("/dev/sr0", dir / "absent").empty());
}

}  // namespace
