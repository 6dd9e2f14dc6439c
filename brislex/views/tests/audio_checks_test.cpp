// The audio track list's checks on files made by outside tools: MP3s that
// the decoder turns into CD audio (mono, 48 kHz), an MP3 whose first header
// cannot be read, and WMA files with and without WMA support.
#include <gtest/gtest.h>

#include "brislex/document/string_table.h"
#include "brislex/document/tests/app_fixture.h"
#include "brislex/views/audio_tracks.h"
#include "brislex/views/tests/audio_list_fakes.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::FindProgram;
using platform::testing::RunProgram;

// Runs the real track list over a fake widget, with input files made on the spot by sox, lame and
// ffmpeg.
class AudioChecks : public AppFixture {
  protected:
    void SetUp() override {
        // The skip leaves SetUp before the application exists. GoogleTest still calls TearDown
        // afterwards, so the list may be null there.
        for (const char* tool : {"sox", "lame", "ffmpeg"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        AppFixture::SetUp();
        configureDrives(0, 0);
        ASSERT_TRUE(start());
        app().Document()->InitNewLayout(kLayoutAudio);
        list = std::make_unique<CAudioTrackListView>(app(), *app().Document(), widget);
    }
    void TearDown() override {
        desktop.boxes.verifyAllShown();
        // The list was built on the application and its document, so it goes before the base class
        // takes them down.
        list.reset();
        AppFixture::TearDown();
    }
    // Separate from the helpers below because ASSERT macros need a function returning void, and
    // those return a path. A failure ends this function only; the caller goes on.
    void run(const std::vector<std::string>& argv) {
        std::string out;
        ASSERT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
    }
    // Two seconds of a sine at `rate` with `channels`, as a wave.
    fs::path wave(const std::string& name, int rate, int channels) {
        const fs::path p = dir_ / name;
        run({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", p.string(),
             "synth", "2", "sine", "440"});
        return p;
    }
    fs::path mp3(const std::string& name, int rate, int channels) {
        const fs::path p = dir_ / name;
        run({"lame", "--quiet", wave(name + ".wav", rate, channels).string(), p.string()});
        return p;
    }
    // Needs at least one track, since back() on an empty list is undefined.
    uint8_t typeOfLast() { return app().Document()->m_audioList.Nodes().back()->GetType(); }

    FakeAudioList widget;
    std::unique_ptr<CAudioTrackListView> list;
};

TEST_F(AudioChecks, Mp3sInAnyRateAndChannelsAreAddedAsTheDecoderGivesCdAudio) {
    for (const auto& [name, rate, channels] : {std::tuple{"mono.mp3", 44100, 1}, std::tuple{"high.mp3", 48000, 2},
                                               std::tuple{"stereo.mp3", 44100, 2}}) {
        SCOPED_TRACE(name);
        CAudioNode* node = list->AddAudioFile(mp3(name, rate, channels).string());
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetType(), audiotype::Mp3);
        // Two seconds at 75 sectors each are 150, whatever the file's own rate, because the length
        // is that of the decoded CD audio. The margin of 3 allows for MP3's whole frames and
        // padding: a frame of 1152 samples at 44100 Hz lasts about 26 ms, or two sectors.
        EXPECT_NEAR(double(node->GetSectors()), 150.0, 3.0);
    }
    EXPECT_EQ(widget.rows.size(), 3u);
}

TEST_F(AudioChecks, AnMp3WithoutAReadableHeaderIsRefused) {
    // A frame sync at the start, then nothing.
    const fs::path cut = dir_ / "cut.mp3";
    // An MPEG audio frame header has four bytes, so three leave it incomplete. The length is given
    // explicitly to fix what is written.
    platform::testing::WriteFile(cut, std::string("\xFF\xFB\x90", 3));
    desktop.boxes.expect(MsgIcon::None, "Error getting header");
    EXPECT_EQ(list->AddAudioFile(cut.string()), nullptr);
    EXPECT_EQ(app().Document()->m_audioList.GetCount(), 0u);
}

TEST_F(AudioChecks, WmaFilesNeedWmaSupport) {
    const fs::path wma = dir_ / "song.wma";
    run({"ffmpeg", "-loglevel", "error", "-y", "-i", wave("song.wav", 44100, 2).string(), "-c:a", "wmav2",
         wma.string()});
    // Set by hand, so the result does not depend on what the machine supports.
    app().m_wmaSupported = 1;
    ASSERT_NE(list->AddAudioFile(wma.string()), nullptr);
    EXPECT_EQ(typeOfLast(), audiotype::Wma);

    // Without support: 451, Yes gives a raw track, No nothing.
    app().m_wmaSupported = 0;
    desktop.boxes.expect(MsgIcon::Question, FormatString(451, {"song.wma"}), MsgResult::Yes);
    ASSERT_NE(list->AddAudioFile(wma.string()), nullptr);
    EXPECT_EQ(typeOfLast(), audiotype::Raw);
    desktop.boxes.expect(MsgIcon::Question, FormatString(451, {"song.wma"}), MsgResult::No);
    EXPECT_EQ(list->AddAudioFile(wma.string()), nullptr);
    // One WMA and one raw track; the file answered with No left nothing behind.
    EXPECT_EQ(app().Document()->m_audioList.GetCount(), 2u);
}

}  // namespace
}  // namespace brislex::testing
