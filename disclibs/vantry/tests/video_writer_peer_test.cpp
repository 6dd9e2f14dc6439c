// Video CD and Super Video CD layouts written by the video writer onto the
// virtual recorder and the image-file recorder, read back by tools no one
// here wrote: vcd-info reads the disc through its CUE, vcdxrip extracts its
// items (and ffprobe reads them), isoinfo reads track 1's file system, and
// cdrdao reads a TOC of the image file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "disclibs/vantry/tests/video_writer_fixture.h"

namespace vantry::testing {
namespace {

using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr size_t kRawSector = 2352;
constexpr size_t kForm1DataAt = 24;  // sync, header, sub-header twice
constexpr size_t kUserData = 2048;
constexpr size_t kSubModeAt = 18;

// Equal up to zero bytes that pad the copy's end.
bool SameUpToPadding(const std::string& source, const std::string& copy) {
    if (copy.size() < source.size() || copy.compare(0, source.size(), source) != 0) return false;
    return std::all_of(copy.begin() + std::ptrdiff_t(source.size()), copy.end(), [](char c) { return c == 0; });
}

class VideoWriterTools : public VideoWriterFixture {
  protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"ffmpeg", "ffprobe", "vcd-info", "vcdxrip", "isoinfo", "cdrdao", "python3", "env"})
            if (FindProgram(tool).empty()) return;
        sources_ = new platform::testing::TempDir("video-sources");
        struct Make {
            const char* name;
            const char* target;
            const char* size;
            const char* tone;
        };
        for (const Make m : {Make{"pal1.mpg", "pal-vcd", "352x288", "440"}, Make{"pal2.mpg", "pal-vcd", "352x288", "660"},
                             Make{"ntsc.mpg", "ntsc-vcd", "352x240", "550"},
                             Make{"svcd1.mpg", "pal-svcd", "480x576", "440"},
                             Make{"svcd2.mpg", "pal-svcd", "480x576", "660"}}) {
            std::string out;
            if (RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            std::string("testsrc=duration=3:size=") + m.size, "-f", "lavfi", "-i",
                            std::string("sine=frequency=") + m.tone + ":duration=3", "-target", m.target,
                            (sources_->path() / m.name).string()},
                           &out) != 0) {
                ADD_FAILURE() << out;
                return;
            }
        }
        ready_ = true;
    }
    static void TearDownTestSuite() {
        delete sources_;
        sources_ = nullptr;
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "ffmpeg, vcdimager, isoinfo or cdrdao is not installed";
        VideoWriterFixture::SetUp();
    }
    static fs::path source(const char* name) { return sources_->path() / name; }
    std::string run(const std::vector<std::string>& argv) {
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
        return out;
    }
    fs::path cue() const { return disc() / "session-1.cue"; }
    // What vcd-info reads of the disc; it warns of nothing but `allowed`.
    std::string vcdInfo(const std::string& allowed = "") {
        const std::string info =
            run({"vcd-info", "--no-banner", "--cue-file", cue().string(), "-f", "-P", "-I", "-E", "-T"});
        std::string warnings;
        for (size_t at = info.find("++ WARN"); at != std::string::npos; at = info.find("++ WARN", at + 1)) {
            const std::string line = info.substr(at, info.find('\n', at) - at);
            if (allowed.empty() || !Contains(line, allowed)) warnings += line + "\n";
        }
        EXPECT_EQ(warnings, "");
        return info;
    }
    // vcdxrip's items, each compared with its source.
    void expectItemsRipped(const std::vector<const char*>& names) {
        const fs::path rip = dir_.path() / "rip";
        fs::create_directories(rip);
        run({"env", "-C", rip.string(), "vcdxrip", "--cue-file", cue().string()});
        for (size_t i = 0; i < names.size(); ++i) {
            char ripped[32];
            std::snprintf(ripped, sizeof ripped, "avseq%02u.mpg", unsigned(i + 1));
            ASSERT_TRUE(fs::exists(rip / ripped)) << ripped;
            EXPECT_TRUE(SameUpToPadding(ReadFile(source(names[i])), ReadFile(rip / ripped))) << ripped;
            const std::string probe = run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                                           "csv=p=0", (rip / ripped).string()});
            EXPECT_TRUE(Contains(probe, "mpeg")) << probe;
        }
        EXPECT_FALSE(fs::exists(rip / (std::string("avseq0") + std::to_string(names.size() + 1) + ".mpg")));
    }
    // Track 1's user data, cut out of the session's BIN: 2,048 bytes at
    // offset 24 of each raw sector up to track 2.
    fs::path firstTrackImage(uint32_t blocks) {
        const std::string bin = ReadFile(disc() / "session-1.bin");
        std::string iso;
        for (size_t s = 0; s < blocks && (s + 1) * kRawSector <= bin.size(); ++s)
            iso += bin.substr(s * kRawSector + kForm1DataAt, kUserData);
        const fs::path out = dir_.path() / "track1.iso";
        WriteFile(out, iso);
        return out;
    }

    static inline platform::testing::TempDir* sources_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(VideoWriterTools, VideoCdOntoTheVirtualRecorderReadsBack) {
    ASSERT_EQ(initVideo(), 0u);
    Items items;
    items.add(source("pal1.mpg"));
    items.add(source("pal2.mpg"));
    ASSERT_EQ(burnVideo(virtualIndex_, items, VideoBurn{}), 0u);

    const std::string info = vcdInfo();
    EXPECT_TRUE(Contains(info, "VCD 2.0 detected")) << info;
    EXPECT_TRUE(Contains(info, "XA marker present: yes")) << info;
    EXPECT_TRUE(Contains(info, "volume id: `VCD'")) << info;
    EXPECT_TRUE(Contains(info, "ID: `VIDEO_CD'")) << info;
    EXPECT_TRUE(Contains(info, "album id: `Summer Holiday'")) << info;
    EXPECT_TRUE(Contains(info, "volume count: 1")) << info;
    EXPECT_TRUE(Contains(info, "volume number: 1")) << info;
    EXPECT_TRUE(Contains(info, "restriction: 2")) << info;
    EXPECT_TRUE(Contains(info, "pal flags: 11000000 ")) << info;
    EXPECT_TRUE(Contains(info, "entries: 2")) << info;
    EXPECT_TRUE(Contains(info, "CD-ROM TRACKS (1 - 3)")) << info;
    expectItemsRipped({"pal1.mpg", "pal2.mpg"});

    const fs::path iso = firstTrackImage(300);
    const std::string d = run({"isoinfo", "-d", "-i", iso.string()});
    EXPECT_TRUE(Contains(d, "Volume id: VCD")) << d;
    // The XA mark of the primary descriptor, read straight from the bytes.
    EXPECT_EQ(ReadFile(iso).substr(16 * kUserData + 1024, 8), "CD-XA001");
    const std::string l = run({"isoinfo", "-l", "-i", iso.string()});
    EXPECT_TRUE(Contains(l, "INFO.VCD;1")) << l;
    EXPECT_TRUE(Contains(l, "[    150 00]  INFO.VCD;1")) << l;
    EXPECT_TRUE(Contains(l, "[    151 00]  ENTRIES.VCD;1")) << l;
    EXPECT_TRUE(Contains(l, "AVSEQ02.DAT;1")) << l;
}

