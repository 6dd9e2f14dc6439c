// Tracks of a source disc written from a virtual reader holding a CUE
// sheet onto the image-file recorder: disc waits, the extracted copy, the
// source drive's speed and the missing drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrow/image_reader.h"
#include "disclibs/ferrowex/image_recorder.h"
#include "platform/audio/riff.h"
#include "platform/ports/ports.h"
#include "sonwick/sonwick.h"
#include "sonwick/tests/test_util.h"

namespace {

using ferrow::DriveTestControl;

// Records the status calls the writer makes and chooses the reply. Without an answer function the
// reply is 0, which tells the writer to go on.
struct Host {
    std::vector<std::pair<uint16_t, uint32_t>> calls;  // code, value1
    std::function<uint32_t(uint16_t, void*, uint32_t)> answer;
};
// Global because HostStatus is passed as a plain function pointer and can't capture a test's
// state. SetUp replaces it for each test.
Host gHost;

uint32_t HostStatus(uint16_t code, void* item, uint32_t value1, uint32_t) {
    gHost.calls.push_back({code, value1});
    return gHost.answer ? gHost.answer(code, item, value1) : 0;
}

// These are global for the same reason: the sleep hook is a plain function. gClock points at the
// clock of the running fixture and is set before the hook can be called.
platform::ports::FakeClock* gClock = nullptr;
int gSleeps = 0;
std::function<void()> gAfterSleep;
// Moves the fake clock instead of waiting, so a wait of many seconds passes at once. gAfterSleep
// runs after the clock has moved and sees the new time, which lets a test change the disc in the
// middle of a wait.
void FakeSleep(std::chrono::milliseconds d) {
    ++gSleeps;
    gClock->advance(d);
    if (gAfterSleep) gAfterSleep();
}

// Sets up a virtual reader at letter X with a two-track disc and an image-file recorder as the
// target. Drive list, journal, wait settings and log handler are shared by the process, so
// TearDown puts them back.
class DiscTrackWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& list = ferrow::DriveList::instance();
        list.ResetForTesting();
        ferrow::SetLogHandler([](const std::string&) {});
        list.SetConfigurationPath(dir_.path() / "drives.ini");
        Sonwick_SetCdaDiscSource(nullptr);
        Sonwick_SetCdaOpenRetry(std::chrono::milliseconds(0), std::chrono::milliseconds(1));
        gClock = &clock_;
        gSleeps = 0;
        gAfterSleep = nullptr;
        gHost = Host{};
        DiscWaitSettings wait;
        wait.clock = &clock_;
        wait.sleep = &FakeSleep;
        wait.limit = std::chrono::seconds(30);
        Sonwick_SetDiscWait(&wait);
        // Two tracks of 350 sectors, each sector filled with its own byte.
        std::string bin;
        // Bytes repeat after 251 sectors, but neighbouring sectors differ, so a read from a wrong
        // address shows. Sector 350, where track 2 starts at 00:04:50, holds 99.
        for (int s = 0; s < 700; ++s) bin += std::string(2352, char(s % 251));
        text("c.bin", bin);
        text("c.cue",
             "FILE \"c.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
             "TRACK 02 AUDIO\nINDEX 01 00:04:50\n");
        // A second disc with one track of 400 sectors, which tests insert as the wrong one.
        text("d.bin", std::string(400 * 2352, '\x22'));
        text("d.cue", "FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        // Has to exist before Acquire, which brings up the reader that is looked up by its letter
        // below.
        text("drives.ini", "[Virtual]\nKind=ImageReader\nLetter=X\nHolds=c.cue\n");
        ferrowex::RegisterImageFileRecorder(list);
        list.Acquire();
        recorder_ = list.Writer(0);
        source_ = CDReader_GetDriveFromDriveLetter('X');
        ASSERT_TRUE(source_ && recorder_);
        // Tests build their nodes with this ID, and the writer compares it with the disc in the
        // drive.
        ASSERT_EQ(source_->GetDiscID(&serial_), 0u);
        // Reset after the setup, so the journal starts with the calls of the test itself.
        DriveTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
    }
    void TearDown() override {
        gAfterSleep = nullptr;
        Sonwick_SetDiscWait(nullptr);
        Sonwick_SetCdaOpenRetry(std::chrono::milliseconds(2000), std::chrono::milliseconds(50));
        DriveTestControl::instance().reset();
        while (ferrow::DriveList::instance().References() > 0) ReleaseCDDrives();
        // The loop above first gives back the references still held, including those a failed test
        // left behind.
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::SetLogHandler(nullptr);
    }
    void text(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_.path() / name, std::ios::binary) << bytes;
    }
    // Opens a disc and a session for total sectors. A failed ASSERT here leaves only this helper,
    // not the test that called it.
    void startRecording(uint32_t total) {
        image_ = (dir_.path() / "out.qzd").string();
        ASSERT_EQ(recorder_->SetCDImageFileName(image_.c_str()), 0u);
        ASSERT_EQ(recorder_->CreateCD(1, 4, 0, 1, total, 1, 0, nullptr, nullptr, nullptr, nullptr,
                                      0, 1),
                  0u);
        ASSERT_EQ(recorder_->CreateSession(0, 0, 2352, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                           0, nullptr, 0, nullptr, 0, 1),
                  0u);
    }
    // Passing nullptr as status stands for a program with no host to ask. written_ receives the
    // sectors written.
    uint32_t write(CAudioNode& node, CDWriterStatusProc status = &HostStatus) {
        return WriteAudioTrack(&node, buffer_.data(), uint32_t(buffer_.size()), 27, recorder_, 0,
                               0, 0, written_, 0, status, nullptr);
    }
    // The letter in the file name selects the reader, and serial says which disc must be in it.
    // With the pause at 0, a full write is exactly 350 sectors.
    CAudioNode track2(uint32_t serial) {
        CAudioNode node("Track 2", "", serial, 2, 350, 0, 350, 0, audiotype::CdaTrack);
        node.m_sourceFileName = "X:\\Track02.cda";
        node.SetPauseLength(0);
        return node;
    }
    std::vector<std::string> journal(const std::string& op) const {
        std::vector<std::string> out;
        for (const auto& e : DriveTestControl::instance().journal(op)) out.push_back(e.arguments);
        return out;
    }

    testutil::TempDir dir_;
    platform::ports::FakeClock clock_;
    CDriveEx* recorder_ = nullptr;
    CDrive* source_ = nullptr;
    uint32_t serial_ = 0;
    std::string image_;
    std::vector<char> buffer_ = std::vector<char>(100 * 2352);
    uint32_t written_ = 0;
};

