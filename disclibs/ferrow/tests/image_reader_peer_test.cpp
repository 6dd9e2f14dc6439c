// Virtual readers against outside tools: images made by sox and
// genisoimage, read back by cd-info, cdrdao and isoinfo, must agree with
// what our reader reports and reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "disclibs/ferrow/tests/image_fixtures.h"

namespace {

using image_test::ImageDriveTest;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using R = DISC_SESSION_TRACK_INFO;

// One block is 1/75 second of stereo 16-bit sound: 44,100 × 4 / 75 = 2352 bytes, or 588 samples of
// 4 bytes.
constexpr uint32_t kAudioBlock = 2352;

class ImageReaderPeerTest : public ImageDriveTest {
  protected:
    // `seconds` of a stereo 16-bit sine at 44.1 kHz, raw, in sox's
    // little-endian ("-L"), big-endian ("-B") or as a wave file.
    std::string Sox(const std::string& name, double seconds, int tone, const std::string& form) {
        // -D turns off dithering, which would add random noise. Without it the same tone made in
        // another byte order or as a wave file would not hold the same samples, and the
        // comparisons between them would fail.
        std::vector<std::string> argv = {"sox", "-D", "-n", "-r", "44100", "-c",
                                         "2",   "-b", "16", "-e", "signed"};
        if (form == "wav") {
            argv.push_back((dir_ / name).string());
        } else {
            argv.insert(argv.end(), {form, "-t", "raw", (dir_ / name).string()});
        }
        argv.insert(argv.end(), {"synth", std::to_string(seconds), "sine", std::to_string(tone)});
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 0) << out;
        // Returns the file as it lies on disk, so a wave file comes with its header.
        return ReadFile(dir_ / name);
    }

    // A small ISO with volume label MYVOL.
    std::string Iso(const std::string& name) {
        Write("content/readme.txt", image_test::Pattern(5000, 7));
        std::string out;
        EXPECT_EQ(RunProgram({"genisoimage", "-quiet", "-V", "MYVOL", "-o", (dir_ / name).string(),
                              (dir_ / "content").string()},
                             &out),
                  0)
            << out;
        return ReadFile(dir_ / name);
    }

    // cd-info's track list: number -> LSN, plus "audio"/"data" per track.
    struct CdInfoTrack {
        uint32_t lsn;
        std::string type;
    };
    std::map<int, CdInfoTrack> CdInfo(const std::string& cue, std::string* all = nullptr,
                                      bool iso9660 = false) {
        std::vector<std::string> argv = {"cd-info", "--no-device-info", "--no-header"};
        if (iso9660) argv.push_back("--iso9660");
        argv.insert(argv.end(), {"--cue-file", (dir_ / cue).string()});
        std::string out;
        // The exit status is left aside; the track list found in the output decides, and an empty
        // one fails the test.
        RunProgram(argv, &out);
        if (all) *all = out;
        std::map<int, CdInfoTrack> tracks;
        // Matches lines such as "  1: 00:02:00  000000 audio": track number, time, address, type.
        // The address is read as decimal in spite of its leading zeros. The lead-out is listed in
        // the same form as number 170, so it lands in the map like a track.
        const std::regex line(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+) (audio|data|leadout))");
        std::istringstream in(out);
        std::string l;
        std::smatch m;
        while (std::getline(in, l))
            if (std::regex_search(l, m, line))
                tracks[std::stoi(m[1])] = {static_cast<uint32_t>(std::stoul(m[2])), m[3]};
        EXPECT_FALSE(tracks.empty()) << out;
        return tracks;
    }

    // Compares the reader's track table with cd-info's.
    void ExpectAgreesWithCdInfo(CDrive* d, const std::string& cue) {
        // A failed ASSERT leaves this helper but not the test that called it.
        const auto tool = CdInfo(cue);
        const R info = Info(d);
        // The tool's map has the lead-out as one more entry.
        ASSERT_EQ(info.TrackCount() + 1u, tool.size());
        for (size_t e = 0; e < info.TrackCount(); ++e) {
            const int n = info.TrackNumber(e);
            ASSERT_TRUE(tool.count(n)) << n;
            EXPECT_EQ(info.TrackStart(e), tool.at(n).lsn) << "track " << n;
            // cd-info lists index 1 addresses: the next track's pre-gap
            // lies between this track's end and the next one's start.
            const uint32_t next = tool.count(n + 1) ? tool.at(n + 1).lsn : tool.at(170).lsn;
            // In the three-track test, track 1 starts at 0 and track 2 at 180 with a pre-gap of
            // 30. The reader gives track 1 a length of 150, and 150 + 30 is the tool's distance of
            // 180. The last track has no follower, so its pre-gap term is 0 and the lead-out
            // closes it.
            const uint32_t nextPregap = e + 1 < info.TrackCount() ? info.TrackPregap(e + 1) : 0;
            EXPECT_EQ(info.TrackLength(e) + nextPregap, next - tool.at(n).lsn) << "track " << n;
            // Compares two yes-or-no answers: mode 15 has to appear exactly where the tool says
            // "audio".
            EXPECT_EQ(info.TrackMode(e) == 15, tool.at(n).type == "audio") << "track " << n;
        }
        const size_t leadOut = info.TrackCount();
        EXPECT_EQ(info.TrackNumber(leadOut), R::kLeadOut);
        EXPECT_EQ(info.TrackStart(leadOut), tool.at(170).lsn);
    }
};

