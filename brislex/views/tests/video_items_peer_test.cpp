// Files made by ffmpeg in the forms of the Video CD and Super Video CD
// targets, and variants beside the standards, added to Video CD and Super
// Video CD layouts: what passes, what the Invalid Source question shows,
// what is refused for its kind, and the messages of a cut stream and a
// missing file. ffprobe confirms that each variant is what it claims.
#include <gtest/gtest.h>

#include <cstring>

#include "brislex/document/testing/fakes.h"
#include "brislex/views/tests/mpeg_fixtures.h"
#include "brislex/views/video_items.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

// Throws away rows and menus, because these tests judge an addition by the document's list, the
// message boxes and the question's texts.
class NoRows : public VideoListPort {
  public:
    void SetRows(const std::vector<VideoRow>&) override {}
    void ShowContextMenu(int) override {}
};

// Answers No to each question, so a file that raises it stays out of the layout. The texts are
// kept in the order asked for the tests to compare.
class ScriptedInvalidSource : public InvalidSourcePort {
  public:
    uint32_t AskInvalidSource(const InvalidSourceTexts& texts) override {
        asked.push_back(texts);
        return kAnswerNo;
    }
    std::vector<InvalidSourceTexts> asked;
};

// Encoding happens once for the suite, and the static folder_ and ready_ carry its result to the
// tests. The document, the fakes and the list are made anew for each test.
class VideoFixtures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Leaving here keeps folder_ null and ready_ false, so SetUp skips each test before path()
        // can use the null folder.
        for (const char* tool : {"ffmpeg", "ffprobe"})
            if (FindProgram(tool).empty()) return;
        folder_ = new platform::testing::TempDir("brislex-video-fixtures");
        // Equal target, lowest and highest rates hold the stream at 1,200,000 bit/s, which is
        // above the Video CD limit of 1,151,929.1.
        const std::vector<std::string> fast{"-b:v", "1200k", "-maxrate:v", "1200k", "-minrate:v", "1200k"};
        // A row gives the file's name, the ffmpeg target, further options, whether the sound is
        // left out, and options for the sound.
        const MpegRecipe recipes[] = {
            {"pal-vcd", "pal-vcd", {}},
            {"pal-vcd-fast", "pal-vcd", fast},
            {"pal-vcd-fast-silent", "pal-vcd", fast, true},
            {"ntsc-svcd", "ntsc-svcd", {"-aspect", "4:3"}},
            {"ntsc-svcd-48k", "ntsc-svcd", {"-aspect", "4:3"}, false, {"-ar", "48000"}},
            {"ntsc-svcd-gop37", "ntsc-svcd", {"-aspect", "4:3", "-g", "37"}},
            {"ntsc-svcd-silent", "ntsc-svcd", {"-aspect", "4:3"}, true},
        };
        for (const MpegRecipe& r : recipes) {
            std::string log;
            // A recipe that fails is reported with ffmpeg's log, and ready_ stays false, so the
            // tests are skipped instead of running on half a set of files.
            if (!MakeMpeg(folder_->path(), r, &log)) {
                ADD_FAILURE() << r.name << ": " << log;
                return;
            }
        }
        // Cut in the middle of a pack.
        const std::string whole = ReadFile(folder_->path() / "pal-vcd.mpg");
        // Keeps 2324 * 3 + 1000 = 7972 bytes, which ends 1000 bytes into the fourth block of 2324.
        // The 0xFF tail gives the parser more to read, yet cannot hold a start code, since those
        // begin with the bytes 00 00 01.
        WriteFile(folder_->path() / "cut.mpg", whole.substr(0, 2324 * 3 + 1000) + std::string(3000, '\xFF'));
        ready_ = true;
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when the set-up returned early.
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
        doc.InitNewLayout(kLayoutVideo);
        list.SetInvalidSource(&invalid);
    }
    // The type belongs to the process and not to the document, so it is put back for the next
    // test. This runs after a skipped test too.
    void TearDown() override { SetVideoCdType(vantry::kVideoCD); }
    static std::string path(const std::string& name) { return (folder_->path() / (name + ".mpg")).string(); }
    // Asks ffprobe for one entry of one stream, printed as a bare value without key or section.
    // Just the first output line is returned; with no matching stream the output is empty and so
    // is the result.
    static std::string probe(const std::string& name, const std::string& stream, const std::string& entry) {
        std::string out;
        EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                              "stream=" + entry, "-of", "default=nw=1:nk=1", path(name)},
                             &out),
                  0)
            << out;
        return out.substr(0, out.find('\n'));
    }

    FakeBrislexDesktop desktop;
    CBrislexDoc doc;
    NoRows rows;
    ScriptedInvalidSource invalid;
    // Built from doc and rows, so it has to stay declared after them: members are constructed in
    // the order of declaration.
    CVideoItemView list{doc, rows};
    static inline platform::testing::TempDir* folder_ = nullptr;
    static inline bool ready_ = false;
};

// Guards the outcome tests: a variant that ffmpeg made differently could pass or fail there for
// another reason than its name says.
TEST_F(VideoFixtures, TheVariantsAreWhatTheyClaim) {
    EXPECT_EQ(probe("pal-vcd", "v:0", "codec_name"), "mpeg1video");
    EXPECT_EQ(probe("pal-vcd-fast", "v:0", "bit_rate"), "1200000");
    EXPECT_EQ(probe("ntsc-svcd", "v:0", "codec_name"), "mpeg2video");
    EXPECT_EQ(probe("ntsc-svcd", "v:0", "display_aspect_ratio"), "4:3");
    EXPECT_EQ(probe("ntsc-svcd", "a:0", "sample_rate"), "44100");
    EXPECT_EQ(probe("ntsc-svcd-48k", "a:0", "sample_rate"), "48000");
    // The selector is "a" and not "a:0", so an empty answer means that no audio stream of any
    // index exists.
    EXPECT_EQ(probe("ntsc-svcd-silent", "a", "codec_name"), "");
}

