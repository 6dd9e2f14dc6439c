#pragma once
// The records the drive access library fills, read and written byte by byte
// at fixed offsets. Numbers inside the library's own records are
// little-endian; the two records that carry what an MMC drive answers
// (disc information, mode page 2Ah) keep the drive's big-endian order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes/byte_order.h"

// A fixed-size record of bytes with typed access by offset. Reads and
// writes that would run past the end are ignored (reads give 0).
template <size_t N>
struct ByteRecord {
    static constexpr size_t kSize = N;
    std::array<uint8_t, N> bytes{};

    uint8_t u8(size_t offset) const { return offset < N ? bytes[offset] : 0; }
    void setU8(size_t offset, uint8_t v) {
        if (offset < N) bytes[offset] = v;
    }
    uint16_t u16(size_t offset) const {
        return fits(offset, 2) ? platform::bytes::GetLe16(&bytes[offset]) : 0;
    }
    void setU16(size_t offset, uint16_t v) {
        if (fits(offset, 2)) platform::bytes::PutLe16(&bytes[offset], v);
    }
    uint32_t u32(size_t offset) const {
        return fits(offset, 4) ? platform::bytes::GetLe32(&bytes[offset]) : 0;
    }
    void setU32(size_t offset, uint32_t v) {
        if (fits(offset, 4)) platform::bytes::PutLe32(&bytes[offset], v);
    }
    uint16_t be16(size_t offset) const {
        return fits(offset, 2) ? platform::bytes::GetBe16(&bytes[offset]) : 0;
    }
    void setBe16(size_t offset, uint16_t v) {
        if (fits(offset, 2)) platform::bytes::PutBe16(&bytes[offset], v);
    }
    uint32_t be32(size_t offset) const {
        return fits(offset, 4) ? platform::bytes::GetBe32(&bytes[offset]) : 0;
    }
    void setBe32(size_t offset, uint32_t v) {
        if (fits(offset, 4)) platform::bytes::PutBe32(&bytes[offset], v);
    }
    // A zero-terminated text in a slot of `width` bytes: it reads up to the
    // first zero byte or the slot's end; a written text is cut to width - 1
    // bytes and the rest of the slot zero-filled.
    std::string text(size_t offset, size_t width) const {
        std::string s;
        for (size_t i = offset; i < offset + width && i < N && bytes[i]; ++i)
            s += static_cast<char>(bytes[i]);
        return s;
    }
    void setText(size_t offset, size_t width, std::string_view value) {
        for (size_t i = 0; i < width && offset + i < N; ++i)
            bytes[offset + i] =
                i + 1 < width && i < value.size() ? static_cast<uint8_t>(value[i]) : 0;
    }

  private:
    static constexpr bool fits(size_t offset, size_t width) {
        return offset <= N && width <= N - offset;
    }
};

// A disc's sessions and tracks as the drive library reports them.
//
// Track table: entry t - 1 holds track t (tracks 1 to 99); exactly one
// lead-out entry (number 0xAA, start at the last lead-out, length 0) follows
// the last track. Session table: entry s - 1 holds session s; a session's
// start is the address of its first track's index 1.
struct DISC_SESSION_TRACK_INFO : ByteRecord<21441> {
    static constexpr size_t kDiscId = 0;    // 32 bits, see GetDiscID
    static constexpr size_t kDiscType = 4;  // 0 audio, 1 CD-ROM, 2 XA, 3 CD-I, 10 DVD
    static constexpr size_t kSessionCount = 8;
    static constexpr size_t kLastSession = 9;
    static constexpr size_t kTrackCount = 12;
    static constexpr size_t kLastTrack = 13;
    static constexpr size_t kUsedBlocks = 14;        // 32 bits
    static constexpr size_t kFreeBlocks = 18;        // 32 bits
    static constexpr size_t kNextSessionStart = 22;  // 32 bits
    static constexpr size_t kCatalogue = 28;         // text
    static constexpr size_t kCatalogueWidth = 14;    // 13 digits and the zero
    static constexpr size_t kSessions = 104;
    static constexpr size_t kSessionSize = 76;
    static constexpr size_t kMaxSessions = 100;
    static constexpr size_t kTracks = 7705;
    static constexpr size_t kTrackSize = 109;
    static constexpr size_t kMaxEntries = 100;     // 99 tracks and the lead-out
    static constexpr size_t kStatusValid = 18605;  // 32 bits, not 0 = valid
    static constexpr size_t kStatus = 18609;

    // Within a session entry.
    static constexpr size_t kSessionNumber = 1;
    static constexpr size_t kSessionFormat = 2;  // 0, 0x10 CD-I, 0x20 XA
    static constexpr size_t kSessionFirstTrack = 3;
    static constexpr size_t kSessionLastTrack = 4;
    static constexpr size_t kSessionStart = 5;  // 32 bits

