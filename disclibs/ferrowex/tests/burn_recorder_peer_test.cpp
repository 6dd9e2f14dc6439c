// The data road through libburn's file-backed pseudo-drive: an ISO image
// made by genisoimage written by the libburn recorder into a file, which
// isoinfo and xorriso then read. Audio, which the pseudo-drive does not
// take, is refused with a status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "disclibs/ferrowex/burn_recorder.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace ferrowex;
using platform::testing::RunProgram;
using platform::testing::TempDir;

// The status procedure is a plain function pointer, so the codes it receives go to a static vector
// that outlives each test; SetUp clears it. Its answer of 0 lets the recording go on, where 201
// would stop it.
struct Statuses {
    static inline std::vector<uint16_t> codes;
    static uint32_t proc(uint16_t code, void*, uint32_t, uint32_t) {
        codes.push_back(code);
        return 0;
    }
};

// Counts erase callbacks in a static, again because the callback is a plain function. The counter
// is atomic so that a call from another thread would be counted too. SetUp does not reset it; one
// test uses it, and that test expects zero.
struct EraseCalls {
    static inline std::atomic<int> calls{0};
    static uint32_t proc(void*) {
        ++calls;
        return 0;
    }
};

// Gives each test a recorder that writes to disc.iso in a temporary folder of its own. Members are
// destroyed in reverse order, so the drive goes before the folder that holds its target; keep dir_
// declared first.
class BurnPseudoDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        Statuses::codes.clear();
        target_ = dir_ / "disc.iso";
        drive_ = std::make_unique<CDriveEx>("burn-stdio",
                                            std::make_unique<BurnRecorder>("stdio:" + target_.string()),
                                            DRIVE_INFO(), true);
        // Attach takes the address of the finished CDriveEx, so it has to follow the construction.
        drive_->Backend().Attach(drive_.get(), ferrow::DriveEnvironment());
    }
    // Returns the whole image as bytes. The checks here are EXPECT because gtest's ASSERT macros
    // need a function that returns void.
    std::string makeIso() {
        fs::create_directories(dir_ / "content" / "docs");
        std::ofstream(dir_ / "content" / "docs" / "readme.txt") << "written through libburn\n";
        std::ofstream(dir_ / "content" / "data.bin") << std::string(300000, 'x');
        const fs::path iso = dir_ / "source.iso";
        std::string out;
        EXPECT_EQ(RunProgram({"genisoimage", "-quiet", "-R", "-V", "PSEUDO_DRIVE", "-o", iso.string(),
                              (dir_ / "content").string()},
                             &out),
                  0)
            << out;
        std::ifstream in(iso, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDir dir_{"burn-pseudo"};
    fs::path target_;
    std::unique_ptr<CDriveEx> drive_;
};

TEST_F(BurnPseudoDrive, ADataTrackWrittenTrackAtOnceIsReadBackByIsoinfoAndXorriso) {
    std::string iso = makeIso();
    // The block count below is an integer division, so a partial last block would be left out of
    // the recording unnoticed.
    ASSERT_EQ(iso.size() % 2048, 0u);
    // At least the smallest track.
    if (iso.size() < 300 * 2048) iso.resize(300 * 2048, '\0');
    const uint32_t blocks = uint32_t(iso.size() / 2048);

    // Test write off, speed 4, method 0 (track-at-once), one session, the exact block total, then
    // close the disc with underrun protection on. There is no cue sheet, hence the null pointer
    // and length 0.
    ASSERT_EQ(drive_->CreateCD(0, 4, 0, 1, blocks, 1, 1, Statuses::proc, nullptr, nullptr, nullptr,
                               0, 1),
              0u);
    ASSERT_EQ(drive_->CreateSession(1, 1, 2048, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0,
                                    nullptr, 0, nullptr, 0, 1),
              0u);
    ASSERT_EQ(drive_->CreateTrack(0, 1, 2048, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr), 0u);
    // In chunks larger than the recorder's queue.
    constexpr uint32_t kChunk = 100;
    // The last chunk carries the remainder: 350 blocks go out as 100, 100, 100 and 50.
    for (uint32_t at = 0; at < blocks; at += kChunk) {
        const uint32_t n = std::min(kChunk, blocks - at);
        ASSERT_EQ(drive_->WriteCD(iso.data() + size_t(at) * 2048, n, 2048), 0u) << at;
    }
    ASSERT_EQ(drive_->CloseTrack(), 0u);
    ASSERT_EQ(drive_->CloseSession(), 0u);
    ASSERT_EQ(drive_->CloseCD(), 0u);
    // Only the first code is checked: it comes from the first WriteCD, ahead of the codes 9 and 10
    // that CloseTrack reports.
    EXPECT_EQ(Statuses::codes.front(), kStatusWritingMode1);

    std::string out;
    ASSERT_EQ(RunProgram({"isoinfo", "-d", "-i", target_.string()}, &out), 0) << out;
    EXPECT_NE(out.find("Volume id: PSEUDO_DRIVE"), std::string::npos) << out;
    ASSERT_EQ(RunProgram({"xorriso", "-indev", target_.string(), "-find", "/", "-type", "f"}, &out),
              0)
        << out;
    EXPECT_NE(out.find("'/docs/readme.txt'"), std::string::npos) << out;
    EXPECT_NE(out.find("'/data.bin'"), std::string::npos) << out;
    std::ifstream written(target_, std::ios::binary);
    const std::string back(std::istreambuf_iterator<char>(written), {});
    // The target may be longer than the image, so only its leading bytes are compared. Comparing
    // inside EXPECT_TRUE keeps a mismatch from printing the whole image.
    ASSERT_GE(back.size(), iso.size());
    EXPECT_TRUE(back.compare(0, iso.size(), iso) == 0);
}

// The declared total of 600 blocks is two tracks of 300, the shortest length CloseTrack accepts.
// Every call up to CloseSession succeeds, because the audio is only spooled until then.
TEST_F(BurnPseudoDrive, ATrackAtOnceAudioSessionIsSpooledAndRefusedByThePseudoDrive) {
    const fs::path spool = dir_ / "spool";
    fs::create_directories(spool);
    static_cast<BurnRecorder&>(drive_->Backend()).SetSpoolFolder(spool);
    ASSERT_EQ(drive_->CreateCD(0, 4, 0, 1, 600, 1, 1, Statuses::proc, nullptr, nullptr, nullptr, 0,
                               1),
              0u);
    ASSERT_EQ(drive_->CreateSession(0, 0, 2352, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0,
                                    nullptr, 0, nullptr, 0, 1),
              0u);
    // Two tracks in one session, each held on disk as it comes.
    std::vector<uint8_t> audio(300 * 2352);
    for (uint8_t t = 1; t <= 2; ++t) {
        ASSERT_EQ(drive_->CreateTrack(0, 0, 2352, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr), 0u);
        std::fill(audio.begin(), audio.end(), t);
        ASSERT_EQ(drive_->WriteCD(audio.data(), 300, 2352), 0u);
        ASSERT_EQ(drive_->CloseTrack(), 0u);
    }
    std::vector<fs::path> files;
    // The spool files lie one level down, in a folder inside the spool folder, so the search walks
    // two levels.
    for (const auto& folder : fs::directory_iterator(spool))
        for (const auto& file : fs::directory_iterator(folder)) files.push_back(file.path());
    ASSERT_EQ(files.size(), 2u);
    // 300 blocks of 2352 bytes make 705,600 bytes: the file holds the samples alone, with no
    // header.
    for (const fs::path& f : files) EXPECT_EQ(fs::file_size(f), 300u * 2352);
    // libburn's file-backed drive takes no audio: the session is refused
    // when it is written, and the spool goes.
    EXPECT_EQ(drive_->CloseSession(), kFormatNotSupported);
    EXPECT_TRUE(fs::is_empty(spool));
    // A refused session does not end the recording; CloseCD still has to, and WriteState is then
    // back at 0.
    EXPECT_EQ(drive_->CloseCD(), 0u);
    EXPECT_EQ(drive_->WriteState(), 0u);
}

TEST_F(BurnPseudoDrive, AnAddressThatCannotBeOpenedIsADriveStatus) {
    // A separate drive, since the fixture's target can be created. Neither the constructor nor
    // Attach reports the bad path; it shows in the status of the first calls that need the drive.
    auto drive = std::make_unique<CDriveEx>(
        "burn-missing", std::make_unique<BurnRecorder>("stdio:/nonexistent/folder/disc.iso"),
        DRIVE_INFO(), true);
    drive->Backend().Attach(drive.get(), ferrow::DriveEnvironment());
    uint16_t status = 0;
    int rewritable = 0;
    EXPECT_NE(drive->GetDiscStatus(&status, &rewritable), 0u);
    EXPECT_NE(drive->CreateCD(0, 4, 0, 1, 300, 1, 1, nullptr, nullptr, nullptr, nullptr, 0, 1), 0u);
}

TEST_F(BurnPseudoDrive, TheDiscRecordsDescribeABlankDiscThatCannotBeErased) {
    DISC_SESSION_TRACK_INFO info;
    // Starts at 1 so that the 0 expected below proves the call wrote it.
    int changed = 1;
    ASSERT_EQ(drive_->GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1), 0u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(info.TrackCount(), 0);
    // Disc state 0 is an empty disc in MMC; ReadDiscInfo below must agree.
    EXPECT_EQ(info.Status() & DISC_SESSION_TRACK_INFO::kDiscStateMask, 0);
    EXPECT_GT(info.FreeBlocks(), 0u);  // the file system's free space
    MMC_DISC_INFO disc;
    ASSERT_EQ(drive_->ReadDiscInfo(&disc), 0u);
    EXPECT_EQ(disc.DiscState(), 0);
    EXPECT_FALSE(disc.Erasable());
    MMC_DISC_TOC_INFO toc;
    ASSERT_EQ(drive_->GetDiscTocInfo(&toc), 0u);
    EXPECT_FALSE(toc.Erasable());
    EXPECT_EQ(toc.RecordedBlocks(), 0u);
    EXPECT_GT(toc.CapacityBlocks(), 0u);
    // next starts at 99 because the expected address is 0, which an untouched variable would
    // otherwise match.
    uint32_t free = 0, next = 99;
    uint8_t discByte = 0;
    ASSERT_EQ(drive_->GetWritableCapacity(&free), 0u);
    EXPECT_GT(free, 0u);
    ASSERT_EQ(drive_->GetNextWritableAddress(&discByte, &next), 0u);
    EXPECT_EQ(next, 0u);  // an empty disc
    EXPECT_EQ(discByte, 1);
    EXPECT_EQ(drive_->IsCdrwDiscPresent(), 0);

    // libburn erases no pseudo-drive: refused at once, no callback.
    ASSERT_EQ(drive_->OpenDevice(), 0u);
    EXPECT_EQ(drive_->Blank(1, 0, 4, 1, &EraseCalls::proc), kIllegalRequest);
    EXPECT_EQ(drive_->CloseDevice(), 0u);
    // Waits before counting, so that an erase running in the background could not deliver its
    // callback after the check.
    static_cast<BurnRecorder&>(drive_->Backend()).WaitForBlank();
    EXPECT_EQ(EraseCalls::calls, 0);
    EXPECT_EQ(drive_->TestUnitReady(0), 0u);
}

TEST_F(BurnPseudoDrive, TheTrayCycleGrabsTheDriveAgainAndReadsItsDisc) {
    // The file must exist: the holder's shell opens it for reading further down and would fail on
    // a missing one.
    std::ofstream(target_) << "";
    ASSERT_EQ(drive_->OpenDevice(), 0u);
    EXPECT_EQ(drive_->OpenCloseTrayToRefreshDiscTOC(), 0u);
    DISC_SESSION_TRACK_INFO info;
    int changed = 1;
    ASSERT_EQ(drive_->GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1), 0u);
    EXPECT_EQ(info.Status() & DISC_SESSION_TRACK_INFO::kDiscStateMask, 0);
    // Our own grab does not make the drive busy; another process does.
    EXPECT_FALSE(drive_->IsDeviceBusy());
    // The shell opens the target as descriptor 3, and exec turns that same process into sleep,
    // which keeps the descriptor open until it is stopped.
    platform::testing::PeerProcess holder;
    ASSERT_TRUE(holder.start({"sh", "-c", "exec sleep 60 3<'" + target_.string() + "'"},
                             dir_.path(), dir_ / "holder.log"));
    bool busy = false;
    // start may return before the shell has opened the file, so the state is polled: 2000 rounds
    // of 5 ms, about ten seconds at most.
    for (int i = 0; i < 2000 && !busy; ++i) {
        busy = drive_->IsDeviceBusy();
        if (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(busy);
    holder.stop();
    EXPECT_EQ(drive_->CloseDevice(), 0u);
}

TEST(BurnRecorders, StopFromAnotherThreadReleasesAWriteWaitingForTheDrive) {
    // The target is a pipe that no one reads: libburn's writer stalls, the
    // queue fills and WriteCD waits until the stop.
    TempDir dir("burn-stall");
    const fs::path pipe = dir / "stalled";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Held open for reading (and never read) so that the writer's open
    // does not wait for a reader.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets the open above return although the pipe has no writer yet.
    ASSERT_GE(reader, 0);
    CDriveEx drive("burn-stall", std::make_unique<BurnRecorder>("stdio:" + pipe.string()),
                   DRIVE_INFO(), true);
    drive.Backend().Attach(&drive, ferrow::DriveEnvironment());
    constexpr uint32_t kBlocks = 4000;  // far beyond the pipe and the queue
    if (drive.CreateCD(0, 4, 0, 1, kBlocks, 1, 1, nullptr, nullptr, nullptr, nullptr, 0, 1) != 0) {
        // GTEST_SKIP returns from the test, so the descriptor is closed first.
        close(reader);
        GTEST_SKIP() << "libburn does not take a pipe here";
    }
    ASSERT_EQ(drive.CreateSession(1, 1, 2048, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr,
                                  0, nullptr, 0, 1),
              0u);
    ASSERT_EQ(drive.CreateTrack(0, 1, 2048, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr), 0u);
    std::vector<uint8_t> data(size_t(kBlocks) * 2048, 0x5A);
    // Only this flag is read while the writer runs. result is a plain variable and may be read
    // only after the join.
    std::atomic<bool> returned{false};
    uint32_t result = 0;
    std::thread writer([&] {
        result = drive.WriteCD(data.data(), kBlocks, 2048);
        returned = true;
    });
    // Once the pipe is full the writer stalls and WriteCD, which has far
    // more to give than the pipe and the queue hold, waits.
    for (int queued = 0; queued < 32768;) {
        // FIONREAD gives the bytes waiting unread in the pipe. Reaching 32768, half of Linux's
        // usual 64 KiB pipe, shows that libburn's writer is delivering data.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(ioctl(reader, FIONREAD, &queued), 0);
    }
    EXPECT_FALSE(returned);
    // libburn's writer waits in the pipe itself: once stopped it is let go
    // by reading what it gives until it closes the pipe.
    std::thread drain([&] {
        // Reads must block now: on a non-blocking descriptor an empty pipe would return -1 and end
        // the loop while libburn is still writing. The loop ends when the write end closes and
        // read returns 0.
        fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
        std::vector<char> sink(65536);
        while (read(reader, sink.data(), sink.size()) > 0) {
        }
    });
    // The drain thread is already running, so libburn's writer can leave its pipe write while the
    // stop is under way. The reason given here, 201, is what the waiting WriteCD returns.
    EXPECT_EQ(drive.StopCD(201), 0u);
    writer.join();
    drain.join();
    EXPECT_EQ(result, kCancelled);
    EXPECT_EQ(drive.CloseCD(), 0u);
    EXPECT_EQ(drive.WriteState(), 0u);
    close(reader);
}

// The drive list is shared by the process, so it is reset before and after. The first source finds
// no device and the second finds one; a writer count of 1 shows that an empty source adds nothing.
TEST(BurnRecorders, FoundDevicesBecomeRecordersThatWriteThroughLibburn) {
    TempDir dir("burn-list");
    ferrow::DriveList& list = ferrow::DriveList::instance();
    list.ResetForTesting();
    // Nothing creates none.ini in this new folder, so the expected counts come from the two
    // sources.
    list.SetConfigurationPath(dir / "none.ini");
    const std::string address = "stdio:" + (dir / "disc.iso").string();
    list.AddSource(BurnRecorderSource([] { return std::vector<std::string>(); }));
    // The lambda captures address by reference, so address has to outlive the list's use of this
    // source.
    list.AddSource(BurnRecorderSource([&] { return std::vector<std::string>{address}; }));
    list.Acquire();
    ASSERT_EQ(list.WriterCount(), 1);
    CDriveEx* recorder = list.Writer(0);
    EXPECT_EQ(recorder->Id(), "burn:" + address);
    EXPECT_EQ(list.ReaderCount(), 0);
    uint16_t status = 0;
    int rewritable = 0;
    EXPECT_EQ(recorder->GetDiscStatus(&status, &rewritable), 0u);
    EXPECT_EQ(status, 1);  // an empty file is a blank disc
    // Gives back the Acquire above before the list is reset.
    list.Release();
    list.ResetForTesting();
}

}  // namespace
