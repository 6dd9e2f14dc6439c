// Images written by CCDImageFile, read by tools no one here wrote: a small
// script turns the header into a cdrdao TOC that points into the image, so
// cdrdao reads the very bytes the header describes, and the data track cut
// out of the image is read by isoinfo.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "disclibs/discimage/image_file.h"
#include "disclibs/discimage/tests/disc_builder.h"
#include "disclibs/discimage/tests/image_test_support.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using discimage::testing::BuildDisc;
using discimage::testing::ImageTrack;
using discimage::testing::kDataControl;
using discimage::testing::WriteImage;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::TempDir;

// The label goes into the file system through genisoimage's -V option and is looked for again in
// isoinfo's listing, so both ends have to use this one constant.
constexpr const char* kVolume = "SUITE_IMAGE_TEST";
constexpr const char* kIsrc = "DEXY10400001";

// Rounds up to whole blocks, fills with zero bytes and never shortens the data. For example, 5,000
// bytes in 2,048-byte blocks need (5,000 + 2,047) / 2,048 = 3 blocks, or 6,144 bytes; a minimum of
// 300 then wins and gives 614,400.
std::string PadToBlocks(std::string data, size_t blockSize, size_t minimumBlocks) {
    size_t blocks = std::max((data.size() + blockSize - 1) / blockSize, minimumBlocks);
    data.resize(blocks * blockSize, '\0');
    return data;
}

// One image for the suite: a Mode 1 track holding an ISO file system, then
// two audio tracks from sox (the second with an ISRC and no pre-gap).
class ImageToolsTest : public ::testing::Test {
  protected:
    // Runs once, before the first test. A missing tool or a failed assertion returns early and
    // leaves image_ empty or unwritten, which SetUp turns into a skip or a failure for each test.
    static void SetUpTestSuite() {
        for (const char* tool : {"cdrdao", "genisoimage", "isoinfo", "sox", "python3"})
            if (FindProgram(tool).empty()) {
                missing_ = std::string(tool) + " is not installed";
                return;
            }
        dir_ = std::make_unique<TempDir>("image-tools");
        const fs::path d = dir_->path();
        fs::create_directory(d / "iso");
        platform::testing::WriteFile(d / "iso" / "readme.txt", "a file on the data track\n");
        std::string out;
        ASSERT_EQ(RunProgram({"genisoimage", "-quiet", "-V", kVolume, "-o",
                              (d / "data.iso").string(), (d / "iso").string()},
                             &out),
                  0)
            << out;
        // The raw format matches CD audio, 44,100 * 4 = 176,400 bytes or 75 blocks a second, so
        // 4.2 seconds make 315 blocks and 5 seconds make 375.
        for (auto [name, tone, seconds] :
             {std::tuple{"a.raw", "440", "4.2"}, {"b.raw", "660", "5"}})
            ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e",
                                  "signed-integer", "-L", (d / name).string(), "synth", seconds,
                                  "sine", tone},
                                 &out),
                      0)
                << out;
        // Tracks of at least 4 seconds.
        iso_ = PadToBlocks(ReadFile(d / "data.iso"), 2048, 300);
        audioA_ = PadToBlocks(ReadFile(d / "a.raw"), 2352, 300);
        audioB_ = PadToBlocks(ReadFile(d / "b.raw"), 2352, 300);
        const uint32_t isoBlocks = static_cast<uint32_t>(iso_.size() / 2048);
        const uint32_t aBlocks = static_cast<uint32_t>(audioA_.size() / 2352);
        const uint32_t bBlocks = static_cast<uint32_t>(audioB_.size() / 2352);
        // Track 2 starts after its 150 pre-gap blocks, while track 3 has no pre-gap and follows at
        // once. With 300 data blocks, aStart is 450 and bStart is 450 + 315 = 765.
        const uint32_t aStart = isoBlocks + 150, bStart = aStart + aBlocks;
        auto info = BuildDisc({{1, 3, 0, 0}}, {{0, isoBlocks, 150, kDataControl, 1, 0, 2048, ""},
                                               {aStart, aBlocks, 150, 0, 15, 0, 2352, ""},
                                               {bStart, bBlocks, 0, 0, 15, 0, 2352, kIsrc}});
        image_ = d / "disc.qzd";
        // These rows have to agree with the rows given to BuildDisc in start, pre-gap, block size
        // and ISRC, since both describe the same three tracks.
        WriteImage(image_, info.get(),
                   {{1, 1, 2048, 150, 0, "", iso_},
                    {2, 0, 2352, 150, aStart, "", audioA_},
                    {3, 0, 2352, 0, bStart, kIsrc, audioB_}});
    }
    // Drops the directory object while the program is still running, not during the destruction of
    // statics. After a skipped setup the pointer is null and reset() does nothing.
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override {
        // The skip comes first because image_ is never set when a tool is missing, and the check
        // below would report a failure instead.
        if (!missing_.empty()) GTEST_SKIP() << missing_;
        ASSERT_TRUE(fs::exists(image_));
    }

    // Uses EXPECT because an ASSERT cannot return from a function with a result. A failed script
    // is therefore recorded and the calling test goes on.
    static std::string Script(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"python3", IMAGE_TOC_SCRIPT};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 0) << out;
        return out;
    }

    static inline std::string missing_;
    static inline std::unique_ptr<TempDir> dir_;
    static inline fs::path image_;
    static inline std::string iso_, audioA_, audioB_;
};

