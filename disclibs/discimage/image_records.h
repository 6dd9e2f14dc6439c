#pragma once
// The records of a disc image file (".qzd"): a fixed 93,774-byte header
// that describes the sessions and tracks of the source disc, then the blocks
// of every track as the source drive delivered them. All numbers are
// little-endian. Fields not named here are written as zero bytes and never
// read, except the session entry's two words written 0 and 1.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "disclibs/ferrow/records.h"

// One session of the image (90 bytes).
struct CD_IMAGE_SESSION_ENTRY : ByteRecord<90> {
    static constexpr size_t kFirstTrack = 0;     // 16 bits
    static constexpr size_t kTrackCount = 2;     // 16 bits: last - first + 1
    static constexpr size_t kWrittenZero = 4;    // 32 bits, written 0
    static constexpr size_t kWrittenOne = 8;     // 32 bits, written 1
    static constexpr size_t kKind = 12;          // 16 bits, see SessionKind
    static constexpr size_t kWrittenZero2 = 14;  // 32 bits, written 0
    static constexpr size_t kStart = 18;         // 32 bits, block address on the source

    // The session kinds of kKind.
    static constexpr uint16_t kCdDa = 0;
    static constexpr uint16_t kCdRom = 1;
    static constexpr uint16_t kCdRomXa = 2;
    static constexpr uint16_t kCdI = 3;

    uint16_t FirstTrack() const { return u16(kFirstTrack); }
    uint16_t TrackCount() const { return u16(kTrackCount); }
    uint16_t Kind() const { return u16(kKind); }
    uint32_t Start() const { return u32(kStart); }
    void SetFirstTrack(uint16_t v) { setU16(kFirstTrack, v); }
    void SetTrackCount(uint16_t v) { setU16(kTrackCount, v); }
    void SetKind(uint16_t v) { setU16(kKind, v); }
    void SetStart(uint32_t v) { setU32(kStart, v); }
};

// One track of the image (842 bytes: an 840-byte descriptor and a word).
struct CD_IMAGE_TRACK_RECORD : ByteRecord<842> {
    static constexpr size_t kNumber = 0;        // 16 bits, 1 to 99
    static constexpr size_t kMode = 4;          // 16 bits, see the modes below
    static constexpr size_t kBlockSize = 282;   // 32 bits, 2048 to 2352
    static constexpr size_t kFileOffset = 286;  // 32 bits, the track's first block
    static constexpr size_t kByteCount = 290;   // 32 bits stored for the track
    // 32 bits: bytes of the pre-gap's content stored right before the
    // track's first block (the gap's last blocks, in the track's block
    // size). 0 in images that hold no gap content, which includes every
    // image written before the field was used: their gaps are silence.
    // Readers that do not know the field skip those bytes, as nothing
    // else points at them.
    static constexpr size_t kPregapBytes = 294;
    static constexpr size_t kIsrc = 302;        // zero-terminated text
    static constexpr size_t kIsrcWidth = 16;
    static constexpr size_t kPregap = 324;        // 16 bits, blocks
    static constexpr size_t kStart = 720;         // 32 bits, block address on the source
    static constexpr size_t kTrailingWord = 840;  // 16 bits, written 0

    // Track modes.
    static constexpr uint16_t kAudio = 0;
    static constexpr uint16_t kMode1 = 1;
    static constexpr uint16_t kMode2Form1 = 3;
    static constexpr uint16_t kMode2Form2 = 4;
    static constexpr uint16_t kMode2Mixed = 5;  // accepted from other writers

    static constexpr uint32_t kMinBlockSize = 2048;
    static constexpr uint32_t kMaxBlockSize = 2352;

    uint16_t Number() const { return u16(kNumber); }
    uint16_t Mode() const { return u16(kMode); }
    uint32_t BlockSize() const { return u32(kBlockSize); }
    uint32_t FileOffset() const { return u32(kFileOffset); }
    uint32_t ByteCount() const { return u32(kByteCount); }
    uint32_t PregapBytes() const { return u32(kPregapBytes); }
    std::string Isrc() const { return text(kIsrc, kIsrcWidth); }
    uint16_t Pregap() const { return u16(kPregap); }
    uint32_t Start() const { return u32(kStart); }
    void SetNumber(uint16_t v) { setU16(kNumber, v); }
    void SetMode(uint16_t v) { setU16(kMode, v); }
    void SetBlockSize(uint32_t v) { setU32(kBlockSize, v); }
    void SetFileOffset(uint32_t v) { setU32(kFileOffset, v); }
    void SetByteCount(uint32_t v) { setU32(kByteCount, v); }
    void SetPregapBytes(uint32_t v) { setU32(kPregapBytes, v); }
    void SetIsrc(std::string_view v) { setText(kIsrc, kIsrcWidth, v); }
    void SetPregap(uint16_t v) { setU16(kPregap, v); }
    void SetStart(uint32_t v) { setU32(kStart, v); }
};

