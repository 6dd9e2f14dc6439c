// Video CD and Super Video CD layouts written by the video writer onto the
// virtual recorder and the image-file recorder, read back by tools no one
// here wrote: vcd-info reads the disc through its CUE, vcdxrip extracts its
// items (and ffprobe reads them), isoinfo reads track 1's file system, and
// cdrdao reads a TOC of the image file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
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
// Twelve bytes of sync and four of header come first, then file number, channel number and
// sub-mode: 16 + 2 = 18.
constexpr size_t kSubModeAt = 18;

// Equal up to zero bytes that pad the copy's end.
bool SameUpToPadding(const std::string& source, const std::string& copy) {
    // The length is tested first, since the iterator arithmetic below needs a copy at least as
    // long as the source. A copy of equal length leaves an empty tail, which all_of accepts.
    if (copy.size() < source.size() || copy.compare(0, source.size(), source) != 0) return false;
    return std::all_of(copy.begin() + std::ptrdiff_t(source.size()), copy.end(), [](char c) { return c == 0; });
}

// A reader of the disc's sectors that shares nothing with the writer: the
// tracks from the CUE, each item track's blocks from index 1 to the next
// track (the item file), its packs from the source walked on their own.
struct CueTrack {
    // Block numbers from the start of the BIN. Zero in index0 also stands for no INDEX 00 read so
    // far.
    size_t index0 = 0, index1 = 0;
};

// Reads the CUE word by word, so line breaks and indentation do not matter and words other than
// TRACK and INDEX pass unused. The first track of the disc is at place 0 of the result.
std::vector<CueTrack> ReadCueTracks(const std::string& cue) {
    std::vector<CueTrack> tracks;
    std::istringstream in(cue);
    std::string word;
    while (in >> word) {
        if (word == "TRACK") tracks.emplace_back();
        // An INDEX counts for the track named last; one ahead of the first TRACK has no entry to
        // go to and is passed over.
        if (word != "INDEX" || tracks.empty()) continue;
        int index = 0, m = 0, sec = 0, f = 0;
        char colon;
        in >> index >> m >> colon >> sec >> colon >> f;
        // 75 blocks make a second: 00:06:00 gives (0 * 60 + 6) * 75 + 0 = 450.
        const size_t at = size_t((m * 60 + sec) * 75 + f);
        (index == 0 ? tracks.back().index0 : tracks.back().index1) = at;
        // A track without a pre-gap of its own starts at index 1, so the end of the track before
        // it can be taken from index0 in either case.
        if (index == 1 && tracks.back().index0 == 0) tracks.back().index0 = at;
    }
    return tracks;
}

// Big-endian 16 bits. The casts to uint8_t keep a char above 0x7F from being sign-extended into
// the upper byte. The caller sees to it that at + 1 lies within the string.
uint16_t Be16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1])); }

// Gives false instead of reading past the end when fewer than four bytes are left, so the walkers
// below can use it as their loop condition.
bool StartCodeAt(const std::string& s, size_t at, uint8_t id) {
    return at + 4 <= s.size() && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 1 && uint8_t(s[at + 3]) == id;
}