TEST_F(ImageReaderPeerTest, ThreeAudioTracksWithPregapsAgreeWithCdInfoAndReadAsSoxWroteThem) {
    const std::string audio = Sox("disc.bin", 5, 440, "-L");  // 375 blocks
    Write("disc.cue",
          "REM made by the test\r\n"
          "FILE \"disc.bin\" BINARY\r\n"
          "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
          "  TRACK 02 AUDIO\r\n    INDEX 00 00:02:00\r\n    INDEX 01 00:02:30\r\n"
          "  TRACK 03 AUDIO\r\n    INDEX 00 00:03:00\r\n    INDEX 01 00:03:40\r\n");
    CDrive* d = Drive("disc.cue");
    ExpectAgreesWithCdInfo(d, "disc.cue");

    const R info = Info(d);
    EXPECT_EQ(info.DiscType(), 0);
    // Index 00 at 2:00 is block 150 and index 01 at 2:30 is block 180, hence 30. For track 3 the
    // blocks are 225 and 265, hence 40.
    EXPECT_EQ(info.TrackPregap(1), 30u);
    EXPECT_EQ(info.TrackPregap(2), 40u);
    EXPECT_EQ(info.TrackBlockSize(2), kAudioBlock);
    EXPECT_EQ(info.Status() & R::kDiscStateMask, 2);  // complete
    EXPECT_EQ(info.Status() & R::kErasable, 0);
    EXPECT_EQ(info.FreeBlocks(), 0u);

    EXPECT_EQ(ReadBlocks(d, 0, 375, kAudioBlock, true), audio);
    // Blocks 180 to 264 are track 2 and the whole pre-gap of track 3. That pre-gap is stored in
    // the file, so it reads as recorded sound and not as silence.
    EXPECT_EQ(ReadBlocks(d, 180, 85, kAudioBlock, true),
              audio.substr(180 * kAudioBlock, 85 * kAudioBlock));
}

