/*
 * Uses drives from two threads at once and counts what goes wrong. In each test a worker seeks and
 * queries while the test's own thread reads the same drive, first on scripted drives with re-scans
 * in between, then on a virtual reader over a real image file. Both threads keep plain drive
 * pointers taken at the start, so the worker is joined before the drives are released. Failures go
 * into an atomic counter that is checked after the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrow/image_reader.h"
#include "disclibs/ferrow/scripted_drive.h"
#include "platform/testing/testing.h"

namespace {

using ferrow::DriveList;

TEST(DriveThreads, WorkerAndUserInterfaceThreadCallOneDrive) {
    DriveList::instance().ResetForTesting();
    ferrow::DriveTestControl::instance().reset();
    ferrow::DriveTestControl::instance().setJournal(true);
    DriveList::instance().SetConfigurationPath("/nonexistent/drives.ini");  // no configured drives
    auto source = std::make_shared<ferrow::ScriptedDriveSource>();
    source->add("burner", ferrow::LetterRule::Auto, 0, true, true);
    source->add("reader", ferrow::LetterRule::Auto, 0, true, false);
    DriveList::instance().AddSource(source);
    InitCDDrives(0x80);
    // The burner was added first and counts as a reader as well, so the plain reader is number 1
    // among the two readers.
    CDriveEx* recorder = GetCDWriter(0);
    CDrive* reader = GetCDReader(1);
    ASSERT_NE(recorder, nullptr);
    ASSERT_NE(reader, nullptr);

    // The spin keeper seeks the source drives while the interface thread
    // reads and queries; a re-scan runs in between.
    constexpr int kRounds = 300;
    std::atomic<int> failures{0};
    std::thread keeper([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (reader->Seek(static_cast<uint32_t>(i)) != 0) ++failures;
            uint32_t total = 0, free = 0;
            recorder->ReadCacheBufferCapacity(&total, &free);
            // The count must hold at two even when the other thread is in the middle of a re-scan.
            if (GetCDReaderCount() != 2) ++failures;
        }
    });
    uint8_t buffer[2048];
    for (int i = 0; i < kRounds; ++i) {
        if (reader->Read(static_cast<uint32_t>(i), buffer, 1, sizeof buffer, nullptr) != 0)
            ++failures;
        uint32_t blocks = 0;
        if (recorder->GetWritableCapacity(&blocks) != 0) ++failures;
        // Re-scans at i = 0, 50, 100, 150, 200 and 250. The pointers above are used straight
        // through them, so a re-scan has to keep the drive objects it already has.
        if (i % 50 == 0) InitCDDrives(0x80);
    }
    keeper.join();
    EXPECT_EQ(failures.load(), 0);
    // One entry per seek of the worker: none is lost when two threads write the journal, and reads
    // add none.
    EXPECT_EQ(ferrow::DriveTestControl::instance().journal("Seek").size(),
              static_cast<size_t>(kRounds));
    while (DriveList::instance().References() > 0) ReleaseCDDrives();
    DriveList::instance().ResetForTesting();
    ferrow::DriveTestControl::instance().reset();
}

TEST(DriveThreads, WorkerSeeksAVirtualReaderWhileTheInterfaceThreadReadsIt) {
    platform::testing::TempDir dir("reader-threads");
    std::string bytes(200 * 2352, '\0');
    // Each byte of block n has the value n. With 200 blocks the values fit into a byte, so a
    // block's content tells which address it came from.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i / 2352);
    platform::testing::WriteFile(dir / "disc.bin", bytes);
    platform::testing::WriteFile(dir / "disc.cue",
                                 "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    platform::testing::WriteFile(dir / "drives.ini",
                                 "[Virtual]\nKind=ImageReader\nLetter=V\nHolds=disc.cue\n");
    DriveList::instance().ResetForTesting();
    DriveList::instance().SetConfigurationPath(dir / "drives.ini");
    InitCDDrives(0x80);
    CDrive* reader = CDReader_GetDriveFromDriveLetter('V');
    ASSERT_NE(reader, nullptr);

    constexpr uint32_t kRounds = 200;
    std::atomic<int> failures{0};
    std::thread keeper([&] {
        for (uint32_t i = 0; i < kRounds; ++i) {
            if (reader->Seek(i % 200) != 0) ++failures;
            uint32_t id = 0;
            if (reader->GetDiscID(&id) != 0) ++failures;
        }
    });
    std::string block(2352, '\0');
    for (uint32_t i = 0; i < kRounds; ++i) {
        // 7 and 200 share no factor, so the 200 rounds touch each block once in a scattered order:
        // 0, 7, 14 and so on, with round 29 at block 3. A seek that disturbed a read would bring
        // in bytes of another value.
        const uint32_t at = (i * 7) % 200;
        if (reader->ReadCDDA(at, block.data(), 1, 2352, 0, nullptr) != 0 ||
            block != std::string(2352, static_cast<char>(at)))
            ++failures;
        // Address 1000 lies beyond the 200 blocks, so no read runs into it. What is tested is that
        // setting it does not upset the worker.
        if (i == kRounds / 2)
            ferrow::ImageReaderOf(reader)->FailReadAt(1000);  // a test hook meanwhile
    }
    keeper.join();
    EXPECT_EQ(failures.load(), 0);
    while (DriveList::instance().References() > 0) ReleaseCDDrives();
    DriveList::instance().ResetForTesting();
}

}  // namespace
