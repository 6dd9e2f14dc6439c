// The wave recorder's output read by tools that share none of our code
// (soxi and sox for the wave file; cd-info and bchunk for the disc), and
// recording and playback through ALSA's "file" plugin under a
// configuration of the test's own.
#include <cstdlib>
#include <filesystem>

#include "sonwick/tests/recorder_fixture.h"

namespace {

using namespace recordertest;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

// 63,504 bytes, which is 27 whole sectors of 2,352, so a full buffer needs no padding on a disc.
constexpr uint32_t kFull = CWaveRecorder::kBufferBytes;

class RecorderTools : public RecorderFixture {
  protected:
    // GTEST_SKIP returns from SetUp, so when a tool is absent neither the base set-up nor the test
    // body runs.
    void SetUp() override {
        for (const char* tool : {"sox", "soxi", "cd-info", "bchunk"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        RecorderFixture::SetUp();
    }
    // The environment variable and the two Sonwick settings belong to the whole process and would
    // otherwise reach the next test.
    void TearDown() override {
        ::unsetenv("ALSA_CONFIG_PATH");
        Sonwick_SetSoundDevice(nullptr);
        Sonwick_SetMciPort(nullptr);
        RecorderFixture::TearDown();
    }
    // Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result; after
    // a failure the caller still gets the output.
    std::string run(const std::vector<std::string>& argv) {
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
        return out;
    }
    // A tone of CD audio made by sox, as raw samples.
    std::string tone(const std::string& name, const char* seconds) {
        // Stereo 16-bit samples at 44,100 Hz take 176,400 bytes per second. The length asked for
        // must cover every piece a test cuts from the tone.
        run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "-L",
             "-t", "raw", path(name), "synth", seconds, "sine", "440"});
        return ReadFile(dir_ / name);
    }
    // The PCM "recorded": captures from `in`, plays into "played.raw".
    void configureAlsa(const std::string& in) {
        // The null slave removes the need for a sound card: captured samples come from the infile
        // and played ones land in the file. No other PCM is defined here.
        WriteFile(dir_ / "asound.conf", "pcm.recorded {\n  type file\n  slave.pcm { type null }\n"
                                        "  file \"" + path("played.raw") + "\"\n  infile \"" +
                                            path(in) + "\"\n  format raw\n}\n");
        ::setenv("ALSA_CONFIG_PATH", path("asound.conf").c_str(), 1);
    }
    static std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
};

TEST_F(RecorderTools, AWaveFileRecordedFromTheImageRecorderReadsBack) {
    const std::string audio = tone("tone.raw", "1");
    // The short middle piece shows that a wave file gets exactly the bytes recorded; bufferFull
    // pads to whole sectors only what it sends to a disc.
    input_.pieces = {bytes(audio.substr(0, kFull)), bytes(audio.substr(kFull, 1000)),
                     bytes(audio.substr(kFull + 1000, kFull))};
    CWaveRecorder recorder;
    recorder.SetWaveFileName(path("live.wav").c_str());
    ASSERT_EQ(recorder.StartRecord(image_, &RecordStatus, nullptr, nullptr, nullptr), 0u);
    // StopRecord drops buffers that arrive after it, so all three must be reported as written
    // before the stop.
    ASSERT_TRUE(waitForStatus(cdwr::StatusRecordProgress, 3));
    ASSERT_EQ(recorder.StopRecord(), 0u);

    EXPECT_EQ(run({"soxi", "-r", path("live.wav")}), "44100\n");
    EXPECT_EQ(run({"soxi", "-c", path("live.wav")}), "2\n");
    EXPECT_EQ(run({"soxi", "-b", path("live.wav")}), "16\n");
    run({"sox", path("live.wav"), "-t", "raw", path("back.raw")});
    const std::string back = ReadFile(dir_ / "back.raw");
    // 2 × 63,504 + 1,000 = 128,008 bytes, with no gap where the short buffer ended.
    EXPECT_EQ(back.size(), 2 * kFull + 1000);
    EXPECT_TRUE(back == audio.substr(0, back.size())) << "the samples differ";
}

TEST_F(RecorderTools, ATrackRecordedOntoADiscReadsBackPaddedToWholeSectors) {
    const std::string audio = tone("tone.raw", "5");
    std::string expected;
    size_t at = 0;
    // Eleven full buffers, one of 1,000 bytes, one more full: 325 sectors.
    for (int i = 0; i < 13; ++i) {
        const size_t n = i == 11 ? 1000 : kFull;
        input_.pieces.push_back(bytes(audio.substr(at, n)));
        expected += audio.substr(at, n);
        // bufferFull zero-fills the short buffer up to one sector: 2,352 − 1,000 = 1,352 bytes.
        if (i == 11) expected += std::string(1352, '\0');
        at += n;
    }
    CWaveRecorder recorder;
    ASSERT_EQ(recorder.StartRecord(disc_, &RecordStatus, nullptr, nullptr, nullptr), 0u);
    ASSERT_TRUE(waitForStatus(cdwr::StatusRecordProgress, 13));
    ASSERT_EQ(recorder.StopRecord(), 0u);
    // Status 32 carries the sectors written, 12 × 27 + 1 = 325, and then the capacity.
    EXPECT_EQ(Statuses().back(), (Status{32, 325, 359849}));

    const auto cue = virtual_->Folder() / "session-1.cue";
    const std::string info =
        run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue.string()});
    // Times are minutes, seconds and frames, 75 frames to the second, and run 150 frames ahead of
    // the sector number. Sector 0 is therefore 00:02:00, and the lead-out at 325 is frame 475, or
    // 00:06:25.
    EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("170: 00:06:25  000325 leadout"), std::string::npos) << info;
    run({"bchunk", "-w", (virtual_->Folder() / "session-1.bin").string(), cue.string(),
         path("cut")});
    run({"sox", path("cut01.wav"), "-t", "raw", path("cut01.raw")});
    EXPECT_TRUE(ReadFile(dir_ / "cut01.raw") == expected) << "the track's audio differs";
}