TEST_F(DiscTrackWriterTest, TheRightDiscIsReadAndWritten) {
    DRIVE_INFO info;
    source_->GetDriveInfo(&info);
    info.bytes[DRIVE_INFO::kAudioReadSpeed] = 8;
    source_->SetDriveInfo(&info);
    startRecording(350);
    CAudioNode node = track2(serial_);
    EXPECT_EQ(write(node), 0u);
    EXPECT_EQ(gHost.calls.front(), (std::pair<uint16_t, uint32_t>{cdwr::StatusSourceDiscFound, 0}));
    EXPECT_EQ(written_, 350u);
    // Read in rounds of the buffer from the track's start, the speed put back.
    const auto reads = journal("ReadCDDA");
    // 350 sectors through a buffer of 100 take rounds of 100, 100, 100 and 50. The last one starts
    // at disc sector 350 + 300 = 650, which is the byte looked for in the buffer below.
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].substr(0, 4), "350,");
    // The drive's audio speed is set before reading, and 255 afterwards restores it.
    EXPECT_EQ(journal("SetReadSpeed"), (std::vector<std::string>{"8", "255"}));
    // The last round's audio is the track's last sectors.
    EXPECT_EQ(buffer_[0], char(650 % 251));
    EXPECT_EQ(recorder_->CloseSession(), 0u);
    EXPECT_EQ(recorder_->CloseCD(), 0u);
}

TEST_F(DiscTrackWriterTest, MeasuringReadsTheDiscAtItsAudioSpeed) {
    DRIVE_INFO info;
    source_->GetDriveInfo(&info);
    info.bytes[DRIVE_INFO::kAudioReadSpeed] = 8;
    source_->SetDriveInfo(&info);
    CAudioNodeList layout;
    // Copied to the heap because RemoveFreeAll deletes the node at the end.
    CAudioNode* node = new CAudioNode(track2(serial_));
    layout.AddTail(node);
    uint32_t sectors = 0, speed = 0;
    // No recording is started: measuring only reads. At the end 350 x 100 / 350 is 100, which is
    // not above the limit of 100, so the whole track is read.
    EXPECT_EQ(MeasureSourceSpeedAudioTracks(0, &layout, buffer_.data(), uint32_t(buffer_.size()),
                                            0, sectors, nullptr, 100, &speed),
              0u);
    EXPECT_EQ(sectors, 350u);  // against the whole length, 100 % reads it all
    EXPECT_EQ(journal("SetReadSpeed"), (std::vector<std::string>{"8", "255"}));
    EXPECT_EQ(journal("ReadCDDA").front().substr(0, 4), "350,");
    EXPECT_TRUE(journal("WriteCD").empty());
    layout.RemoveFreeAll();
}

