/*
 * Checks how a drive object stands between its caller and its backend: which calls the backend
 * answers, which a planned fault answers instead, and what the journal keeps of both. Apart from
 * one test on a bare backend, the tests build a drive on a scripted backend, set that backend's
 * fields and watch the effect through the drive. Faults are addressed by the drive's id and the
 * method's name. They live with the journal in one process-wide control, which the fixture resets
 * around each test.
 */
#include "disclibs/ferrow/drive.h"

#include <gtest/gtest.h>

#include <vector>

#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrow/scripted_drive.h"

namespace {

using ferrow::DriveTestControl;
using ferrow::JournalEntry;
using ferrow::ScriptedDriveBackend;

// A drive on a scripted backend, outside any list.
struct ScriptedDrive {
    // The plain pointer to the backend is taken before ownership moves into the drive, and it
    // stays good as long as the drive does. Attach comes last because it hands the backend a
    // pointer to the finished drive. An environment passed in must outlive this object.
    explicit ScriptedDrive(bool recorder = true, ferrow::DriveEnvironment env = {}) {
        DRIVE_INFO info;
        info.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, "Scripted");
        info.setU16(DRIVE_INFO::kDriveType, 1);
        auto b = std::make_unique<ScriptedDriveBackend>();
        backend = b.get();
        drive = recorder ? std::make_unique<CDriveEx>("scripted", std::move(b), info, true)
                         : std::make_unique<CDrive>("scripted", std::move(b), info, false);
        drive->Backend().Attach(drive.get(), env);
    }
    // Valid only when the object was built with `recorder` true. Otherwise the drive is a plain
    // CDrive and the cast is undefined.
    CDriveEx& ex() { return static_cast<CDriveEx&>(*drive); }
    ScriptedDriveBackend* backend;
    std::unique_ptr<CDrive> drive;
};

class DriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes first so that it cannot undo the switch that follows.
        DriveTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
    }
    void TearDown() override { DriveTestControl::instance().reset(); }
};

TEST_F(DriveTest, OperationsABackendLacksAreIllegalRequests) {
    // A backend that offers nothing but the description.
    CDriveEx bare("bare", std::make_unique<DriveBackend>(), DRIVE_INFO{}, true);
    bare.Backend().Attach(&bare, {});
    uint32_t blocks = 0;
    int a = 0, b = 0;
    // The base DriveBackend implements none of these operations, so its own answers are what is
    // tested. The null pointers further down do no harm because the calls are refused.
    EXPECT_EQ(bare.Seek(0), kIllegalRequest);
    EXPECT_EQ(bare.GetReadSpeed(&a, &b), kIllegalRequest);
    EXPECT_EQ(bare.ReadDiscInfo(nullptr), kIllegalRequest);
    // Writing operations on a drive whose backend cannot write.
    EXPECT_EQ(bare.WriteCD(nullptr, 1, 2352), kIllegalRequest);
    EXPECT_EQ(bare.GetWritableCapacity(&blocks), kIllegalRequest);
    // These four return a value instead of an error code, so a missing operation shows as a
    // neutral answer. For the write speed that is the speed passed in, 8.
    EXPECT_EQ(bare.IsCurrentSessionClosed(), 1);
    EXPECT_EQ(bare.WriteState(), 0u);
    EXPECT_EQ(bare.CDTextSupport(), 0);
    EXPECT_EQ(bare.GetNextLowerWriteSpeed(8), 8);  // no lower speed
    DRIVE_INFO info;
    EXPECT_EQ(bare.GetDriveInfo(&info), 0u);
}

TEST_F(DriveTest, DescriptionIsHeldAndAppliedInPlace) {
    ScriptedDrive d;
    DRIVE_INFO info;
    ASSERT_EQ(d.drive->GetDriveInfo(&info), 0u);
    EXPECT_EQ(info.Name(), "Scripted");
    // The program writes the audio-extraction speed in place.
    d.drive->m_DriveInfo.setU8(DRIVE_INFO::kAudioReadSpeed, 255);
    ASSERT_EQ(d.drive->GetDriveInfo(&info), 0u);
    EXPECT_EQ(info.AudioReadSpeed(), 255);
    // `info` is the full record just fetched, so setting it back changes this one field and leaves
    // the others as they were.
    info.setU16(DRIVE_INFO::kJustSpeedOff, 1);
    ASSERT_EQ(d.drive->SetDriveInfo(&info), 0u);
    EXPECT_EQ(d.drive->m_DriveInfo.JustSpeedOff(), 1);
    // A failing backend decides the result even though the drive holds a description it could have
    // given.
    d.backend->driveInfoResult = kDriveNotReady;
    EXPECT_EQ(d.drive->GetDriveInfo(&info), kDriveNotReady);
}

TEST_F(DriveTest, FaultOnTheThirdCallFailsExactlyThatCall) {
    ScriptedDrive d;
    // The last two numbers are the first call to fail and how many fail from there. With 3 and 1,
    // addresses 100 and 101 pass, 102 fails, and 103 and 104 pass again.
    DriveTestControl::instance().failCalls("scripted", "Seek", kMediumError, 3, 1);
    std::vector<uint32_t> results;
    for (uint32_t lba = 100; lba < 105; ++lba) results.push_back(d.drive->Seek(lba, kNoLog));
    EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, kMediumError, 0, 0}));
    EXPECT_EQ(d.backend->lastSeek, 104u);

    // The journal holds every call with its arguments as passed.
    const std::vector<JournalEntry> seeks = DriveTestControl::instance().journal("Seek");
    ASSERT_EQ(seeks.size(), 5u);
    // Arguments are kept as text; kNoLog appears as -1.
    EXPECT_EQ(seeks[2], (JournalEntry{"scripted", "Seek", "102, -1", kMediumError}));
    EXPECT_EQ(seeks[4], (JournalEntry{"scripted", "Seek", "104, -1", 0}));
}