TEST_F(ImageReaderPeerTest, MixedImageAgreesWithCdInfoWhichReadsItsVolumeLabel) {
    const std::string iso = Iso("data.iso");
    const uint32_t isoBlocks = static_cast<uint32_t>(iso.size() / 2048);
    // Raw Mode 1 sectors: sync, header with the BCD address, the user
    // data, and zeros where the error codes would be.
    std::string raw;
    for (uint32_t i = 0; i < isoBlocks; ++i) {
        // Sector headers hold the disc's absolute time, which begins two seconds, or 150 blocks,
        // before the first user block. Sector 0 therefore carries 00:02:00.
        const uint32_t a = i + 150;
        const auto bcd = [](uint32_t v) { return static_cast<char>(((v / 10) << 4) | (v % 10)); };
        // The length is given because a string made from the bare literal would end at its zero
        // byte. The parts add up to one sector: 12 bytes of sync, 4 of header, 2048 of data and
        // 288 of zeros.
        raw += std::string("\x00", 1) + std::string(10, '\xFF') + std::string("\x00", 1);
        raw += {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75), '\x01'};
        raw += iso.substr(size_t{i} * 2048, 2048);
        raw += std::string(288, '\0');
    }
    const std::string audio = Sox("audio.raw", 2, 523, "-L");  // 150 blocks
    // The 75 zero blocks are the audio track's pre-gap, and they are why its index 01 stands 75
    // blocks after its index 00.
    Write("mixed.bin", raw + std::string(75 * kAudioBlock, '\0') + audio);
    // Times in a cue sheet count from the start of the file, so nothing is added here, unlike in
    // the sector headers: block 160 becomes 00:02:10.
    const auto msf = [](uint32_t b) {
        char t[16];
        std::snprintf(t, sizeof t, "%02u:%02u:%02u", b / 4500, (b / 75) % 60, b % 75);
        return std::string(t);
    };
    Write("mixed.cue",
          "FILE \"mixed.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
          "  TRACK 02 AUDIO\n    INDEX 00 " +
              msf(isoBlocks) + "\n    INDEX 01 " + msf(isoBlocks + 75) + "\n");
    CDrive* d = Drive("mixed.cue");
    ExpectAgreesWithCdInfo(d, "mixed.cue");
    std::string all;
    CdInfo("mixed.cue", &all, true);
    EXPECT_NE(all.find("Volume     : MYVOL"), std::string::npos) << all;

    const R info = Info(d);
    EXPECT_EQ(info.DiscType(), 1);
    EXPECT_EQ(info.TrackMode(0), 1);
    // Bit 0x04 of the control field marks a data track.
    EXPECT_NE(info.TrackControl(0) & 0x04, 0);
    // The user data of the raw sectors are the ISO's bytes.
    EXPECT_EQ(ReadBlocks(d, 0, isoBlocks, 2048), iso);
    // The same sectors asked for at 2352 bytes come back whole, with sync, header and the zeros at
    // the end.
    EXPECT_EQ(ReadBlocks(d, 0, 2, 2352), raw.substr(0, 2 * 2352));
    EXPECT_EQ(ReadBlocks(d, isoBlocks + 75, 150, kAudioBlock, true), audio);
}

TEST_F(ImageReaderPeerTest, TwoFilesEachTrackReadsItsOwnFile) {
    const std::string iso = Iso("data.iso");
    const uint32_t isoBlocks = static_cast<uint32_t>(iso.size() / 2048);
    const std::string audio = Sox("audio.bin", 3, 330, "-L");  // 225 blocks
    Write("two.cue",
          "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
          "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 "
          "00:00:00\n");
    CDrive* d = Drive("two.cue");
    const R info = Info(d);
    ASSERT_EQ(info.TrackCount(), 2);
    EXPECT_EQ(info.TrackStart(0), 0u);
    EXPECT_EQ(info.TrackLength(0), isoBlocks);  // track 2's pre-gap is track 2's
    EXPECT_EQ(info.TrackBlockSize(0), 2048);
    // PREGAP adds two seconds that are in neither file, so the audio starts 150 blocks after the
    // data ends. With its own 225 blocks the disc ends at isoBlocks + 375.
    EXPECT_EQ(info.TrackStart(1), isoBlocks + 150);
    EXPECT_EQ(info.TrackPregap(1), 150u);
    EXPECT_EQ(info.TrackLength(1), 225u);
    EXPECT_EQ(info.TrackStart(2), isoBlocks + 375);

    EXPECT_EQ(ReadBlocks(d, 0, isoBlocks, 2048), iso);
    EXPECT_EQ(ReadBlocks(d, isoBlocks + 150, 225, kAudioBlock, true), audio);
    // The pre-gap that no file holds reads as silence.
    EXPECT_EQ(ReadBlocks(d, isoBlocks, 150, kAudioBlock, true),
              std::string(150 * kAudioBlock, '\0'));
    // A data track gives no raw sectors it does not hold.
    uint32_t r = 0;
    ReadBlocks(d, 0, 1, 2352, false, &r);
    EXPECT_EQ(r, ferrow::kInvalidBlockSize);
}