// The packs of a program stream, each with the stream id of its first
// packet behind the pack header and a system header (0: none).
struct Pack {
    std::string bytes;
    uint8_t first = 0;
};
// Splits the stream from its first byte into packs that follow one another without a gap: a pack
// runs up to where the next one begins, with the packets and zero bytes between counted to it. The
// walk stops at the first place without a pack start code, so input that begins with something
// else gives an empty list.
std::vector<Pack> WalkPacks(const std::string& s) {
    std::vector<Pack> packs;
    size_t at = 0;
    while (StartCodeAt(s, at, 0xBA)) {
        // The top two bits behind the start code tell the header forms apart: 01 is MPEG-2, 14
        // bytes plus as many stuffing bytes as the low three bits of byte 13 say; otherwise it is
        // MPEG-1 with 12 bytes. A byte of 0x44 gives 1, one of 0x21 gives 0.
        size_t p = (uint8_t(s[at + 4]) >> 6) == 1 ? at + 14 + (uint8_t(s[at + 13]) & 7) : at + 12;
        uint8_t first = 0;
        for (;;) {
            // Zero bytes may stand between packets.
            while (p < s.size() && s[p] == 0 && !(p + 2 < s.size() && s[p + 1] == 0 && s[p + 2] == 1)) ++p;
            if (p + 6 > s.size() || s[p] != 0 || s[p + 1] != 0 || s[p + 2] != 1) break;
            const uint8_t id = uint8_t(s[p + 3]);
            // The next pack header or the program's end code; neither has a packet length to skip
            // by.
            if (id == 0xBA || id == 0xB9) break;
            // A system header is not taken for the pack's first packet, or a pack that carries one
            // would look like neither picture nor sound.
            if (id != 0xBB && first == 0) first = id;
            // The length field counts the bytes behind itself, so the six bytes of start code and
            // length are added.
            p += 6 + Be16(s, p + 4);
        }
        // The end code is counted to the last pack, as it is expected in the same block on the
        // disc.
        if (StartCodeAt(s, p, 0xB9)) p += 4;
        // A packet length that points past the end of the stream is cut back, so substr and the
        // next round stay in range.
        p = std::min(p, s.size());
        packs.push_back({s.substr(at, p - at), first});
        at = p;
    }
    return packs;
}

// The intra-coded pictures of a program stream: the pack that holds each
// one's picture start code (the stream's own walk) and when it shows,
// seconds after the first picture (ffprobe's time stamps of the decoded
// pictures); the play time of its video in whole 1/75 seconds.
struct IntraPicture {
    size_t pack = 0;
    double seconds = 0;
};
struct SourceFacts {
    std::vector<IntraPicture> intra;
    size_t playFrames = 0;
};