TEST_F(DriveTest, JournalIsKeptOnlyWhileSwitchedOn) {
    ScriptedDrive d;
    DriveTestControl::instance().setJournal(false);
    EXPECT_EQ(d.drive->Seek(1), 0u);
    EXPECT_TRUE(DriveTestControl::instance().journal().empty());
    // Faults still apply.
    DriveTestControl::instance().failNext("scripted", "Seek", kMediumError, 1);
    EXPECT_EQ(d.drive->Seek(2), kMediumError);
}

TEST_F(DriveTest, FaultsForTheNextCallsOrFromACallOn) {
    ScriptedDrive d;
    auto& control = DriveTestControl::instance();
    uint8_t buffer[2352 * 2];
    ASSERT_EQ(d.drive->Read(0, buffer, 1, 2048, nullptr), 0u);
    // A plan counts from the moment it is made, so the Read above does not use it up. The next two
    // fail and the third goes through.
    control.failNext("", "Read", kDriveNotReady, 2);  // any drive
    control.failCalls("other", "Read", 9999, 1, 0);   // another drive only
    EXPECT_EQ(d.drive->Read(7, buffer, 2, 2352, nullptr), kDriveNotReady);
    EXPECT_EQ(d.drive->Read(7, buffer, 2, 2352, nullptr), kDriveNotReady);
    EXPECT_EQ(d.drive->Read(7, buffer, 2, 2352, nullptr), 0u);
    // The scripted backend marks each block with its address, so blocks 7 and 8 begin with 7 and
    // 8, the second one 2352 bytes on.
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[2352], 8);
    // A count of 0 has no end: the first ReadCDDA passes, and each one from the second on fails.
    control.failCalls("scripted", "ReadCDDA", kMediumError, 2, 0);
    EXPECT_EQ(d.drive->ReadCDDA(0, buffer, 1, 2352, 0, nullptr), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d.drive->ReadCDDA(0, buffer, 1, 2352, 0, nullptr), kMediumError);
    const auto reads = control.journal("Read");
    ASSERT_EQ(reads.size(), 4u);
    // Entry 1 is the first faulted Read. Pointers are written as "ptr" or "null" so that the text
    // does not depend on addresses, and the log argument left out shows its default, -1. ReadCDDA
    // is journalled under its own name, so it does not add to the four.
    EXPECT_EQ(reads[1].arguments, "7, ptr, 2, 2352, null, -1");
}

TEST_F(DriveTest, TimedWorkWaitsOnTheInjectedSleeperAndCallsBackWithoutTheLock) {
    // Clock and sleeper are declared before the drive, so they are destroyed after it. The two
    // minutes of blanking pass on the fake clock without any real waiting.
    platform::ports::FakeClock clock;
    ferrow::FakeSleeper sleeper(clock);
    ScriptedDrive d(true, {&clock, &sleeper});
    d.backend->rewritable = true;
    d.backend->blankTime = std::chrono::minutes(2);
    // A track on the disc makes it non-blank, so the blank status at the end has to come from
    // Blank().
    d.backend->toc.tracks.push_back({});

    // The callback calls the same drive: it would deadlock under the lock.
    static CDrive* target;
    static uint32_t readyInCallback;
    target = d.drive.get();
    // Any value that TestUnitReady would not give works here: if it is still 12345 afterwards, the
    // callback never ran. The variables are static because the callback is a plain function
    // pointer and its lambda can capture nothing.
    readyInCallback = 12345;
    const auto start = clock.now();
    const BlankProgressProc progress = [](void* record) -> uint32_t {
        readyInCallback = target->TestUnitReady(0);
        return static_cast<uint8_t*>(record)[1];
    };
    EXPECT_EQ(d.drive->Blank(1, 0, 4, 2, progress), 0u);
    EXPECT_EQ(readyInCallback, 0u);
    EXPECT_EQ(clock.now() - start, std::chrono::minutes(2));
    uint16_t status = 0;
    int rewritable = 0;
    ASSERT_EQ(d.drive->GetDiscStatus(&status, &rewritable), 0u);
    EXPECT_EQ(status, 1);  // blank
    EXPECT_EQ(rewritable, 1);
}

TEST_F(DriveTest, RecorderQueriesAnswerFromTheBackend) {
    ScriptedDrive d;
    // `address` starts at 1 so that the 0 expected below proves it was written.
    uint32_t blocks = 0, address = 1;
    uint8_t discByte = 9;
    EXPECT_EQ(d.ex().GetWritableCapacity(&blocks), 0u);
    EXPECT_EQ(blocks, 359849u);
    EXPECT_EQ(d.ex().GetNextWritableAddress(&discByte, &address), 0u);
    EXPECT_EQ(address, 0u);  // empty disc
    d.backend->discPresent = false;
    EXPECT_EQ(d.ex().GetWritableCapacity(&blocks), kMediumNotPresent);
    uint32_t id = 0;
    EXPECT_EQ(d.drive->GetDiscID(&id), kMediumNotPresent);
    EXPECT_EQ(d.drive->IsTheSamePhysicalDrive(d.drive.get()), 1);
}

}  // namespace