TEST_F(ImageReaderPeerTest, PlainIsoIsOneTrackOfTheVolumeSizeIsoinfoReports) {
    const std::string iso = Iso("plain.iso");
    std::string out;
    ASSERT_EQ(RunProgram({"isoinfo", "-d", "-i", (dir_ / "plain.iso").string()}, &out), 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Volume size is: (\d+))"))) << out;
    // isoinfo counts in blocks of 2048 bytes, the same unit as the track length of a plain ISO.
    const uint32_t volumeBlocks = static_cast<uint32_t>(std::stoul(m[1]));

    CDrive* d = Drive("plain.iso");
    const R info = Info(d);
    ASSERT_EQ(info.TrackCount(), 1);
    EXPECT_EQ(info.TrackLength(0), volumeBlocks);
    EXPECT_EQ(info.TrackMode(0), 1);
    EXPECT_EQ(info.DiscType(), 1);

    // Blocks 16 to 19 against dd of the same range.
    ASSERT_EQ(RunProgram({"dd", "if=" + (dir_ / "plain.iso").string(),
                          "of=" + (dir_ / "range").string(), "bs=2048", "skip=16", "count=4"},
                         &out),
              0);
    EXPECT_EQ(ReadBlocks(d, 16, 4, 2048), ReadFile(dir_ / "range"));
    uint32_t r = 0;
    ReadBlocks(d, 0, 1, 2352, false, &r);
    EXPECT_EQ(r, ferrow::kInvalidBlockSize);
    // A size the image cannot deliver is refused when it is set, with the same code that reading
    // at that size gives.
    EXPECT_EQ(d->SetBlockSize(2352, 1), ferrow::kInvalidBlockSize);
    EXPECT_EQ(d->SetBlockSize(2048, 1), 0u);
}

TEST_F(ImageReaderPeerTest, CueCdTextEqualsWhatCdInfoReports) {
    Sox("disc.bin", 2, 440, "-L");
    // cd-info opens the BIN named like the CUE, whatever FILE says.
    Write(
        "disc.cue",
        "TITLE \"Disc Title\"\nPERFORMER \"Disc Artist\"\nFILE \"disc.bin\" BINARY\n"
        "  TRACK 01 AUDIO\n    TITLE \"First\"\n    PERFORMER \"Singer A\"\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 01 00:01:00\n");
    CDrive* d = Drive("disc.cue");
    CD_TEXT_INFO text;
    ASSERT_EQ(d->ReadCDTextInfo(&text), 0u);
    EXPECT_EQ(text.TrackCount(), 2);

    std::string out;
    CdInfo("disc.cue", &out);
    // cd-info lists "CD-TEXT for Disc:" / "CD-TEXT for Track  N:" with
    // "\tTITLE: ..." lines below.
    std::map<std::pair<int, std::string>, std::string> tool;
    // Text lines belong to the last heading seen: 0 for the disc, n for track n. While the entry
    // is -1 no heading has come yet, and text lines are passed over.
    int entry = -1;
    std::istringstream in(out);
    std::string l;
    std::smatch m;
    while (std::getline(in, l)) {
        if (l.rfind("CD-TEXT for Disc:", 0) == 0) entry = 0;
        if (std::regex_search(l, m, std::regex(R"(^CD-TEXT for Track\s+(\d+):)")))
            entry = std::stoi(m[1]);
        if (entry >= 0 && std::regex_search(l, m, std::regex(R"(^\t(TITLE|PERFORMER): (.*)$)")))
            tool[{entry, m[1]}] = m[2];
    }
    ASSERT_FALSE(tool.empty()) << out;
    for (int e = 0; e <= 2; ++e) {
        // A text the tool does not list counts as empty, so a performer that our reader made up
        // for track 2, which has none in the sheet, would show as a difference.
        const auto get = [&](const std::string& k) {
            auto it = tool.find({e, k});
            return it == tool.end() ? std::string() : it->second;
        };
        EXPECT_EQ(text.Text(e, CD_TEXT_INFO::Title), get("TITLE")) << e;
        EXPECT_EQ(text.Text(e, CD_TEXT_INFO::Performer), get("PERFORMER")) << e;
    }
    // A fixed value, so that the test cannot pass because both sides found nothing.
    EXPECT_EQ(text.Text(1, CD_TEXT_INFO::Title), "First");
}

