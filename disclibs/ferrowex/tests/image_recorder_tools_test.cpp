// Images written by the image-file recorder, read by tools no one here
// wrote: a small script turns the image header into a cdrdao TOC that points
// into the image, cdrdao shows and reads it, isoinfo reads the data track
// cut out of it, and libburn reads the CD-Text written beside it.
#include <gtest/gtest.h>
#include <libburn.h>

#include <map>
#include <regex>
#include <sstream>

#include "disclibs/ferrowex/tests/disc_tool_output.h"
#include "disclibs/ferrowex/tests/recorder_fixture.h"
#include "sonwick/sonwick.h"

namespace {

namespace fs = std::filesystem;
using ferrowex::testing::CdTextSheet;
using ferrowex::testing::RecorderFixture;
using ferrowex::testing::SheetValue;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;

// Writes complete images through the recorder and compares what the outside tools read from them
// with the source data. The suite makes one ISO and two tones once, keeps them in memory for its
// tests, and skips them if a tool is not installed. A test creates the disc, opens a session,
// writes its tracks, closes session and disc, and then inspects the image. showToc leaves a TOC
// file behind that readTest uses for the same session, so it has to be called first.
constexpr const char* kVolume = "RECORDER_TEST";
// Written without separators, the form ParseShowToc produces after it has dropped the blanks.
constexpr const char* kIsrc = "DEXY10400002";

std::string PadToBlocks(std::string data, size_t blockSize, size_t minimumBlocks) {
    // Rounds up to whole blocks and then applies the minimum: 5000 bytes in blocks of 2048 make 3
    // blocks, which a minimum of 300 raises to 300, or 614,400 bytes. Empty data also yields the
    // minimum. blockSize must not be 0.
    const size_t blocks = std::max((data.size() + blockSize - 1) / blockSize, minimumBlocks);
    data.resize(blocks * blockSize, '\0');
    return data;
}

uint32_t Blocks(const std::string& data, uint32_t blockSize) {
    // A partial block at the end would be dropped by the division; the sources are padded
    // beforehand, so the count is exact.
    return static_cast<uint32_t>(data.size() / blockSize);
}

struct ShownTrack {
    std::string mode;
    int pregap = 0;
    int length = 0;
    std::string isrc;
};

// Tracks as "cdrdao show-toc" prints them.
std::map<int, ShownTrack> ParseShowToc(const std::string& text) {
    std::map<int, ShownTrack> tracks;
    static const std::regex track(R"(^TRACK\s+(\d+)\s+Mode\s+(\w+):)");
    static const std::regex blocks(R"(^\s*(PREGAP|START|END)\s+[\d:]+\(\s*(\d+)\))");
    static const std::regex isrc(R"(^\s*ISRC\s+([A-Z0-9 ]+))");
    std::istringstream in(text);
    std::string line;
    // current stays 0 until the first TRACK line, which keeps matching lines above it from
    // creating an entry for track 0.
    int current = 0, start = 0;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, track)) {
            current = std::stoi(m[1]);
            tracks[current].mode = m[2];
        } else if (current && std::regex_search(line, m, blocks)) {
            const int value = std::stoi(m[2]);
            if (m[1] == "PREGAP") tracks[current].pregap = value;
            // START is remembered until the END line of the same track arrives; START 150 and END
            // 465 give 315 blocks. It is not reset between tracks, so a track's START has to
            // precede its END. The pre-gap is not part of the length.
            if (m[1] == "START") start = value;
            if (m[1] == "END") tracks[current].length = value - start;
        } else if (current && std::regex_search(line, m, isrc)) {
            std::string code = m[1];
            // The code may be printed in groups: "DE XY1 04 00002" becomes "DEXY10400002".
            std::erase(code, ' ');
            tracks[current].isrc = code;
        }
    }
    return tracks;
}

struct ImageToolsOwnedList : CAudioNodeList {
    ~ImageToolsOwnedList() override { RemoveFreeAll(); }
    void add(uint32_t blocks, const std::string& title, const std::string& performer) {
        // The block count takes the same place in the constructor as a track length in the sheet,
        // so it must match the data written later.
        auto* n = new CAudioNode("t", nullptr, 0, 0, 0, 0, blocks, 0, 2);
        n->m_cdTextTitle = title;
        n->m_cdTextPerformer = performer;
        AddTail(n);
    }
};

