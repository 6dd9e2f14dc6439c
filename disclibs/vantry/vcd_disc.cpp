/*
 * Plans the tracks of a Video CD or Super Video CD, builds the file system image of its first
 * track, and encodes the Form 2 blocks of the item tracks. A stream's pack starts become payload
 * starts, and its intra-coded pictures become times paired with payload numbers. PlanVcdDisc turns
 * those facts into absolute block addresses, and BuildVcdFileSystem writes the same addresses into
 * directories, entry points and scan tables. The plan therefore has to be finished first, and the
 * blocks have to be cut at the same payload starts, or the tables point at the wrong blocks. The
 * functions keep no state between calls; what they share travels in the plan.
 */
#include "disclibs/vantry/vcd_disc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "disclibs/ferrow/cd_sector.h"
#include "platform/bytes/byte_order.h"

namespace vantry {

namespace iso = quillanex::iso;
using platform::bytes::GetBe16;
using platform::bytes::PutBe16;
using platform::bytes::PutBe32;

namespace {

constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kPaddingStream = 0xBE;
// Both lengths include the four-byte start code. The MPEG-2 header can be followed by up to seven
// stuffing bytes, which ClassifyPayload adds from the header itself.
constexpr size_t kMpeg1PackHeader = 12;
constexpr size_t kMpeg2PackHeader = 14;
// Coding information of real-time video and audio blocks.
constexpr uint8_t kVideoCoding = 0x0F;
constexpr uint8_t kAudioCoding = 0x7F;
// A Super Video CD codes its video and audio blocks alike.
constexpr uint8_t kMpeg2Coding = 0x80;

// The bounds test comes first, so an offset past the end, such as one computed from a length field
// in the stream, gives false without reading. On false the identifier keeps its old value.
bool startCode(const uint8_t* p, size_t size, size_t at, uint8_t* id) {
    if (at + 4 > size || p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1) return false;
    *id = p[at + 3];
    return true;
}

// The four bytes are written twice in a row, as the CD-ROM XA sector format requires, so the
// payload starts after the second copy.
void putSubHeader(uint8_t* out, uint8_t file, uint8_t channel, uint8_t subMode, uint8_t coding) {
    const uint8_t sub[4] = {file, channel, subMode, coding};
    std::memcpy(out, sub, 4);
    std::memcpy(out + 4, sub, 4);
}

// The checksum covers every byte before its own position, so this has to be the last step; a later
// change to sub-header or payload would make the block read as damaged.
void sealBlock(uint8_t* out) {
    platform::bytes::PutLe32(out + kEdcOffset, ferrow::SectorEdc(out, kEdcOffset));
}

// Two decimal digits, one per half byte: 75 becomes 0x75. Hundreds are dropped, so 123 becomes
// 0x23.
uint8_t bcd(uint32_t v) { return uint8_t((v / 10 % 10) << 4 | (v % 10)); }

// An absolute CD address (block + 150) as BCD minutes, seconds, frames.
void putBcdMsf(uint8_t* p, uint32_t block) {
    // Block 0 gives frame 150, which is stored as 00:02:00.
    const platform::bytes::Msf m = platform::bytes::FramesToMsf(block + ferrow::kAbsoluteOffset);
    p[0] = bcd(m.minute);
    p[1] = bcd(m.second);
    p[2] = bcd(m.frame);
}

// Names and file identifiers of each standard.
struct StandardNames {
    const char* infoId;
    const char* entryId;
    uint8_t version;
    const char* mpegFolder;
    const char* itemExtension;
    const char* infoFolder;
    const char* infoFile;
    const char* entryFile;
    const char* trackFile;   // null: none
    const char* searchFile;  // in the information folder; null: no scan point files
    const char* scanFolder;
    const char* scanFile;
};
constexpr StandardNames kVideoCdNames{"VIDEO_CD", "ENTRYVCD",    2,       "MPEGAV", ".DAT",  "VCD",
                                      "INFO.VCD", "ENTRIES.VCD", nullptr, nullptr,  nullptr, nullptr};
constexpr StandardNames kSuperVideoCdNames{"SUPERVCD", "ENTRYVCD",    1,            "MPEG2",      ".MPG", "SVCD",
                                           "INFO.SVD", "ENTRIES.SVD", "TRACKS.SVD", "SEARCH.DAT", "EXT",  "SCANDATA.DAT"};
// Any value other than kSuperVideoCD selects the Video CD names.
const StandardNames& namesOf(int standard) {
    return standard == kSuperVideoCD ? kSuperVideoCdNames : kVideoCdNames;
}

// Information file fields.
constexpr size_t kInfoAlbum = 10;
// The text takes bytes 10 to 25 and the volume count follows at 26, so a wider field would overlap
// it.
constexpr size_t kInfoAlbumBytes = 16;
constexpr size_t kInfoVolumeCount = 26;
constexpr size_t kInfoVolumeNumber = 28;
constexpr size_t kInfoPalFlags = 30;
constexpr size_t kInfoStatusFlags = 43;
constexpr size_t kInfoOffsetMultiplier = 51;
constexpr uint8_t kOffsetMultiplier = 8;
constexpr int kRestrictionShift = 1;  // bits 1 and 2 of the status flags
// Entry file fields.
constexpr size_t kEntryCount = 10;
constexpr size_t kEntries = 12;
constexpr size_t kEntryBytes = 4;
// Track file fields.
constexpr size_t kTrackCount = 10;
constexpr size_t kTrackTimes = 11;
// Track file content byte: audio streams in bits 0-1, the picture kind in
// bits 2-4 (3 NTSC motion, 7 PAL motion).
constexpr uint8_t kNtscMotion = 3;
constexpr uint8_t kPalMotion = 7;

// Expects a zeroed block: the PAL flags are ORed in, and bytes not set here are left as they are.
// Item index 9 sets bit 1 of byte 31, since 9 / 8 is 1 and 9 % 8 is 1.
void infoFile(uint8_t* p, const VcdPlan& plan, const _VCDVolumeInfo& album) {
    const StandardNames& n = namesOf(plan.standard);
    std::memcpy(p, n.infoId, 8);
    p[8] = n.version;
    iso::AText(p + kInfoAlbum, kInfoAlbumBytes, album.Album());
    PutBe16(p + kInfoVolumeCount, album.VolumeCount());
    PutBe16(p + kInfoVolumeNumber, album.VolumeNumber());
    for (size_t i = 0; i < plan.items.size(); ++i)
        if (plan.items[i].pal) p[kInfoPalFlags + i / 8] |= uint8_t(1u << (i % 8));
    // Just the low two bits of the selection are kept; a selection of 3 is stored as 6.
    p[kInfoStatusFlags] = uint8_t((album.Selection() & 3) << kRestrictionShift);
    p[kInfoOffsetMultiplier] = kOffsetMultiplier;
}

void entryFile(uint8_t* p, const VcdPlan& plan) {
    const StandardNames& n = namesOf(plan.standard);
    std::memcpy(p, n.entryId, 8);
    p[8] = n.version;
    PutBe16(p + kEntryCount, uint16_t(plan.items.size()));
    for (size_t i = 0; i < plan.items.size(); ++i) {
        uint8_t* e = p + kEntries + i * kEntryBytes;
        // The file system occupies the first track, so items start one track later: with
        // firstTrack 1, item 0 is track 2. The address is that of the item's first data block,
        // behind its front margin.
        e[0] = bcd(plan.firstTrack + 1 + uint32_t(i));
        putBcdMsf(e + 1, plan.items[i].FirstDataBlock());
    }
}

void trackFile(uint8_t* p, const VcdPlan& plan) {
    std::memcpy(p, "TRACKSVD", 8);
    p[8] = 1;
    p[kTrackCount] = uint8_t(plan.items.size());
    // The content bytes follow the whole table of times rather than alternating with it. With two
    // items the times take bytes 11 to 16 and the contents start at 17.
    const size_t contents = kTrackTimes + 3 * plan.items.size();
    for (size_t i = 0; i < plan.items.size(); ++i) {
        const VcdItemPlace& item = plan.items[i];
        uint8_t* t = p + kTrackTimes + 3 * i;
        // 3725 seconds are stored as 0x62 and 0x05, and minutes start again at 0 after 99. The
        // third byte, the frames, stays 0 because the play time here is in whole seconds.
        t[0] = bcd(item.playSeconds / 60 % 100);
        t[1] = bcd(item.playSeconds % 60);
        t[2] = 0;
        // The shift binds tighter than the OR: a PAL item with audio gives 7 * 4 + 1 = 29, an NTSC
        // item without audio gives 12.
        p[contents + i] = uint8_t((item.audio ? 1 : 0) | (item.pal ? kPalMotion : kNtscMotion) << 2);
    }
}

// Search file fields: the count of scan points, then their spacing in
// half seconds, then the points (a BCD address each).
constexpr size_t kSearchCount = 10;
constexpr size_t kSearchInterval = 12;
constexpr size_t kSearchPoints = 13;
constexpr uint8_t kHalfSeconds = 1;
// Scan data file fields: the count of scan points, of tracks and of
// segments (none), then each track's play time up to its end (BCD
// minutes, seconds, 1/75 seconds), then the track table (its size, then
// per track its number and where its points start, counted from the
// table), then the points.
constexpr size_t kScanCount = 10;
constexpr size_t kScanTracks = 12;
constexpr size_t kScanSegments = 14;
constexpr size_t kScanPlayTimes = 16;
constexpr size_t kMsfBytes = 3;
constexpr uint32_t kFramesPerSecond = 75;

// The play time of `frames` 1/75 seconds as BCD minutes, seconds, frames.
void putBcdTime(uint8_t* p, uint32_t frames) {
    // 4,600 frames are 61 seconds and 25 frames, stored as 01:01:25.
    p[0] = bcd(frames / kFramesPerSecond / 60);
    p[1] = bcd(frames / kFramesPerSecond % 60);
    p[2] = bcd(frames % kFramesPerSecond);
}

// How many scan points `frames` 1/75 seconds of play hold: one each half
// second from 0 on, at most kMostScanPoints.
uint32_t scanPointCount(uint64_t frames) {
    // This rounds 2 * frames / 75 up, so a point exactly at the end is not counted: 75 frames give
    // 2 points (0 and 0.5 s), 76 give 3, and 0 give none.
    return uint32_t(std::min<uint64_t>((2 * frames + kFramesPerSecond - 1) / kFramesPerSecond, kMostScanPoints));
}

// The block of the item's intra-coded picture nearest `seconds` of its
// play; of two as near, the later. Without such pictures, its first
// block.
uint32_t nearestIntraBlock(const VcdItemPlace& item, double seconds) {
    const std::vector<VcdIntraPicture>& intra = item.intra;
    if (intra.empty()) return item.FirstDataBlock();
    // The binary search needs the pictures in ascending time, the order in which IntraPictures
    // returns them.
    auto next = std::lower_bound(intra.begin(), intra.end(), seconds,
                                 [](const VcdIntraPicture& p, double t) { return p.seconds < t; });
    // A time past the last picture takes the last one. The step back is valid because the list is
    // known not to be empty here.
    if (next == intra.end()) {
        --next;
    } else if (next != intra.begin()) {
        // Times that differ by less than this are alike (rounding).
        constexpr double kSame = 1e-6;
        const auto before = next - 1;
        // With pictures at 0 s and 1 s, a time of 0.4 s goes back to the first, while 0.5 s is a
        // tie and keeps the later one. The small margin stops rounding from deciding a tie the
        // other way.
        if (seconds - before->seconds < next->seconds - seconds - kSame) next = before;
    }
    return item.FirstDataBlock() + next->payload;
}

// Returns the bytes used, which become the file's size in its directory record. Points run across
// the items without a break, so an item's first point need not fall at its own start.
size_t searchFile(uint8_t* p, const VcdPlan& plan) {
    uint64_t frames = 0;
    for (const VcdItemPlace& item : plan.items) frames += item.playFrames;
    const uint32_t count = scanPointCount(frames);
    std::memcpy(p, "SEARCHSV", 8);
    p[8] = 1;
    PutBe16(p + kSearchCount, uint16_t(count));
    p[kSearchInterval] = kHalfSeconds;
    // The items' play times one after the other on a common clock.
    size_t item = 0;
    uint64_t itemStart = 0;  // 1/75 seconds
    for (uint32_t k = 0; k < count; ++k) {
        const double at = k * kScanInterval;
        // Moves on once the time reaches the end of the current item, passing over items of no
        // length. With two items of 75 frames, the point at 1 s belongs to the second item at time
        // 0. The last item is never left, so rounding at the very end cannot run past the list.
        while (item + 1 < plan.items.size() &&
               at * kFramesPerSecond >= double(itemStart + plan.items[item].playFrames)) {
            itemStart += plan.items[item].playFrames;
            ++item;
        }
        const double within = at - double(itemStart) / kFramesPerSecond;
        putBcdMsf(p + kSearchPoints + kMsfBytes * k, nearestIntraBlock(plan.items[item], within));
    }
    return kSearchPoints + kMsfBytes * count;
}

// Unlike the search file, each track's points start again at 0 of its own play. The counts are
// settled first, because the track table in front of the points has to say where every track's
// points begin.
size_t scanDataFile(uint8_t* p, const VcdPlan& plan) {
    const size_t tracks = plan.items.size();
    std::vector<uint32_t> counts;
    uint32_t total = 0;
    for (const VcdItemPlace& item : plan.items) {
        // Tracks draw on one common limit in disc order. Once it is used up, later tracks get 0
        // points but keep their table entries; the subtraction cannot go below zero because no
        // count exceeds what is left.
        counts.push_back(std::min(scanPointCount(item.playFrames), kMostScanPoints - total));
        total += counts.back();
    }
    std::memcpy(p, "SCAN_VCD", 8);
    p[8] = 1;
    PutBe16(p + kScanCount, uint16_t(total));
    PutBe16(p + kScanTracks, uint16_t(tracks));
    PutBe16(p + kScanSegments, 0);
    uint64_t end = 0;
    for (size_t i = 0; i < tracks; ++i) {
        // The times add up: tracks of 10 and 20 seconds are stored as 10 and 30. The sum has 64
        // bits and is capped when it is written.
        end += plan.items[i].playFrames;
        putBcdTime(p + kScanPlayTimes + kMsfBytes * i, uint32_t(std::min<uint64_t>(end, UINT32_MAX)));
    }
    const size_t tableSizeAt = kScanPlayTimes + kMsfBytes * tracks;
    const size_t table = tableSizeAt + 2;
    const size_t tableBytes = kMsfBytes * tracks;  // a track number and a 16-bit offset each
    PutBe16(p + tableSizeAt, uint16_t(tableBytes));
    uint8_t* points = p + table + tableBytes;
    uint32_t first = 0;
    for (size_t i = 0; i < tracks; ++i) {
        uint8_t* t = p + table + kMsfBytes * i;
        t[0] = uint8_t(plan.firstTrack + 1 + i);  // binary, unlike the entry file's
        // Offsets count from the start of the table, not of the file. With two tracks the table
        // has 6 bytes, so the first track's points are at 6; if it has 4 points, the second
        // track's start at 6 + 12 = 18.
        PutBe16(t + 1, uint16_t(tableBytes + kMsfBytes * first));
        for (uint32_t k = 0; k < counts[i]; ++k)
            putBcdMsf(points + kMsfBytes * (first + k), nearestIntraBlock(plan.items[i], k * kScanInterval));
        first += counts[i];
    }
    return table + tableBytes + kMsfBytes * total;
}

// A folder of the file system: its records in order.
struct Folder {
    std::vector<iso::DirectoryRecord> records;  // without "." and ".."
    uint32_t rel = 0;
    uint32_t size = 0;
};

// Has to break blocks exactly as writeFolder does, since the result fixes both the recorded size
// and the place of the next folder. The starting value makes room for the "." and ".." records.
uint32_t folderSize(const Folder& f) {
    uint32_t used = 2 * iso::DirectoryRecordLength(1, true);
    uint32_t size = 0;
    for (const iso::DirectoryRecord& r : f.records) {
        const uint32_t l = iso::DirectoryRecordLength(r.id.size(), true);
        // A directory record may not cross a block boundary, so one that does not fit in the rest
        // of a block moves whole to the next.
        if (used + l > iso::kBlock) {
            size += iso::kBlock;
            used = 0;
        }
        used += l;
    }
    return size + iso::kBlock;
}

void writeFolder(uint8_t* base, const Folder& f, const Folder& parent, uint32_t start, const uint8_t* date) {
    size_t pos = 0;
    // Takes the record by value, so the date and the XA mark go into the copy and the folder's own
    // list stays unchanged.
    auto put = [&](iso::DirectoryRecord r) {
        const uint32_t l = iso::DirectoryRecordLength(r.id.size(), true);
        // Goes to the start of the next block when the record would cross the boundary. The
        // skipped bytes stay zero from the image's initial fill, which is how readers recognise
        // the end of a block's records.
        if (pos % iso::kBlock + l > iso::kBlock) pos = (pos / iso::kBlock + 1) * iso::kBlock;
        r.date = date;
        r.xa = true;
        iso::EncodeDirectoryRecord(base + pos, l, r);
        pos += l;
    };
    auto self = [&](const char* id, const Folder& which) {
        iso::DirectoryRecord r;
        // The explicit length of 1 is needed because the identifier of "." is a single zero byte,
        // which a plain C string conversion would turn into an empty name.
        r.id = std::string(id, 1);
        r.extent = start + which.rel;
        r.size = which.size;
        r.flags = iso::kFlagDirectory;
        r.xaField.attributes = iso::kXaDirectory;
        return r;
    };
    put(self("\0", f));
    put(self("\1", parent));
    for (const iso::DirectoryRecord& r : f.records) put(r);
}

iso::DirectoryRecord fileRecord(const std::string& name, uint32_t extent, uint32_t size, uint16_t xa,
                                uint8_t fileNumber) {
    iso::DirectoryRecord r;
    // The version suffix belongs to the identifier from here on, so the folder size calculation
    // counts it too.
    r.id = name + ";1";
    r.extent = extent;
    r.size = size;
    r.xaField.attributes = xa;
    r.xaField.fileNumber = fileNumber;
    return r;
}

iso::DirectoryRecord folderRecord(const std::string& name, uint32_t extent, uint32_t size) {
    iso::DirectoryRecord r;
    r.id = name;
    r.extent = extent;
    r.size = size;
    r.flags = iso::kFlagDirectory;
    r.xaField.attributes = iso::kXaDirectory;
    return r;
}

}  // namespace

// Judges a payload by the first packet behind its pack header and optional system header; later
// packets are not looked at. A payload that does not begin with a pack, or is cut before that
// packet, counts as data.
PackContent ClassifyPayload(const uint8_t* p, size_t size) {
    uint8_t id = 0;
    if (!startCode(p, size, 0, &id) || id != kPackStart || size < 5) return PackContent::Data;
    size_t at = 0;
    // The bits after the start code tell the two pack headers apart: 0010 for MPEG-1, 01 for
    // MPEG-2.
    if ((p[4] & 0xF0) == 0x20) {
        at = kMpeg1PackHeader;
    } else if ((p[4] & 0xC0) == 0x40) {
        if (size < kMpeg2PackHeader) return PackContent::Data;
        // The low three bits of byte 13 give the number of stuffing bytes, so the next start code
        // is 14 to 21 bytes in. The size test above covers the read of that byte.
        at = kMpeg2PackHeader + (p[13] & 0x07);
    } else {
        return PackContent::Data;
    }
    if (startCode(p, size, at, &id) && id == kSystemHeader) {
        if (at + 6 > size) return PackContent::Data;
        // The length field does not count the six bytes up to its own end: a value of 12 moves on
        // by 18.
        at += 6 + GetBe16(p + at + 4);
    }
    if (!startCode(p, size, at, &id)) return PackContent::Data;
    if (id >= 0xE0 && id <= 0xEF) return PackContent::Video;
    if (id >= 0xC0 && id <= 0xDF) return PackContent::Audio;
    return PackContent::Data;
}

void EncodeItemBlock(uint8_t* out, const uint8_t* payload, size_t size, int standard, uint8_t ends) {
    // Capping the size keeps the copy inside the payload area and the zero fill below from getting
    // a negative length.
    size = std::min<size_t>(size, kVideoSectorPayload);
    const bool super = standard == kSuperVideoCD;
    uint8_t subMode = kSubModeForm2 | kSubModeRealTime;
    uint8_t coding = 0;
    switch (ClassifyPayload(payload, size)) {
        case PackContent::Video:
            subMode |= kSubModeVideo;
            coding = super ? kMpeg2Coding : kVideoCoding;
            break;
        case PackContent::Audio:
            subMode |= kSubModeAudio;
            coding = super ? kMpeg2Coding : kAudioCoding;
            break;
        case PackContent::Data:
            // A Super Video CD block that is neither video nor audio carries no content bit at
            // all, just Form 2 and real-time.
            if (!super) subMode |= kSubModeData;
            break;
    }
    // The mask lets the caller add the two end marks but no other sub-mode bits.
    subMode |= ends & (kSubModeEndOfRecord | kSubModeEndOfFile);
    putSubHeader(out, kItemFileNumber, 1, subMode, coding);
    std::memcpy(out + kSubHeaderBytes, payload, size);
    std::memset(out + kSubHeaderBytes + size, 0, kVideoSectorPayload - size);
    sealBlock(out);
}

void EncodeEmptyBlock(uint8_t* out) {
    putSubHeader(out, 0, 0, kSubModeForm2, 0);
    std::memset(out + kSubHeaderBytes, 0, kVideoSectorPayload);
    sealBlock(out);
}

// Carries the items' file number, so the end-of-file mark applies to the item's file;
// EncodeEmptyBlock uses file 0 and no real-time bit.
void EncodeFileEndBlock(uint8_t* out) {
    putSubHeader(out, kItemFileNumber, 0,
                 kSubModeForm2 | kSubModeRealTime | kSubModeEndOfFile, 0);
    std::memset(out + kSubHeaderBytes, 0, kVideoSectorPayload);
    sealBlock(out);
}

// Starts a new payload at every pack and cuts longer stretches every 2,324 bytes. Packs at 0, 2324
// and 3000 in a file of 4,000 bytes give starts 0, 2324 and 3000, the second payload holding 676
// bytes. Bytes before the first pack are kept as payloads too, and an empty file gives none.
std::vector<uint64_t> PayloadStarts(const std::vector<uint64_t>& packStarts, uint64_t fileBytes) {
    std::vector<uint64_t> starts;
    starts.reserve(packStarts.size() + 1);
    auto cut = [&](uint64_t from, uint64_t to) {
        for (uint64_t at = from; at < to; at += kVideoSectorPayload) starts.push_back(at);
    };
    uint64_t at = 0;
    for (const uint64_t pack : packStarts) {
        if (pack <= at && !starts.empty()) continue;  // out of order: never behind
        if (pack > fileBytes) break;
        cut(at, pack);
        at = pack;
    }
    cut(at, fileBytes);
    return starts;
}

// The buffer must have room for a full payload of 2,324 bytes, whatever the size passed. Filling
// with a padding packet keeps the block a valid piece of the program stream.
void PadPack(uint8_t* payload, size_t size) {
    constexpr size_t kPacketHeader = 6;
    if (size >= kVideoSectorPayload) return;
    uint8_t* rest = payload + size;
    const size_t left = kVideoSectorPayload - size;
    // A packet header needs six bytes, so a shorter gap is filled with zeros, which a stream may
    // carry between packets.
    if (left < kPacketHeader) {
        std::memset(rest, 0, left);
        return;
    }
    const uint8_t head[4] = {0, 0, 1, kPaddingStream};
    std::memcpy(rest, head, 4);
    // The length excludes the header: a pack of 2,000 bytes leaves 324, so 318 is stored.
    PutBe16(rest + 4, uint16_t(left - kPacketHeader));
    std::memset(rest + kPacketHeader, 0xFF, left - kPacketHeader);
}

std::vector<VcdIntraPicture> IntraPictures(const MpegLayout& layout, const std::vector<uint64_t>& payloadStarts) {
    std::vector<VcdIntraPicture> intra;
    // Written as a negated test so that a rate that is not a number is refused along with 0;
    // without a rate no time can be computed.
    if (!(layout.frameRate > 0) || payloadStarts.empty()) return intra;
    intra.reserve(layout.intraPictures.size());
    for (const MpegLayout::IntraPicture& p : layout.intraPictures) {
        // The payload that holds the picture's start code.
        const auto after = std::upper_bound(payloadStarts.begin(), payloadStarts.end(), p.offset);
        if (after == payloadStarts.begin()) continue;
        // The search finds the first start beyond the picture, so the payload is the one before
        // it. With starts 0, 2324 and 3000, offset 2500 gives payload 1. Picture 50 at 25 per
        // second shows at 2.0 s.
        intra.push_back({double(p.picture) / layout.frameRate, uint32_t(after - payloadStarts.begin() - 1)});
    }
    // Pictures arrive in stream order, but nearestIntraBlock searches by time. Equal times keep
    // their stream order.
    std::stable_sort(intra.begin(), intra.end(),
                     [](const VcdIntraPicture& a, const VcdIntraPicture& b) { return a.seconds < b.seconds; });
    return intra;
}

// One run-out is taken off for each item track and one for the file system track, hence the count
// plus one.
uint32_t VcdPlan::WrittenBlocks() const {
    // The first pre-gap lies before the start; the run-outs are the drive's.
    return kTrackPregap + Blocks() - runOut * uint32_t(items.size() + 1);
}

VcdPlan PlanVcdDisc(int standard, uint32_t start, uint8_t firstTrack, uint32_t runOut,
                    const std::vector<VcdItemFacts>& items) {
    VcdPlan plan;
    plan.standard = standard;
    plan.start = start;
    plan.firstTrack = firstTrack;
    plan.runOut = runOut;
    const bool videoCd = standard != kSuperVideoCD;
    // Counted in 64 bits: a plan beyond 32-bit addresses is only marked.
    uint64_t at = uint64_t(start) + kFileSystemBlocks + runOut;
    for (const VcdItemFacts& f : items) {
        // A count given by the caller wins, since cutting at packs can need more payloads than the
        // bytes alone. Otherwise the size is rounded up: 2,325 bytes take 2 payloads.
        const uint64_t payloads = f.payloads ? f.payloads : (f.bytes + kVideoSectorPayload - 1) / kVideoSectorPayload;
        const uint32_t front = videoCd ? kVideoCdFrontMargin : 0;
        uint64_t rear = videoCd ? kVideoCdRearMargin : 0;
        // A short track is lengthened through its rear margin, so its data address does not move.
        // The condition ensures that the subtraction stays positive.
        if (front + payloads + rear < kShortestTrack) rear = kShortestTrack - front - payloads;
        const uint64_t next = at + kTrackPregap + front + payloads + rear + runOut;
        // Tested before the narrowing casts below. The item that does not fit and those after it
        // are left out, so a plan marked too large is incomplete and its lead-out belongs to the
        // items before.
        if (next > UINT32_MAX) {
            plan.tooLarge = true;
            break;
        }
        VcdItemPlace p;
        p.start = uint32_t(at + kTrackPregap);
        p.front = front;
        p.data = uint32_t(payloads);
        p.rear = uint32_t(rear);
        p.pal = f.pal;
        p.audio = f.audio;
        p.playSeconds = f.playSeconds;
        // Whole 1/75 seconds (a hair of slack for rounding).
        const double frames = std::floor(f.playTime * kFramesPerSecond + 1e-6);
        p.playFrames = frames > 0 ? uint32_t(std::min<double>(frames, UINT32_MAX)) : 0;
        p.intra = f.intra;
        plan.items.push_back(std::move(p));
        at = next;
    }
    plan.leadOut = uint32_t(std::min<uint64_t>(at, UINT32_MAX));
    return plan;
}

std::vector<uint8_t> BuildVcdFileSystem(const VcdPlan& plan, const quillanex::CDVolumeInfo& volume,
                                        const _VCDVolumeInfo& album, const std::function<int64_t()>& clock) {
    const StandardNames& n = namesOf(plan.standard);
    // The zero fill matters: the writers below set just their own fields, and infoFile ORs its
    // flags into the block.
    std::vector<uint8_t> fs(size_t(kFileSystemBlocks) * iso::kBlock, 0);
    auto block = [&](uint32_t rel) { return fs.data() + size_t(rel) * iso::kBlock; };

    uint8_t created[iso::kVolumeDateBytes];
    iso::VolumeDate(created, volume.creationDate, clock, true);
    uint8_t date[iso::kRecordDateBytes];
    iso::RecordDateOf(date, created);

    // Folders: the items', then the standard's files (also their name order).
    Folder root, items, info;
    for (size_t i = 0; i < plan.items.size(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "AVSEQ%02u%s", unsigned(i + 1), n.itemExtension);
        const VcdItemPlace& p = plan.items[i];
        // The recorded size counts the item's blocks at the file system's block size, not the
        // bytes of the MPEG file, and the extent lies in the item's own track.
        items.records.push_back(fileRecord(name, p.start, p.Length() * iso::kBlock, iso::kXaForm2File,
                                           kItemFileNumber));
    }
    auto infoRecord = [&](const char* name, uint32_t rel) {
        info.records.push_back(fileRecord(name, plan.start + rel, iso::kBlock, iso::kXaForm1File, 0));
    };
    // The scan point files first, for their sizes.
    size_t searchBytes = 0, scanBytes = 0;
    if (n.searchFile) {
        searchBytes = searchFile(block(kSearchFileBlock), plan);
        scanBytes = scanDataFile(block(kScanDataFileBlock), plan);
    }
    // Records are added in name order, as ISO 9660 requires within a directory: ENTRIES, INFO,
    // SEARCH, TRACKS.
    infoRecord(n.entryFile, kEntryFileBlock);
    infoRecord(n.infoFile, kInfoFileBlock);
    if (n.searchFile)
        info.records.push_back(fileRecord(n.searchFile, plan.start + kSearchFileBlock, uint32_t(searchBytes),
                                          iso::kXaForm1File, 0));
    if (n.trackFile) infoRecord(n.trackFile, kTrackFileBlock);
    Folder scan;
    if (n.scanFolder)
        scan.records.push_back(fileRecord(n.scanFile, plan.start + kScanDataFileBlock, uint32_t(scanBytes),
                                          iso::kXaForm1File, 0));

    constexpr uint32_t kDescriptor = 16, kTerminator = 17, kPathL = 18, kPathM = 19, kRoot = 20;
    // Sizes come before places, since the folders lie one behind another and a long item list can
    // take several blocks. The root gets a single block, enough for its two or three folders.
    // Without a scan folder the values computed for it go unused.
    items.size = folderSize(items);
    info.size = folderSize(info);
    scan.size = folderSize(scan);
    root.rel = kRoot;
    items.rel = kRoot + 1;
    info.rel = items.rel + items.size / iso::kBlock;
    scan.rel = info.rel + info.size / iso::kBlock;
    // The root's records and the path table in name order.
    if (n.scanFolder) root.records.push_back(folderRecord(n.scanFolder, plan.start + scan.rel, scan.size));
    root.records.push_back(folderRecord(n.mpegFolder, plan.start + items.rel, items.size));
    root.records.push_back(folderRecord(n.infoFolder, plan.start + info.rel, info.size));
    root.size = folderSize(root);

    std::vector<uint8_t> pathL, pathM;
    // The root is the first entry and its own parent; the other folders name entry 1 as parent.
    // Both byte orders are filled together, so one length serves for both tables.
    iso::AppendPathTableEntry(pathL, pathM, std::string(1, '\0'), plan.start + root.rel, 1);
    if (n.scanFolder) iso::AppendPathTableEntry(pathL, pathM, n.scanFolder, plan.start + scan.rel, 1);
    iso::AppendPathTableEntry(pathL, pathM, n.mpegFolder, plan.start + items.rel, 1);
    iso::AppendPathTableEntry(pathL, pathM, n.infoFolder, plan.start + info.rel, 1);
    std::memcpy(block(kPathL), pathL.data(), pathL.size());
    std::memcpy(block(kPathM), pathM.data(), pathM.size());

    // Runs after all places and sizes are set, because "." and ".." take them from the folders.
    // The root is passed as its own parent.
    writeFolder(block(root.rel), root, root, plan.start, date);
    writeFolder(block(items.rel), items, root, plan.start, date);
    writeFolder(block(info.rel), info, root, plan.start, date);
    if (n.scanFolder) writeFolder(block(scan.rel), scan, root, plan.start, date);

    uint8_t rootRecord[iso::kDescriptorRootRecordBytes] = {};
    iso::DirectoryRecord r = folderRecord(std::string(1, '\0'), plan.start + root.rel, root.size);
    // The date and the encoded root record are passed on by pointer, so both buffers have to live
    // until the volume descriptor has been encoded.
    r.date = date;
    iso::EncodeDirectoryRecord(rootRecord, iso::kDescriptorRootRecordBytes, r);
    iso::VolumeDescriptorFields f;
    f.volumeBlocks = plan.leadOut;  // the item files lie beyond track 1
    f.pathTableBytes = uint32_t(pathL.size());
    f.pathL = plan.start + kPathL;
    f.pathM = plan.start + kPathM;
    f.rootRecord = rootRecord;
    f.xaMark = true;
    f.clock = clock;
    // Players look for the bridge disc's system identifier; a layout that
    // names none gets it.
    quillanex::CDVolumeInfo texts = volume;
    if (texts.systemId.empty()) texts.systemId = kBridgeSystemId;
    iso::EncodeVolumeDescriptor(block(kDescriptor), iso::kPrimaryDescriptor, texts, f);
    iso::EncodeSetTerminator(block(kTerminator));

    infoFile(block(kInfoFileBlock), plan, album);
    entryFile(block(kEntryFileBlock), plan);
    if (n.trackFile) trackFile(block(kTrackFileBlock), plan);
    return fs;
}

}  // namespace vantry
