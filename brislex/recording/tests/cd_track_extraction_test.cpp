// CD tracks of a virtual audio disc dropped on the audio list: the
// question, the waves made through the Converting dialog (sox reads them
// back as the BIN's own bytes), their numbers across drops, and the ends of
// a drop.
#include "brislex/recording/cd_track_extraction.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "brislex/document/app.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "disclibs/ferrow/tests/image_fixtures.h"
#include "disclibs/tamsin/tests/audio_tools.h"

namespace brislex {
namespace {

namespace fs = std::filesystem;
using audio_tools::Tool;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using testing::FakeDialogView;

// Together 275 blocks of 2352 bytes, or 646,800 bytes. That is what the 161,700 stereo samples of
// 4 bytes made in SetUp come to.
constexpr uint32_t kTrack1Blocks = 100;
constexpr uint32_t kTrack2Blocks = 175;

// Fixture for the drops: a virtual disc with two audio tracks in drive R, an empty folder for the
// waves, and a fake desktop whose dialogs are answered in the order the tests expect them.
class TrackExtraction : public image_test::ImageDriveTest {
  protected:
    void SetUp() override {
        ImageDriveTest::SetUp();
        buffer_.resize(kWriteCacheSize);
        // The environment keeps raw pointers to members of the fixture, so buffer_ must not be
        // resized after this line.
        env_.buffer = buffer_.data();
        env_.bufferSize = uint32_t(buffer_.size());
        env_.clock = &clock_;
        env_.sleeper = &sleeper_;
        // Two tones by sox, as the disc's two audio tracks.
        const fs::path raw = dir_ / "tones.raw";
        // Raw CD samples: 44100 Hz, stereo, 16 bit signed, little endian. Left and right get
        // different tones at different levels, so swapped channels would show in the byte
        // comparison.
        Tool({"sox", "-n", "-t", "raw", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-L",
              raw.string(), "synth", "161700s", "sine", "440", "sine", "1000", "remix", "1v0.8", "2v0.2"});
        bin_ = platform::testing::ReadFile(raw);
        // Pins the data to whole blocks, so that the cue sheet's track borders and the substr
        // offsets in the tests agree.
        bin_.resize(size_t(kTrack1Blocks + kTrack2Blocks) * 2352);
        Write("disc.bin", bin_);
        Write("disc.cue",
              "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    INDEX 01 00:01:25\n");
        // The returned drive is not kept, since the tests reach it through the letter R in the
        // dropped paths.
        Drive((dir_ / "disc.cue").string());
        folder_ = dir_ / "waves";
        fs::create_directories(folder_);
    }
    // An expected dialog or box that never appeared fails the test here, so a test only has to say
    // what it expects.
    void TearDown() override {
        desktop_.dialogs.verifyAllShown();
        desktop_.boxes.verifyAllShown();
        ImageDriveTest::TearDown();
    }

    // The question answered: extract or not, into the folder, asking again
    // next time or not.
    void AnswerQuestion(bool extract, bool dontAsk) {
        // Captures by copy, because the handler runs during the drop, long after this call has
        // returned and its parameters are gone.
        desktop_.dialogs.expect(CDlgTrackExtraction::IDD, [=, this](DialogController& c, FakeDialogView& v) {
            v.setCheck(CDlgTrackExtraction::kYes, extract ? 1 : 0);
            v.setCheck(CDlgTrackExtraction::kNo, extract ? 0 : 1);
            // The added slash lets a test check that the stored folder comes back without it.
            v.setText(CDlgTrackExtraction::kFolderEdit, folder_.string() + "/");
            v.setCheck(CDlgTrackExtraction::kDontAsk, dontAsk ? 1 : 0);
            c.onOk();
        });
    }
    // One conversion run to its end (its first timer tick runs it).
    void ExpectConversion(std::vector<std::string>* sources = nullptr) {
        // Only the pointer is copied into the handler, so the caller's vector must live until the
        // drop is over. Null means the source names are not wanted.
        desktop_.dialogs.expect(CDlgConvertAudio::IDD, [sources](DialogController& c, FakeDialogView& v) {
            c.onTimer(CDlgConvertAudio::kTimer);
            if (sources) sources->push_back(v.text(CDlgConvertAudio::kSourceText));
        });
    }
    // The sample bytes of a wave file as sox reads them.
    std::string Samples(const fs::path& wav) {
        // The same scratch file is overwritten by each call, so the bytes are returned as a string
        // and two waves can still be compared.
        const fs::path raw = dir_ / "check.raw";
        Tool({"sox", wav.string(), "-t", "raw", "-e", "signed", "-b", "16", "-L", raw.string()});
        return platform::testing::ReadFile(raw);
    }
    std::string Wave(int number) const { return (folder_ / fmt::sprintf("CDTTMP%02d.WAV", number)).string(); }

