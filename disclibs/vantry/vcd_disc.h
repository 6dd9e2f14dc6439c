#pragma once
// The layout of a Video CD 2.0 or Super Video CD disc as the video writer
// records it, and the blocks it is made of.
//
// One CD-ROM XA session. Track 1 (Mode 2 Form 1) holds an ISO 9660 file
// system of kFileSystemBlocks blocks: the primary descriptor at 16 (marked
// "CD-XA001"), the set terminator at 17, the type-L and type-M path tables
// at 18 and 19, the root folder at 20 and its two folders after it; the
// standard's information file at block 150 and its entry file at 151 (a
// Super Video CD adds its track file at 152, its search file at 153 and
// its scan data file at 225, as the reference authoring tool places them).
// Every record carries the XA field. The folders:
//   Video CD         MPEGAV/AVSEQnn.DAT   VCD/ENTRIES.VCD  VCD/INFO.VCD
//   Super Video CD   MPEG2/AVSEQnn.MPG    SVCD/ENTRIES.SVD SVCD/INFO.SVD
//                                          SVCD/SEARCH.DAT  SVCD/TRACKS.SVD
//                    EXT/SCANDATA.DAT
// The search and scan data files hold scan points: every half second of
// play, the block of the intra-coded picture that shows nearest that time
// (of two as near, the later one); the search file over the whole disc
// (its items' play times one after the other), the scan data file item by
// item.
// The item files are Form 2 files (XA attributes 0x1555, file number 1)
// whose extent is their item's track from index 1 on, its size the track's
// blocks x 2,048.
//
// Tracks 2 onward hold one item each: a 150-block pre-gap, then a front
// margin, the MPEG file in 2,324-byte payloads (one Mode 2 Form 2 block
// each), and a rear margin; margins and pre-gap are empty Form 2 blocks. A
// Video CD has margins of 30 and 45 blocks, a Super Video CD none; the rear
// margin grows where the track would otherwise be shorter than 300 blocks.
// Under track-at-once every track is followed by the run-out blocks the
// recorder leaves, and the addresses count them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disclibs/quillanex/iso_records.h"
#include "disclibs/vantry/vantry.h"

