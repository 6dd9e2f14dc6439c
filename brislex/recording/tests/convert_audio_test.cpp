// Peer tests of the audio conversions: fixtures made by sox, lame and
// ffmpeg; targets checked by ffprobe, soxi, sox, mpg123, ffmpeg and cmp;
// disc tracks read from a BIN/CUE image in a virtual reader.
#include "brislex/recording/convert_audio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "brislex/document/app.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "disclibs/ferrow/tests/image_fixtures.h"
#include "disclibs/tamsin/tests/audio_tools.h"
#include "platform/audio/riff.h"
#include "platform/testing/testing.h"

namespace fs = std::filesystem;

namespace {

using brislex::CDlgConvertAudio;
using brislex::IDCANCEL;
using brislex::IDOK;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
namespace Kind = brislex::AudioSourceKind;
namespace St = brislex::ConvertStatus;
using audio_tools::Tool;

// At 75 blocks a second. A block of 2,352 bytes holds 588 stereo samples, so 150 blocks are 88,200
// samples. The cue sheet in DiscDrive() places the data track at 00:02:00, which has to change
// together with this count.
constexpr uint32_t kAudioBlocks = 150;  // two seconds
constexpr uint32_t kDataBlocks = 20;

// Records every progress position and pumps a hook (the user's Cancel).
class RecordingView : public brislex::testing::FakeDialogView {
  public:
    void setProgressPos(int control, int position) override {
        FakeDialogView::setProgressPos(control, position);
        if (control == CDlgConvertAudio::kProgressBar) positions.push_back(position);
    }
    std::vector<int> positions;
};

// Plays the user while the dialog handles pending events: it can press Cancel at a chosen pump and
// let fake time pass. The base class call comes first, so pumps is compared as that call left it.
// The clock moves last, so a cancel happens before the step in time.
class CancellingUi : public brislex::testing::FakeUiHost {
  public:
    void runPendingEvents() override {
        FakeUiHost::runPendingEvents();
        if (dialog && pumps == cancelAtPump) dialog->OnCancel();
        if (clock) clock->advance(perPump);
    }
    CDlgConvertAudio* dialog = nullptr;
    int cancelAtPump = -1;
    // Time passing while events are handled.
    platform::ports::FakeClock* clock = nullptr;
    std::chrono::milliseconds perPump{0};
};

std::string readBytes(const fs::path& file) {
    return platform::testing::ReadFile(file);
}

// The sample bytes of a wave file's data chunk.
std::string waveData(const fs::path& wav) {
    platform::audio::RiffReader r;
    EXPECT_TRUE(r.open(wav));
    const auto data = r.findChunk("data");
    // A file without a data chunk gives an empty string, which then fails the caller's comparison
    // with real samples.
    if (!data) return {};
    std::string bytes(data->size, '\0');
    EXPECT_EQ(r.read(data->offset, bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// Runs the conversion dialog against fake ports, a fake clock and a virtual drive. The sleeper
// works on clock_, so waits take no real time and can be measured as exact differences of fake
// time.
class ConvertAudio : public image_test::ImageDriveTest {
  protected:
    void SetUp() override {
        ImageDriveTest::SetUp();
        // The ports are global, so the earlier set is kept for TearDown(); otherwise they would go
        // on pointing to boxes_ and ui_ of a fixture that is gone.
        previous_ = brislex::CurrentPorts();
        brislex::Ports ports = previous_;
        ports.messageBoxes = &boxes_;
        ports.ui = &ui_;
        brislex::InstallPorts(ports);
        // The environment keeps a plain pointer into buffer_, so the vector must not be resized
        // after this.
        buffer_.resize(brislex::kWriteCacheSize);
        env_.buffer = buffer_.data();
        env_.bufferSize = uint32_t(buffer_.size());
        env_.clock = &clock_;
        env_.sleeper = &sleeper_;
    }
    void TearDown() override {
        boxes_.verifyAllShown();
        brislex::InstallPorts(previous_);
        ImageDriveTest::TearDown();
    }

    fs::path At(const std::string& name) const { return dir_.path() / name; }

    // Two-tone audio of kAudioBlocks blocks, then a MODE1/2352 data track.
    CDrive* DiscDrive() {
        // Raw little-endian signed 16-bit stereo is the layout of the audio blocks in the image.
        // remix gives the left channel 440 Hz at 0.8 and the right one 1,000 Hz at 0.2, so the
        // channels differ in pitch and level.
        Tool({"sox",   "-n",   "-t",   "raw", "-r",     "44100", "-c",
              "2",     "-b",   "16",   "-e",  "signed", "-L",    At("audio.raw").string(),
              "synth", "2",    "sine", "440", "sine",   "1000",  "remix",
              "1v0.8", "2v0.2"});
        const std::string audio = readBytes(At("audio.raw"));
        // 2 s x 44,100 samples x 4 bytes = 352,800 bytes = 150 blocks. Another size would move the
        // data track away from its address in the cue sheet.
        EXPECT_EQ(audio.size(), size_t(kAudioBlocks) * 2352);
        bin_ = audio + image_test::Pattern(size_t(kDataBlocks) * 2352, 7);
        platform::testing::WriteFile(At("disc.bin"), bin_);
        // Track 2 starts at 2 x 75 = block 150, directly behind the audio. The whole image stays
        // in bin_, so converted tracks can be compared with the bytes on the disc.
        platform::testing::WriteFile(At("disc.cue"),
                                     "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 "
                                     "00:00:00\n  TRACK 02 MODE1/2352\n    INDEX 01 00:02:00\n");
        return Drive(At("disc.cue").string());
    }

    struct Run {
        int result = 0;
        uint32_t status = 0;
        std::string caption;
        std::vector<int> positions;
        std::map<int, std::string> texts;
    };
    // Plays the dialog's life by hand: OnInitDialog() sets the timer, and the single OnTimer()
    // call does the whole conversion before it returns, so the results can be read directly
    // afterwards. The pointer in ui_ is set first, so that Cancel can reach this dialog during the
    // run, and cleared at the end because the dialog belongs to the caller. The view is local, so
    // what the tests need is copied into Run.
    Run Convert(CDlgConvertAudio& dlg) {
        RecordingView view;
        ui_.dialog = &dlg;
        dlg.OnInitDialog(view);
        EXPECT_EQ(view.timers[CDlgConvertAudio::kTimer], 100);
        dlg.OnTimer(CDlgConvertAudio::kTimer);
        Run run;
        EXPECT_TRUE(view.ended.has_value());
        run.result = view.ended.value_or(0);
        run.status = dlg.Status();
        run.caption = view.caption();
        run.positions = view.positions;
        for (const auto& [id, c] : view.controls) run.texts[id] = c.text;
        ui_.dialog = nullptr;
        return run;
    }
    Run Convert(const fs::path& source, const fs::path& target, uint8_t from, uint8_t to,
                int bitRate = 128, int mode = 0) {
        CDlgConvertAudio dlg(source.string(), target.string(), bitRate, mode, from, to, env_);
        return Convert(dlg);
    }

    std::string bin_;
    platform::ports::testing::ScriptedMessageBoxes boxes_;
    CancellingUi ui_;
    platform::ports::FakeClock clock_;
    platform::ports::FakeSleeper sleeper_{clock_};
    std::vector<uint8_t> buffer_;
    brislex::ConvertAudioEnvironment env_;
    brislex::Ports previous_;
};

void expectProbe(const fs::path& file, const char* codec, double seconds) {
    const auto p = audio_tools::ProbeAudio(file);
    EXPECT_EQ(p.codec, codec) << file;
    EXPECT_EQ(p.rate, 44100) << file;
    EXPECT_EQ(p.channels, 2) << file;
    // Within one frame of the source (MP3 1,152 samples, WMA 2,048; the
    // MP3 encoder's delay of up to 1,105 samples comes on top).
    EXPECT_GE(p.duration, seconds - 0.01) << file;
    // 3,153 samples are about 0.07 s, so a source of 2.0 s may come out between 1.99 and about
    // 2.08 s. The encoders work in whole frames, which makes the result longer rather than
    // shorter.
    EXPECT_LE(p.duration, seconds + (1105.0 + 2048.0) / 44100 + 0.01) << file;
}

}  // namespace

TEST_F(ConvertAudio, FileConversionsAreReadBackByOutsideTools) {
    const fs::path wav = At("tones.wav"), mp3 = At("tones.mp3"), wma = At("tones.wma");
    audio_tools::TwoToneWave(wav, "2");
    Tool({"lame", "--quiet", "-b", "192", wav.string(), mp3.string()});
    Tool({"ffmpeg", "-nostdin", "-v", "error", "-i", wav.string(), "-c:a", "wmav2", "-b:a", "128k",
          wma.string()});
    struct Case {
        fs::path source;
        uint8_t from, to;
        const char* target;
        uint32_t title;
    };
    // The three file types in every ordered pair. The targets m.wav, a.wav and w.mp3 are used
    // again below the loop.
    const Case cases[] = {
        {wav, Kind::Wave, Kind::Mp3, "w.mp3", 479}, {wav, Kind::Wave, Kind::Wma, "w.wma", 475},
        {mp3, Kind::Mp3, Kind::Wave, "m.wav", 371}, {mp3, Kind::Mp3, Kind::Wma, "m.wma", 471},
        {wma, Kind::Wma, Kind::Mp3, "a.mp3", 470},  {wma, Kind::Wma, Kind::Wave, "a.wav", 472},
    };
    for (const auto& c : cases) {
        const fs::path target = At(c.target);
        const Run run = Convert(c.source, target, c.from, c.to);
        EXPECT_EQ(run.result, IDOK) << c.target;
        EXPECT_EQ(run.status, St::Done) << c.target;
        EXPECT_EQ(run.caption, brislex::LoadString(c.title)) << c.target;
        ASSERT_FALSE(run.positions.empty()) << c.target;
        EXPECT_EQ(run.positions.front(), 0) << c.target;
        EXPECT_EQ(run.positions.back(), 100) << c.target;
        EXPECT_EQ(run.texts.at(CDlgConvertAudio::kTargetText), target.string());
        EXPECT_EQ(run.texts.at(CDlgConvertAudio::kPercentText), "100%");
        if (c.to == Kind::Wave) {
            EXPECT_EQ(Tool({"soxi", "-r", target.string()}), "44100\n");
            EXPECT_EQ(Tool({"soxi", "-c", target.string()}), "2\n");
        } else {
            expectProbe(target, c.to == Kind::Mp3 ? "mp3" : "wmav2", 2.0);
        }
    }
    // The decoded waves equal what the outside decoders make of the sources.
    const std::string mpg123 = Tool({"mpg123", "-q", "-s", mp3.string()});
    EXPECT_TRUE(waveData(At("m.wav")) == mpg123) << "MP3 to wave differs from mpg123";
    const std::string ffmpeg = Tool({"ffmpeg", "-nostdin", "-v", "error", "-i", wma.string(), "-f",
                                     "s16le", "-ac", "2", "-ar", "44100", "-"});
    EXPECT_TRUE(waveData(At("a.wav")) == ffmpeg) << "WMA to wave differs from ffmpeg";
    // The encoded stream keeps the whole source: its end came out of the flush.
    Tool({"mpg123", "-q", "-w", At("back.wav").string(), At("w.mp3").string()});
    EXPECT_GE(waveData(At("back.wav")).size(), waveData(wav).size());
    for (int ch : {1, 2}) {
        const double source = audio_tools::ChannelRms(wav, ch);
        // MP3 is lossy, so the loudness of each channel is compared instead of the samples, within
        // 7 % of the source plus 0.01.
        EXPECT_NEAR(audio_tools::ChannelRms(At("back.wav"), ch), source, 0.07 * source + 0.01);
    }
}

// Makes each target type twice, once from a block range given by SetSourceTrack() and once from
// the path of a .cda file on the virtual drive R, and expects the same result. At the end the data
// track is copied as raw blocks.
TEST_F(ConvertAudio, DiscTracksConvertByBlockRangeAndByCdaFile) {
    CDrive* drive = DiscDrive();
    ASSERT_NE(drive, nullptr);
    const std::string audio = bin_.substr(0, size_t(kAudioBlocks) * 2352);
    struct Case {
        const char* target;
        uint8_t from, to;
        bool byRange;
        uint32_t title;
    };
    const Case cases[] = {
        {"range.wav", Kind::DiscTrack, Kind::Wave, true, 250},
        {"range.mp3", Kind::DiscTrack, Kind::Mp3, true, 478},
        {"range.wma", Kind::DiscTrack, Kind::Wma, true, 473},
        {"cda.wav", Kind::CdaFile, Kind::Wave, false, 250},
        {"cda.mp3", Kind::CdaFile, Kind::Mp3, false, 478},
        {"cda.wma", Kind::CdaFile, Kind::Wma, false, 473},
    };
    for (const auto& c : cases) {
        const fs::path target = At(c.target);
        CDlgConvertAudio dlg(c.byRange ? "R:" : "R:\\Track01.cda", target.string(), 128, 0, c.from,
                             c.to, env_);
        // The range form names just the drive; start, count and block size come from this call,
        // which has to precede the run. The .cda form names its track in the path.
        if (c.byRange) dlg.SetSourceTrack(drive, 0, kAudioBlocks, 2352, 0);
        const Run run = Convert(dlg);
        EXPECT_EQ(run.result, IDOK) << c.target;
        EXPECT_EQ(run.status, St::Done) << c.target;
        EXPECT_EQ(run.caption, brislex::LoadString(c.title)) << c.target;
        if (c.to == Kind::Wave) {
            EXPECT_TRUE(waveData(target) == audio) << c.target;
            EXPECT_EQ(Tool({"soxi", "-s", target.string()}),
                      std::to_string(kAudioBlocks * 588) + "\n");
        } else {
            expectProbe(target, c.to == Kind::Mp3 ? "mp3" : "wmav2", 2.0);
        }
    }
    // A raw data track, block by block.
    const fs::path raw = At("data.bin");
    // BlockRange as both source and target type copies the blocks without adding a header; the
    // size check below would notice one.
    CDlgConvertAudio dlg("R:", raw.string(), 0, 0, Kind::BlockRange, Kind::BlockRange, env_);
    dlg.SetSourceTrack(drive, kAudioBlocks, kDataBlocks, 2352, 1);
    const Run run = Convert(dlg);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.caption, brislex::LoadString(249));
    // Compares 20 x 2,352 = 47,040 bytes, skipping nothing in the copy and 352,800 bytes of audio
    // in the image. cmp stops after that count, so the size is checked separately.
    Tool({"cmp", "-n", std::to_string(kDataBlocks * 2352), raw.string(), At("disc.bin").string(),
          "0", std::to_string(kAudioBlocks * 2352)});
    EXPECT_EQ(fs::file_size(raw), kDataBlocks * 2352u);
}

// Follows a block range through the drive's journal and the fake clock: how it is cut into reads,
// which speeds are set, how long is waited, and what a read error does at the end and in the
// middle of the range.
TEST_F(ConvertAudio, BlockRangesReadInChunksRetryTheLastAndRestoreTheSpeed) {
    CDrive* drive = DiscDrive();
    ASSERT_NE(drive, nullptr);
    drive->m_DriveInfo.bytes[DRIVE_INFO::kAudioReadSpeed] = 8;
    ferrow::DriveTestControl::instance().setJournal(true);
    const fs::path wav = At("t.wav");
    auto extract = [&](uint32_t count) {
        CDlgConvertAudio dlg("R:", wav.string(), 0, 0, Kind::BlockRange, Kind::Wave, env_);
        dlg.SetSourceTrack(drive, 0, count, 2352, 0);
        return Convert(dlg);
    };

    const auto before = clock_.monotonic();
    Run run = extract(100);
    EXPECT_EQ(run.result, IDOK);
    // With 100 blocks the percentages equal the block counts: three reads of 27 give 81, and the
    // last 19 reach 100.
    EXPECT_EQ(run.positions, (std::vector<int>{0, 27, 54, 81, 100}));
    std::vector<uint32_t> counts;
    for (const auto& e : ferrow::DriveTestControl::instance().journal("ReadCDDA")) {
        // "address, buffer, count, ..."
        const size_t second = e.arguments.find(", ", e.arguments.find(", ") + 2);
        // The text behind the second separator starts with the count, and stoul stops at the comma
        // that follows it.
        counts.push_back(uint32_t(std::stoul(e.arguments.substr(second + 2))));
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{27, 27, 27, 19}));
    std::vector<std::string> speeds;
    for (const auto& e : ferrow::DriveTestControl::instance().journal("SetReadSpeed"))
        speeds.push_back(e.arguments);
    EXPECT_EQ(speeds, (std::vector<std::string>{"8", "255"}));
    EXPECT_EQ(clock_.monotonic() - before, std::chrono::milliseconds(500));  // the seek's wait

    // The last chunk's final blocks fail: read again 5 s later, two blocks fewer.
    Reader(drive).FailReadAt(98);
    // The last chunk covers blocks 81 to 99 and includes the faulty block 98. Two blocks fewer end
    // it at 97, so 98 blocks are written and the conversion still counts as done.
    const auto retryStart = clock_.monotonic();
    run = extract(100);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.status, St::Done);
    EXPECT_EQ(clock_.monotonic() - retryStart, std::chrono::milliseconds(500 + 5000));
    EXPECT_TRUE(waveData(wav) == bin_.substr(0, 98 * 2352));

