#pragma once
// The rules of the track and item sheets of the audio, video and Custom CD
// lists, without widgets: what each General page shows, what the custom
// track page writes on OK, and the values an opener hands a sheet and reads
// back after OK (name, number, the audio track's CD-Text).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "brislex/document/layout_document.h"
#include "disclibs/corvel/mpeg_source.h"

namespace brislex {

inline constexpr uint32_t IDS_TRACK_PROPERTIES = 151;
inline constexpr uint32_t IDS_ITEM_PROPERTIES = 635;
inline constexpr uint32_t IDS_FILE_DOES_NOT_EXIST = 766;
// The range of a track or item number on the General pages.
inline constexpr int64_t kLowestItemNumber = 1;
inline constexpr int64_t kHighestItemNumber = 99;

// What the opener of an item sheet fills before the run and reads after OK.
// The CD-Text strings are the track's own (Windows-1252, in the order
// title, songwriter, performer, composer, arranger); the sheet shows and
// stores them converted.
struct ItemSheetValues {
    std::string name;  // UTF-8
    uint32_t number = 1;
};
using TrackCdText = std::array<std::string, 5>;
struct AudioTrackSheetValues : ItemSheetValues {
    TrackCdText cdText;
};
ItemSheetValues ItemSheetValuesOf(const CFileNode& node);
AudioTrackSheetValues AudioTrackSheetValuesOf(const CAudioNode& node);
// Copies the five strings into the node; true when any differed.
bool StoreTrackCdText(CAudioNode& node, const TrackCdText& text);

// --- Audio track page ----------------------------------------------------------------------------------------------

// The audio track sheet has a CD Text page (and opens on it) for these
// layouts only: Audio CD and CD Extra.
bool AudioSheetHasCdText(uint8_t layoutType);

inline constexpr std::array<uint32_t, 3> kAudioTypeStrings{240, 241, 242};  // CD-DA, Wave, MP3
inline constexpr uint32_t IDS_AUDIO_RAW = 243;
struct AudioTrackTexts {
    int icon = 258;
    std::string type, format;
    // What the page tells the user when it opens (766, "Error getting header").
    std::vector<std::string> messages;
    std::string name, number, source, length;
};
AudioTrackTexts AudioTrackPageTexts(const CAudioNode& node);
// Version, ", layer ", layer, ", ", mode, ", ", "44.1 kHz", ", ", "128 kbit/s".
std::string Mp3HeaderText(const corvel::MpegHeader& header);

// --- Video item page -----------------------------------------------------------------------------------------------

struct VideoItemTexts {
    std::string name, number, source, format, frameSize, frameRate, length;
};
VideoItemTexts VideoItemPageTexts(const CVideoNode& node);

// --- Custom track page ---------------------------------------------------------------------------------------------

struct TrackModeChoice {
    uint32_t text;  // string number
    uint16_t mode;
};
inline constexpr std::array<TrackModeChoice, 5> kTrackModeChoices{
    {{340, quillan::kTrackAudio},
     {338, quillan::kTrackMode1},
     {355, quillan::kTrackMode2Form1},
     {356, quillan::kTrackMode2Form2},
     {357, quillan::kTrackMode2Mixed}}};
// The mode list's entry of a mode; "Mode 1" (1) when none matches.
int TrackModeIndex(uint16_t mode);
// The block sizes a mode offers, in list order.
std::vector<uint16_t> BlockSizesOf(uint16_t mode);
// The entry of `size` in `sizes`; the first when none matches.
int BlockSizeIndex(const std::vector<uint16_t>& sizes, uint16_t size);
// "%02u:%02u:%02u (%lu)": minutes, seconds and frames of the sectors the
// file fills at `blockSize` (rounded up), then the sector count.
std::string CustomTrackLength(uint64_t fileSize, uint16_t blockSize);

struct CustomTrackPage {
    int modeIndex = 1;
    std::vector<uint16_t> blockSizes;
    int blockIndex = 0;
    std::string length;
};
CustomTrackPage LoadCustomTrackPage(const CTrackNode& node);
// OK: the selected mode and block size (a mode index of -1 or a block size
// of 0: nothing selected, left as it is).
void ApplyCustomTrackPage(CTrackNode& node, int modeIndex, uint16_t blockSize);

}  // namespace brislex