// The sources are encoded once for the suite and shared by its tests through static members, so a
// test must not change them. When a tool is absent or an ffmpeg run fails, ready_ stays false and
// SetUp skips the test.
class VideoWriterTools : public VideoWriterFixture {
  protected:
    static void SetUpTestSuite() {
        for (const char* tool :
             {"ffmpeg", "ffprobe", "vcd-info", "vcdxrip", "vcdimager", "isoinfo", "cdrdao", "python3", "env"})
            if (FindProgram(tool).empty()) return;
        sources_ = new platform::testing::TempDir("video-sources");
        struct Make {
            const char* name;
            const char* target;
            const char* size;
            const char* tone;
            // Three seconds unless a row says otherwise; the one row with 5 gives the scan point
            // test two items of unequal length.
            const char* seconds = "3";
        };
        // The two items of a pair differ in tone, so a mix-up shows when the ripped files are
        // compared with their sources.
        for (const Make m : {Make{"pal1.mpg", "pal-vcd", "352x288", "440"}, Make{"pal2.mpg", "pal-vcd", "352x288", "660"},
                             Make{"ntsc.mpg", "ntsc-vcd", "352x240", "550"},
                             Make{"svcd1.mpg", "pal-svcd", "480x576", "440"},
                             Make{"svcd2.mpg", "pal-svcd", "480x576", "660"},
                             Make{"svcd-ntsc.mpg", "ntsc-svcd", "480x480", "550"},
                             Make{"svcd-ntsc5.mpg", "ntsc-svcd", "480x480", "330", "5"}}) {
            std::string out;
            if (RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            std::string("testsrc=duration=") + m.seconds + ":size=" + m.size, "-f", "lavfi", "-i",
                            std::string("sine=frequency=") + m.tone + ":duration=" + m.seconds, "-target", m.target,
                            (sources_->path() / m.name).string()},
                           &out) != 0) {
                ADD_FAILURE() << out;
                return;
            }
        }
        // The same stream in packs of 2,048 bytes: a Video CD file by its
        // facts, but its packs do not fill a block.
        std::string out;
        if (RunProgram({"ffmpeg", "-v", "error", "-y", "-i", (sources_->path() / "pal1.mpg").string(), "-c", "copy",
                        "-f", "vcd", "-packetsize", "2048", (sources_->path() / "pal-2048.mpg").string()},
                       &out) != 0) {
            ADD_FAILURE() << out;
            return;
        }
        // Set last, when the sources exist, since an early return above must leave the tests
        // skipped.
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
    // A failed run is recorded without ending the test, as a function that returns a value cannot
    // use ASSERT; the caller goes on with whatever output there is.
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
        // A warning is cut from its mark to the end of its line. On a last line without a line
        // break the count becomes very large, and substr stops at the end of the text. The lines
        // are collected so that one failure shows them together.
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
        // vcdxrip puts its files into the directory it runs in, so env -C starts it in the rip
        // folder.
        run({"env", "-C", rip.string(), "vcdxrip", "--cue-file", cue().string()});
        for (size_t i = 0; i < names.size(); ++i) {
            char ripped[32];
            std::snprintf(ripped, sizeof ripped, "avseq%02u.mpg", unsigned(i + 1));
            ASSERT_TRUE(fs::exists(rip / ripped)) << ripped;
            // The source must come back byte for byte; zeros behind it are allowed because the
            // disc holds whole blocks.
            EXPECT_TRUE(SameUpToPadding(ReadFile(source(names[i])), ReadFile(rip / ripped))) << ripped;
            const std::string probe = run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                                           "csv=p=0", (rip / ripped).string()});
            EXPECT_TRUE(Contains(probe, "mpeg")) << probe;
        }
        // No item beyond those expected: after two names, avseq03.mpg must be absent. The single
        // digit behind the 0 holds for up to eight names.
        EXPECT_FALSE(fs::exists(rip / (std::string("avseq0") + std::to_string(names.size() + 1) + ".mpg")));
    }
    // Track 1's user data, cut out of the session's BIN: 2,048 bytes at
    // offset 24 of each raw sector up to track 2.
    fs::path firstTrackImage(uint32_t blocks) {
        const std::string bin = ReadFile(disc() / "session-1.bin");
        std::string iso;
        // Stops at the end of a short BIN. The BIN begins with block 0, so block n of the image is
        // block n of the disc, and the block numbers in isoinfo's listing can be checked as they
        // stand.
        for (size_t s = 0; s < blocks && (s + 1) * kRawSector <= bin.size(); ++s)
            iso += bin.substr(s * kRawSector + kForm1DataAt, kUserData);
        const fs::path out = dir_.path() / "track1.iso";
        WriteFile(out, iso);
        return out;
    }

    // The facts of a source, read with tools of its own.
    SourceFacts facts(const char* name) {
        SourceFacts f;
        // The video elementary stream, each byte's pack remembered.
        const std::vector<Pack> packs = WalkPacks(ReadFile(source(name)));
        std::string video;
        std::vector<size_t> packOf;
        for (size_t k = 0; k < packs.size(); ++k) {
            const std::string& b = packs[k].bytes;
            // Takes the 14-byte MPEG-2 pack header for granted, so this function suits the Super
            // Video CD sources and not the MPEG-1 streams of the Video CD ones.
            size_t p = 14 + (uint8_t(b[13]) & 7);
            // Passing the byte's own value as the id makes this a test for the 00 00 01 prefix
            // alone.
            while (p + 9 <= b.size() && StartCodeAt(b, p, uint8_t(b[p + 3]))) {
                const uint8_t id = uint8_t(b[p + 3]);
                const size_t end = p + 6 + Be16(b, p + 4);
                if (id >= 0xE0 && id <= 0xEF) {
                    // Byte 8 holds the length of the optional header fields that follow it: a
                    // value of 10 puts the picture data at p + 19.
                    const size_t data = p + 9 + uint8_t(b[p + 8]);  // behind the MPEG-2 packet header
                    video += b.substr(data, end - data);
                    // resize fills just the new places with k, so packOf[i] names the pack that
                    // brought byte i of the joined video. A start code split over two packs thus
                    // counts for the pack with its first byte.
                    packOf.resize(video.size(), k);
                }
                p = end;
            }
        }
        std::vector<size_t> intraPacks;
        // The length of 4 is given because the pattern holds zero bytes, at which a plain C string
        // would end. Behind the start code come 10 bits of temporal reference and then 3 bits of
        // picture type, in bits 5 to 3 of the second byte, where 1 means intra-coded (0x08 >> 3 is
        // 1).
        for (size_t at = video.find(std::string("\0\0\1\0", 4)); at != std::string::npos && at + 6 <= video.size();
             at = video.find(std::string("\0\0\1\0", 4), at + 1))
            if (((uint8_t(video[at + 5]) >> 3) & 7) == 1) intraPacks.push_back(packOf[at]);

        // The decoded pictures in display order, with their types.
        const std::string frames = run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                        "frame=best_effort_timestamp_time,pict_type", "-of", "csv=p=0",
                                        source(name).string()});
        std::vector<double> intraTimes;
        double first = -1;
        size_t pictures = 0;
        std::istringstream in(frames);
        std::string line;
        while (std::getline(in, line)) {
            const size_t comma = line.find(',');
            if (comma == std::string::npos || comma + 1 >= line.size()) continue;  // side data
            const char type = line[comma + 1];
            if (type != 'I' && type != 'P' && type != 'B') continue;
            // Counted ahead of the time stamp test, so that a picture without a time stamp still
            // adds to the play time.
            ++pictures;
            if (!std::isdigit(uint8_t(line[0]))) continue;  // no time stamp
            const double at = std::stod(line);
            if (first < 0) first = at;
            if (type == 'I') intraTimes.push_back(at - first);
        }
        // The two lists are paired by position. That works because intra pictures keep their order
        // among themselves between the stream and the display.
        EXPECT_EQ(intraTimes.size(), intraPacks.size()) << name;
        for (size_t i = 0; i < std::min(intraTimes.size(), intraPacks.size()); ++i)
            f.intra.push_back({intraPacks[i], intraTimes[i]});
        const std::string rate = run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                      "stream=r_frame_rate", "-of", "csv=p=0", source(name).string()});
        const size_t num = std::stoul(rate), den = std::stoul(rate.substr(rate.find('/') + 1));
        // Multiplied before it is divided, then cut to whole frames: 75 pictures at 25/1 give 75 *
        // 1 * 75 / 25 = 225, three seconds.
        f.playFrames = pictures * den * 75 / num;
        return f;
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
    // One bit an item, from the top: both items are PAL.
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
    // The first item, NTSC, leaves the top bit clear; the second, PAL, sets the next one.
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
    const std::string info = vcdInfo();
    EXPECT_TRUE(Contains(info, "SVCD detected")) << info;
    EXPECT_TRUE(Contains(info, "ID: `SUPERVCD'")) << info;
    EXPECT_TRUE(Contains(info, "entries: 2")) << info;
    expectItemsRipped({"svcd1.mpg", "svcd2.mpg"});
    const std::string l = run({"isoinfo", "-l", "-i", firstTrackImage(300).string()});
    EXPECT_TRUE(Contains(l, "[    150 00]  INFO.SVD;1")) << l;
    EXPECT_TRUE(Contains(l, "[    152 00]  TRACKS.SVD;1")) << l;
    EXPECT_TRUE(Contains(l, "AVSEQ02.MPG;1")) << l;
}

