// The source speed measurement: its stop rules, counting, progress and
// results, with an injected clock; nothing reaches a recorder's writing side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/image_recorder.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "platform/audio/riff.h"
#include "platform/ports/ports.h"
#include "platform/testing/testing.h"
#include "sonwick/sonwick.h"
#include "sonwick/tests/test_util.h"

namespace {

using ferrow::DriveTestControl;

// Both the record and the script of the callback: it stores the reports it gets and says what to
// answer, and how far to move the clock, at each of them.
struct Progress {
    std::vector<std::vector<uint32_t>> calls;  // code, v1, v2, v3
    uint32_t answer = 0;
    // The default -1 matches no call, so each report is answered with 0.
    int answerAt = -1;  // index of the call that gets the answer
    platform::ports::FakeClock* clock = nullptr;
    std::chrono::milliseconds step{0};
};
Progress gProgress;

// A plain function without a context argument, which is why its state lives in gProgress. The
// clock moves only in here, so a test decides exactly how much time passes between reports.
uint32_t ProgressProc(uint16_t code, uint32_t v1, uint32_t v2, uint32_t v3) {
    gProgress.calls.push_back({code, v1, v2, v3});
    if (gProgress.clock) gProgress.clock->advance(gProgress.step);
    // The call is already stored, so size minus one is its own index. The cast keeps the
    // comparison with -1 signed.
    return int(gProgress.calls.size()) - 1 == gProgress.answerAt ? gProgress.answer : 0;
}

class SourceSpeedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& list = ferrow::DriveList::instance();
        list.ResetForTesting();
        list.SetConfigurationPath(dir_.path() / "drives.ini");
        ferrowex::RegisterImageFileRecorder(list);
        list.Acquire();
        Sonwick_SetMeasurementClock(&clock_);
        // The record is global, so calls and answers of the previous test are dropped.
        gProgress = Progress{};
        DriveTestControl::instance().reset();
        // Switched on after Acquire, so the journal holds only what happens from here on.
        DriveTestControl::instance().setJournal(true);
    }
    void TearDown() override {
        // Also runs in tests that never initialised a session or have already ended it.
        CDWriter_AudioCDDeinit();
        layout_.RemoveFreeAll();
        Sonwick_SetMeasurementClock(nullptr);
        DriveTestControl::instance().reset();
        ferrow::DriveList::instance().ResetForTesting();
    }
    std::string wave(const std::string& name, size_t bytes) {
        const std::string path = (dir_.path() / name).string();
        testutil::writeFile(path, platform::audio::buildRiff(
                                      "WAVE", {{"fmt ", testutil::pcmFormat(1, 2, 44100, 16)},
                                               {"data", std::vector<uint8_t>(bytes, 0x44)}}));
        return path;
    }
    // Takes size and name from the file on disk, so the file must exist first. The node stays in
    // the layout until RemoveFreeAll, and the returned pointer is good only until then.
    CAudioNode* add(const std::string& path, uint8_t type) {
        WIN32_FIND_DATAA entry;
        EXPECT_TRUE(Sonwick_FindFileData(path.c_str(), &entry));
        auto* node = new CAudioNode(&entry, 0, path.c_str(), type);
        layout_.AddTail(node);
        layout_.RenumberNodeNum();
        return node;
    }
    // Fixes the arguments the tests do not vary. The index selects the recorder; with the usual
    // setup only 0 exists.
    uint32_t measure(int percentage, uint32_t* speed, int index = 0, uint32_t freeBlocks = 333000) {
        return CDWriter_AudioCDSourceSpeedMeasurement(
            0, index, 0, 4, 0, 0, 1, 0, 0, 9, nullptr, nullptr, nullptr, nullptr, nullptr,
            &layout_, nullptr, 0, 1, 0, freeBlocks, &ProgressProc, percentage, speed);
    }
    // No writing call reached any drive.
    void expectNothingWritten() {
        for (const auto& e : DriveTestControl::instance().journal())
            EXPECT_TRUE(e.operation != "CreateCD" && e.operation != "WriteCD" &&
                        e.operation != "CreateTrack" && e.operation != "SetCDImageFileName")
                << e.operation;
    }

    platform::testing::TempDir dir_;
    // Starts 1000 hours after the epoch, far more than the few hundred seconds by which a test
    // sets it back.
    platform::ports::FakeClock clock_{
        std::chrono::system_clock::time_point(std::chrono::hours(1000))};
    CAudioNodeList layout_;
};