TEST_F(DiscTrackWriterTest, AWrongDiscIsAskedForOnceThenAwaited) {
    auto* reader = ferrow::ImageReaderOf(source_);
    ASSERT_EQ(reader->Insert(dir_.path() / "d.cue"), 0u);
    // Swaps the discs from within the status call, as a user would on being asked, and replies 0
    // to go on.
    gHost.answer = [&](uint16_t code, void*, uint32_t) -> uint32_t {
        if (code == cdwr::StatusNeedSourceDisc) reader->Insert(dir_.path() / "c.cue");
        return 0;
    };
    startRecording(350);
    CAudioNode node = track2(serial_);
    EXPECT_EQ(write(node), 0u);
    ASSERT_EQ(gHost.calls.size() >= 2, true);
    EXPECT_EQ(gHost.calls[0], (std::pair<uint16_t, uint32_t>{cdwr::StatusNeedSourceDisc, 0}));
    EXPECT_EQ(gHost.calls[1], (std::pair<uint16_t, uint32_t>{cdwr::StatusSourceDiscFound, 0}));
    EXPECT_EQ(written_, 350u);
    recorder_->StopCD();
    recorder_->CloseCD();
}

TEST_F(DiscTrackWriterTest, AHostThatSaidGoOnIsWaitedForBeyondTheLimit) {
    // The host answers 0 and the right disc comes only after the limit
    // that bounds a wait without anyone to ask.
    auto* reader = ferrow::ImageReaderOf(source_);
    ASSERT_EQ(reader->Insert(dir_.path() / "d.cue"), 0u);
    const auto start = clock_.monotonic();
    // The limit set in SetUp is 30 seconds, and the right disc appears only after 45 seconds of
    // fake time. A wait that kept to the limit would return TimeOut here.
    gAfterSleep = [&] {
        if (clock_.monotonic() - start > std::chrono::seconds(45))
            reader->Insert(dir_.path() / "c.cue");
    };
    startRecording(350);
    CAudioNode node = track2(serial_);
    EXPECT_EQ(write(node), 0u);
    ASSERT_GE(gHost.calls.size(), 2u);  // asked once, then found
    EXPECT_EQ(gHost.calls[0], (std::pair<uint16_t, uint32_t>{cdwr::StatusNeedSourceDisc, 0}));
    EXPECT_EQ(gHost.calls[1], (std::pair<uint16_t, uint32_t>{cdwr::StatusSourceDiscFound, 0}));
    EXPECT_EQ(written_, 350u);
    recorder_->StopCD();
    recorder_->CloseCD();
}

TEST_F(DiscTrackWriterTest, WaitsEndWithTheHostsAnswerOrTheirLimit) {
    ferrow::ImageReaderOf(source_)->Eject();  // no ".cda" file at all
    startRecording(350);
    CAudioNode node = track2(serial_);
    // A reply other than 0 ends the wait at once and becomes the result of the write, hence no
    // sleep at all.
    gHost.answer = [](uint16_t, void*, uint32_t) -> uint32_t { return cdwr::TrackSkipped; };
    EXPECT_EQ(write(node), cdwr::TrackSkipped);
    EXPECT_EQ(gSleeps, 0);
    // Without anyone to ask, the wait is bounded.
    EXPECT_EQ(write(node, nullptr), cdwr::TimeOut);
    // Shows that the second write did wait before it gave up. Neither attempt may have opened a
    // track on the recorder.
    EXPECT_GT(gSleeps, 0);
    EXPECT_TRUE(journal("CreateTrack").empty());
    recorder_->StopCD();
    recorder_->CloseCD();
}

TEST_F(DiscTrackWriterTest, TheExtractedCopyIsWrittenAsAWaveAndRemoved) {
    const std::string copy = (dir_.path() / "copy.wav").string();
    // The copy holds exactly the track's 350 sectors, filled with a byte that differs from the
    // disc's pattern at the track's start.
    testutil::writeFile(copy,
                        platform::audio::buildRiff(
                            "WAVE", {{"fmt ", testutil::pcmFormat(1, 2, 44100, 16)},
                                     {"data", std::vector<uint8_t>(350 * 2352, 0x33)}}));
    startRecording(350);
    CAudioNode node = track2(serial_);
    node.m_tempWavePath = copy;
    EXPECT_EQ(write(node), 0u);
    EXPECT_EQ(written_, 350u);
    // The writer deletes the copy once it is written and clears the path in the node. The path
    // must therefore be set again below to reach the case of a missing file.
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_TRUE(node.m_tempWavePath.empty());
    EXPECT_TRUE(journal("ReadCDDA").empty());
    // A copy that is already gone.
    node.m_tempWavePath = copy;
    EXPECT_EQ(write(node), cdwr::NoTempWave);
    recorder_->StopCD();
    recorder_->CloseCD();
}

TEST_F(DiscTrackWriterTest, ALetterWithoutADriveGives410AndReleasesTheDrives) {
    startRecording(350);
    CAudioNode node = track2(serial_);
    node.m_sourceFileName = "Q:\\Track02.cda";
    // The search for the drive may take its own reference to the drive list; the count must be
    // back at this value even when the search fails.
    const int before = ferrow::DriveList::instance().References();
    EXPECT_EQ(write(node), cdwr::SourceDriveMissing);
    EXPECT_EQ(ferrow::DriveList::instance().References(), before);
    EXPECT_TRUE(journal("CreateTrack").empty());
    recorder_->StopCD();
    recorder_->CloseCD();
}

}  // namespace