    // A failing middle chunk ends with the drive's code and leaves no file.
    Reader(drive).ClearFaults();
    fs::remove(wav);
    // Block 40 belongs to the second read, blocks 27 to 53. As this is not the last chunk, the
    // error ends the run.
    Reader(drive).FailReadAt(40);
    run = extract(100);
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_EQ(run.status, 1016u);
    EXPECT_FALSE(fs::exists(wav));
}

TEST_F(ConvertAudio, MissingCdaTrackIsLookedForSixTimesThenFails) {
    // The disc has tracks 1 and 2, so track 7 is missing on a drive that exists, whereas the
    // letter Q has no drive and is given up without a wait.
    ASSERT_NE(DiscDrive(), nullptr);
    struct Case {
        const char* source;
        std::chrono::milliseconds waited;
    };
    const Case cases[] = {
        {"R:\\Track07.cda", std::chrono::milliseconds(5 * 100)},  // five retries 100 ms apart
        {"Q:\\Track01.cda", std::chrono::milliseconds(0)},        // no such drive
    };
    for (const auto& c : cases) {
        const auto before = clock_.monotonic();
        const Run run = Convert(c.source, At("x.wav"), Kind::CdaFile, Kind::Wave);
        EXPECT_EQ(run.result, IDCANCEL) << c.source;
        EXPECT_EQ(run.status, St::SourceFailed) << c.source;
        EXPECT_EQ(clock_.monotonic() - before, c.waited) << c.source;
        EXPECT_FALSE(fs::exists(At("x.wav")));
    }
}

