/*
 * Turns audio, video and custom track nodes into the strings and list positions their property
 * sheets show, and writes edited CD-Text, track mode and block size back. The page functions take
 * a const node and return a plain struct, so a sheet can be filled and tested without widgets. For
 * a custom track the mode is resolved first, since it decides which block sizes are offered. Wave
 * and MP3 tracks are the ones whose source file is opened to describe the format.
 */
#include "brislex/document/track_sheets.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "brislex/document/string_table.h"

namespace brislex {

namespace {

constexpr int kIconCdaTrack = 151;
constexpr int kIconWave = 152;
constexpr int kIconMp3 = 153;
constexpr int kIconRaw = 258;
constexpr uint32_t kTrackSheetSectorsPerMinute = 4500;
constexpr uint32_t kTrackSheetSectorsPerSecond = 75;

// The error_code overload turns file system errors into false instead of an exception. A directory
// counts as missing too, as does an empty path.
bool sourceExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// 44100 -> "44.1", 48000 -> "48", 22050 -> "22.05".
std::string kiloHertz(uint32_t rate) {
    // Three padded decimals keep the value exact: 22050 gives "22.050", trimmed to "22.05". The
    // point stops the zero trimming, so zeros of the whole part survive: 48000 goes from "48.000"
    // to "48." and then "48".
    std::string text = fmt::format("{}.{:03}", rate / 1000, rate % 1000);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

ItemSheetValues ItemSheetValuesOf(const CFileNode& node) {
    return {node.GetFileName(), node.GetNodeNum()};
}

AudioTrackSheetValues AudioTrackSheetValuesOf(const CAudioNode& node) {
    AudioTrackSheetValues v;
    v.name = node.m_trackName;
    v.number = node.GetNodeNum();
    // This order must match the field list in StoreTrackCdText, as the strings are paired by
    // position alone.
    v.cdText = {node.m_cdTextTitle, node.m_cdTextSongwriter, node.m_cdTextPerformer, node.m_cdTextComposer,
                node.m_cdTextArranger};
    return v;
}

// Compares first and writes afterwards, so a node with equal text is left untouched and the caller
// can take the result as "changed". Once one string differs, all five are assigned.
bool StoreTrackCdText(CAudioNode& node, const TrackCdText& text) {
    std::array<CString*, 5> fields{&node.m_cdTextTitle, &node.m_cdTextSongwriter, &node.m_cdTextPerformer,
                                   &node.m_cdTextComposer, &node.m_cdTextArranger};
    bool differs = false;
    for (size_t i = 0; i < fields.size(); ++i) differs = differs || *fields[i] != text[i];
    if (!differs) return false;
    for (size_t i = 0; i < fields.size(); ++i) *fields[i] = text[i];
    return true;
}

// --- Audio track page ------------------------------------------------------------------------------------------------

bool AudioSheetHasCdText(uint8_t layoutType) {
    return layoutType == kLayoutAudio || layoutType == kLayoutCDExtra;
}

std::string Mp3HeaderText(const corvel::MpegHeader& h) {
    return h.version + ", layer " + h.layer + ", " + h.mode + ", " + kiloHertz(h.sampleRate) + " kHz, " +
           std::to_string(h.bitrateKbps) + " kbit/s";
}

AudioTrackTexts AudioTrackPageTexts(const CAudioNode& node) {
    AudioTrackTexts t;
    const std::string source = node.GetSourceFileName();
    switch (node.GetType()) {
        case audiotype::CdaTrack:
            t.icon = kIconCdaTrack;
            t.type = t.format = LoadString(kAudioTypeStrings[0]);
            break;
        case audiotype::Wave:
            t.icon = kIconWave;
            t.type = LoadString(kAudioTypeStrings[1]);
            if (sourceExists(source)) {
                CWaveFile wave;
                CString text;
                // A non-zero result means the header could not be read; the format then stays
                // empty and no message is added.
                if (wave.GetWaveInfoString(source.c_str(), text) == 0) t.format = text;
            } else {
                t.messages.push_back(LoadString(IDS_FILE_DOES_NOT_EXIST));
            }
            break;
        case audiotype::Mp3:
            t.icon = kIconMp3;
            t.type = LoadString(kAudioTypeStrings[2]);
            if (sourceExists(source)) {
                // A header that cannot be read leaves the text empty: the
                // failed read leaves nothing worth showing.
                corvel::CMpegSource mpeg(source, [&](const std::string& text) { t.messages.push_back(text); });
                if (mpeg.HeaderValid()) t.format = Mp3HeaderText(mpeg.Header());
            } else {
                t.messages.push_back(LoadString(IDS_FILE_DOES_NOT_EXIST));
            }
            break;
        // Types without a case above, Wma among them, are shown as Raw, and the source is not
        // looked for.
        default:
            t.icon = kIconRaw;
            t.type = t.format = LoadString(IDS_AUDIO_RAW);
            break;
    }
    t.name = node.m_trackName;
    t.number = std::to_string(node.GetNodeNum());
    t.source = source;
    t.length = fmt::format("{:02}:{:02}", node.m_lengthMinutes, node.m_lengthSeconds);
    return t;
}

// --- Video item page -------------------------------------------------------------------------------------------------

VideoItemTexts VideoItemPageTexts(const CVideoNode& node) {
    VideoItemTexts t;
    t.name = node.GetFileName();
    t.number = std::to_string(node.GetNodeNum());
    t.source = node.GetSourceFileName();
    const std::string rate = node.GetFrameRateText();
    const uint8_t version = node.GetMpegVersion();
    // Without a rate name the format stays empty, whatever the version. Versions other than 1 and
    // 2 show the rate alone.
    if (!rate.empty())
        t.format = version == 1 || version == 2 ? fmt::format("MPEG-{} ({})", version, rate) : rate;
    t.frameSize = fmt::format("{} x {}", node.GetWidth(), node.GetHeight());
    t.frameRate = rate;
    const uint32_t seconds = node.GetTimeLength();
    // Hours are not wrapped, so long films simply show more digits. For 3725 seconds: 3725 / 60 is
    // 62, and 62 % 60 gives 2 minutes.
    t.length = fmt::format("{:02}:{:02}:{:02} (hh:mm:ss)", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return t;
}

// --- Custom track page -----------------------------------------------------------------------------------------------

int TrackModeIndex(uint16_t mode) {
    for (size_t i = 0; i < kTrackModeChoices.size(); ++i)
        if (kTrackModeChoices[i].mode == mode) return int(i);
    // The result is thus a valid index into kTrackModeChoices for every input, and callers use it
    // without a check.
    return 1;
}

// Never returns an empty list, so the fallback position 0 of BlockSizeIndex names a real entry.
std::vector<uint16_t> BlockSizesOf(uint16_t mode) {
    if (mode == quillan::kTrackMode1 || mode == quillan::kTrackMode2Form1) return {2048, 2352};
    return {2352};
}

int BlockSizeIndex(const std::vector<uint16_t>& sizes, uint16_t size) {
    for (size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] == size) return int(i);
    return 0;
}

std::string CustomTrackLength(uint64_t fileSize, uint16_t blockSize) {
    // Adding blockSize - 1 rounds up: (2049 + 2047) / 2048 is 2. A block size of 0 gives 0 sectors
    // instead of a division by zero.
    const uint64_t sectors = blockSize ? (fileSize + blockSize - 1) / blockSize : 0;
    // The minutes are shown whole (not cut to their low eight bits).
    return fmt::format("{:02}:{:02}:{:02} ({})", sectors / kTrackSheetSectorsPerMinute,
                       sectors % kTrackSheetSectorsPerMinute / kTrackSheetSectorsPerSecond, sectors % kTrackSheetSectorsPerSecond, sectors);
}

CustomTrackPage LoadCustomTrackPage(const CTrackNode& node) {
    CustomTrackPage p;
    p.modeIndex = TrackModeIndex(node.GetTrackMode());
    // Uses the mode of the selected entry, not the node's own, so the sizes fit what the list
    // shows even when the node's mode has no entry.
    p.blockSizes = BlockSizesOf(kTrackModeChoices[size_t(p.modeIndex)].mode);
    p.blockIndex = BlockSizeIndex(p.blockSizes, node.GetBlockSize());
    p.length = CustomTrackLength(node.GetFileSize64(), node.GetBlockSize());
    return p;
}

// Mode and block size are stored independently and are not compared with each other. The caller
// has to pass a size that belongs to the new mode.
void ApplyCustomTrackPage(CTrackNode& node, int modeIndex, uint16_t blockSize) {
    if (modeIndex >= 0 && size_t(modeIndex) < kTrackModeChoices.size())
        node.SetTrackMode(kTrackModeChoices[size_t(modeIndex)].mode);
    if (blockSize) node.SetBlockSize(blockSize);
}

}  // namespace brislex