// --- cdrdao TOC files

struct ShowTocTrack {
    // All three are block addresses or counts. A track for which the tool prints no pre-gap line
    // keeps 0.
    uint32_t pregap = 0, start = 0, end = 0;
    std::string isrc;
};

class TocPeerTest : public ImageReaderPeerTest {
  protected:
    void SetUp() override {
        ImageReaderPeerTest::SetUp();
        // The three files hold the same two seconds of samples: little-endian, big-endian, and in
        // a wave file. One reference, le_, can therefore serve for all of them.
        le_ = Sox("le.raw", 2, 440, "-L");  // 150 blocks each
        Sox("be.raw", 2, 440, "-B");
        Sox("tone.wav", 2, 440, "wav");
        iso_ = Iso("data.iso");
    }

    std::vector<ShowTocTrack> ShowToc(const std::string& toc) {
        std::string out;
        // cdrdao takes the data files' names from its working folder.
        RunProgram({"env", "-C", dir_.path().string(), "cdrdao", "show-toc", toc}, &out);
        std::vector<ShowTocTrack> tracks;
        std::istringstream in(out);
        std::string l;
        std::smatch m;
        // Matches lines such as "  START 00:02:00(   150)" and takes the block number in the
        // brackets, not the time.
        const std::regex at(R"(^\s+(PREGAP|START|END)\*?\s+\d\d:\d\d:\d\d\(\s*(\d+)\))");
        while (std::getline(in, l)) {
            // A heading opens a new entry and the lines below fill it. Whatever comes before the
            // first heading is skipped, because there is no entry to put it in.
            if (l.rfind("TRACK", 0) == 0) tracks.emplace_back();
            if (tracks.empty()) continue;
            if (std::regex_search(l, m, at)) {
                const uint32_t v = static_cast<uint32_t>(std::stoul(m[2]));
                (m[1] == "PREGAP"  ? tracks.back().pregap
                 : m[1] == "START" ? tracks.back().start
                                   : tracks.back().end) = v;
            } else if (std::regex_search(l, m, std::regex(R"(^\s+ISRC (.*)$)"))) {
                std::string isrc = m[1];
                // Spaces between the groups of the code are taken out, since the sheet and our
                // reader have it in one piece.
                isrc.erase(std::remove(isrc.begin(), isrc.end(), ' '), isrc.end());
                tracks.back().isrc = isrc;
            }
        }
        EXPECT_FALSE(tracks.empty()) << out;
        return tracks;
    }

    std::string le_, iso_;
};