// Goes through failures at different stages: opening or checking the source, creating the target
// and creating the encoder. In each case the dialog must end with IDCANCEL, show the listed
// message if there is one, and leave no target file.
TEST_F(ConvertAudio, FailuresEndWithCancelTheirStatusAndTheirMessage) {
    const fs::path wav = At("tones.wav");
    audio_tools::TwoToneWave(wav, "1");
    Tool({"sox", "-n", "-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32",
          At("float.wav").string(), "synth", "1", "sine", "440"});
    // 8-bit samples are still PCM, so this file passes the check that refuses the float wave and
    // fails later, at the WMA encoder.
    Tool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "8", At("eight.wav").string(), "synth", "1",
          "sine", "440"});
    platform::testing::WriteFile(At("bad.mp3"), "not audio at all");
    struct Case {
        const char* name;
        fs::path source, target;
        uint8_t from, to;
        MsgIcon icon;
        std::string message;  // empty: none
        uint32_t status;
    };
    const std::string missing = At("no/x.mp3").string();
    const Case cases[] = {
        {"float wave", At("float.wav"), At("f.mp3"), Kind::Wave, Kind::Mp3, MsgIcon::None, "",
         St::NotPcm},
        {"missing wave", At("none.wav"), At("n.mp3"), Kind::Wave, Kind::Mp3, MsgIcon::None, "",
         St::SourceFailed},
        {"unwritable target", wav, missing, Kind::Wave, Kind::Mp3, MsgIcon::Error,
         "Failed to open file \"" + missing + "\".", St::TargetFailed},
        {"undecodable MP3", At("bad.mp3"), At("b.wav"), Kind::Mp3, Kind::Wave, MsgIcon::None,
         "Error in open source file", St::SourceFailed},
        {"no WMA encoder", At("eight.wav"), At("e.wma"), Kind::Wave, Kind::Wma, MsgIcon::Error,
         "Failed to create WMA encoder", St::EncoderFailed},
    };
    for (const auto& c : cases) {
        if (!c.message.empty()) boxes_.expect(c.icon, c.message);
        const Run run = Convert(c.source, c.target, c.from, c.to);
        EXPECT_EQ(run.result, IDCANCEL) << c.name;
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_FALSE(fs::exists(c.target)) << c.name;
        boxes_.verifyAllShown();
    }
}