struct ShownTrack {
    std::string mode;
    int pregap = 0;
    int length = 0;
    std::string isrc;
};

// Tracks as "cdrdao show-toc" prints them: "TRACK  1  Mode MODE1:", then
// "ISRC DE XY1 04 00001", "PREGAP 00:02:00(   150)", "START ...(   450)",
// "END ...(   765)".
std::map<int, ShownTrack> ParseShowToc(const std::string& text) {
    std::map<int, ShownTrack> tracks;
    static const std::regex track(R"(^TRACK\s+(\d+)\s+Mode\s+(\w+):)");
    static const std::regex blocks(R"(^\s*(PREGAP|START|END)\s+[\d:]+\(\s*(\d+)\))");
    static const std::regex isrc(R"(^\s*ISRC\s+([A-Z0-9 ]+))");  // printed in groups
    std::istringstream in(text);
    std::string line;
    // `current` stays 0 until the first TRACK line, so text before it is ignored. `start` carries
    // the START value to the END line, which has to come later: 765 - 450 = 315 blocks.
    int current = 0, start = 0;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, track)) {
            current = std::stoi(m[1]);
            tracks[current].mode = m[2];
        } else if (current && std::regex_search(line, m, blocks)) {
            int value = std::stoi(m[2]);
            if (m[1] == "PREGAP") tracks[current].pregap = value;
            if (m[1] == "START") start = value;
            if (m[1] == "END") tracks[current].length = value - start;
        } else if (current && std::regex_search(line, m, isrc)) {
            // The match points into `line`, so the code is copied before its spaces are removed:
            // "DE XY1 04 00001" becomes "DEXY10400001", the form of kIsrc.
            std::string code = m[1];
            std::erase(code, ' ');
            tracks[current].isrc = code;
        }
    }
    return tracks;
}

TEST_F(ImageToolsTest, CdrdaoSeesTheTracksWithTheirModesLengthsAndPregaps) {
    const fs::path toc = dir_->path() / "disc.toc";
    Script({"toc", image_.string(), toc.string()});
    std::string out;
    ASSERT_EQ(RunProgram({"cdrdao", "show-toc", toc.string()}, &out), 0) << out;
    std::map<int, ShownTrack> tracks = ParseShowToc(out);
    // Checked before the lookups, because operator[] on an absent track number would insert an
    // empty ShownTrack and hide the real cause.
    ASSERT_EQ(tracks.size(), 3u) << out;
    EXPECT_EQ(tracks[1].mode, "MODE1");
    EXPECT_EQ(tracks[1].length, static_cast<int>(iso_.size() / 2048));
    EXPECT_EQ(tracks[2].mode, "AUDIO");
    EXPECT_EQ(tracks[2].pregap, 150);
    EXPECT_EQ(tracks[2].length, static_cast<int>(audioA_.size() / 2352));
    EXPECT_EQ(tracks[3].mode, "AUDIO");
    EXPECT_EQ(tracks[3].pregap, 0);
    EXPECT_EQ(tracks[3].length, static_cast<int>(audioB_.size() / 2352));
    EXPECT_EQ(tracks[3].isrc, kIsrc) << out;

    // read-test reads every block from the image and fails on a short file.
    ASSERT_EQ(RunProgram({"cdrdao", "read-test", toc.string()}, &out), 0) << out;
    // Track 2's pre-gap counts as blocks to read, while track 1's does not. With 300 data blocks
    // the sum is 300 + 150 + 315 + 375 = 1,140.
    const size_t total = iso_.size() / 2048 + 150 + (audioA_.size() + audioB_.size()) / 2352;
    EXPECT_NE(out.find("Read " + std::to_string(total) + " blocks."), std::string::npos) << out;
}

// Track 1 is judged by a foreign reader that has to find the volume label, and track 3 byte for
// byte against the samples that were written.
TEST_F(ImageToolsTest, TracksCutFromTheImageAreTheBytesWritten) {
    const fs::path data = dir_->path() / "track1.iso";
    Script({"cut", image_.string(), "1", data.string()});
    std::string out;
    ASSERT_EQ(RunProgram({"isoinfo", "-d", "-i", data.string()}, &out), 0) << out;
    EXPECT_NE(out.find(std::string("Volume id: ") + kVolume), std::string::npos) << out;

    const fs::path audio = dir_->path() / "track3.raw";
    Script({"cut", image_.string(), "3", audio.string()});
    // A plain truth check keeps the audio bytes out of the failure message, where EXPECT_EQ would
    // print both strings.
    EXPECT_TRUE(ReadFile(audio) == audioB_);
}

}  // namespace
