// Disc arrivals: the virtual readers' changes and the real drives' mount
// table and kernel events, delivered on the list's thread.
#include <gtest/gtest.h>

#include <atomic>

#include "disclibs/ferrow/device_watch.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/image_reader.h"
#include "disclibs/ferrow/scripted_drive.h"
#include "disclibs/ferrow/tests/disc_change_log.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ferrow::DiscChange;
using ferrow::DriveList;
using ferrow::testing::DiscChangeLog;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// Gives each test an empty drive list with its own configuration file and a log handler that drops
// its lines. References a test takes on the list are given back here, so the tests themselves need
// no release.
class DiscArrival : public ::testing::Test {
  protected:
    void SetUp() override {
        DriveList::instance().ResetForTesting();
        ferrow::SetLogHandler([](const std::string&) {});
        DriveList::instance().SetConfigurationPath(dir_ / "drives.ini");
    }
    void TearDown() override {
        while (DriveList::instance().References() > 0) ReleaseCDDrives();
        // Comes after the loop above has ended the last reference, so the list is not reset while
        // a scan is still held open.
        DriveList::instance().ResetForTesting();
        ferrow::SetLogHandler(nullptr);
    }

    // An audio image of `blocks` blocks.
    fs::path image(const std::string& name, uint32_t blocks) {
        // The count is widened first so that the multiplication is done in size_t and not in 32
        // bits.
        WriteFile(dir_ / (name + ".bin"), std::string(size_t{blocks} * 2352, 'x'));
        WriteFile(dir_ / (name + ".cue"), "FILE \"" + name +
                                              ".bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        return dir_ / (name + ".cue");
    }

    // Sets up one virtual reader at the fixed letter R with the image already in it. The file has
    // to be written before the scan, because the scan is what reads it. The result is null when no
    // drive got the letter, which callers check first.
    CDrive* reader(const fs::path& holds) {
        WriteFile(dir_ / "drives.ini",
                  "[Virtual]\nKind=ImageReader\nLetter=R\nHolds=" + holds.string() + "\n");
        InitCDDrives(0x80);
        return CDReader_GetDriveFromDriveLetter('R');
    }

    TempDir dir_{"disc-arrival"};
};

TEST_F(DiscArrival, EachChangeOfAVirtualReaderGivesOneEventWithItsLetter) {
    const fs::path a = image("a", 300), b = image("b", 400);
    CDrive* drive = reader(a);
    ASSERT_NE(drive, nullptr);
    // The backend plays the hand that changes the disc, while the drive object is used as a
    // program would use it.
    ferrow::ImageReaderBackend& backend = *ferrow::ImageReaderOf(drive);
    DiscChangeLog log(1ms);
    // A subscriber may call the drive: no drive lock is held.
    std::atomic<int> answered{0};
    // The callback runs on the list's thread, hence the atomic counter. It calls the same drive
    // that caused the event, so a lock still held during delivery would block it here.
    const int caller = DriveList::instance().DiscChanges().Subscribe([&](const DiscChange&) {
        uint16_t status = 0;
        int rewritable = 0;
        drive->GetDiscStatus(&status, &rewritable);
        ++answered;
    });
    const std::string id = drive->Id();

    backend.Eject();
    // Settled() waits for delivery and empties the log, so each of these checks sees the events of
    // its own step only.
    EXPECT_EQ(log.Settled(), (std::vector<DiscChange>{{id, 'R', false}}));
    ASSERT_EQ(backend.Insert(b), 0u);
    EXPECT_EQ(log.Settled(), (std::vector<DiscChange>{{id, 'R', true}}));

    // A swap after polls happens during a poll on this thread, with the
    // drive's lock held: the event still comes on the list's thread.
    backend.SwapAfterPolls(1, a);
    // With a count of 1 the first poll passes with the old disc and no event; the second poll
    // makes the swap.
    EXPECT_EQ(drive->TestUnitReady(0), 0u);
    EXPECT_TRUE(log.Settled().empty());
    EXPECT_EQ(drive->TestUnitReady(0), 0u);
    EXPECT_EQ(log.Settled(), (std::vector<DiscChange>{{id, 'R', true}}));

    // The swap waits for the tray command; as a new disc is in at the end, the one event reports a
    // disc present.
    backend.SwapWhenTrayOpens(b);
    ASSERT_EQ(drive->OpenTray(1), 0u);
    EXPECT_EQ(log.Settled(), (std::vector<DiscChange>{{id, 'R', true}}));
    // One call for each step: eject, insert, swap by polling, swap by tray.
    EXPECT_EQ(answered.load(), 4);
    // The callback refers to locals of this test, so it has to be gone before they are.
    DriveList::instance().DiscChanges().Unsubscribe(caller);
}

TEST_F(DiscArrival, ChangesWithinTheSettleTimeGiveOneEventWithTheLastState) {
    CDrive* drive = reader(image("a", 300));
    ASSERT_NE(drive, nullptr);
    // The time must be long enough for both changes below, including the writing of image b
    // between them. With a time as short as 1 ms, eject and insert could come as two events.
    DiscChangeLog log(2s);
    ferrow::ImageReaderOf(drive)->Eject();
    ASSERT_EQ(ferrow::ImageReaderOf(drive)->Insert(image("b", 200)), 0u);
    EXPECT_EQ(log.Settled(), (std::vector<DiscChange>{{drive->Id(), 'R', true}}));
}

// Adds two scripted drives, S and T, whose ids carry the paths of plain files in place of device
// nodes. This lets mount tables and kernel events be matched to drives without hardware.
class RealDriveArrival : public DiscArrival {
  protected:
    void SetUp() override {
        // The base set-up empties the list, so it must run before the source is added.
        DiscArrival::SetUp();
        WriteFile(device_, "");
        WriteFile(other_, "");
        auto source = std::make_shared<ferrow::ScriptedDriveSource>();
        source->add("cdio:" + device_.string(), ferrow::LetterRule::Fixed, 'S', true, false);
        source->add("cdio:" + other_.string(), ferrow::LetterRule::Fixed, 'T', true, false);
        DriveList::instance().AddSource(source);
        // The scan must follow AddSource for the drives to be found; the base class gives the
        // reference back.
        DriveList::instance().Acquire();
        drive_ = DriveList::instance().DriveByLetter('S');
        ASSERT_NE(drive_, nullptr);
    }
    // Built from the base class's directory, which exists by the time these members are
    // initialised.
    const fs::path device_ = dir_ / "sr0";
    const fs::path other_ = dir_ / "sr1";
    CDrive* drive_ = nullptr;
};

TEST_F(RealDriveArrival, MountTableChangesMoveTheFolderAndGiveEvents) {
    DiscChangeLog log(1ms);
    const fs::path table = dir_ / "mounts";
    const std::string id = drive_->Id();

    WriteFile(table, "/dev/sda1 / ext4 rw 0 0\n" + device_.string() +
                         " /media/user/HOLIDAY iso9660 ro 0 0\n");
    // The result counts the drives whose folder changed: S gains one, T is not in the table and
    // stays as it was.
    EXPECT_EQ(ferrow::ApplyMountTable(DriveList::instance(), table), 1);
    EXPECT_EQ(drive_->Folder(), fs::path("/media/user/HOLIDAY"));
    EXPECT_EQ(DriveList::instance().DriveOnPath("/media/user/HOLIDAY/a.txt"), drive_);
    EXPECT_EQ(log.Settled(), (std::vector<DiscChange>{{id, 'S', true}}));

    // Another device mounted: nothing for these drives.
    WriteFile(table, "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/user/STICK vfat rw 0 0\n" +
                         device_.string() + " /media/user/HOLIDAY iso9660 ro 0 0\n");
    // The new line names a device outside the list and the line for S is the same as before, so
    // nothing is counted or reported.
    EXPECT_EQ(ferrow::ApplyMountTable(DriveList::instance(), table), 0);
    EXPECT_TRUE(log.Settled().empty());

    // The folder vanishes: the disc left.
    WriteFile(table, "/dev/sda1 / ext4 rw 0 0\n");
    EXPECT_EQ(ferrow::ApplyMountTable(DriveList::instance(), table), 1);
    EXPECT_TRUE(drive_->Folder().empty());
    EXPECT_EQ(log.Settled(), (std::vector<DiscChange>{{id, 'S', false}}));
}

TEST_F(RealDriveArrival, KernelMediaEventsMapToTheirDrive) {
    using ferrow::UdevEvent;
    // The last field matters only where a change is expected; rows without one are skipped before
    // it is compared.
    struct Case {
        const char* what;
        UdevEvent event;
        bool change;
        bool present;
    };
    const std::string node = device_.string();
    // Only a "change" event that has a node and at least one of the two media keys counts. A disc
    // is present when ID_CDROM_MEDIA is 1; DISK_MEDIA_CHANGE without it means that the disc left.
    const Case cases[] = {
        {"media inserted", {"change", node, {{"DISK_MEDIA_CHANGE", "1"}, {"ID_CDROM_MEDIA", "1"}}},
         true, true},
        {"media removed", {"change", node, {{"DISK_MEDIA_CHANGE", "1"}}}, true, false},
        {"media state only", {"change", node, {{"ID_CDROM_MEDIA", "1"}}}, true, true},
        {"other change", {"change", node, {{"ID_FS_TYPE", "iso9660"}}}, false, false},
        {"device added", {"add", node, {{"DISK_MEDIA_CHANGE", "1"}}}, false, false},
        {"no node", {"change", "", {{"DISK_MEDIA_CHANGE", "1"}}}, false, false},
    };
    for (const Case& c : cases) {
        const auto change = ferrow::MediaChangeOf(c.event);
        // Stops the test on a mismatch, so the result is not dereferenced when it is empty.
        ASSERT_EQ(change.has_value(), c.change) << c.what;
        if (!change) continue;
        EXPECT_EQ(change->device, node) << c.what;
        EXPECT_EQ(change->discPresent, c.present) << c.what;
    }

    DiscChangeLog log(1ms);
    // The kernel may name the node through a link.
    fs::create_symlink(device_, dir_ / "cdrom");
    // The link leads to sr0, so the event must carry the id and letter of S, not the name of the
    // link.
    EXPECT_TRUE(ferrow::ApplyMediaChange(DriveList::instance(),
                                         {(dir_ / "cdrom").string(), true}));
    EXPECT_EQ(log.Settled(), (std::vector<DiscChange>{{drive_->Id(), 'S', true}}));
    EXPECT_FALSE(ferrow::ApplyMediaChange(DriveList::instance(), {(dir_ / "sr9").string(), true}));
    // sr9 does not exist, whereas this file does but belongs to no listed drive; both are refused
    // without an event.
    WriteFile(dir_ / "sda", "");
    EXPECT_FALSE(ferrow::ApplyMediaChange(DriveList::instance(), {(dir_ / "sda").string(), true}));
    EXPECT_TRUE(log.Settled().empty());
}

TEST_F(RealDriveArrival, TheWatcherStartsAndStopsOverTheSystemsSources) {
    // Nothing is mounted or inserted here: the thread waits in poll() and
    // ends when asked, again after a second start.
    ferrow::DeviceWatcher watcher(DriveList::instance());
    // The second round shows that a stopped watcher can be started again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(watcher.Start());
        watcher.Stop();
    }
    EXPECT_TRUE(drive_->Folder().empty());
}

}  // namespace
