// The wave recorder on the fake sound input: what reaches the target, the
// status codes, the failures of a start and of a recording, and StopRecord
// racing the capture thread.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "platform/audio/riff.h"
#include "platform/bytes/byte_order.h"
#include "sonwick/tests/recorder_fixture.h"

namespace {

using namespace recordertest;
using platform::audio::RiffReader;

constexpr uint32_t kFull = CWaveRecorder::kBufferBytes;

// The "data" chunk of a finished wave file; fails the test when its sizes
// disagree with the file's length.
std::vector<uint8_t> dataChunk(const std::string& file) {
    RiffReader riff;
    EXPECT_TRUE(riff.open(file)) << file;
    EXPECT_EQ(riff.formType(), "WAVE");
    auto data = riff.findChunk("data");
    if (!data) {
        ADD_FAILURE() << "no data chunk in " << file;
        return {};
    }
    const uint64_t size = std::filesystem::file_size(file);
    EXPECT_EQ(data->declared, data->size);
    EXPECT_EQ(size, 44 + data->size + (data->size & 1));
    uint8_t head[8];
    EXPECT_EQ(riff.read(0, head, 8), 8u);
    EXPECT_EQ(platform::bytes::GetLe32(head + 4), size - 8);
    std::vector<uint8_t> bytes(data->size);
    EXPECT_EQ(riff.read(data->offset, bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

using WaveRecorder = RecorderFixture;

TEST_F(WaveRecorder, ImageTargetWritesEveryCapturedByteAndReportsItsCapacity) {
    writeConfig(5000);
    input_.pieces = {Piece(kFull, 1), Piece(1000, 2), Piece(kFull, 3)};
    CWaveRecorder recorder;
    recorder.SetWaveFileName(path("live.wav").c_str());
    ASSERT_EQ(recorder.StartRecord(image_, &RecordStatus, nullptr, nullptr, nullptr), 0u);
    ASSERT_TRUE(waitForStatus(cdwr::StatusRecordProgress, 3));
    // The file takes its name only when the recording stops.
    EXPECT_FALSE(std::filesystem::exists(path("live.wav")));
    EXPECT_EQ(recorder.StopRecord(), 0u);

    EXPECT_EQ(Statuses(), (std::vector<Status>{{30, 0, 5000},
                                                {31, 27, 5000},
                                                {31, 28, 5000},
                                                {31, 55, 5000},
                                                {32, 55, 5000}}));
    EXPECT_EQ(dataChunk(path("live.wav")), input_.delivered());
    EXPECT_EQ(input_.delivered().size(), 2 * kFull + 1000);
    // The default format: CD audio.
    EXPECT_EQ(input_.format().samplesPerSec, 44100u);
    EXPECT_EQ(input_.format().channels, 2);
    EXPECT_EQ(input_.format().bitsPerSample, 16);
}

TEST_F(WaveRecorder, AFullTargetEndsTheRecordingOnce) {
    writeConfig(100);
    for (uint32_t i = 0; i < 6; ++i) input_.pieces.push_back(Piece(kFull, i));
    CWaveRecorder recorder;
    recorder.SetWaveFileName(path("full.wav").c_str());
    ASSERT_EQ(recorder.StartRecord(image_, &RecordStatus, nullptr, nullptr, nullptr), 0u);
    ASSERT_TRUE(waitForDeliveries(input_, 6));
    EXPECT_EQ(recorder.StopRecord(), 0u);
    // 27-sector buffers: three fit into 100 sectors, the fourth would not.
    EXPECT_EQ(Statuses(), (std::vector<Status>{{30, 0, 100},
                                                {31, 27, 100},
                                                {31, 54, 100},
                                                {31, 81, 100},
                                                {34, 0, 0},
                                                {32, 81, 100}}));
    EXPECT_EQ(dataChunk(path("full.wav")).size(), 3 * kFull);
}

// One case of a start or a recording that fails.
struct FailureCase {
    const char* name;
    bool disc;  // else the image target
    bool failOpen;
    uint32_t failQueueFrom;
    const char* failOperation;  // a drive call that fails with 1014
    bool fileLimit;             // the wave file cannot grow past its first buffer
    uint32_t pieces;            // full buffers the input delivers
    uint32_t startResult;
    std::vector<uint16_t> codes;  // the statuses sent, StopRecord's included
    uint32_t errorCode;           // value1 of status 33
    uint32_t stopResult;
};

TEST_F(WaveRecorder, FailuresOfStartAndRecording) {
    const FailureCase cases[] = {
        {"the input cannot be opened", true, true, 0, nullptr, false, 1, 700, {}, 0, 0},
        {"a buffer cannot be queued again", false, false, 9, nullptr, false, 1, 0,
         {30, 31, 33, 34, 32}, 700, 0},
        // The track stays empty, below the least a disc takes.
        {"the disc refuses a write", true, false, 0, "WriteCD", false, 1, 0, {30, 33, 34, 32},
         1014, 300},
        // The file keeps the error, and the stop reports it.
        {"the wave file cannot be written", false, false, 0, nullptr, true, 2, 0,
         {30, 31, 33, 34, 32}, 11, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(gStatusMutex);
            gStatus.clear();
        }
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        platform::audio::FakeWaveInput input;
        input.failOpen = c.failOpen;
        input.failQueueFrom = c.failQueueFrom;
        for (uint32_t i = 0; i < c.pieces; ++i) input.pieces.push_back(Piece(kFull, i));
        Sonwick_SetWaveInput(&input);
        auto& control = ferrow::DriveTestControl::instance();
        control.reset();
        control.setJournal(true);
        if (c.failOperation) control.failNext("", c.failOperation, 1014, 1);
        rlimit old{};
        if (c.fileLimit) {
            ::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            small.rlim_cur = 44 + kFull + 100;
            setrlimit(RLIMIT_FSIZE, &small);
        }

        CWaveRecorder recorder;
        recorder.SetWaveFileName(path("failing.wav").c_str());
        const uint32_t started =
            recorder.StartRecord(c.disc ? disc_ : image_, &RecordStatus, nullptr, nullptr, nullptr);
        EXPECT_EQ(started, c.startResult);
        if (started == 0) {
            ASSERT_TRUE(waitForDeliveries(input, c.pieces));
            ASSERT_TRUE(waitForStatus(cdwr::StatusRecordEnded, 1));
        }
        EXPECT_EQ(recorder.StopRecord(), c.stopResult);
        EXPECT_EQ(recorder.StopRecord(), 0u);
        if (c.fileLimit) setrlimit(RLIMIT_FSIZE, &old);

        std::vector<uint16_t> codes;
        for (const auto& s : Statuses()) {
            codes.push_back(s.code);
            if (s.code == cdwr::StatusRecordError) {
                EXPECT_EQ(s.value1, c.errorCode);
            }
        }
        EXPECT_EQ(codes, c.codes);
        if (c.disc && started != 0) {
            // The start ended the disc it had opened; nothing was written.
            EXPECT_EQ(control.journal("StopCD").size(), 1u);
            EXPECT_EQ(control.journal("CloseCD").size(), 1u);
            EXPECT_TRUE(control.journal("CloseTrack").empty());
            EXPECT_TRUE(control.journal("WriteCD").empty());
            ferrowex::VirtualDisc disc;
            std::string why;
            ASSERT_EQ(ferrowex::LoadVirtualDisc(virtual_->Folder(), &disc, &why), 0u) << why;
            EXPECT_EQ(disc.state, ferrowex::DiscState::Blank);
        }
        control.reset();
        Sonwick_SetWaveInput(&input_);
    }
}

TEST_F(WaveRecorder, ANullRecorderOpensNothing) {
    CWaveRecorder recorder;
    ferrow::DriveTestControl::instance().setJournal(true);
    EXPECT_EQ(recorder.StartRecord(nullptr, &RecordStatus, nullptr, nullptr, nullptr),
              cdwr::NoRecorder);
    EXPECT_TRUE(ferrow::DriveTestControl::instance().journal().empty());
    EXPECT_EQ(input_.deliveries(), 0u);
    EXPECT_FALSE(input_.queue(nullptr, 1));  // the input was never opened
    EXPECT_EQ(recorder.StopRecord(), 0u);
    EXPECT_TRUE(Statuses().empty());
}

TEST_F(WaveRecorder, AnUnwritableWaveFileIsShownAndThrown) {
    platform::testing::WriteFile(dir_ / "plain", "a file, not a folder");
    input_.pieces = {Piece(kFull, 1)};
    CWaveRecorder recorder;
    recorder.SetWaveFileName(path("plain/live.wav").c_str());
    EXPECT_THROW(recorder.StartRecord(image_, &RecordStatus, nullptr, nullptr, nullptr),
                 CUserException);
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "Open wave file failed");
    EXPECT_EQ(boxes_.shown()[0].icon, platform::ports::MsgIcon::Error);
    EXPECT_FALSE(input_.queue(nullptr, 1));  // no input open
    EXPECT_EQ(recorder.StopRecord(), 0u);
    EXPECT_TRUE(Statuses().empty());
    // A name that was never set fails the same way.
    CWaveRecorder unnamed;
    EXPECT_THROW(unnamed.StartRecord(image_, &RecordStatus, nullptr, nullptr, nullptr),
                 CUserException);
}

TEST_F(WaveRecorder, DestroyingARunningRecorderFinishesItsFile) {
    input_.pieces = {Piece(kFull, 1), Piece(kFull, 2)};
    {
        CWaveRecorder recorder;
        recorder.SetWaveFileName(path("kept.wav").c_str());
        ASSERT_EQ(recorder.StartRecord(image_, &RecordStatus, nullptr, nullptr, nullptr), 0u);
        ASSERT_TRUE(waitForStatus(cdwr::StatusRecordProgress, 2));
    }
    EXPECT_EQ(dataChunk(path("kept.wav")), input_.delivered());
    EXPECT_EQ(CountOf(cdwr::StatusRecordStopped), 1u);
}

// StopRecord while the input delivers as fast as it can: the file's sizes
// always match its bytes, every buffer counted is in it, and no write
// follows the close (that would be status 33).
TEST_F(WaveRecorder, StopRacesTheCaptureThread) {
    input_.pieces = {Piece(kFull, 1), Piece(kFull, 2), Piece(kFull, 3)};
    input_.repeat = true;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        {
            std::lock_guard lock(gStatusMutex);
            gStatus.clear();
        }
        const std::string file = path("race" + std::to_string(round % 3) + ".wav");
        CWaveRecorder recorder;
        recorder.SetWaveFileName(file.c_str());
        ASSERT_EQ(recorder.StartRecord(image_, &RecordStatus, nullptr, nullptr, nullptr), 0u);
        ASSERT_TRUE(waitForStatus(cdwr::StatusRecordProgress, size_t(round % 4)));
        ASSERT_EQ(recorder.StopRecord(), 0u);
        const auto statuses = Statuses();
        ASSERT_FALSE(statuses.empty());
        ASSERT_EQ(statuses.back().code, cdwr::StatusRecordStopped);
        EXPECT_EQ(CountOf(cdwr::StatusRecordError), 0u);
        EXPECT_EQ(dataChunk(file).size(), uint64_t{statuses.back().value1} * 2352);
    }
    // On a disc: the track, the session and the disc close after the last write.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        {
            std::lock_guard lock(gStatusMutex);
            gStatus.clear();
        }
        CWaveRecorder recorder;
        ASSERT_EQ(recorder.StartRecord(disc_, &RecordStatus, nullptr, nullptr, nullptr), 0u);
        ASSERT_TRUE(waitForStatus(cdwr::StatusRecordProgress, 12));  // 324 sectors
        EXPECT_EQ(recorder.StopRecord(), 0u);
        EXPECT_EQ(CountOf(cdwr::StatusRecordError), 0u);
        ferrowex::VirtualDisc disc;
        std::string why;
        ASSERT_EQ(ferrowex::LoadVirtualDisc(virtual_->Folder(), &disc, &why), 0u) << why;
        ASSERT_EQ(disc.tracks.size(), 1u);
        EXPECT_EQ(disc.tracks[0].length, Statuses().back().value1);
    }
}

}  // namespace