TEST_F(ConvertAudio, CancelAsksWhetherToDeleteTheTarget) {
    const fs::path wav = At("long.wav");
    audio_tools::TwoToneWave(wav, "3");
    for (MsgResult answer : {MsgResult::Yes, MsgResult::No}) {
        const fs::path target = At(answer == MsgResult::Yes ? "yes.mp3" : "no.mp3");
        // pumps goes on counting through both runs, so the cancel point is set from its current
        // value: the second pump of this conversion.
        ui_.cancelAtPump = ui_.pumps + 2;
        // The first answer confirms the cancel, the second decides whether the partly written file
        // stays.
        boxes_.expect(MsgIcon::Question, "Would you like to cancel this operation?",
                      MsgResult::Yes);
        boxes_.expect(MsgIcon::Question,
                      "Would you like to delete the output file \"" + target.string() + "\"?",
                      answer);
        const Run run = Convert(wav, target, Kind::Wave, Kind::Mp3);
        EXPECT_EQ(run.result, IDCANCEL);
        EXPECT_EQ(run.status, St::Cancelled);
        EXPECT_EQ(run.positions.size(), 3u);  // 0, then two chunks
        EXPECT_EQ(fs::exists(target), answer == MsgResult::No);
        if (answer == MsgResult::No) {
            EXPECT_GT(fs::file_size(target), 0u);
        }
        boxes_.verifyAllShown();
    }
}