TEST_F(VideoWriterTools, MixedStandardsGiveThePalFlagToThePalItemOnly) {
    ASSERT_EQ(initVideo(), 0u);
    Items items;
    items.add(source("ntsc.mpg"));
    items.add(source("pal1.mpg"));
    ASSERT_EQ(burnVideo(virtualIndex_, items, VideoBurn{}), 0u);
    const std::string info = vcdInfo();
    EXPECT_TRUE(Contains(info, "pal flags: 01000000 ")) << info;
    expectItemsRipped({"ntsc.mpg", "pal1.mpg"});
}

TEST_F(VideoWriterTools, SuperVideoCdReadsBack) {
    ASSERT_EQ(CreateVideoObject(kSuperVideoCD), 0u);
    ASSERT_EQ(initVideo(), 0u);
    Items items;
    items.add(source("svcd1.mpg"));
    items.add(source("svcd2.mpg"));
    ASSERT_EQ(burnVideo(virtualIndex_, items, VideoBurn{}), 0u);
    // Scan points (SEARCH.DAT) are not written: the layout has none.
    const std::string info = vcdInfo("SEARCH.DAT");
    EXPECT_TRUE(Contains(info, "SVCD detected")) << info;
    EXPECT_TRUE(Contains(info, "ID: `SUPERVCD'")) << info;
    EXPECT_TRUE(Contains(info, "entries: 2")) << info;
    expectItemsRipped({"svcd1.mpg", "svcd2.mpg"});
    const std::string l = run({"isoinfo", "-l", "-i", firstTrackImage(300).string()});
    EXPECT_TRUE(Contains(l, "[    150 00]  INFO.SVD;1")) << l;
    EXPECT_TRUE(Contains(l, "[    152 00]  TRACKS.SVD;1")) << l;
    EXPECT_TRUE(Contains(l, "AVSEQ02.MPG;1")) << l;
}