class ImageRecorderTools : public RecorderFixture {
  protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"cdrdao", "genisoimage", "isoinfo", "sox", "python3"})
            if (FindProgram(tool).empty()) {
                // The suite setup notes the first tool that is missing and stops; the skip itself
                // happens in SetUp, where it applies to the test about to run.
                missing_ = std::string(tool) + " is not installed";
                return;
            }
        sources_ = std::make_unique<platform::testing::TempDir>("recorder-sources");
        const fs::path d = sources_->path();
        fs::create_directory(d / "iso");
        platform::testing::WriteFile(d / "iso" / "readme.txt", "a file on the data track\n");
        std::string out;
        ASSERT_EQ(RunProgram({"genisoimage", "-quiet", "-V", kVolume, "-o",
                              (d / "data.iso").string(), (d / "iso").string()},
                             &out),
                  0)
            << out;
        // 44,100 stereo samples of 16 bits are 176,400 bytes a second, so 4.2 seconds give 740,880
        // bytes or 315 blocks and 5 seconds give 375. Length and pitch differ, so swapped tracks
        // would be noticed.
        for (auto [name, tone, seconds] :
             {std::tuple{"a.raw", "440", "4.2"}, {"b.raw", "660", "5"}})
            ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e",
                                  "signed-integer", "-L", (d / name).string(), "synth", seconds,
                                  "sine", tone},
                                 &out),
                      0)
                << out;
        // The zero blocks follow the file system, which leaves its volume descriptor where isoinfo
        // looks for it. 300 blocks are four seconds at 75 a second.
        iso_ = PadToBlocks(ReadFile(d / "data.iso"), 2048, 300);
        audioA_ = PadToBlocks(ReadFile(d / "a.raw"), 2352, 300);
        audioB_ = PadToBlocks(ReadFile(d / "b.raw"), 2352, 300);
    }
    static void TearDownTestSuite() { sources_.reset(); }
    void SetUp() override {
        // GTEST_SKIP returns from here, so the recorder fixture is not set up and the test body
        // does not run.
        if (!missing_.empty()) GTEST_SKIP() << missing_;
        RecorderFixture::SetUp();
    }

    // One track: its pre-gap counted, then its bytes in writes of 27 blocks.
    void track(int mode, uint32_t blockSize, uint32_t pregap, const std::string& data,
               const char* isrc = nullptr) {
        ASSERT_EQ(createTrack(mode, blockSize, pregap, isrc), 0u);
        // The pre-gap is reported as a count and no bytes are passed for it. This comes before the
        // first write, in the order the blocks have on the disc.
        if (pregap) {
            ASSERT_EQ(recorder_->AddCurWrittenBlks(pregap), 0u);
        }
        const uint32_t blocks = Blocks(data, blockSize);
        for (uint32_t at = 0; at < blocks; at += 27) {
            // The last write takes what is left: 315 blocks are 11 writes of 27 and one of 18.
            const uint32_t n = std::min<uint32_t>(27, blocks - at);
            ASSERT_EQ(recorder_->WriteCD(data.data() + size_t{at} * blockSize, n, blockSize), 0u);
        }
        ASSERT_EQ(recorder_->CloseTrack(), 0u);
    }

    std::string script(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"python3", IMAGE_TOC_SCRIPT};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        // A failed run is recorded but does not stop the test, since this helper returns a value
        // and cannot use ASSERT. The script's output is shown with the failure.
        EXPECT_EQ(RunProgram(argv, &out), 0) << out;
        return out;
    }
    std::map<int, ShownTrack> showToc(int session = 1) {
        const fs::path toc = dir_.path() / ("s" + std::to_string(session) + ".toc");
        script({"toc", image_.string(), toc.string(), "--session", std::to_string(session)});
        std::string out;
        EXPECT_EQ(RunProgram({"cdrdao", "show-toc", toc.string()}, &out), 0) << out;
        return ParseShowToc(out);
    }
    // cdrdao reads every block of the session from the image.
    void readTest(int session, size_t blocks) {
        // This is the file name showToc uses for the session; nothing is generated here.
        const fs::path toc = dir_.path() / ("s" + std::to_string(session) + ".toc");
        std::string out;
        ASSERT_EQ(RunProgram({"cdrdao", "read-test", toc.string()}, &out), 0) << out;
        EXPECT_NE(out.find("Read " + std::to_string(blocks) + " blocks."), std::string::npos)
            << out;
    }
    std::string cut(int track) {
        const fs::path out = dir_.path() / ("track" + std::to_string(track));
        script({"cut", image_.string(), std::to_string(track), out.string()});
        return ReadFile(out);
    }
    std::string isoVolume(int track) {
        // The .iso ending keeps this file apart from the one cut writes for the same track.
        const fs::path out = dir_.path() / ("track" + std::to_string(track) + ".iso");
        script({"cut", image_.string(), std::to_string(track), out.string()});
        std::string text;
        EXPECT_EQ(RunProgram({"isoinfo", "-d", "-i", out.string()}, &text), 0) << text;
        return text;
    }

    // Empty when the needed tools were found, otherwise the reason given for the skip.
    static inline std::string missing_;
    static inline std::unique_ptr<platform::testing::TempDir> sources_;
    static inline std::string iso_, audioA_, audioB_;
};