// The image header (file offset 0): magic, version, the session table and
// the track table (record i for track number i + 1), and the catalogue area.
struct CD_IMAGE_HEADER : ByteRecord<93774> {
    static constexpr size_t kMagic = 0x0000;         // 32 bits
    static constexpr size_t kVersion = 0x0008;       // 16 bits
    static constexpr size_t kSessionCount = 0x04AC;  // 16 bits
    static constexpr size_t kSessions = 0x04AE;
    static constexpr size_t kTrackCount = 0x277C;  // 16 bits: records in use
    static constexpr size_t kTracks = 0x277E;
    static constexpr size_t kCatalogue = 0x16D1C;
    static constexpr size_t kCatalogueWidth = 306;

    static constexpr uint32_t kMagicValue = 0xCD77CD88;
    static constexpr uint16_t kVersionValue = 0x0100;
    static constexpr size_t kMaxSessions = 99;
    static constexpr size_t kMaxTracks = 99;

    static constexpr size_t SessionOffset(size_t index) {
        return kSessions + CD_IMAGE_SESSION_ENTRY::kSize * index;
    }
    static constexpr size_t TrackOffset(size_t index) {
        return kTracks + CD_IMAGE_TRACK_RECORD::kSize * index;
    }

    uint32_t Magic() const { return u32(kMagic); }
    uint16_t Version() const { return u16(kVersion); }
    uint16_t SessionCount() const { return u16(kSessionCount); }
    uint16_t TrackCount() const { return u16(kTrackCount); }
    std::string Catalogue() const { return text(kCatalogue, kCatalogueWidth); }

    // Entry `index` (0-based) of the tables; an index past the 99 entries
    // gives a zero record and is not written.
    // Fields of entry `index` read in place, by their offsets in
    // CD_IMAGE_SESSION_ENTRY and CD_IMAGE_TRACK_RECORD.
    uint16_t SessionU16(size_t index, size_t field) const {
        return index < kMaxSessions ? u16(SessionOffset(index) + field) : 0;
    }
    uint32_t SessionU32(size_t index, size_t field) const {
        return index < kMaxSessions ? u32(SessionOffset(index) + field) : 0;
    }
    uint16_t TrackU16(size_t index, size_t field) const {
        return index < kMaxTracks ? u16(TrackOffset(index) + field) : 0;
    }
    uint32_t TrackU32(size_t index, size_t field) const {
        return index < kMaxTracks ? u32(TrackOffset(index) + field) : 0;
    }
    void SetTrackU32(size_t index, size_t field, uint32_t v) {
        if (index < kMaxTracks) setU32(TrackOffset(index) + field, v);
    }

    CD_IMAGE_SESSION_ENTRY Session(size_t index) const {
        CD_IMAGE_SESSION_ENTRY e;
        if (index < kMaxSessions) copyOut(SessionOffset(index), e);
        return e;
    }
    void SetSession(size_t index, const CD_IMAGE_SESSION_ENTRY& e) {
        if (index < kMaxSessions) copyIn(SessionOffset(index), e);
    }
    CD_IMAGE_TRACK_RECORD Track(size_t index) const {
        CD_IMAGE_TRACK_RECORD r;
        if (index < kMaxTracks) copyOut(TrackOffset(index), r);
        return r;
    }
    void SetTrack(size_t index, const CD_IMAGE_TRACK_RECORD& r) {
        if (index < kMaxTracks) copyIn(TrackOffset(index), r);
    }

  private:
    template <typename R>
    void copyOut(size_t offset, R& r) const {
        std::copy_n(bytes.begin() + offset, R::kSize, r.bytes.begin());
    }
    template <typename R>
    void copyIn(size_t offset, const R& r) {
        std::copy_n(r.bytes.begin(), R::kSize, bytes.begin() + offset);
    }
};

static_assert(CD_IMAGE_HEADER::TrackOffset(CD_IMAGE_HEADER::kMaxTracks) ==
              CD_IMAGE_HEADER::kCatalogue);
static_assert(CD_IMAGE_HEADER::kCatalogue + CD_IMAGE_HEADER::kCatalogueWidth ==
              CD_IMAGE_HEADER::kSize);
static_assert(CD_IMAGE_HEADER::SessionOffset(CD_IMAGE_HEADER::kMaxSessions) ==
              CD_IMAGE_HEADER::kTrackCount);