    testing::FakeBrislexDesktop desktop_;
    std::vector<uint8_t> buffer_;
    platform::ports::FakeClock clock_;
    platform::ports::FakeSleeper sleeper_{clock_};
    ConvertAudioEnvironment env_;
    std::string bin_;
    fs::path folder_;
};

// Paths come back in the order they were dropped, with a wave in the place of its track. Drive
// letter and file name of a track match in either case, and a row that is no CD track passes
// through unchanged.
TEST_F(TrackExtraction, ExtractedTracksBecomeWavesOfTheDiscsBytesAndStandInForTheTracks) {
    CDlgTrackExtraction::Owner owner;
    AnswerQuestion(true, false);
    std::vector<std::string> sources;
    ExpectConversion(&sources);
    ExpectConversion(&sources);
    const DroppedAudio dropped =
        ExtractDroppedTracks(owner, {"R:\\Track01.cda", "/music/song.wav", "r:\\TRACK02.CDA"}, env_);
    EXPECT_FALSE(dropped.ended);
    EXPECT_EQ(dropped.paths, (std::vector<std::string>{Wave(1), "/music/song.wav", Wave(2)}));
    EXPECT_EQ(sources, (std::vector<std::string>{"R:\\Track01.cda", "r:\\TRACK02.CDA"}));
    EXPECT_TRUE(owner.extract);
    EXPECT_EQ(owner.folder, folder_.string());  // without its trailing separator
    EXPECT_TRUE(owner.ask);

    EXPECT_EQ(Tool({"soxi", "-r", Wave(1)}), "44100\n");
    EXPECT_EQ(Tool({"soxi", "-c", Wave(1)}), "2\n");
    EXPECT_EQ(Tool({"soxi", "-b", Wave(1)}), "16\n");
    // Track 1 is the first 100 * 2352 = 235,200 bytes of the BIN. Compared inside EXPECT_TRUE, so
    // that a failure does not print the whole data.
    EXPECT_TRUE(Samples(Wave(1)) == bin_.substr(0, size_t(kTrack1Blocks) * 2352));
    EXPECT_TRUE(Samples(Wave(2)) == bin_.substr(size_t(kTrack1Blocks) * 2352));
}

TEST_F(TrackExtraction, LaterDropsTakeFreeNumbersAndDontAskAgainSkipsTheQuestion) {
    CDlgTrackExtraction::Owner owner;
    // Occupies number 2 before the drop, so the two tracks have to become waves 1 and 3 and the
    // existing file must keep its content.
    platform::testing::WriteFile(Wave(2), "a wave of someone else");
    AnswerQuestion(true, true);
    ExpectConversion();
    ExpectConversion();
    const DroppedAudio first = ExtractDroppedTracks(owner, {"R:\\Track01.cda", "R:\\Track02.cda"}, env_);
    EXPECT_EQ(first.paths, (std::vector<std::string>{Wave(1), Wave(3)}));
    EXPECT_EQ(platform::testing::ReadFile(Wave(2)), "a wave of someone else");
    EXPECT_FALSE(owner.ask);

    // No question this time; the waves of the first drop stay as they are.
    const std::string firstWave = platform::testing::ReadFile(Wave(1));
    ExpectConversion();
    // Numbers 1 to 3 are taken by now, so the track that became wave 3 in the first drop becomes
    // wave 4, with the same samples.
    const DroppedAudio second = ExtractDroppedTracks(owner, {"R:\\Track02.cda"}, env_);
    EXPECT_EQ(second.paths, std::vector<std::string>{Wave(4)});
    EXPECT_EQ(platform::testing::ReadFile(Wave(1)), firstWave);
    EXPECT_TRUE(Samples(Wave(4)) == Samples(Wave(3)));
    // One question and three conversions in all, which shows that the second drop did not ask.
    EXPECT_EQ(desktop_.dialogs.shown,
              (std::vector<int>{CDlgTrackExtraction::IDD, CDlgConvertAudio::IDD, CDlgConvertAudio::IDD,
                                CDlgConvertAudio::IDD}));
}

TEST_F(TrackExtraction, TracksStayTracksWithoutExtractionAndOtherRowsNeverAsk) {
    // Starts with extraction and asking both on, so that the false checked below must come from
    // the answer.
    CDlgTrackExtraction::Owner owner{true, folder_.string(), true};
    // A drop without CD tracks asks nothing.
    const DroppedAudio files = ExtractDroppedTracks(owner, {"/music/a.mp3", "/music/b.wav"}, env_);
    EXPECT_EQ(files.paths, (std::vector<std::string>{"/music/a.mp3", "/music/b.wav"}));
    EXPECT_TRUE(desktop_.dialogs.shown.empty());

    AnswerQuestion(false, false);
    const DroppedAudio tracks = ExtractDroppedTracks(owner, {"R:\\Track01.cda", "/music/a.mp3"}, env_);
    EXPECT_FALSE(tracks.ended);
    // With No as the answer the track paths go through as they were dropped, and no file is made
    // in the folder.
    EXPECT_EQ(tracks.paths, (std::vector<std::string>{"R:\\Track01.cda", "/music/a.mp3"}));
    EXPECT_FALSE(owner.extract);
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(TrackExtraction, CancelOfTheQuestionOrOfAConversionEndsTheDrop) {
    CDlgTrackExtraction::Owner owner{true, folder_.string(), true};
    desktop_.dialogs.expect(CDlgTrackExtraction::IDD);  // Cancel
    const DroppedAudio asked = ExtractDroppedTracks(owner, {"/music/a.wav", "R:\\Track01.cda"}, env_);
    EXPECT_TRUE(asked.ended);
    // The wave file came before the track in the drop, yet it is not returned either: a cancelled
    // question gives up the whole drop.
    EXPECT_TRUE(asked.paths.empty());
    EXPECT_TRUE(owner.ask);

    // The second conversion is cancelled at its first chunk; its partial
    // wave is deleted as the user asks.
    AnswerQuestion(true, false);
    ExpectConversion();
    desktop_.dialogs.expect(CDlgConvertAudio::IDD, [](DialogController& c, FakeDialogView&) {
        auto& convert = dynamic_cast<CDlgConvertAudio&>(c);
        // The cancel is requested before the tick that runs the conversion, so the conversion
        // meets it at its first chunk.
        convert.OnCancel();
        convert.OnTimer(CDlgConvertAudio::kTimer);
    });
    // Two questions follow in this order: whether to cancel, then whether to delete the partial
    // file, which is named in the text.
    desktop_.boxes.expect(MsgIcon::Question, LoadString(153), MsgResult::Yes);
    desktop_.boxes.expect(MsgIcon::Question, FormatText(LoadString(225), {Wave(2)}), MsgResult::Yes);
    const DroppedAudio converted =
        ExtractDroppedTracks(owner, {"R:\\Track01.cda", "R:\\Track02.cda", "/music/b.wav"}, env_);
    EXPECT_TRUE(converted.ended);
    // The wave finished before the cancel is kept and returned. The row after the cancelled track
    // is not reached.
    EXPECT_EQ(converted.paths, std::vector<std::string>{Wave(1)});
    EXPECT_FALSE(fs::exists(Wave(2)));
}

TEST_F(TrackExtraction, ATrackWhoseDiscIsGoneStaysAsItIs) {
    // Asking is off, so no question is expected, and no conversion dialog either.
    CDlgTrackExtraction::Owner owner{true, folder_.string(), false};
    Reader(CDReader_GetDriveFromDriveLetter('R')).Eject();
    const DroppedAudio dropped = ExtractDroppedTracks(owner, {"R:\\Track01.cda", "/music/a.wav"}, env_);
    // A track that can't be read does not end the drop. Its path is kept as it is, and the rows
    // after it are still handled.
    EXPECT_FALSE(dropped.ended);
    EXPECT_EQ(dropped.paths, (std::vector<std::string>{"R:\\Track01.cda", "/music/a.wav"}));
    EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
}  // namespace brislex