TEST_F(ImageRecorderTools, TrackAtOnceDataAndAudio) {
    const uint32_t isoBlocks = Blocks(iso_, 2048), aBlocks = Blocks(audioA_, 2352),
                   bBlocks = Blocks(audioB_, 2352);
    ASSERT_EQ(nameImage(), 0u);
    // The size counts both pre-gaps of 150 as well as the three tracks.
    ASSERT_EQ(createCD(0, 150 + isoBlocks + 150 + aBlocks + bBlocks), 0u);
    ASSERT_EQ(createSession(1), 0u);
    track(1, 2048, 150, iso_);
    track(0, 2352, 150, audioA_);
    track(0, 2352, 0, audioB_, kIsrc);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);

    auto tracks = showToc();
    // The count is asserted first because operator[] on the map would add a blank entry for a
    // missing track.
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[1].mode, "MODE1");
    EXPECT_EQ(tracks[1].length, int(isoBlocks));
    EXPECT_EQ(tracks[2].mode, "AUDIO");
    EXPECT_EQ(tracks[2].pregap, 150);
    EXPECT_EQ(tracks[2].length, int(aBlocks));
    EXPECT_EQ(tracks[3].mode, "AUDIO");
    EXPECT_EQ(tracks[3].pregap, 0);
    EXPECT_EQ(tracks[3].length, int(bBlocks));
    EXPECT_EQ(tracks[3].isrc, kIsrc);
    // The pre-gap of the first track is left out of the count, the one before track 2 is included.
    // With 315 and 375 audio blocks this is the ISO's size plus 840.
    readTest(1, isoBlocks + 150 + aBlocks + bBlocks);

    EXPECT_NE(isoVolume(1).find(std::string("Volume id: ") + kVolume), std::string::npos);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of several hundred
    // thousand bytes.
    EXPECT_TRUE(cut(2) == audioA_);
    EXPECT_TRUE(cut(3) == audioB_);
}

