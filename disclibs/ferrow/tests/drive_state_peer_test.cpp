// What the system tells of drives elsewhere: a drive held by another
// process, a disc's volume name (checked against isoinfo), floppy drives
// (over images made by mkfs.fat).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <cdio/cdio.h>

#include "disclibs/ferrow/cdio_drive.h"
#include "disclibs/ferrow/device_state.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using ferrow::DriveList;
using platform::testing::FindProgram;
using platform::testing::RunProgram;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// DriveList and DriveTestControl are single objects for the whole process, so drives, planned
// faults or journal entries left by one test would show up in the next. Both are therefore reset
// before and after each test.
class DriveState : public ::testing::Test {
  protected:
    void SetUp() override {
        DriveList::instance().ResetForTesting();
        ferrow::DriveTestControl::instance().reset();
        ferrow::SetLogHandler([](const std::string&) {});
        // The file need not exist yet. A test writes it before it has the drives enumerated, as
        // reader() does.
        DriveList::instance().SetConfigurationPath(dir_ / "drives.ini");
    }
    // The loop gives back whatever references the test still holds, so a test may stop at a failed
    // ASSERT without releasing anything. The list is reset after that, when nobody holds its
    // drives any more.
    void TearDown() override {
        while (DriveList::instance().References() > 0) ReleaseCDDrives();
        DriveList::instance().ResetForTesting();
        ferrow::DriveTestControl::instance().reset();
        ferrow::SetLogHandler(nullptr);
    }