TEST_F(VideoWriterTools, TrackAtOnceStillReads) {
    ASSERT_EQ(initVideo(), 0u);
    Items items;
    items.add(source("pal1.mpg"));
    items.add(source("pal2.mpg"));
    VideoBurn b;
    b.method = 0;
    ASSERT_EQ(burnVideo(virtualIndex_, items, b), 0u);
    const std::string info = vcdInfo();
    EXPECT_TRUE(Contains(info, "VCD 2.0 detected")) << info;
    EXPECT_TRUE(Contains(info, "entries: 2")) << info;
    expectItemsRipped({"pal1.mpg", "pal2.mpg"});
}

TEST_F(VideoWriterTools, ImageFileRecorderWritesATocCdrdaoReads) {
    ASSERT_EQ(initVideo(), 0u);
    Items items;
    items.add(source("pal1.mpg"));
    items.add(source("pal2.mpg"));
    VideoBurn b;
    b.discValue = 4711;  // the image always starts at 0
    b.imageFile = (dir_.path() / "MyVCD.qzd").string();
    ASSERT_EQ(burnVideo(imageIndex_, items, b), 0u);
    const fs::path toc = dir_.path() / "vcd.toc";
    run({"python3", IMAGE_TOC_SCRIPT, "toc", b.imageFile, toc.string()});
    const std::string shown = run({"cdrdao", "show-toc", toc.string()});
    EXPECT_TRUE(Contains(shown, "CD_ROM_XA")) << shown;
    EXPECT_TRUE(Contains(shown, "TRACK  3")) << shown;

    // Track 1's blocks are Form 1, the items' Form 2 (the sub-mode byte of
    // each stored 2,336-byte block).
    for (int track : {1, 2, 3}) {
        SCOPED_TRACE(track);
        const fs::path cut = dir_.path() / ("track" + std::to_string(track));
        run({"python3", IMAGE_TOC_SCRIPT, "cut", b.imageFile, std::to_string(track), cut.string()});
        const std::string blocks = ReadFile(cut);
        ASSERT_EQ(blocks.size() % 2336, 0u);
        ASSERT_GE(blocks.size() / 2336, 300u);
        for (size_t at = 0; at < blocks.size(); at += 2336)
            ASSERT_EQ((uint8_t(blocks[at + kSubModeAt - 16]) & 0x20) != 0, track != 1) << at / 2336;
    }
}

}  // namespace
}  // namespace vantry::testing
