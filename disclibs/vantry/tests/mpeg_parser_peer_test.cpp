// MPEG files made by ffmpeg, their facts checked against what ffprobe and
// an independent pack scan read from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "disclibs/vantry/vantry.h"
#include "platform/testing/testing.h"

namespace {

using platform::testing::RunProgram;

// Makes a set of MPEG files with ffmpeg and checks that the parser reports the same facts as
// ffprobe and a separate pack scan. Each table row holds the options for one file. The suite setup
// encodes all rows once into a shared temporary directory, and the tests only read from it. Where
// the tools are missing, that directory is never created and every test skips itself.
struct Fixture {
    const char* name;
    std::vector<std::string> args;  // ffmpeg's output options
    int audioMode;                  // the channel mode asked for, -1 without audio (joint
                                    // stereo is not asked: the encoders here write it as stereo)
};

// Both inputs are synthetic and endless, so the suite needs no media files, and the length is set
// later on the command line.
const std::vector<std::string> kPicture = {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25"};
const std::vector<std::string> kTone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"};

// Closed groups keep B pictures from crossing an intra picture, so groups counted in ffprobe's
// display order match those the parser counts in stream order. The huge scene-change threshold
// stops the encoder from adding intra pictures of its own.
const Fixture kFixtures[] = {
    {"pal-vcd", {"-target", "pal-vcd"}, 0},
    {"ntsc-vcd", {"-target", "ntsc-vcd"}, 0},
    {"film-vcd", {"-target", "film-vcd"}, 0},
    {"pal-svcd", {"-target", "pal-svcd", "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000"}, 0},
    {"ntsc-svcd", {"-target", "ntsc-svcd", "-bf", "2", "-g", "18", "-flags", "+cgop", "-sc_threshold", "1000000000"}, 0},
    {"wide-mpeg2", {"-target", "pal-svcd", "-aspect", "16:9"}, 0},
    {"mpeg1-1200k",
     {"-c:v", "mpeg1video", "-b:v", "1200000", "-minrate", "1200000", "-maxrate", "1200000", "-bufsize",
      "327680", "-c:a", "mp2", "-b:a", "224k", "-f", "mpeg"},
     0},
    {"mono", {"-target", "pal-vcd", "-c:a", "libtwolame", "-ac", "1", "-b:a", "128k"}, 3},
    {"no-audio", {"-target", "pal-vcd", "-an"}, -1},
    {"one-frame", {"-c:v", "mpeg1video", "-frames:v", "1", "-an", "-f", "mpeg"}, -1},
};

// Returns the first value seen for each key of the chosen stream, "v" or "a". A line such as
// "width=352" splits at its first equals sign, and lines without one are ignored. Callers use
// at(), so a missing key throws and fails the test.
std::map<std::string, std::string> probeStream(const std::string& file, const char* kind) {
    std::string out;
    const int rc = RunProgram({"ffprobe", "-v", "error", "-select_streams", kind, "-show_entries",
                               "stream=codec_name,width,height,r_frame_rate,display_aspect_ratio,sample_rate,"
                               "channels,duration",
                               "-of", "default=noprint_wrappers=1", file},
                              &out);
    EXPECT_EQ(rc, 0) << out;
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !values.count(line.substr(0, eq)))
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Picture types in the order ffprobe gives them.
std::string pictureTypes(const std::string& file) {
    std::string out;
    EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pict_type",
                          "-of", "csv=p=0", file},
                         &out),
              0);
    std::string types;
    // Keeps just the three type letters, dropping line ends and separators, so the string's length
    // is the picture count.
    for (char c : out)
        if (c == 'I' || c == 'P' || c == 'B') types += c;
    return types;
}

class MpegFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Returning before dir_ is set is the signal that SetUp turns into a skip.
        if (platform::testing::FindProgram("ffmpeg").empty() || platform::testing::FindProgram("ffprobe").empty())
            return;
        dir_ = std::make_unique<platform::testing::TempDir>("vantry-mpeg");
        for (const Fixture& f : kFixtures) {
            std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
            argv.insert(argv.end(), kPicture.begin(), kPicture.end());
            if (f.audioMode >= 0) argv.insert(argv.end(), kTone.begin(), kTone.end());
            // ffmpeg applies options to the next file named, so these must follow the inputs and
            // precede the output path. At 25 pictures a second, two seconds give 50 pictures.
            argv.insert(argv.end(), {"-t", "2"});
            // The sine source is mono, so stereo has to be asked for. The mono row brings its own
            // channel option.
            if (f.audioMode == 0 || f.audioMode == 1) argv.insert(argv.end(), {"-ac", "2"});
            argv.insert(argv.end(), f.args.begin(), f.args.end());
            argv.push_back(path(f));
            std::string out;
            ASSERT_EQ(RunProgram(argv, &out), 0) << f.name << ": " << out;
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    }
    // The setup and the tests both build names here, and dir_ must already be set.
    static std::string path(const Fixture& f) { return (dir_->path() / (std::string(f.name) + ".mpg")).string(); }

    static std::unique_ptr<platform::testing::TempDir> dir_;
};
std::unique_ptr<platform::testing::TempDir> MpegFiles::dir_;