namespace vantry {

inline constexpr uint32_t kFileSystemBlocks = 300;
inline constexpr uint32_t kInfoFileBlock = 150;
inline constexpr uint32_t kEntryFileBlock = 151;
inline constexpr uint32_t kTrackFileBlock = 152;
inline constexpr uint32_t kSearchFileBlock = 153;
inline constexpr uint32_t kScanDataFileBlock = 225;
// Scan points lie half a second apart; there are at most as many as the
// scan data file's 16-bit table offsets reach with 99 tracks (three hours
// of play: a longer disc has none beyond).
inline constexpr double kScanInterval = 0.5;
inline constexpr uint32_t kMostScanPoints = (0xFFFF - 3 * 99) / 3;
inline constexpr uint32_t kTrackPregap = 150;
inline constexpr uint32_t kShortestTrack = 300;
inline constexpr uint32_t kVideoCdFrontMargin = 30;
inline constexpr uint32_t kVideoCdRearMargin = 45;

// A Mode 2 block as the writer hands it over for a Form 2 track: the
// sub-header twice, 2,324 bytes of payload, the 4-byte EDC.
inline constexpr uint32_t kForm2Block = 2336;
inline constexpr size_t kSubHeaderBytes = 8;
inline constexpr size_t kEdcOffset = kSubHeaderBytes + kVideoSectorPayload;

// Sub-mode bits of a sub-header.
inline constexpr uint8_t kSubModeEndOfRecord = 0x01;
inline constexpr uint8_t kSubModeVideo = 0x02;
inline constexpr uint8_t kSubModeAudio = 0x04;
inline constexpr uint8_t kSubModeData = 0x08;
inline constexpr uint8_t kSubModeForm2 = 0x20;
inline constexpr uint8_t kSubModeRealTime = 0x40;
inline constexpr uint8_t kSubModeEndOfFile = 0x80;
// The file number of the item files and their blocks.
inline constexpr uint8_t kItemFileNumber = 1;

enum class PackContent { Video, Audio, Data };
// What a payload carries: its first packet behind the pack header (and a
// system header). A payload that does not start with a pack, or whose
// packet is neither video nor audio, is data.
PackContent ClassifyPayload(const uint8_t* payload, size_t size);
// The Form 2 block of one payload of `size` bytes (zero-padded to 2,324),
// marked by its content as `standard` marks it (a Video CD codes video and
// audio apart and marks other packs as data; a Super Video CD codes both
// alike and marks other packs as neither). `ends` adds sub-mode bits: the
// end of record on the file's last payload, the end of file where the file
// itself ends.
void EncodeItemBlock(uint8_t* out, const uint8_t* payload, size_t size, int standard, uint8_t ends = 0);
// An empty Form 2 block (sub-mode Form 2 only, zero payload).
void EncodeEmptyBlock(uint8_t* out);
// The empty block that ends an item file after its rear margin: the item
// file's number, real-time and the end of file.
void EncodeFileEndBlock(uint8_t* out);

// An intra-coded picture of an item: when it shows (seconds after the
// item's first picture) and which of the item's payloads holds its start.
struct VcdIntraPicture {
    double seconds = 0;
    uint32_t payload = 0;
};
// The intra-coded pictures of a stream with that layout whose payloads
// start at `payloadStarts` (PayloadStarts), in the order they show.
std::vector<VcdIntraPicture> IntraPictures(const MpegLayout& layout, const std::vector<uint64_t>& payloadStarts);

// One item's place on the disc.
struct VcdItemPlace {
    uint32_t start = 0;  // index 1
    uint32_t front = 0, data = 0, rear = 0;
    bool pal = false;
    bool audio = false;
    uint32_t playSeconds = 0;
    uint32_t playFrames = 0;  // the play time in 1/75 seconds
    std::vector<VcdIntraPicture> intra;
    uint32_t Length() const { return front + data + rear; }
    uint32_t FirstDataBlock() const { return start + front; }
};

struct VcdPlan {
    int standard = kVideoCD;
    uint8_t firstTrack = 1;
    uint32_t start = 0;   // track 1's index 1 (its pre-gap lies before)
    uint32_t runOut = 0;  // after every track
    std::vector<VcdItemPlace> items;
    uint32_t leadOut = 0;  // after the last track's run-out
    bool tooLarge = false;  // beyond 32-bit addresses: items left out
    // Blocks the disc takes from the start on, run-outs included.
    uint32_t Blocks() const { return leadOut - start; }
    // What the writer counts: the first pre-gap and every block but the
    // run-outs.
    uint32_t WrittenBlocks() const;
};

// Where each Form 2 payload of an item file starts: one pack per block,
// so every block begins with a pack header; a pack longer than a block
// (only where the user accepted such a file) goes on in the next ones.
// Without packs, the file in 2,324-byte pieces.
std::vector<uint64_t> PayloadStarts(const std::vector<uint64_t>& packStarts, uint64_t fileBytes);
// Fills a payload that holds one pack of `size` bytes up to 2,324 bytes
// with a padding packet, as a multiplexer pads a pack to the block; the
// few bytes too short for a packet's header stay zero.
void PadPack(uint8_t* payload, size_t size);

// Facts of an item the plan needs.
struct VcdItemFacts {
    uint64_t bytes = 0;
    uint64_t payloads = 0;  // its Form 2 payloads; 0: the bytes in 2,324-byte pieces
    bool pal = false;
    bool audio = false;
    uint32_t playSeconds = 0;
    double playTime = 0;  // seconds, exact
    std::vector<VcdIntraPicture> intra;
};
VcdPlan PlanVcdDisc(int standard, uint32_t start, uint8_t firstTrack, uint32_t runOut,
                    const std::vector<VcdItemFacts>& items);

// Track 1's user data: kFileSystemBlocks blocks of 2,048 bytes.
std::vector<uint8_t> BuildVcdFileSystem(const VcdPlan& plan, const quillanex::CDVolumeInfo& volume,
                                        const _VCDVolumeInfo& album,
                                        const std::function<int64_t()>& clock = {});

}  // namespace vantry