// Goes through the BIN sector by sector and matches the payload blocks of an item track, in order,
// with the packs that WalkPacks finds in its source; the two must run out together.
TEST_F(VideoWriterTools, EveryBlockHoldsOnePackMarkedAsItsStandardMarksIt) {
    struct Case {
        const char* name;
        int standard;
        std::vector<const char*> sources;
    };
    const Case cases[] = {
        {"Video CD, PAL", kVideoCD, {"pal1.mpg"}},
        {"Video CD, NTSC and PAL", kVideoCD, {"ntsc.mpg", "pal2.mpg"}},
        {"Video CD, packs of 2,048 bytes", kVideoCD, {"pal-2048.mpg"}},
        {"Super Video CD, PAL", kSuperVideoCD, {"svcd1.mpg", "svcd2.mpg"}},
        {"Super Video CD, NTSC", kSuperVideoCD, {"svcd-ntsc.mpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool super = c.standard == kSuperVideoCD;
        ASSERT_EQ(CreateVideoObject(c.standard), 0u);
        _CDVolumeInfo noSystem;  // a layout file without a system identifier
        ASSERT_EQ(noSystem.Set(_CDVolumeInfo::kVolumeId, "VCD"), 0u);
        ASSERT_EQ(CDWriter_VideoCDInit(nullptr, &noSystem, nullptr, nullptr, nullptr, nullptr, 0), 0u);
        Items items;
        for (const char* name : c.sources) items.add(source(name));
        // A burn closes its disc, so each case records on a new blank.
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        ASSERT_EQ(burnVideo(virtualIndex_, items, VideoBurn{}), 0u);
        const std::string bin = ReadFile(disc() / "session-1.bin");
        const std::vector<CueTrack> tracks = ReadCueTracks(ReadFile(cue()));
        ASSERT_EQ(tracks.size(), c.sources.size() + 1);

        // The primary descriptor's system identifier (block 16, after the
        // sub-header).
        EXPECT_EQ(bin.substr(16 * kRawSector + kForm1DataAt + 8, 32), "CD-RTOS CD-BRIDGE               ");

        for (size_t t = 1; t < tracks.size(); ++t) {
            SCOPED_TRACE(c.sources[t - 1]);
            const size_t first = tracks[t].index1;
            // A track ends where the next one's pre-gap starts, not at its index 1, or the gap's
            // blocks would be taken for the item's. The last track runs to the end of the BIN.
            const size_t end = t + 1 < tracks.size() ? tracks[t + 1].index0 : bin.size() / kRawSector;
            const std::vector<Pack> packs = WalkPacks(ReadFile(source(c.sources[t - 1])));
            ASSERT_GT(packs.size(), 10u);
            size_t k = 0;  // the packs met so far
            for (size_t n = first; n < end; ++n) {
                SCOPED_TRACE(n);
                const std::string sector = bin.substr(n * kRawSector, kRawSector);
                // Points into `sector`, so it is good for this round of the loop. The four bytes
                // are file number, channel number, sub-mode and coding.
                const auto sub = reinterpret_cast<const uint8_t*>(sector.data() + 16);
                const bool fileEnd = n + 1 == end;
                EXPECT_EQ((sub[2] & 0x80) != 0, fileEnd) << "the end of file where the file ends";
                // Payload blocks carry channel 1. The end-of-file check stands above this line
                // because the track's last block may be a margin.
                if (sub[1] != 1) continue;  // a margin
                ASSERT_LT(k, packs.size()) << "more payloads than packs";
                const Pack& pack = packs[k++];
                const std::string payload = sector.substr(kForm1DataAt, 2324);
                ASSERT_EQ(payload.substr(0, pack.bytes.size()), pack.bytes) << "pack " << k - 1;
                // A pack shorter than the 2,324 bytes of a Form 2 block may be followed by zeros
                // or by one padding packet that reaches exactly to the end. Behind a pack of 2,048
                // bytes 276 are left, so such a packet has 276 - 6 = 270 in its length field, then
                // 0xFF bytes.
                const std::string rest = payload.substr(pack.bytes.size());
                const bool zeros = rest == std::string(rest.size(), '\0');
                const bool padding = rest.size() >= 6 && StartCodeAt(rest, 0, 0xBE) &&
                                     Be16(rest, 4) == rest.size() - 6 &&
                                     rest.find_first_not_of('\xFF', 6) == std::string::npos;
                EXPECT_TRUE(zeros || padding) << "a pack filled to its block";
                const bool video = pack.first >= 0xE0 && pack.first <= 0xEF;
                const bool audio = pack.first >= 0xC0 && pack.first <= 0xDF;
                // Picture and sound have a bit each. Other packs are marked as data on a Video CD
                // and get no kind bit on a Super Video CD.
                const uint8_t kind = video ? 0x02 : audio ? 0x04 : super ? 0x00 : 0x08;
                const bool lastPayload = k == packs.size();
                // The last payload ends the record (0x01). It takes the end of file (0x80) as well
                // when no margin follows it.
                const uint8_t ends = lastPayload ? (fileEnd ? 0x81 : 0x01) : 0x00;
                // 0x60 is Form 2 and real time. A picture pack in the middle of an item gives
                // 0x62, a sound pack that is the last payload before a margin 0x65.
                EXPECT_EQ(sub[2], 0x60 | kind | ends) << "sub-mode of pack " << k - 1;
                const uint8_t coding = video ? (super ? 0x80 : 0x0F) : audio ? (super ? 0x80 : 0x7F) : 0x00;
                EXPECT_EQ(sub[3], coding) << "coding of pack " << k - 1;
            }
            EXPECT_EQ(k, packs.size()) << "every pack in a block of its own";
        }
        CDWriter_VideoCDDeinit();
    }
}

// The files of a disc as vcd-info lists its file system: path, first
// block, size.
struct ListedFile {
    std::string path;
    size_t block = 0, size = 0;
};
// Depends on the form of vcd-info's listing: a folder line sets the path for the file lines under
// it. Lines that fit neither pattern are skipped, so a change in the tool's output shows up as
// missing files and not as an error here.
std::vector<ListedFile> ListedFiles(const std::string& listing) {
    static const std::regex folder(R"(^ (/.*):$)");
    static const std::regex file(R"(^  - .*\[LSN +(\d+)\] +(\d+)(?: +\( *\d+\))? +(\S+)$)");
    std::vector<ListedFile> files;
    std::istringstream in(listing);
    std::string line, current;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, folder)) current = m[1];
        else if (std::regex_match(line, m, file))
            files.push_back({current + m[3].str(), std::stoul(m[1]), std::stoul(m[2])});
    }
    // Sorted by path so that the lists of two discs can be compared place by place.
    std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; });
    return files;
}