    // Within a track entry.
    static constexpr size_t kTrackNumber = 0;    // 0xAA lead-out
    static constexpr size_t kTrackStart = 1;     // 32 bits
    static constexpr size_t kTrackLength = 5;    // 32 bits
    static constexpr size_t kTrackControl = 14;  // bit 2 data
    static constexpr size_t kTrackMode = 15;     // 1, 2 data; 3, 15 audio
    static constexpr size_t kTrackForm = 16;     // 1 Form 1, 2 Form 2
    static constexpr size_t kTrackFlags = 17;    // low four bits of the control
    static constexpr size_t kTrackStatus = 18;   // 0 complete ... 8 damaged
    static constexpr size_t kTrackIsrc = 19;     // text
    static constexpr size_t kTrackIsrcWidth = 20;
    static constexpr size_t kTrackPregap = 39;     // 32 bits
    static constexpr size_t kTrackBlockSize = 43;  // 16 bits

    static constexpr uint8_t kLeadOut = 0xAA;

    // Bits of the status byte, laid out as the MMC disc-information status.
    static constexpr uint8_t kDiscStateMask = 0x03;  // 0 blank, 1 appendable, else complete
    static constexpr uint8_t kLastSessionStateMask = 0x0C;
    static constexpr uint8_t kLastSessionStateShift = 2;
    static constexpr uint8_t kErasable = 0x10;

    static constexpr size_t SessionOffset(size_t entry) { return kSessions + kSessionSize * entry; }
    static constexpr size_t TrackOffset(size_t entry) { return kTracks + kTrackSize * entry; }

    uint32_t DiscId() const { return u32(kDiscId); }
    uint8_t DiscType() const { return u8(kDiscType); }
    uint8_t SessionCount() const { return u8(kSessionCount); }
    uint8_t LastSession() const { return u8(kLastSession); }
    uint8_t TrackCount() const { return u8(kTrackCount); }
    uint8_t LastTrack() const { return u8(kLastTrack); }
    uint32_t UsedBlocks() const { return u32(kUsedBlocks); }
    uint32_t FreeBlocks() const { return u32(kFreeBlocks); }
    uint32_t NextSessionStart() const { return u32(kNextSessionStart); }
    std::string Catalogue() const { return text(kCatalogue, kCatalogueWidth); }
    bool StatusValid() const { return u32(kStatusValid) != 0; }
    uint8_t Status() const { return u8(kStatus); }

    uint8_t SessionNumber(size_t e) const { return u8(SessionOffset(e) + kSessionNumber); }
    uint8_t SessionFormat(size_t e) const { return u8(SessionOffset(e) + kSessionFormat); }
    uint8_t SessionFirstTrack(size_t e) const { return u8(SessionOffset(e) + kSessionFirstTrack); }
    uint8_t SessionLastTrack(size_t e) const { return u8(SessionOffset(e) + kSessionLastTrack); }
    uint32_t SessionStart(size_t e) const { return u32(SessionOffset(e) + kSessionStart); }

    uint8_t TrackNumber(size_t e) const { return u8(TrackOffset(e) + kTrackNumber); }
    uint32_t TrackStart(size_t e) const { return u32(TrackOffset(e) + kTrackStart); }
    uint32_t TrackLength(size_t e) const { return u32(TrackOffset(e) + kTrackLength); }
    uint8_t TrackControl(size_t e) const { return u8(TrackOffset(e) + kTrackControl); }
    uint8_t TrackMode(size_t e) const { return u8(TrackOffset(e) + kTrackMode); }
    uint8_t TrackForm(size_t e) const { return u8(TrackOffset(e) + kTrackForm); }
    uint8_t TrackFlags(size_t e) const { return u8(TrackOffset(e) + kTrackFlags); }
    uint8_t TrackStatus(size_t e) const { return u8(TrackOffset(e) + kTrackStatus); }
    std::string TrackIsrc(size_t e) const {
        return text(TrackOffset(e) + kTrackIsrc, kTrackIsrcWidth);
    }
    uint32_t TrackPregap(size_t e) const { return u32(TrackOffset(e) + kTrackPregap); }
    uint16_t TrackBlockSize(size_t e) const { return u16(TrackOffset(e) + kTrackBlockSize); }
};