    // 300 blocks of 2352 bytes make four seconds of audio at 75 blocks a second. The sheet names
    // the BIN without a folder, so the two files have to lie side by side.
    fs::path audioImage() {
        WriteFile(dir_ / "audio.bin", std::string(300 * 2352, 'a'));
        WriteFile(dir_ / "audio.cue", "FILE \"audio.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        return dir_ / "audio.cue";
    }

    // Virtual reader R holding `image`.
    CDrive* reader(const fs::path& image) {
        // The configuration must be on disk before InitCDDrives, which enumerates from it. The
        // drive is then looked up by the letter just declared. An empty `image` leaves "Holds="
        // blank, which gives a drive without a disc. A test that calls this again releases the
        // drives first.
        WriteFile(dir_ / "drives.ini",
                  "[Virtual]\nKind=ImageReader\nLetter=R\nHolds=" + image.string() + "\n");
        InitCDDrives(0x80);
        return CDReader_GetDriveFromDriveLetter('R');
    }

    // As a member, the folder exists before SetUp builds a path in it and lasts until TearDown has
    // let go of the drives.
    TempDir dir_{"drive-state"};
};

// Waits (bounded) until `held` is what HeldByAnotherProcess says.
bool waitForHeld(const fs::path& file, bool held) {
    // 2000 rounds of 5 ms bound the sleeping to about ten seconds. The state is looked at before
    // the first sleep, so an answer that is already right costs no delay.
    for (int i = 0; i < 2000; ++i) {
        if (ferrow::HeldByAnotherProcess(file) == held) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(DriveState, ADriveIsBusyWhileAnotherProcessHoldsItsDevice) {
    const fs::path cue = audioImage();
    DriveList& list = DriveList::instance();
    // The cue sheet plays the part of a device node here: libcdio's BIN/CUE driver opens it as a
    // drive. The source is added before reader() enumerates, so one scan finds both the virtual
    // drive R and this one, which is listed as D.
    list.AddSource(std::make_shared<ferrow::CdioDriveSource>(
        [&] { return std::vector<std::string>{cue.string()}; }, DRIVER_BINCUE, dir_ / "mounts"));
    CDrive* device = reader(cue);
    ASSERT_NE(device, nullptr);
    CDrive* real = list.DriveByLetter('D');
    ASSERT_NE(real, nullptr);
    // Our own open handles do not count.
    ASSERT_EQ(real->TestUnitReady(0), 0u);
    EXPECT_FALSE(real->IsDeviceBusy());

    platform::testing::PeerProcess holder;
    // `exec` turns the shell itself into the sleep, so the process that holder started and later
    // stops is the one with the file open as descriptor 3. Without it the descriptor could live on
    // in a child after the stop. Sixty seconds outlast the ten that waitForHeld may take.
    ASSERT_TRUE(holder.start({"sh", "-c", "exec sleep 60 3<'" + cue.string() + "'"}, dir_.path(),
                             dir_ / "holder.log"));
    // The shell opens the file in its own time after start(), so asking at once could come too
    // early. The wait after stop() covers the closing in the same way.
    ASSERT_TRUE(waitForHeld(cue, true));
    EXPECT_TRUE(real->IsDeviceBusy());
    // A virtual drive over the same file is busy only when a test says so.
    EXPECT_FALSE(device->IsDeviceBusy());
    holder.stop();
    ASSERT_TRUE(waitForHeld(cue, false));
    EXPECT_FALSE(real->IsDeviceBusy());
}

TEST_F(DriveState, TheDeviceReaderCyclesItsTrayToReadTheDiscAgain) {
    const fs::path cue = audioImage();
    DriveList& list = DriveList::instance();
    list.AddSource(std::make_shared<ferrow::CdioDriveSource>(
        [&] { return std::vector<std::string>{cue.string()}; }, DRIVER_BINCUE, dir_ / "mounts"));
    // No drives.ini is written in this test, so the source's drive is the one at hand. Acquire
    // takes the reference that TearDown gives back.
    list.Acquire();
    CDrive* drive = list.DriveByLetter('D');
    ASSERT_NE(drive, nullptr);
    uint32_t before = 0, after = 0;
    ASSERT_EQ(drive->GetDiscID(&before), 0u);
    // libcdio's image driver has no tray: the cycle stops at the opening
    // with the drive's answer, and the disc is still read as before.
    const uint32_t cycle = drive->OpenCloseTrayToRefreshDiscTOC();
    EXPECT_EQ(cycle, kDriveNotReady);
    // Opening the tray directly must give the same code as the cycle did, which shows that the
    // cycle passes on the answer of its opening step.
    EXPECT_EQ(cycle, drive->OpenTray(1));
    ASSERT_EQ(drive->GetDiscID(&after), 0u);
    EXPECT_EQ(after, before);
}

TEST_F(DriveState, ATestFaultMakesAVirtualDriveBusy) {
    CDrive* drive = reader(audioImage());
    ASSERT_NE(drive, nullptr);
    auto& control = ferrow::DriveTestControl::instance();
    control.setJournal(true);
    // The next two calls answer 1 in place of the drive's own result, and the third reaches the
    // drive again.
    control.failNext(drive->Id(), "IsDeviceBusy", 1, 2);
    EXPECT_TRUE(drive->IsDeviceBusy());
    EXPECT_TRUE(drive->IsDeviceBusy());
    EXPECT_FALSE(drive->IsDeviceBusy());
    const auto calls = control.journal("IsDeviceBusy");
    // Faulted calls are journalled too, with the result the caller saw: 1, 1, 0. The size is
    // asserted first because the lines below index into the list.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].result, 1u);
    EXPECT_EQ(calls[2].result, 0u);
}

// The volume id isoinfo reports, or empty.
std::string isoinfoVolume(const fs::path& iso) {
    std::string out;
    if (RunProgram({"isoinfo", "-d", "-i", iso.string()}, &out) != 0) return {};
    const std::string key = "Volume id: ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return {};
    const size_t end = out.find('\n', at);
    return out.substr(at + key.size(), end - at - key.size());
}

TEST_F(DriveState, VolumeNamesOfDataDiscsAgreeWithIsoinfo) {
    if (FindProgram("genisoimage").empty() || FindProgram("isoinfo").empty())
        GTEST_SKIP() << "genisoimage and isoinfo are needed";
    WriteFile(dir_ / "files" / "a.txt", "hello\n");
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string volume;
    };
    // The options go to genisoimage as they are; -J adds a Joliet descriptor next to the primary
    // one. The volume is the input for -V and is not what the result is compared with.
    const Case cases[] = {
        {"primary descriptor only", {}, "BACKUP_2024_03"},
        {"with Joliet", {"-J"}, "Straße Ferien"},
        {"Joliet, trailing blanks", {"-J"}, "Photos  "},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path iso = dir_ / ("disc" + std::to_string(++n) + ".iso");
        // The labels are UTF-8 in this source, and "Straße Ferien" needs the input character set
        // stated to be taken as such.
        std::vector<std::string> argv = {"genisoimage", "-quiet", "-input-charset", "utf-8"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {"-V", c.volume, "-o", iso.string(), (dir_ / "files").string()});
        ASSERT_EQ(RunProgram(argv), 0) << c.what;
        // isoinfo's answer is the yardstick, less its trailing blanks. The reader must therefore
        // drop them too: "Photos  " is to come back as "Photos".
        std::string expected = isoinfoVolume(iso);
        while (!expected.empty() && expected.back() == ' ') expected.pop_back();
        // Without this check a failed isoinfo run would give an empty name, and a reader that
        // found no name either would pass.
        ASSERT_FALSE(expected.empty()) << c.what;
        CDrive* drive = reader(iso);
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->GetVolumeName(), expected) << c.what;
        // Drops the reference that reader() took, so the next round enumerates afresh from the
        // rewritten configuration.
        ReleaseCDDrives();
    }
}

TEST_F(DriveState, NoVolumeNameWithoutAReadableDataSession) {
    CDrive* audio = reader(audioImage());
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->GetVolumeName(), "");
    ReleaseCDDrives();