TEST_F(TocPeerTest, TracksStartsLengthsAndPregapsAgreeWithCdrdao) {
    // 450 blocks in one file, so that several tracks can be cut from it by index times.
    Write("three.bin", le_ + le_ + le_);
    // The sheet's extension tells both readers which format to expect. As an example, "silence,
    // pregap and start" works out like this: track 1 is 75 blocks; track 2 has a pre-gap of 75 and
    // starts at 150 with 150 blocks; track 3 has 30 blocks of silence, which START makes its
    // pre-gap, so it starts at 330 and runs for the 130 blocks left after skipping 20.
    const struct {
        const char* name;
        const char* sheet;
        std::string text;
    } cases[] = {
        {"a file per track, raw big-endian, SWAP and wave", "disc.toc",
         "CD_DA\nTRACK AUDIO\nFILE \"be.raw\" 0\nTRACK AUDIO\nFILE \"le.raw\" SWAP 0\n"
         "TRACK AUDIO\nAUDIOFILE \"tone.wav\" 0\n"},
        {"silence, pregap and start", "disc.toc",
         "CD_DA\nTRACK AUDIO\nFILE \"be.raw\" 0 0:1:0\nTRACK AUDIO\nPREGAP 0:1:0\nFILE \"be.raw\" "
         "0\n"
         "TRACK AUDIO\nSILENCE 0:0:30\nFILE \"be.raw\" 0:0:20\nSTART 0:0:30\n"},
        {"an offset with SWAP and a length", "disc.toc",
         "CD_DA\nTRACK AUDIO\nFILE \"le.raw\" SWAP #4704 0:0:10 0:1:0\nTRACK AUDIO\nSILENCE "
         "0:0:5\nFILE \"le.raw\" SWAP 100\n"},
        {"a MODE1 data file, then audio", "disc.toc",
         "CD_ROM\nTRACK MODE1\nDATAFILE \"data.iso\"\nTRACK AUDIO\nPREGAP 0:2:0\nFILE \"be.raw\" "
         "0\n"},
        {"CD-Text blocks and ISRC", "disc.toc",
         "CD_DA\nCD_TEXT { LANGUAGE_MAP { 0 : EN }\n LANGUAGE 0 { TITLE \"Disc \\\"T\\\"\" "
         "PERFORMER \"Band\" } }\n"
         "TRACK AUDIO\nCOPY\nISRC \"DEXXX0000001\"\n// a comment\n"
         "CD_TEXT { LANGUAGE 0 { TITLE \"One\" SONGWRITER \"Writer\" } }\nFILE \"be.raw\" 0\n"
         "TRACK AUDIO\nISRC \"DEXXX0000002\"\nFILE \"be.raw\" 0\n"},
        {"pieces that are not whole blocks", "disc.toc",
         "CD_DA\nTRACK AUDIO\nFILE \"le.raw\" SWAP 0 1000\nFILE \"be.raw\" 0\n"
         "TRACK AUDIO\nSILENCE 1000\nFILE \"le.raw\" SWAP 0 0:0:10\n"},
        {"index 00 within one file", "disc.cue",
         "FILE \"three.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    INDEX 00 00:02:00\n    INDEX 01 00:03:00\n"
         "  TRACK 03 AUDIO\n    INDEX 00 00:04:00\n    INDEX 01 00:04:30\n"},
        {"pregap in a second file, then index 00", "disc.cue",
         "FILE \"le.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
         "FILE \"three.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:01:00\n    INDEX 01 00:00:00\n"
         "  TRACK 03 AUDIO\n    INDEX 00 00:03:00\n    INDEX 01 00:04:00\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.sheet, c.text);
        CDrive* d = Drive(c.sheet);
        ASSERT_NE(d, nullptr);
        const auto tool = ShowToc(c.sheet);
        const R info = Info(d);
        ASSERT_EQ(info.TrackCount(), tool.size());
        for (size_t e = 0; e < tool.size(); ++e) {
            EXPECT_EQ(info.TrackStart(e), tool[e].start) << e;
            EXPECT_EQ(info.TrackPregap(e), tool[e].pregap) << e;
            // cdrdao's end is where the next track's pre-gap begins.
            EXPECT_EQ(info.TrackLength(e), tool[e].end - tool[e].start) << e;
            EXPECT_EQ(info.TrackIsrc(e), tool[e].isrc) << e;
        }
        // Each case starts from an empty list, so no drive or disc of the last sheet carries over.
        // The path is set again after the reset, in the order SetUp uses.
        ReleaseCDDrives();
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir_ / "drives.ini");
    }
}