TEST_F(SourceSpeedTest, StopRulesOnStreamsAndDecodedRounds) {
    // 1,000,000 data bytes at 50 % with a 100,000-byte buffer: four pieces
    // (400,000 x 100 / 600,000 is above 50).
    add(wave("a.wav", 1000000), audiotype::Wave);
    std::vector<char> buffer(100000);
    uint32_t sectors = 0, speed = 77;
    // The percentage compares bytes read with bytes still to come, not with the whole file. After
    // three pieces, 300,000 x 100 / 700,000 is 42 and reading goes on; the fourth piece gives 66
    // and stops it.
    EXPECT_EQ(MeasureSourceSpeedAudioTracks(0, &layout_, buffer.data(), 100000, 0, sectors,
                                            nullptr, 50, &speed),
              0u);
    EXPECT_EQ(sectors, 4u * 43u);  // 100,000 bytes round up to 43 sectors
    // Percentage 0: one piece.
    sectors = 0;
    // The first piece already gives 100,000 x 100 / 900,000 = 11, which is above 0.
    EXPECT_EQ(MeasureSourceSpeedAudioTracks(0, &layout_, buffer.data(), 100000, 0, sectors,
                                            nullptr, 0, &speed),
              0u);
    EXPECT_EQ(sectors, 43u);
    // A raw file goes by the same rule.
    const std::string raw = (dir_.path() / "r.raw").string();
    // A raw file has no header, so all of its 1,000,000 bytes count as data.
    testutil::writeFile(raw, std::vector<uint8_t>(1000000, 1));
    layout_.RemoveFreeAll();
    add(raw, audiotype::Raw);
    sectors = 0;
    EXPECT_EQ(MeasureSourceSpeedAudioTracks(0, &layout_, buffer.data(), 100000, 0, sectors,
                                            nullptr, 50, &speed),
              0u);
    EXPECT_EQ(sectors, 4u * 43u);
    expectNothingWritten();
}

TEST_F(SourceSpeedTest, SpeedProgressAndLogLine) {
    std::string log = (dir_.path() / "m.log").string();
    // Each buffer is as large as the audio data below, so the whole track is one piece.
    std::vector<char> b1(150 * 2352), b2(150 * 2352);
    ASSERT_EQ(CDWriter_AudioCDInit(log.data(), (char*)"T", b1.data(), b2.data(),
                                   uint32_t(b1.size())),
              0u);
    add(wave("a.wav", 150 * 2352), audiotype::Wave);
    uint32_t speed = 0;
    // Under 2 seconds: 150 sectors give 300 KB/s.
    EXPECT_EQ(measure(100, &speed), 0u);
    // The speed is sectors x 2 / seconds. The clock stands still in this test, and the time then
    // counts as 1 second.
    EXPECT_EQ(speed, 300u);
    ASSERT_EQ(gProgress.calls.size(), 2u);
    EXPECT_EQ(gProgress.calls[0], (std::vector<uint32_t>{1, 0, 0, 0}));
    // Budget: 100 % of 300 sectors (pause included).
    EXPECT_EQ(gProgress.calls[1], (std::vector<uint32_t>{20, 300, 150, 300}));
    CDWriter_AudioCDDeinit();
    const std::string text = platform::testing::ReadFile(log);
    // The factor in brackets is the speed divided by 150, without a fraction.
    EXPECT_NE(text.find("\r\nSource Speed Measurement: 100%, 300 KB/sec. (2x)\r\n"),
              std::string::npos)
        << text;
    expectNothingWritten();
}

TEST_F(SourceSpeedTest, ProgressEveryFourthRoundWithElapsedTime) {
    std::vector<char> b1(27 * 2352), b2(27 * 2352);
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, b1.data(), b2.data(), uint32_t(b1.size())),
              0u);
    add(wave("a.wav", 600 * 2352), audiotype::Wave);
    gProgress.clock = &clock_;
    gProgress.step = std::chrono::seconds(5);
    uint32_t speed = 0;
    EXPECT_EQ(measure(100, &speed), 0u);
    // At 100 % the stream stops once the bytes counted exceed those still
    // to come: 12 pieces of 27 sectors, reports on rounds 0, 4 and 8.
    ASSERT_EQ(gProgress.calls.size(), 4u);
    EXPECT_EQ(gProgress.calls[1][2], 27u);
    EXPECT_EQ(gProgress.calls[2][2], 135u);
    EXPECT_EQ(gProgress.calls[3][2], 243u);
    // 5 s passed at the start report, 10 s at the next.
    EXPECT_EQ(gProgress.calls[2][1], 135u * 2 / 5);
    EXPECT_EQ(gProgress.calls[3][1], 243u * 2 / 10);
    // The last piece's speed: 324 sectors in 15 s.
    EXPECT_EQ(speed, 324u * 2 / 15);

    // A clock set back during the measurement counts as 1 second.
    gProgress = Progress{};
    gProgress.clock = &clock_;
    // Each report moves the clock back, so the elapsed time is negative and is replaced by 1
    // second, giving 648.
    gProgress.step = -std::chrono::seconds(100);
    EXPECT_EQ(measure(100, &speed), 0u);
    EXPECT_EQ(speed, 324u * 2);

    // 201 stops at once and is the result.
    gProgress = Progress{};
    gProgress.answer = cdwr::Cancelled;
    // Call 0 is the start report, so the answer is given at the first progress report; the count
    // below shows that no other report follows.
    gProgress.answerAt = 1;
    EXPECT_EQ(measure(100, &speed), cdwr::Cancelled);
    EXPECT_EQ(gProgress.calls.size(), 2u);
}