// The MMC disc information block (READ DISC INFORMATION), big-endian as
// the drive sends it.
struct MMC_DISC_INFO : ByteRecord<34> {
    static constexpr size_t kLength = 0;  // 16 bits, big-endian
    static constexpr size_t kStatus = 2;  // bits 0-1 disc, 2-3 last session, 4 erasable
    static constexpr size_t kFirstTrack = 3;
    static constexpr size_t kSessionCount = 4;
    static constexpr size_t kFirstTrackOfLastSession = 5;
    static constexpr size_t kLastTrackOfLastSession = 6;
    static constexpr size_t kValidFlags = 7;
    static constexpr size_t kDiscType = 8;           // 0x00 CD-DA/CD-ROM, 0x10 CD-I, 0x20 XA
    static constexpr size_t kDiscId = 12;            // 32 bits, big-endian
    static constexpr size_t kLastLeadInStart = 16;   // MSF in bytes 17-19
    static constexpr size_t kLastLeadOutStart = 20;  // MSF in bytes 21-23
    static constexpr size_t kBarCode = 24;           // 8 bytes
    static constexpr uint8_t kDiscStateMask = 0x03;
    static constexpr uint8_t kErasable = 0x10;

    uint8_t Status() const { return u8(kStatus); }
    uint8_t DiscState() const { return Status() & kDiscStateMask; }
    uint8_t LastSessionState() const { return (Status() >> 2) & 0x03; }
    bool Erasable() const { return (Status() & kErasable) != 0; }
};

// What GetDiscTocInfo reports before an erase: the disc-information block
// at its start (same offsets as MMC_DISC_INFO), then the library's own
// 32-bit little-endian counts.
struct MMC_DISC_TOC_INFO : ByteRecord<81> {
    static constexpr size_t kStatus = 2;  // bit 4 erasable
    static constexpr size_t kFirstTrack = 34;
    static constexpr size_t kLastTrack = 35;
    static constexpr size_t kCapacityBlocks = 69;  // last possible lead-out start
    static constexpr size_t kTrackCountTotal = 73;
    static constexpr size_t kRecordedBlocks = 77;  // start of the last lead-out
    static constexpr uint8_t kErasable = 0x10;

    bool Erasable() const { return (u8(kStatus) & kErasable) != 0; }
    uint32_t CapacityBlocks() const { return u32(kCapacityBlocks); }
    uint32_t RecordedBlocks() const { return u32(kRecordedBlocks); }
};

// CD-Text as read from a disc: entry 0 is the disc, entry t is track t;
// each entry holds five texts of 160 bytes.
struct CD_TEXT_INFO : ByteRecord<4 + 100 * 5 * 160> {
    static constexpr size_t kTrackCount = 0;
    static constexpr size_t kEntries = 4;
    static constexpr size_t kTextWidth = 160;
    static constexpr size_t kTextsPerEntry = 5;
    static constexpr size_t kEntrySize = kTextsPerEntry * kTextWidth;
    static constexpr size_t kMaxEntries = 100;
    enum TextKind : size_t { Title = 0, Performer = 1, Songwriter = 2, Composer = 3, Arranger = 4 };

    static constexpr size_t TextOffset(size_t entry, TextKind kind) {
        return kEntries + entry * kEntrySize + kind * kTextWidth;
    }
    uint8_t TrackCount() const { return u8(kTrackCount); }
    std::string Text(size_t entry, TextKind kind) const {
        return text(TextOffset(entry, kind), kTextWidth);
    }
    void SetText(size_t entry, TextKind kind, std::string_view value) {
        if (entry < kMaxEntries) setText(TextOffset(entry, kind), kTextWidth, value);
    }
};

// Mode page 2Ah (CD capabilities and mechanical status) as MODE SENSE
// returns it, big-endian.
struct MODE_PAGE_2A : ByteRecord<22> {
    static constexpr uint8_t kPageCode = 0x2A;
    static constexpr size_t kCode = 0;
    static constexpr size_t kPageLength = 1;
    static constexpr size_t kReadCaps = 2;  // bit 1 CD-RW, bit 2 Method 2
    static constexpr size_t kWriteCaps = 3;
    static constexpr size_t kAudioCaps = 5;     // bit 0 CD-DA commands, 1 accurate, 5 ISRC, 6 UPC
    static constexpr size_t kMaxReadSpeed = 8;  // 16 bits, KB/s
    static constexpr size_t kBufferSize = 12;   // 16 bits, KB
    static constexpr size_t kCurrentReadSpeed = 14;
    static constexpr size_t kMaxWriteSpeed = 18;
    static constexpr size_t kCurrentWriteSpeed = 20;

    bool ReadsCdRw() const { return u8(kReadCaps) & 0x02; }
    bool ReadsMethod2() const { return u8(kReadCaps) & 0x04; }
    bool CddaCommands() const { return u8(kAudioCaps) & 0x01; }
    bool CddaAccurate() const { return u8(kAudioCaps) & 0x02; }
    bool ReadsUpcIsrc() const { return (u8(kAudioCaps) & 0x60) == 0x60; }
    uint16_t MaxReadSpeedKBps() const { return be16(kMaxReadSpeed); }
    uint16_t BufferSizeKB() const { return be16(kBufferSize); }
};