TEST_F(MpegFiles, FactsAgreeWithFfprobe) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const std::string file = path(f);
        tagVIDEO_FILE_INFO info;
        ASSERT_EQ(Validate_MpegFileFormat(file.c_str(), &info), 0u);
        const auto video = probeStream(file, "v");
        EXPECT_EQ(info.HorizontalSize(), std::stoi(video.at("width")));
        EXPECT_EQ(info.VerticalSize(), std::stoi(video.at("height")));
        const std::string rate = video.at("r_frame_rate");
        // The rate arrives as a fraction. "30000/1001" gives 29.97, which the comparison cuts to
        // 29 just as the parser does.
        const double fps = std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
        EXPECT_EQ(info.FrameRate(), uint32_t(fps));
        const bool mpeg2 = video.at("codec_name") == "mpeg2video";
        const std::string types = pictureTypes(file);
        // A file whose single picture is intra coded is reported as a still, type 3, whichever
        // codec made it.
        if (types.size() == 1) {
            EXPECT_EQ(info.MpegType(), 3);
        } else {
            EXPECT_EQ(info.MpegType(), mpeg2 ? 2 : 1);
        }
        // The aspect code means something else in MPEG-1, so it is compared for MPEG-2 alone.
        if (mpeg2) {
            const std::string dar = video.at("display_aspect_ratio");
            EXPECT_EQ(info.AspectRatio(), dar == "16:9" ? 3 : dar == "4:3" ? 2 : 0) << dar;
        }

        // Groups start at each intra picture; runs of B pictures.
        uint32_t group = 0, largestGroup = 0, run = 0, longestRun = 0;
        // For "IBBPBBPIBBP" the groups hold 7 and 4 pictures and the longest B run is 2.
        for (char t : types) {
            if (t == 'I') {
                largestGroup = std::max(largestGroup, group);
                group = 0;
            }
            ++group;
            run = t == 'B' ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
        // No intra picture follows the last group, so it is counted here. In "IPPIPPPP" the loop
        // alone would find 3 instead of 5.
        largestGroup = std::max(largestGroup, group);
        EXPECT_EQ(info.PicturesPerGop(), largestGroup) << types;
        EXPECT_EQ(info.LongestBRun(), longestRun) << types;
        // ffprobe may give no duration. The parser's play time is cut to whole seconds, so 59
        // pictures at 29.97 become 1, hence the tolerance of one second.
        if (video.count("duration") && video.at("duration") != "N/A") {
            EXPECT_LE(std::fabs(double(info.PlayTime()) - std::stod(video.at("duration"))), 1.0);
        }

        if (f.audioMode < 0) {
            EXPECT_FALSE(info.HasAudio());
        } else {
            const auto audio = probeStream(file, "a");
            ASSERT_TRUE(info.HasAudio());
            EXPECT_EQ(audio.at("codec_name"), "mp2");
            EXPECT_EQ(info.AudioLayer(), 2u);
            EXPECT_DOUBLE_EQ(info.AudioFrequencyKHz(), std::stod(audio.at("sample_rate")) / 1000);
            // Mode 3 is a single channel, while 0 and 1 are stereo and joint stereo.
            if (audio.at("channels") == "1")
                EXPECT_EQ(info.AudioMode(), 3u);
            else
                EXPECT_LE(info.AudioMode(), 1u);
            EXPECT_EQ(info.AudioMode(), uint32_t(f.audioMode));
        }

        std::string scanned;
        // The scan's printed number must equal the longest distance from one pack start to the
        // next, or from the last one to the end of the file.
        ASSERT_EQ(RunProgram({"python3", PACK_SCAN_SCRIPT, file}, &scanned), 0) << scanned;
        EXPECT_EQ(info.LargestPack(), uint32_t(std::stoul(scanned)));
    }
}

TEST_F(MpegFiles, VideoCdFilesComeInWholeSectorPacks) {
    for (const char* name : {"pal-vcd", "ntsc-vcd", "film-vcd"}) {
        tagVIDEO_FILE_INFO info;
        const std::string file = (dir_->path() / (std::string(name) + ".mpg")).string();
        ASSERT_EQ(Validate_MpegFileFormat(file.c_str(), &info), 0u);
        EXPECT_EQ(info.LargestPack(), 2324u) << name;
        EXPECT_EQ(info.MpegType(), 1) << name;
        // The header counts the bit rate in units of 400, so 2,875 units make 1,150,000. The
        // buffer counts in 2 KB units, so 20 of them make 40.
        EXPECT_DOUBLE_EQ(info.BitRate(), 1150000.0) << name;
        EXPECT_EQ(info.VbvBufferKB(), 40) << name;
    }
    tagVIDEO_FILE_INFO svcd;
    const std::string file = (dir_->path() / "pal-svcd.mpg").string();
    ASSERT_EQ(Validate_MpegFileFormat(file.c_str(), &svcd), 0u);
    EXPECT_EQ(svcd.LargestPack(), 2324u);
    // For Super Video CD only an upper limit is checked, 224 KB or 112 units.
    EXPECT_LE(svcd.VbvBufferKB(), 224);
}

}  // namespace