    CDrive* empty = reader("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetVolumeName(), "");
    ReleaseCDDrives();

    // A data disc whose descriptor cannot be read.
    WriteFile(dir_ / "files" / "a.txt", "hello\n");
    const fs::path iso = dir_ / "data.iso";
    if (RunProgram({"genisoimage", "-quiet", "-V", "DATA", "-o", iso.string(),
                    (dir_ / "files").string()}) != 0)
        GTEST_SKIP() << "genisoimage is needed";
    CDrive* data = reader(iso);
    ASSERT_NE(data, nullptr);
    // Reading the name once without a fault proves that the image is good, so the empty name below
    // can come from nothing but the failed read. It also shows that the name is read anew on each
    // of these calls.
    EXPECT_EQ(data->GetVolumeName(), "DATA");
    ferrow::DriveTestControl::instance().failNext(data->Id(), "Read", 1003, 1);
    EXPECT_EQ(data->GetVolumeName(), "");
}

TEST_F(DriveState, FloppyDrivesFromTheConfiguration) {
    if (FindProgram("mkfs.fat").empty()) GTEST_SKIP() << "mkfs.fat is needed";
    const fs::path image = dir_ / "floppy.img";
    // With -C, mkfs.fat creates the file itself; 1440 blocks of 1024 bytes give a 1,474,560-byte
    // floppy.
    ASSERT_EQ(RunProgram({"mkfs.fat", "-C", image.string(), "1440"}), 0);
    DriveList& list = DriveList::instance();

    // By default the system's floppy devices.
    WriteFile(dir_ / "drives.ini", "");
    // Floppies count from 1, so 1 is A and 2 is B. A number beyond those gives an empty path.
    EXPECT_EQ(list.FloppyPath(1), fs::path("/dev/fd0"));
    EXPECT_EQ(list.FloppyPath(2), fs::path("/dev/fd1"));
    EXPECT_EQ(list.FloppyPath(3), fs::path());

    WriteFile(dir_ / "drives.ini", "[Floppies]\nA=floppy.img\nB=missing.img\n");
    // The name in the file is relative and is resolved against the folder of drives.ini. No
    // enumeration came between, so floppy settings follow the file as it is at the call.
    EXPECT_EQ(list.FloppyPath(1), image);
    EXPECT_TRUE(list.FloppyExists(1));
    EXPECT_TRUE(list.FloppyAccessible(1));
    EXPECT_FALSE(list.FloppyExists(2));
    EXPECT_FALSE(list.FloppyAccessible(2));
    // Bit 0 stands for A. B is configured, but its image is missing, so bit 1 stays clear.
    EXPECT_EQ(list.FloppyDriveMask(), 1u);
    auto& control = ferrow::DriveTestControl::instance();
    control.setJournal(true);
    // For faults and the journal a floppy goes by "floppy:" and its letter. The planned 298 turns
    // into a plain false, and the journal holds 0 for that call, not 298.
    control.failNext("floppy:A", "FloppyAccessible", 298, 1);
    EXPECT_FALSE(list.FloppyAccessible(1));
    EXPECT_TRUE(list.FloppyAccessible(1));
    EXPECT_EQ(control.journal("FloppyAccessible"),
              (std::vector<ferrow::JournalEntry>{{"floppy:A", "FloppyAccessible", "", 0},
                                                 {"floppy:A", "FloppyAccessible", "", 1}}));
    // Floppies join neither list of optical drives.
    InitCDDrives(0x80);
    EXPECT_EQ(GetCDReaderCount(), 0);
    ReleaseCDDrives();

    // No B: at all; a folder is no floppy.
    WriteFile(dir_ / "drives.ini", "[Floppies]\nA=.\nB=\n");
    // "A=." resolves to the configuration folder, which exists but is no file. The blank "B="
    // switches the drive off instead of falling back to /dev/fd1, and the mask ends up 0.
    EXPECT_FALSE(list.FloppyExists(1));
    EXPECT_EQ(list.FloppyPath(2), fs::path());
    EXPECT_EQ(list.FloppyDriveMask(), 0u);

    // A floppy that is there but cannot be read (also for root: the check
    // runs as an unprivileged user).
    WriteFile(dir_ / "drives.ini", "[Floppies]\nA=floppy.img\n");
    // The other user needs search permission on the folder to reach the files at all, and must be
    // able to read drives.ini. The image alone loses its permissions; a look at whether it exists
    // still works, since that needs nothing from the file itself.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    fs::permissions(dir_ / "drives.ini", fs::perms::owner_read | fs::perms::owner_write |
                                             fs::perms::group_read | fs::perms::others_read);
    fs::permissions(image, fs::perms::none);
    // Both answers travel back in one number: 1 for exists, 2 for accessible. The expected 1 means
    // there but not readable, while 3 would mean that the permissions had no effect.
    const int seen = platform::testing::RunUnprivileged([&] {
        return (list.FloppyExists(1) ? 1 : 0) | (list.FloppyAccessible(1) ? 2 : 0);
    });
    EXPECT_EQ(seen, 1);
}

}  // namespace