// BCD minutes, seconds and frames as frames (1/75 seconds), and an
// absolute address so written as a block.
size_t BcdFrames(const std::string& s, size_t at) {
    // High digit times ten plus low digit. The bytes 00 02 45 give (0 * 60 + 2) * 75 + 45 = 195
    // frames, 2.6 seconds.
    auto bcd = [&](size_t i) { return size_t(uint8_t(s[at + i]) >> 4) * 10 + (uint8_t(s[at + i]) & 15); };
    return (bcd(0) * 60 + bcd(1)) * 75 + bcd(2);
}
// Absolute addresses count from two seconds ahead of block 0: 00:06:00 is 450 frames and thus
// block 300. An address under 00:02:00 wraps to a huge number, which fits no pack.
size_t BcdBlock(const std::string& s, size_t at) { return BcdFrames(s, at) - 150; }

// The scan point at `seconds` of an item's play: the pack of an intra
// picture that shows nearest that time (of two within 2 ms as near,
// either).
::testing::AssertionResult IsNearestIntra(const SourceFacts& f, double seconds, size_t pack) {
    // The first pass finds the smallest distance, the second looks for the given pack within 2 ms
    // of it. With intra pictures at 0.0 and 0.48 s, either pack is right for 0.24 s. Without intra
    // pictures the second pass finds nothing and the result is a failure.
    double best = 1e9;
    for (const IntraPicture& p : f.intra) best = std::min(best, std::abs(p.seconds - seconds));
    for (const IntraPicture& p : f.intra)
        if (p.pack == pack && std::abs(p.seconds - seconds) <= best + 0.002) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pack " << pack << " at " << seconds << " s holds no nearest intra picture";
}