TEST_F(TocPeerTest, CdTextBlocksGiveTheTextsCdrdaoReads) {
    // Language 1 gives track 1 a second title, "Eins". The titles expected below are those of
    // language 0, so the second block must not replace them. The disc title also carries escaped
    // quotes, which have to arrive as plain ones.
    Write("text.toc",
          "CD_DA\nCD_TEXT { LANGUAGE_MAP { 0 : EN 1 : 8 }\n"
          " LANGUAGE 0 { TITLE \"Disc \\\"T\\\"\" PERFORMER \"Band\" GENRE { 0, 1, 2 } } }\n"
          "TRACK AUDIO\nCD_TEXT { LANGUAGE 0 { TITLE \"One\" SONGWRITER \"Writer\" }"
          " LANGUAGE 1 { TITLE \"Eins\" } }\nFILE \"be.raw\" 0\n"
          "TRACK AUDIO\nCD_TEXT { LANGUAGE 0 { TITLE \"Two\" } }\nFILE \"be.raw\" 0\n");
    CDrive* d = Drive("text.toc");
    CD_TEXT_INFO text;
    ASSERT_EQ(d->ReadCDTextInfo(&text), 0u);
    EXPECT_EQ(text.TrackCount(), 2);
    EXPECT_EQ(text.Text(1, CD_TEXT_INFO::Songwriter), "Writer");

    // cdrdao's own reading, as its CDDB entry: "performer / title" for
    // the disc, then the track titles.
    std::string out;
    ASSERT_EQ(RunProgram({"env", "-C", dir_.path().string(), "toc2cddb", "text.toc"}, &out), 0)
        << out;
    std::map<std::string, std::string> cddb;
    std::istringstream in(out);
    std::string l;
    // Splits "KEY=value" at the first '=', so a value may contain more of them. The first
    // character is looked at only after an '=' was found, which rules out empty lines.
    while (std::getline(in, l))
        if (const size_t eq = l.find('='); eq != std::string::npos && l[0] != '#')
            cddb[l.substr(0, eq)] = l.substr(eq + 1);
    EXPECT_EQ(text.Text(0, CD_TEXT_INFO::Performer) + " / " + text.Text(0, CD_TEXT_INFO::Title),
              cddb["DTITLE"]);
    // The tool numbers track titles from 0, while here entry 0 is the disc and tracks begin at 1.
    EXPECT_EQ(text.Text(1, CD_TEXT_INFO::Title), cddb["TTITLE0"]);
    EXPECT_EQ(text.Text(2, CD_TEXT_INFO::Title), cddb["TTITLE1"]);
    // Looking up a missing key in the map yields an empty string, so two empty titles would agree.
    // This fixed value rules that out.
    EXPECT_EQ(cddb["TTITLE0"], "One");
}

