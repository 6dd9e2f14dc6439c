/*
 * Checks the texts and selections behind the track and item sheets without opening a window: nodes
 * are filled by hand, handed to the page functions, and the returned strings are compared. Several
 * tests loop over a table of cases and stream the case's key into the assertion, so a failure
 * names its row. The custom track and CD-Text tests also go the other way, writing values into a
 * node and reading them back.
 */
#include "brislex/document/track_sheets.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace brislex {
namespace {

// The length is a rounded-up sector count split at 4500 sectors a minute and 75 a second.
// 10,000,000 / 2048 is 4882.8, so 4883 sectors: one minute leaves 383, which is 5 seconds and 8
// sectors. The 2048 and 2049 rows pin the rounding, as one byte more costs a whole sector. The
// uint64_t cast keeps the last product, 3,175,200,000, out of int arithmetic.
TEST(TrackSheets, CustomTrackLengthCountsWholeSectorsOfTheBlockSize) {
    const struct {
        uint64_t size;
        uint16_t block;
        const char* text;
    } cases[] = {
        {10'000'000, 2048, "01:05:08 (4883)"},
        {10'000'000, 2352, "00:56:52 (4252)"},
        {2048, 2048, "00:00:01 (1)"},
        {2049, 2048, "00:00:02 (2)"},
        {0, 2352, "00:00:00 (0)"},
        // Five hours of sectors: the minutes show whole, not cut to 8 bits.
        {uint64_t(300) * 4500 * 2352, 2352, "300:00:00 (1350000)"},
    };
    for (const auto& c : cases) EXPECT_EQ(CustomTrackLength(c.size, c.block), c.text) << c.size << " " << c.block;
}

// Index 1 is both the Mode 1 entry and the fallback for a mode the list lacks, so modes 1, 2 and 9
// all land there. The sizes are looked up through the chosen entry and not through c.mode, which
// is how a mode without an entry still gets a usable size list.
TEST(TrackSheets, ModeListAndBlockSizesFollowTheTrackMode) {
    const struct {
        uint16_t mode;
        int index;
        std::vector<uint16_t> sizes;
    } cases[] = {
        {0, 0, {2352}},       {1, 1, {2048, 2352}}, {2, 1, {2048, 2352}}, {3, 2, {2048, 2352}},
        {4, 3, {2352}},       {5, 4, {2352}},       {9, 1, {2048, 2352}},
    };
    for (const auto& c : cases) {
        const int index = TrackModeIndex(c.mode);
        EXPECT_EQ(index, c.index) << c.mode;
        EXPECT_EQ(BlockSizesOf(kTrackModeChoices[size_t(index)].mode), c.sizes) << c.mode;
    }
    EXPECT_EQ(BlockSizeIndex({2048, 2352}, 2352), 1);
    EXPECT_EQ(BlockSizeIndex({2352}, 2048), 0);
}

TEST(TrackSheets, CustomTrackPageLoadsAndOkWritesModeAndBlockSize) {
    CTrackNode node;
    node.SetFileSize(10'000'000);
    node.SetTrackMode(quillan::kTrackMode2Form2);
    node.SetBlockSize(2048);  // not offered for Form 2: the first entry is selected
    const CustomTrackPage page = LoadCustomTrackPage(node);
    EXPECT_EQ(page.modeIndex, 3);
    EXPECT_EQ(page.blockSizes, std::vector<uint16_t>{2352});
    EXPECT_EQ(page.blockIndex, 0);
    // The length is counted with the block size stored in the node, 2048, not with the 2352 the
    // list now selects; that would read 00:56:52 (4252).
    EXPECT_EQ(page.length, "01:05:08 (4883)");

    ApplyCustomTrackPage(node, 1, 2352);
    EXPECT_EQ(node.GetTrackMode(), quillan::kTrackMode1);
    EXPECT_EQ(node.GetBlockSize(), 2352);
    ApplyCustomTrackPage(node, -1, 0);  // nothing selected: nothing changes
    EXPECT_EQ(node.GetTrackMode(), quillan::kTrackMode1);
    EXPECT_EQ(node.GetBlockSize(), 2352);
}

TEST(TrackSheets, Mp3HeaderTextJoinsTheFields) {
    const struct {
        corvel::MpegHeader header;
        const char* text;
    } cases[] = {
        {{"MPEG1", "3", 44100, 2, 128, "Joint Stereo"}, "MPEG1, layer 3, Joint Stereo, 44.1 kHz, 128 kbit/s"},
        {{"MPEG2", "3", 22050, 1, 32, "Single Channel"}, "MPEG2, layer 3, Single Channel, 22.05 kHz, 32 kbit/s"},
        {{"MPEG1", "2", 48000, 2, 192, "Dual Channel"}, "MPEG1, layer 2, Dual Channel, 48 kHz, 192 kbit/s"},
        {{"MPEG2.5", "3", 8000, 2, 8, "Stereo"}, "MPEG2.5, layer 3, Stereo, 8 kHz, 8 kbit/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(Mp3HeaderText(c.header), c.text);
}

// The source path is not expected to exist. Wave and MP3 need the file for their format text, so
// they leave it empty and report the missing file; the other types take a fixed text and never
// look at the disk. Wma has no case of its own and shares the Raw answer.
TEST(TrackSheets, AudioPageTextsByTrackType) {
    const struct {
        uint8_t type;
        int icon;
        const char* typeText;
        const char* format;
        bool missingMessage;
    } cases[] = {
        {audiotype::CdaTrack, 151, "CD-DA", "CD-DA", false},
        {audiotype::Wave, 152, "Wave", "", true},
        {audiotype::Mp3, 153, "MP3", "", true},
        {audiotype::Raw, 258, "Raw", "Raw", false},
        {audiotype::Wma, 258, "Raw", "Raw", false},
    };
    for (const auto& c : cases) {
        CAudioNode node("Song", "", 7, 3, 0, 0, 75 * 200, 0, c.type);
        node.m_sourceFileName = "/nowhere/song.src";
        node.SetNodeNum(4);
        // 75 * 200 sectors are 200 seconds, shown as 03:20. The page prints the node's minute and
        // second fields, so they must be set before the texts are built.
        node.SetLengthFields(75 * 200);
        const AudioTrackTexts t = AudioTrackPageTexts(node);
        EXPECT_EQ(t.icon, c.icon) << int(c.type);
        EXPECT_EQ(t.type, c.typeText) << int(c.type);
        EXPECT_EQ(t.format, c.format) << int(c.type);
        EXPECT_EQ(t.messages, c.missingMessage ? std::vector<std::string>{"The file does not exist."}
                                               : std::vector<std::string>{})
            << int(c.type);
        EXPECT_EQ(t.number, "4");
        EXPECT_EQ(t.length, "03:20");
        EXPECT_EQ(t.source, "/nowhere/song.src");
    }
}

TEST(TrackSheets, AudioCdTextPageOnlyForAudioAndCdExtraLayouts) {
    for (uint8_t type = 0; type <= kLayoutSessionExplorer; ++type)
        EXPECT_EQ(AudioSheetHasCdText(type), type == kLayoutAudio || type == kLayoutCDExtra) << int(type);
}

TEST(TrackSheets, TrackCdTextGoesBackOnlyWhenSomethingDiffers) {
    CAudioNode node;
    // 0xEB is a single Windows-1252 byte, not valid UTF-8 here. It has to come through both
    // directions unchanged, because these functions copy the strings without converting them.
    node.m_cdTextPerformer = "Zo\xEB";
    AudioTrackSheetValues v = AudioTrackSheetValuesOf(node);
    EXPECT_EQ(v.cdText[2], "Zo\xEB");
    EXPECT_FALSE(StoreTrackCdText(node, v.cdText));
    v.cdText[4] = "Arr";
    EXPECT_TRUE(StoreTrackCdText(node, v.cdText));
    EXPECT_EQ(node.m_cdTextArranger, "Arr");
    EXPECT_EQ(node.m_cdTextPerformer, "Zo\xEB");
}

// The format joins MPEG version and rate name. Version 3 is neither 1 nor 2, so the rate name
// stands alone, and rate 30 has no name, which empties the format even though the version is
// known. 3725 seconds are 1 hour, 2 minutes and 5 seconds.
TEST(TrackSheets, VideoPageTextsShowFormatSizeAndPlayTime) {
    const struct {
        uint32_t rate;
        uint8_t version;
        const char* format;
        const char* rateText;
    } cases[] = {
        {23, 1, "MPEG-1 (Film)", "Film"}, {25, 2, "MPEG-2 (PAL)", "PAL"}, {29, 3, "NTSC", "NTSC"}, {30, 1, "", ""},
    };
    for (const auto& c : cases) {
        tagVIDEO_FILE_INFO info;
        info.SetHorizontalSize(352);
        info.SetVerticalSize(288);
        info.SetFrameRate(c.rate);
        info.SetMpegType(c.version);
        info.SetPlayTime(3725);
        WIN32_FIND_DATAA entry{};
        std::snprintf(entry.cFileName, sizeof entry.cFileName, "%s", "film.mpg");
        entry.nFileSizeLow = 1'000'000;
        CVideoNode node(&entry, 0, "/v/film.mpg", &info, nullptr);
        const VideoItemTexts t = VideoItemPageTexts(node);
        EXPECT_EQ(t.format, c.format) << c.rate;
        EXPECT_EQ(t.frameRate, c.rateText) << c.rate;
        EXPECT_EQ(t.frameSize, "352 x 288");
        EXPECT_EQ(t.length, "01:02:05 (hh:mm:ss)");
        EXPECT_EQ(t.name, "film.mpg");
        EXPECT_EQ(t.number, "1");
        EXPECT_EQ(t.source, "/v/film.mpg");
    }
}

}  // namespace
}  // namespace brislex