TEST_F(ConvertAudio, SpeedTextComesEveryEighthChunkOverTheWholeTime) {
    const fs::path wav = At("long.wav");
    audio_tools::TwoToneWave(wav, "3");  // 529,200 bytes: 17 chunks of 32,000
    ui_.clock = &clock_;
    ui_.perPump = std::chrono::seconds(1);
    RecordingView view;
    CDlgConvertAudio dlg(wav.string(), At("s.mp3").string(), 128, 0, Kind::Wave, Kind::Mp3, env_);
    dlg.OnInitDialog(view);
    ui_.dialog = &dlg;
    dlg.OnTimer(CDlgConvertAudio::kTimer);
    ui_.clock = nullptr;
    // The 17th chunk brings no new speed text, so the view still shows the one from the 16th.
    EXPECT_EQ(view.ended, IDOK);
    // The 16th chunk: 96 % of the data after 15 s (one per earlier chunk):
    // 0.96 x 529,200 / 15 / 1024 = 33.07 KB/s, 0.22 x single speed.
    EXPECT_EQ(view.controls[CDlgConvertAudio::kSpeedText].text,
              "Conversion speed:  33 KB/sec. ( 0.2x )");
}

TEST_F(ConvertAudio, TinyWaveReportsFullProgressWithoutDividingByZero) {
    platform::audio::WaveWriter w;
    const fs::path wav = At("tiny.wav");
    ASSERT_TRUE(w.create(wav, platform::audio::PcmWaveFormat{}));
    // 60 bytes are fewer than 100, so a whole-number count of bytes per percent would be 0.
    const std::vector<uint8_t> data(60, 1);
    ASSERT_TRUE(w.write(data.data(), data.size()));
    ASSERT_TRUE(w.finish());
    const Run run = Convert(wav, At("tiny.mp3"), Kind::Wave, Kind::Mp3);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.positions, (std::vector<int>{0, 100}));
    EXPECT_TRUE(fs::exists(At("tiny.mp3")));
}