TEST_F(VideoWriterTools, SuperVideoCdHoldsTheStandardsFilesAndItsScanPoints) {
    const struct {
        const char* name;
        std::vector<const char*> sources;
    } cases[] = {
        {"PAL, one item", {"svcd1.mpg"}},
        {"PAL, two items", {"svcd1.mpg", "svcd2.mpg"}},
        {"NTSC, one item", {"svcd-ntsc.mpg"}},
        {"NTSC, two items of other lengths", {"svcd-ntsc5.mpg", "svcd-ntsc.mpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(CreateVideoObject(kSuperVideoCD), 0u);
        ASSERT_EQ(initVideo(), 0u);
        Items items;
        for (const char* name : c.sources) items.add(source(name));
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        ASSERT_EQ(burnVideo(virtualIndex_, items, VideoBurn{}), 0u);
        vcdInfo();  // warns of nothing

        // The reference authoring tool's image of the same sources.
        const fs::path ref = dir_.path() / "ref";
        fs::create_directories(ref);
        std::vector<std::string> make = {"vcdimager", "-t", "svcd", "-c", (ref / "ref.cue").string(), "-b",
                                         (ref / "ref.bin").string()};
        for (const char* name : c.sources) make.push_back(source(name).string());
        run(make);
        auto listing = [&](const fs::path& cueFile) {
            return ListedFiles(run({"vcd-info", "--no-banner", "--cue-file", cueFile.string(), "--show-filesystem"}));
        };
        const std::vector<ListedFile> ours = listing(cue()), theirs = listing(ref / "ref.cue");
        std::vector<std::string> ourPaths, theirPaths;
        for (const ListedFile& f : ours) ourPaths.push_back(f.path);
        for (const ListedFile& f : theirs) theirPaths.push_back(f.path);
        // The loop below uses one index for both lists, so a difference ends the test here.
        ASSERT_EQ(ourPaths, theirPaths);

        // The standard's files: the same blocks and file identifiers.
        const std::string bin = ReadFile(disc() / "session-1.bin"), refBin = ReadFile(ref / "ref.bin");
        // Cuts the bytes in one piece from the raw image, which is right for files of up to 2,048
        // bytes; beyond that the next sector's header bytes would be mixed in. The scan point
        // files of these short sources are far smaller.
        auto content = [](const std::string& image, const ListedFile& f) {
            return image.substr(f.block * kRawSector + kForm1DataAt, f.size);
        };
        std::string search, scan;
        for (size_t i = 0; i < ours.size(); ++i) {
            if (Contains(ours[i].path, "/MPEG2/")) continue;
            SCOPED_TRACE(ours[i].path);
            EXPECT_EQ(ours[i].block, theirs[i].block);
            EXPECT_EQ(content(bin, ours[i]).substr(0, 8), content(refBin, theirs[i]).substr(0, 8));
            if (ours[i].path == "/SVCD/SEARCH.DAT;1") search = content(bin, ours[i]);
            if (ours[i].path == "/EXT/SCANDATA.DAT;1") scan = content(bin, ours[i]);
        }

        // Scan points: every half second, the block of the intra picture
        // nearest that time; the search file over the disc's play, the
        // scan data file item by item.
        const std::vector<CueTrack> tracks = ReadCueTracks(ReadFile(cue()));
        ASSERT_EQ(tracks.size(), c.sources.size() + 1);
        std::vector<SourceFacts> sources;
        size_t discFrames = 0;
        for (const char* name : c.sources) {
            sources.push_back(facts(name));
            discFrames += sources.back().playFrames;
        }
        // Rounded up, so that a begun half second has its point: 225 frames give (450 + 74) / 75 =
        // 6 points, at 0 to 2.5 s.
        const size_t count = (2 * discFrames + 74) / 75;
        ASSERT_EQ(search.size(), 13 + 3 * count);
        EXPECT_EQ(search.substr(0, 10), std::string("SEARCHSV\1\0", 10));
        EXPECT_EQ(Be16(search, 10), count);
        EXPECT_EQ(search[12], 1) << "half a second apart";
        size_t item = 0, itemStart = 0;
        for (size_t k = 0; k < count; ++k) {
            // Point k lies at k * 75 / 2 frames; both sides are doubled to stay in whole numbers.
            // With a first item of 225 frames, k = 6 gives 450 >= 450 and goes to the start of the
            // second item. The last item keeps the points that remain.
            while (item + 1 < sources.size() && k * 75 >= 2 * (itemStart + sources[item].playFrames))
                itemStart += sources[item++].playFrames;
            const double seconds = k * 0.5 - itemStart / 75.0;
            // The block's distance from index 1 serves as the pack number. This relies on one
            // block for each pack and no margin ahead of the first.
            EXPECT_TRUE(IsNearestIntra(sources[item], seconds, BcdBlock(search, 13 + 3 * k) - tracks[item + 1].index1))
                << "search point " << k;
        }

        const size_t n = c.sources.size();
        ASSERT_GE(scan.size(), 18 + 6 * n);
        EXPECT_EQ(scan.substr(0, 10), std::string("SCAN_VCD\1\0", 10));
        EXPECT_EQ(Be16(scan, 12), n);
        EXPECT_EQ(Be16(scan, 14), 0u) << "no segments";
        // Behind the 16-byte head come three bytes of play time an item and a two-byte field, so
        // with two items the table starts at 24. The offsets stored in it count from its own
        // start.
        const size_t table = 16 + 3 * n + 2;
        EXPECT_EQ(Be16(scan, table - 2), 3 * n);
        size_t points = 0, end = 0;
        for (size_t t = 0; t < n; ++t) {
            SCOPED_TRACE(c.sources[t]);
            end += sources[t].playFrames;
            EXPECT_EQ(BcdFrames(scan, 16 + 3 * t), end) << "the play time up to the item's end";
            EXPECT_EQ(uint8_t(scan[table + 3 * t]), t + 2) << "track number";
            const size_t first = table + Be16(scan, table + 3 * t + 1);
            // Rounded up item by item, since an item's points start again at its own beginning;
            // the sum can therefore exceed the search file's count.
            const size_t itemPoints = (2 * sources[t].playFrames + 74) / 75;
            // Checked ahead of the reads, as BcdBlock indexes the string without a test of its
            // own.
            ASSERT_LE(first + 3 * itemPoints, scan.size());
            for (size_t k = 0; k < itemPoints; ++k)
                EXPECT_TRUE(IsNearestIntra(sources[t], k * 0.5, BcdBlock(scan, first + 3 * k) - tracks[t + 1].index1))
                    << "scan point " << k;
            points += itemPoints;
        }
        EXPECT_EQ(Be16(scan, 10), points);
        // Nothing may follow the last point: two items of 6 points each give 24 + 6 + 36 = 66
        // bytes.
        EXPECT_EQ(scan.size(), table + 3 * n + 3 * points);
        fs::remove_all(ref);
        CDWriter_VideoCDDeinit();
    }
}

TEST_F(VideoWriterTools, TrackAtOnceStillReads) {
    ASSERT_EQ(initVideo(), 0u);
    Items items;
    items.add(source("pal1.mpg"));
    items.add(source("pal2.mpg"));
    VideoBurn b;
    // Track-at-once, where track 1's pre-gap is counted instead of being handed to the recorder as
    // empty blocks; the disc must still read the same.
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
    // The script makes a TOC for cdrdao from the recorder's image; with "cut", further down, it
    // writes out the stored blocks of one track.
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
        // A stored block lacks the 16 bytes of sync and header, so the sub-mode sits at 18 - 16 =
        // 2. Its bit 0x20 marks Form 2, which must be clear throughout track 1 and set in the item
        // tracks.
        for (size_t at = 0; at < blocks.size(); at += 2336)
            ASSERT_EQ((uint8_t(blocks[at + kSubModeAt - 16]) & 0x20) != 0, track != 1) << at / 2336;
    }
}

}  // namespace
}  // namespace vantry::testing