TEST_F(ImageRecorderTools, TwoSessionsOfAudioThenData) {
    const uint32_t isoBlocks = Blocks(iso_, 2048), aBlocks = Blocks(audioA_, 2352),
                   bBlocks = Blocks(audioB_, 2352);
    ASSERT_EQ(nameImage(), 0u);
    ASSERT_EQ(createCD(0, 150 + aBlocks + bBlocks + 150 + isoBlocks, 0, nullptr, 0, 2), 0u);
    ASSERT_EQ(createSession(0), 0u);
    track(0, 2352, 150, audioA_);
    track(0, 2352, 0, audioB_);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    uint8_t next = 0;
    uint32_t address = 0;
    // Asked between the two sessions: two tracks are written, so the next one is number 3, and the
    // address must agree with the start later found in the header.
    ASSERT_EQ(recorder_->GetNextWritableAddress(&next, &address), 0u);
    EXPECT_EQ(next, 3);
    ASSERT_EQ(createSession(1), 0u);
    track(1, 2048, 150, iso_);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);

    // The header: the second session starts 11,400 blocks after the first
    // lead-out, where the query said.
    const std::string header = ReadFile(image_).substr(0, 0x277E);
    // Reads four bytes, lowest first. The cast to uint8_t comes before widening because a signed
    // char of 0x80 or more would fill the upper bits. 12090 is stored as 3A 2F 00 00.
    auto dword = [&](size_t at) {
        return uint32_t(uint8_t(header[at])) | uint32_t(uint8_t(header[at + 1])) << 8 |
               uint32_t(uint8_t(header[at + 2])) << 16 | uint32_t(uint8_t(header[at + 3])) << 24;
    };
    // Session records are 90 bytes apart, so the second begins at 1198 + 90 = 1288, and its start
    // address lies 18 bytes further on. With 315 and 375 blocks that address is 690 + 11400 =
    // 12090.
    const size_t session2 = 0x04AE + 90;
    EXPECT_EQ(dword(session2 + 18), aBlocks + bBlocks + 11400);
    EXPECT_EQ(address, aBlocks + bBlocks + 11400);

    auto first = showToc(1);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].mode, "AUDIO");
    EXPECT_EQ(first[2].length, int(bBlocks));
    readTest(1, aBlocks + bBlocks);  // the first track's pre-gap is implied
    auto second = showToc(2);
    ASSERT_EQ(second.size(), 1u);
    // begin() avoids relying on the number cdrdao gives the track in a TOC of its own, whereas the
    // script counts through the whole image and knows it as track 3.
    EXPECT_EQ(second.begin()->second.mode, "MODE1");
    EXPECT_EQ(second.begin()->second.length, int(isoBlocks));
    EXPECT_TRUE(cut(1) == audioA_);
    EXPECT_NE(isoVolume(3).find(std::string("Volume id: ") + kVolume), std::string::npos);
}

TEST_F(ImageRecorderTools, DiscAtOnceWithCdTextBesideTheImage) {
    const uint32_t aBlocks = Blocks(audioA_, 2352), bBlocks = Blocks(audioB_, 2352);
    ImageToolsOwnedList list;
    list.add(aBlocks, "First Song", "Anna Example");
    list.add(bBlocks, "Second Song", "Bert Example");
    // These pauses must match the pre-gaps passed to track() below, 150 and 0, since sheet and
    // writes describe the same disc.
    SetAudioCDPauseLength(&list, 150, 0);
    char* sheet = nullptr;
    uint32_t sheetBytes = 0;
    ASSERT_EQ(PrepareAudioCDCueSheet(recorder_, &list, 1, 0, 1, sheet, sheetBytes), 0u);
    uint32_t textBytes = 0;
    uint8_t* text = CreateCDTextData(9, &list, "Test Album", "The Examples", "", "", "", textBytes);
    ASSERT_NE(text, nullptr);

    ASSERT_EQ(nameImage(), 0u);
    ASSERT_EQ(createCD(3, 150 + aBlocks + bBlocks), 0u);
    ASSERT_EQ(createSession(0, sheet, sheetBytes, text, textBytes), 0u);
    // Sheet and text are released before a track is written, so createSession has to take what it
    // needs from them during the call.
    FreeAudioCDCueSheet(sheet, sheetBytes);
    FreeCDTextData(text, textBytes);
    track(0, 2352, 150, audioA_);
    track(0, 2352, 0, audioB_);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);

    auto tracks = showToc();
    ASSERT_EQ(tracks.size(), 2u);
    readTest(1, aBlocks + bBlocks);  // the first track's pre-gap is implied

    const std::string cdt = image_.string() + ".cdt";
    ASSERT_TRUE(fs::exists(cdt));
    const std::string sheetText = CdTextSheet(cdt);
    // An empty sheet means libburn did not accept the pack file, and the comparisons below would
    // then say little.
    ASSERT_FALSE(sheetText.empty());
    const std::map<std::string, std::string> expected = {
        {"Album Title", "Test Album"},     {"Artist Name", "The Examples"},
        {"Track 01 Title", "First Song"},  {"Track 01 Artist", "Anna Example"},
        {"Track 02 Title", "Second Song"}, {"Track 02 Artist", "Bert Example"},
        {"Last Track Number", "2"}};
    // A missing key comes back as "(none)" and so fails the comparison like a wrong text would.
    for (const auto& [key, value] : expected)
        EXPECT_EQ(SheetValue(sheetText, key), value) << key << "\n" << sheetText;
}

}  // namespace