TEST_F(SourceSpeedTest, Results) {
    uint32_t speed = 5;
    EXPECT_EQ(measure(50, &speed), cdwr::NotInitialised);
    // A session can be opened without buffers, and the measurements further down still work with
    // it.
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(measure(50, &speed), cdwr::TooFewFreeBlocks);  // empty layout
    CAudioNode* node = add(wave("a.wav", 300 * 2352), audiotype::Wave);
    EXPECT_EQ(measure(50, nullptr), cdwr::InvalidParameter);
    // The list holds one writer, so index 1 is refused just like one far out of range.
    EXPECT_EQ(measure(50, &speed, 27), cdwr::NoRecorder);
    EXPECT_EQ(measure(50, &speed, 1), cdwr::NoRecorder);
    node->SetType(4);
    EXPECT_EQ(measure(50, &speed), cdwr::InvalidForCdda);
    // A disc track whose extracted copy is gone is skipped: the speed stays.
    node->SetType(audiotype::DiscTrack);
    node->m_tempWavePath = (dir_.path() / "gone.wav").string();
    // The earlier value is put back so that the check below can see whether the call wrote to it.
    speed = 5;
    EXPECT_EQ(measure(50, &speed), 0u);
    EXPECT_EQ(speed, 5u);
    // One that exists is measured as a wave.
    node->m_tempWavePath = wave("copy.wav", 300 * 2352);
    EXPECT_EQ(measure(100, &speed), 0u);
    EXPECT_GT(speed, 0u);
    // A letter without a drive.
    node->m_tempWavePath.clear();
    node->m_sourceFileName = "Q:\\Track01.cda";
    EXPECT_EQ(measure(50, &speed), cdwr::SourceDriveMissing);
    // Only the reference from SetUp is left, so the failed search for the drive has kept none of
    // its own.
    EXPECT_EQ(ferrow::DriveList::instance().References(), 1);
    expectNothingWritten();
}

TEST_F(SourceSpeedTest, DiscTracksInTheRecorderItselfAreSkipped) {
    // A recorder with a drive letter; its own disc is not read while it is
    // to be written.
    auto& list = ferrow::DriveList::instance();
    // Drops the image-file recorder made by SetUp, so the virtual recorder with letter R becomes
    // writer 0.
    list.ResetForTesting();
    platform::testing::WriteFile(dir_.path() / "drives.ini",
                                 "[Burner]\nKind=VirtualRecorder\nLetter=R\nHolds=disc\n");
    list.SetConfigurationPath(dir_.path() / "drives.ini");
    ferrowex::RegisterVirtualRecorderKind(list);
    list.Acquire();
    ASSERT_EQ(list.WriterCount(), 1);
    ASSERT_EQ(list.Writer(0)->DriveLetter(), 'R');
    // Clears what the drives did while the list was rebuilt, so that the checks at the end see
    // only the measurement.
    DriveTestControl::instance().reset();
    DriveTestControl::instance().setJournal(true);

    std::string log = (dir_.path() / "m.log").string();
    ASSERT_EQ(CDWriter_AudioCDInit(log.data(), (char*)"T", nullptr, nullptr, 0), 0u);
    // Both node types that refer to a disc are tried, with the letter in either case.
    for (auto [type, file] : {std::pair{audiotype::CdaTrack, "R:\\Track01.cda"},
                              {audiotype::DiscTrack, "r:\\Track02.cda"}}) {
        auto* node = new CAudioNode("T", "", 1234, 1, 0, 0, 300, 0, type);
        node->m_sourceFileName = file;
        layout_.AddTail(node);
    }
    uint32_t speed = 77;
    // Skipping every track is a success, and the caller's speed keeps its value of 77.
    EXPECT_EQ(measure(50, &speed), 0u);
    EXPECT_EQ(speed, 77u);
    ASSERT_EQ(gProgress.calls.size(), 1u);  // the start only
    // The recorder is neither read nor has its reading speed changed.
    EXPECT_TRUE(DriveTestControl::instance().journal("ReadCDDA").empty());
    EXPECT_TRUE(DriveTestControl::instance().journal("SetReadSpeed").empty());
    expectNothingWritten();
    CDWriter_AudioCDDeinit();
    // The log line is written even though nothing was measured. It shows the untouched 77, and 77
    // / 150 gives 0x.
    EXPECT_NE(platform::testing::ReadFile(log).find(
                  "\r\nSource Speed Measurement: 50%, 77 KB/sec. (0x)\r\n"),
              std::string::npos);
}

}  // namespace
