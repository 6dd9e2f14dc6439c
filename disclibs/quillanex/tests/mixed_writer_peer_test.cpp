// Mixed-Mode layouts (the data track, then the audio tracks, in one
// session) written onto the virtual recorder and the image-file recorder,
// read back by tools no one here wrote: cd-info reads the session's CUE,
// bchunk cuts the tracks out of its BIN, isoinfo and osirrox read the file
// system, sox gives the audio the tracks must hold, cdrdao reads the TOC
// made from the image file's header.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "disclibs/quillanex/data_writer.h"
#include "disclibs/quillanex/tests/writer_fixture.h"
#include "sonwick/sonwick.h"

namespace quillanex::testing {
namespace {

using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;


class MixedModeTools : public WriterFixture {
  protected:
    void SetUp() override {
        for (const char* tool : {"cd-info", "bchunk", "isoinfo", "osirrox", "sox", "cdrdao", "diff", "python3"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        WriterFixture::SetUp();
        WriteSources(dir_ / "src");
        // Two songs of a little over four seconds: neither ends on a whole sector.
        run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir_ / "one.wav").string(), "synth", "4.3",
             "sine", "300"});
        run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir_ / "two.wav").string(), "synth", "4.5",
             "sine", "700"});
    }
    std::string run(const std::vector<std::string>& argv) {
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
        return out;
    }
    void addSongs() {
        audio_.RemoveFreeAll();
        for (const char* name : {"one.wav", "two.wav"}) addSong(dir_ / name, audiotype::Wave);
    }
    // The songs as raw samples.
    std::string reference(const char* name) {
        const std::string raw = (dir_ / (std::string(name) + ".raw")).string();
        run({"sox", (dir_ / name).string(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw});
        return ReadFile(raw);
    }
    // The track equals the reference, then only zero bytes.
    static void expectAudio(const std::string& got, const std::string& reference) {
        ASSERT_GE(got.size(), reference.size());
        EXPECT_EQ(got.compare(0, reference.size(), reference), 0);
        EXPECT_EQ(got.find_first_not_of('\0', reference.size()), std::string::npos);
    }
};

TEST_F(MixedModeTools, VirtualDiscHoldsTheDataTrackThenTheSongs) {
    ASSERT_EQ(initMixed(), 0u);
    const std::string one = reference("one.wav"), two = reference("two.wav");
    struct Case {
        int method, mode;
    };
    for (const Case c : {Case{0, 1}, Case{3, 1}, Case{3, 2}, Case{0, 2}}) {
        SCOPED_TRACE("method " + std::to_string(c.method) + " mode " + std::to_string(c.mode));
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        Layout layout(dir_ / "src");
        addSongs();
        StatusLog::instance() = StatusLog{};
        Burn b;
        b.method = c.method;
        b.mode = c.mode;
        ASSERT_EQ(burnMixed(virtualIndex_, layout, b), 0u);

        const fs::path cue = dir_ / "disc" / "session-1.cue";
        const std::string info = run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue.string()});
        EXPECT_TRUE(TextHas(info, "CD-ROM Track List (1 - 3)")) << info;
        EXPECT_TRUE(TextHas(info, c.mode == 2 ? "  1: 00:02:00  000000 XA " : "  1: 00:02:00  000000 data ")) << info;
        EXPECT_TRUE(TextHas(info, "  3: ") && TextHas(info, " audio ")) << info;
        const std::string sheet = ReadFile(cue);
        EXPECT_TRUE(TextHas(sheet, c.mode == 2 ? "MODE2" : "MODE1/2")) << sheet;
        EXPECT_TRUE(TextHas(sheet, "TRACK 02 AUDIO")) << sheet;
        if (c.method == 3) {
            // Two seconds after the data track, none between the songs:
            // the second song starts right where the first one ends.
            EXPECT_EQ(audio_.Nodes()[0]->GetPauseLength(), 150);
            EXPECT_EQ(audio_.Nodes()[1]->GetPauseLength(), 0);
            EXPECT_EQ(CdInfoTrackLsn(info, 3) - CdInfoTrackLsn(info, 2), int(audio_.Nodes()[0]->GetSectors())) << info;
        }

        // The data track, then the songs, as bchunk cuts them.
        const std::string base = (dir_ / "cut-").string();
        run({"bchunk", "-w", (dir_ / "disc" / "session-1.bin").string(), cue.string(), base});
        const fs::path iso = base + "01.iso";
        const std::string d = run({"isoinfo", "-d", "-i", iso.string()});
        EXPECT_TRUE(TextHas(d, "Volume id: MIXED_DISC")) << d;
        const std::string j = run({"isoinfo", "-J", "-l", "-i", iso.string()});
        EXPECT_TRUE(TextHas(j, "A rather long file name for Joliet.txt")) << j;
        const fs::path out = dir_ / "extracted";
        fs::remove_all(out);
        run({"osirrox", "-indev", iso.string(), "-extract", "/", out.string()});
        std::string diff;
        EXPECT_EQ(RunProgram({"diff", "-r", (dir_ / "src").string(), out.string()}, &diff), 0) << diff;
        const char* songs[] = {"02", "03"};
        for (int i = 0; i < 2; ++i) {
            const std::string wav = base + songs[i] + ".wav";
            run({"sox", wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", wav + ".raw"});
            SCOPED_TRACE(songs[i]);
            expectAudio(ReadFile(wav + ".raw"), i == 0 ? one : two);
        }
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            if (e.path().filename().string().rfind("cut-", 0) == 0) fs::remove(e.path());
        }

        // Status 4 for the data track, then 3 once before each song.
        const std::vector<uint16_t> codes = StatusLog::instance().codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), uint16_t(3)), 2);
        const auto firstAudio = std::find(codes.begin(), codes.end(), uint16_t(3));
        EXPECT_NE(std::find(codes.begin(), firstAudio, uint16_t(4)), firstAudio);
        EXPECT_TRUE(tmpEmpty(dir_ / "tmp"));
    }
}

TEST_F(MixedModeTools, ImageFileRecorderWritesATocCdrdaoReads) {
    ASSERT_EQ(initMixed(), 0u);
    Layout layout(dir_ / "src");
    addSongs();
    Burn b;
    b.method = 3;
    b.closeDisc = 1;
    b.discValue = 4711;  // the image always starts at 0
    b.imageFile = (dir_ / "MyMixedMode.qzd").string();
    ASSERT_EQ(burnMixed(imageIndex_, layout, b), 0u);
    const fs::path toc = dir_ / "mixed.toc";
    run({"python3", IMAGE_TOC_SCRIPT, "toc", b.imageFile, toc.string()});
    const std::string shown = run({"cdrdao", "show-toc", toc.string()});
    EXPECT_TRUE(TextHas(shown, "TRACK  1")) << shown;
    EXPECT_TRUE(TextHas(shown, "TRACK  3")) << shown;
    EXPECT_FALSE(TextHas(shown, "TRACK  4")) << shown;
    EXPECT_TRUE(TextHas(shown, "MODE1")) << shown;
    EXPECT_TRUE(TextHas(shown, "AUDIO")) << shown;
    const fs::path track = dir_ / "track1.iso";
    run({"python3", IMAGE_TOC_SCRIPT, "cut", b.imageFile, "1", track.string()});
    const std::string d = run({"isoinfo", "-d", "-i", track.string()});
    EXPECT_TRUE(TextHas(d, "Volume id: MIXED_DISC")) << d;
}

}  // namespace
}  // namespace quillanex::testing