TEST_F(TocPeerTest, CddaGivesSoxsLittleEndianSamplesWhateverTheFileOrder) {
    Write("order.toc",
          "CD_DA\nTRACK AUDIO\nFILE \"be.raw\" 0\nTRACK AUDIO\nFILE \"le.raw\" SWAP 0\n"
          "TRACK AUDIO\nFILE \"tone.wav\" 0\nTRACK AUDIO\nFILE \"le.raw\" SWAP #4704 0:0:10\n");
    CDrive* d = Drive("order.toc");
    const R info = Info(d);
    ASSERT_EQ(info.TrackCount(), 4);
    // Big-endian, swapped little-endian and wave input must all come out as the same little-endian
    // samples.
    for (size_t e = 0; e < 3; ++e)
        EXPECT_EQ(ReadBlocks(d, info.TrackStart(e), 150, kAudioBlock, true), le_)
            << "track " << e + 1;
    // "#4704" skips two blocks in bytes and 0:0:10 skips ten more, so the last track holds the
    // final 138 of the 150 blocks.
    const std::string tail = le_.substr(4704 + 10 * kAudioBlock);
    const std::string got =
        ReadBlocks(d, info.TrackStart(3), info.TrackLength(3), kAudioBlock, true);
    EXPECT_EQ(got.substr(0, tail.size()), tail);
    // Anything the track has beyond those samples must be silence.
    EXPECT_EQ(got.substr(tail.size()), std::string(got.size() - tail.size(), '\0'));
}

TEST_F(TocPeerTest, PiecesJoinSampleBySampleAndOnlyTheTrackEndIsRounded) {
    const std::string other = Sox("other.raw", 1, 660, "-L");  // 75 blocks
    // Plain numbers in the sheet count samples of 4 bytes, and "#" counts bytes. The third case
    // thus takes 52 bytes from offset 8 + 28, then 12 zero bytes, then 4 bytes from offset 20: 68
    // bytes in all, in a single block.
    const struct {
        const char* name;
        std::string toc;
        std::string bytes;  // the stated pieces, in order
    } cases[] = {
        {"a piece of 1,000 samples, then a whole file",
         "CD_DA\nTRACK AUDIO\nFILE \"le.raw\" SWAP 0 1000\nFILE \"other.raw\" SWAP 0\n",
         le_.substr(0, 4000) + other},
        {"1,000 samples of silence, then a file",
         "CD_DA\nTRACK AUDIO\nSILENCE 1000\nFILE \"other.raw\" SWAP 0\n",
         std::string(4000, '\0') + other},
        {"three odd pieces",
         "CD_DA\nTRACK AUDIO\nFILE \"le.raw\" SWAP #8 7 13\nSILENCE 3\nFILE \"other.raw\" SWAP 5 1\n",
         le_.substr(8 + 28, 52) + std::string(12, '\0') + other.substr(20, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("pieces.toc", c.toc);
        CDrive* d = Drive("pieces.toc");
        ASSERT_NE(d, nullptr);
        const R info = Info(d);
        ASSERT_EQ(info.TrackCount(), 1);
        // Rounds up to whole blocks. The first case has 4000 + 176,400 bytes, which is 76.7
        // blocks, so the track is 77 long and ends in 704 bytes of padding.
        const uint32_t blocks = static_cast<uint32_t>((c.bytes.size() + kAudioBlock - 1) / kAudioBlock);
        EXPECT_EQ(info.TrackLength(0), blocks);
        const std::string got = ReadBlocks(d, 0, blocks, kAudioBlock, true);
        // The second piece must follow directly at byte 4000. A reader that padded each piece to a
        // whole block would put it at 4704 and fail here, although its track length would also be
        // 77. Comparing inside EXPECT_TRUE keeps the raw sound out of the failure message.
        EXPECT_TRUE(got.substr(0, c.bytes.size()) == c.bytes);
        EXPECT_EQ(got.substr(c.bytes.size()), std::string(got.size() - c.bytes.size(), '\0'));
        ReleaseCDDrives();
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir_ / "drives.ini");
    }
}

TEST_F(TocPeerTest, DataFileReadsAsTheIsoBytes) {
    Write("data.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"data.iso\"\n");
    CDrive* d = Drive("data.toc");
    const R info = Info(d);
    ASSERT_EQ(info.TrackCount(), 1);
    // The sheet gives no length for the data file, so the track has to take it from the file's
    // size in blocks of 2048 bytes.
    EXPECT_EQ(info.TrackLength(0), iso_.size() / 2048);
    EXPECT_EQ(ReadBlocks(d, 0, info.TrackLength(0), 2048), iso_);
}

}  // namespace