// Runs the files through one list and one document, changing the type between rows. Each row
// checks three traces of its outcome: the boxes shown, the growth of the list and the number of
// questions.
TEST_F(VideoFixtures, EachFileMeetsOrMissesTheStandardOfTheLayout) {
    struct Case {
        const char* file;
        int standard;
        const char* outcome;  // "added", "asked" (and left out), or the box's text
        const char* source;   // the start of the source text when asked
    };
    const Case cases[] = {
        {"pal-vcd", vantry::kVideoCD, "added", ""},
        {"pal-vcd-fast", vantry::kVideoCD, "asked",
         "Source (PAL)\n\nVideo:\nSize: 352x288\nBit rate: 1200000.00 (bits/sec)\n\nAudio:\nLayer: Layer 2\n"
         "Mode: Stereo\nFrequency: 44.1 (kHz)\nEmphasis: Off"},
        // Without audio the Video CD muxer writes larger packs.
        {"pal-vcd-fast-silent", vantry::kVideoCD, "asked", "\nInvalid MPEG sector size for VCD or SVCD: "},
        {"ntsc-svcd", vantry::kVideoCD, "'ntsc-svcd.mpg' is not MPEG-1 file. Video CD requires MPEG-1 file.", ""},
        {"ntsc-svcd", vantry::kSuperVideoCD, "added", ""},
        {"ntsc-svcd-48k", vantry::kSuperVideoCD, "asked", "Source (NTSC)\n\nVideo:\nSize: 480x480\n"},
        {"ntsc-svcd-gop37", vantry::kSuperVideoCD, "asked", "Source (NTSC)\n\nVideo:\nSize: 480x480\n"},
        {"ntsc-svcd-silent", vantry::kSuperVideoCD, "asked", "Source (NTSC)\n\nVideo:\nSize: 480x480\n"},
        {"pal-vcd", vantry::kSuperVideoCD,
         "'pal-vcd.mpg' is not MPEG-2 file. Super Video CD requires MPEG-2 file.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.standard ? " on a Super Video CD" : " on a Video CD"));
        SetVideoCdType(c.standard);
        invalid.asked.clear();
        const std::string outcome = c.outcome;
        // The text has to be expected before the call, because the box appears while the file is
        // being added. Here the outcome column itself is the box's text.
        if (outcome != "added" && outcome != "asked") desktop.boxes.expect(MsgIcon::Information, outcome);
        // Files added by earlier rows stay in the document, so the count is compared with its
        // value before this call, not with a fixed number.
        const size_t before = doc.m_videoList.GetCount();
        // The result is 0 whether the file was added, left out after the question or refused for
        // its kind, so it cannot tell these outcomes apart.
        EXPECT_EQ(list.AddVideoFile(path(c.file)), 0);
        desktop.boxes.verifyAllShown();
        EXPECT_EQ(doc.m_videoList.GetCount(), before + (outcome == "added" ? 1 : 0));
        // An assertion that ends the test, because the checks below read asked[0], which does not
        // exist when no question came.
        ASSERT_EQ(invalid.asked.size(), outcome == "asked" ? 1u : 0u);
        if (outcome != "asked") continue;
        // Only as much of the text is compared as the row spells out, which leaves rates and other
        // encoder results open.
        EXPECT_EQ(invalid.asked[0].source.substr(0, std::strlen(c.source)), c.source);
        EXPECT_EQ(invalid.asked[0].required.substr(0, 17), "Required source (");
        if (std::string(c.file) == "ntsc-svcd-silent") {
            EXPECT_TRUE(invalid.asked[0].source.ends_with("\n\n\n\nNo Audio !")) << invalid.asked[0].source;
        }
    }
    // The group of 37 pictures fails although the requirement names 39.
    SetVideoCdType(vantry::kSuperVideoCD);
    invalid.asked.clear();
    EXPECT_EQ(list.AddVideoFile(path("ntsc-svcd-gop37")), 0);
    ASSERT_EQ(invalid.asked.size(), 1u);
    EXPECT_NE(invalid.asked[0].source.find("# of Pictures/GOP: 37\n"), std::string::npos) << invalid.asked[0].source;
    EXPECT_NE(invalid.asked[0].required.find("# of Pictures/GOP: <= 39\n"), std::string::npos);
    EXPECT_NE(invalid.asked[0].source.find("Frequency: 44.1"), std::string::npos);
}

TEST_F(VideoFixtures, ACutStreamAndAMissingFileAreNamed) {
    // The parser stops at the first broken pack: a start code or a pack
    // header, by where the cut falls.
    tagVIDEO_FILE_INFO facts;
    // The parser is called directly first, so that the expected message and result can follow the
    // code it gives: 604 for a start code, 605 for a pack header.
    const uint32_t code = Validate_MpegFileFormat(path("cut").c_str(), &facts);
    ASSERT_TRUE(code == 604 || code == 605) << code;
    desktop.boxes.expect(MsgIcon::Warning,
                         path("cut") + (code == 604 ? ": has bad start code." : ": has bad pack header."));
    // A broken stream returns the parser's own code, while the file that does not exist, below,
    // gives a message and 0.
    EXPECT_EQ(uint32_t(list.AddVideoFile(path("cut"))), code);
    desktop.boxes.expect(MsgIcon::None,
                         "The file \"" + path("gone") + "\" was not found.  Please check and  try again.");
    EXPECT_EQ(list.AddVideoFile(path("gone")), 0);
    EXPECT_TRUE(doc.m_videoList.IsEmpty());
}

}  // namespace
}  // namespace brislex::testing