TEST_F(RecorderTools, RecordingAndPlaybackThroughAlsa) {
    const std::string audio = tone("in.raw", "2");
    configureAlsa("in.raw");
    // With no input port set, openInput creates an AlsaWaveInput on the device named by the next
    // call.
    Sonwick_SetWaveInput(nullptr);
    Sonwick_SetSoundDevice("recorded");
    {
        CWaveRecorder recorder;
        recorder.SetWaveFileName(path("alsa.wav").c_str());
        ASSERT_EQ(recorder.StartRecord(image_, &RecordStatus, nullptr, nullptr, nullptr), 0u);
        ASSERT_TRUE(waitForStatus(cdwr::StatusRecordProgress, 4));
        ASSERT_EQ(recorder.StopRecord(), 0u);
    }
    run({"sox", path("alsa.wav"), "-t", "raw", path("alsa.raw")});
    const std::string recorded = ReadFile(dir_ / "alsa.raw");
    // Capture runs on until the stop, so the file may hold more than the four buffers waited for.
    // Only those 254,016 bytes are compared, and the two-second tone has 352,800.
    ASSERT_GE(recorded.size(), 4 * kFull);
    EXPECT_TRUE(recorded.compare(0, 4 * kFull, audio, 0, 4 * kFull) == 0)
        << "the recording does not start with the input's samples";

    // The default media port plays the wave's samples into the plugin's file.
    run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path("play.wav"), "synth", "0.5",
         "sine", "660"});
    // The expected samples are taken from the very file that is played, with its header removed.
    run({"sox", path("play.wav"), "-t", "raw", path("play.raw")});
    const std::string wanted = ReadFile(dir_ / "play.raw");
    Sonwick_SetMciPort(nullptr);
    CWaveFile file;
    CString wave = path("play.wav");
    ASSERT_EQ(file.PlayWaveFile(wave), 0u);
    for (int step = 0; step < 4000; ++step) {
        std::error_code ec;
        if (std::filesystem::file_size(dir_ / "played.raw", ec) >= wanted.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(file.StopWaveFile(), 0u);
    EXPECT_TRUE(ReadFile(dir_ / "played.raw") == wanted) << "the played samples differ";
}

TEST_F(RecorderTools, AnAlsaDeviceThatDoesNotExist) {
    WriteFile(dir_ / "in.raw", "");
    configureAlsa("in.raw");
    Sonwick_SetWaveInput(nullptr);
    // The configuration defines only "recorded", so this name cannot be opened, neither for
    // capture nor for playback.
    Sonwick_SetSoundDevice("no_such_device_here");
    CWaveRecorder recorder;
    recorder.SetWaveFileName(path("none.wav").c_str());
    EXPECT_EQ(recorder.StartRecord(image_, &RecordStatus, nullptr, nullptr, nullptr),
              cdwr::WaveInFailed);
    // StartRecord creates its wave writer before it opens the input; when the input fails,
    // abandonTarget gives the file up and nothing appears under its name.
    EXPECT_FALSE(std::filesystem::exists(path("none.wav")));
    // abandonTarget has cleared the writing flag and capturing was never set, so the stop finds
    // nothing to close and returns 0.
    EXPECT_EQ(recorder.StopRecord(), 0u);

    Sonwick_SetMciPort(nullptr);
    run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path("play.wav"), "synth", "0.1",
         "sine", "660"});
    CWaveFile file;
    CString wave = path("play.wav");
    EXPECT_EQ(file.PlayWaveFile(wave), MciPort::ErrDeviceNotInstalled);
    // One message in all: the failed recording only returned its code, and the box comes from the
    // playback.
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "No audio playback device is available.");
}

}  // namespace
