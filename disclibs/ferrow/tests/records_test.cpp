/*
 * Pins the byte layout of the fixed-size records by writing raw bytes at literal offsets and
 * reading them back through the named accessors. Because the offsets are spelled out as numbers, a
 * constant moved in the records shows up here as a wrong value. putRaw is the usual writer and
 * does not go through the records' own setters, so a setter and a getter that are wrong in the
 * same way cannot hide each other. The text slots, the CD-Text record and the access past the end
 * are exercised through the setters, since cutting and ignoring are part of what they do.
 */
#include "disclibs/ferrow/records.h"

#include <gtest/gtest.h>

#include <functional>

#include "disclibs/ferrow/drive.h"

namespace {

// Writes `value` little-endian over `width` bytes at a literal offset.
template <size_t N>
void putRaw(std::array<uint8_t, N>& bytes, size_t offset, size_t width, uint32_t value) {
    // The lowest byte goes first: 0xBEEF over two bytes is stored as EF, BE. There is no bounds
    // check, so offset + width must stay within N.
    for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// One row of the field table: where the bytes are put and which accessor must find them. `get`
// widens its result to 32 bits so that one loop can compare fields of one, two and four bytes.
struct DriveField {
    const char* name;
    size_t offset;  // as the callers read it
    size_t width;
    std::function<uint32_t(const DRIVE_INFO&)> get;
};

TEST(DriveInfoRecord, EveryNamedFieldReadsItsOwnBytes) {
    // The record is packed: 129 bytes make 128 the last valid index.
    static_assert(DRIVE_INFO::kSize == 129);
    const DriveField fields[] = {
        {"drive type", 76, 2, [](const DRIVE_INFO& d) { return d.DriveType(); }},
        {"chipset", 78, 2, [](const DRIVE_INFO& d) { return d.ChipsetId(); }},
        {"writes CD-RW", 84, 1, [](const DRIVE_INFO& d) { return d.u8(DRIVE_INFO::kWritesCdRw); }},
        {"disc-at-once", 86, 1, [](const DRIVE_INFO& d) { return d.u8(DRIVE_INFO::kDiscAtOnce); }},
        {"packet writing", 87, 1,
         [](const DRIVE_INFO& d) { return d.u8(DRIVE_INFO::kPacketWriting); }},
        {"packet writing 2", 88, 1,
         [](const DRIVE_INFO& d) { return d.u8(DRIVE_INFO::kPacketWriting2); }},
        {"raw disc-at-once", 89, 1,
         [](const DRIVE_INFO& d) { return d.u8(DRIVE_INFO::kRawDiscAtOnce); }},
        {"session-at-once", 90, 1,
         [](const DRIVE_INFO& d) { return d.u8(DRIVE_INFO::kSessionAtOnce); }},
        {"CD-R speeds", 91, 4, [](const DRIVE_INFO& d) { return d.CdrSpeedMask(); }},
        {"CD-RW speeds", 95, 4, [](const DRIVE_INFO& d) { return d.CdrwSpeedMask(); }},
        {"underrun protection", 100, 1,
         [](const DRIVE_INFO& d) { return d.u8(DRIVE_INFO::kUnderrunProtection); }},
        {"DVD speeds", 109, 4, [](const DRIVE_INFO& d) { return d.DvdSpeedMask(); }},
        {"Just-Speed off", 119, 2, [](const DRIVE_INFO& d) { return d.JustSpeedOff(); }},
        {"overburn", 121, 2, [](const DRIVE_INFO& d) { return d.u16(DRIVE_INFO::kOverburn); }},
        {"CD-Text", 125, 1, [](const DRIVE_INFO& d) { return d.u8(DRIVE_INFO::kCdText); }},
        {"UPC/ISRC", 126, 1, [](const DRIVE_INFO& d) { return d.u8(DRIVE_INFO::kUpcIsrcWriting); }},
        {"audio read speed", 127, 1, [](const DRIVE_INFO& d) { return d.AudioReadSpeed(); }},
    };
    for (const DriveField& f : fields) {
        // A fresh record per row. The zero expected of the other fields relies on a new record
        // starting out zeroed.
        DRIVE_INFO info;
        // The bytes of each pattern differ and have their top bit set, so a swapped, shortened or
        // sign-extended read gives another number. For the CD-R speeds, bytes 91 to 94 become EF,
        // CD, AB, 89.
        const uint32_t value = f.width == 1 ? 0xA5 : f.width == 2 ? 0xBEEF : 0x89ABCDEF;
        putRaw(info.bytes, f.offset, f.width, value);
        EXPECT_EQ(f.get(info), value) << f.name;
        // Nothing else moved.
        for (const DriveField& g : fields) {
            // Offsets are unique in the table, so this skips just the row under test. Neighbours
            // are the interesting case: the four bytes from 91 must show neither in 90 nor in 95.
            if (g.offset == f.offset) continue;
            EXPECT_EQ(g.get(info), 0u) << f.name << " leaks into " << g.name;
        }
    }
}

TEST(DriveInfoRecord, TextsSitInTheirSlotsAndUnnamedBytesAreCarried) {
    DRIVE_INFO info;
    // The pattern runs from 0x40 to 0x71 and holds no zero, so a terminator found later was
    // written by setText and was not there before.
    for (size_t i = 0; i < DRIVE_INFO::kSize; ++i)
        info.bytes[i] = static_cast<uint8_t>(0x40 + i % 50);
    // Widths include the terminating zero. The five slots lie back to back: 33 + 9 + 17 + 5 + 9 =
    // 73, which is why the untouched bytes start at 73.
    const struct {
        size_t offset, width;
        std::function<std::string(const DRIVE_INFO&)> get;
        std::function<void(DRIVE_INFO&, const std::string&)> set;
    } texts[] = {
        {0, 33, &DRIVE_INFO::Name,
         [](DRIVE_INFO& d, const std::string& s) { d.setText(0, DRIVE_INFO::kNameWidth, s); }},
        {33, 9, &DRIVE_INFO::VendorId,
         [](DRIVE_INFO& d, const std::string& s) {
             d.setText(DRIVE_INFO::kVendorId, DRIVE_INFO::kVendorIdWidth, s);
         }},
        {42, 17, &DRIVE_INFO::ProductId,
         [](DRIVE_INFO& d, const std::string& s) {
             d.setText(DRIVE_INFO::kProductId, DRIVE_INFO::kProductIdWidth, s);
         }},
        {59, 5, &DRIVE_INFO::Firmware,
         [](DRIVE_INFO& d, const std::string& s) {
             d.setText(DRIVE_INFO::kFirmware, DRIVE_INFO::kFirmwareWidth, s);
         }},
        {64, 9, &DRIVE_INFO::ExtraText,
         [](DRIVE_INFO& d, const std::string& s) {
             d.setText(DRIVE_INFO::kExtraText, DRIVE_INFO::kExtraTextWidth, s);
         }},
    };
    // A copy by value, taken after the fill and before the first text is set.
    const auto before = info.bytes;
    for (const auto& t : texts) {
        t.set(info, std::string(40, 'x'));  // longer than any slot
        // A text that is too long is cut to leave room for its zero: the 33-byte name keeps 32
        // characters and byte 32 becomes 0.
        EXPECT_EQ(t.get(info), std::string(t.width - 1, 'x'));
        EXPECT_EQ(info.bytes[t.offset + t.width - 1], 0);
    }
    // Bytes 73 to 128 were never touched by the texts.
    for (size_t i = 73; i < DRIVE_INFO::kSize; ++i) EXPECT_EQ(info.bytes[i], before[i]) << i;
}

TEST(DiscSessionTrackRecord, FieldsAtTheOffsetsCallersRead) {
    static_assert(DISC_SESSION_TRACK_INFO::kSize == 21441);
    DISC_SESSION_TRACK_INFO r;
    putRaw(r.bytes, 0, 4, 0x12345678);
    putRaw(r.bytes, 4, 1, 2);
    // Bytes 8 and 9 get the same number, as do 12 and 13, so SessionCount and TrackCount are
    // satisfied by either byte of their pair.
    putRaw(r.bytes, 8, 1, 3);
    putRaw(r.bytes, 9, 1, 3);
    putRaw(r.bytes, 12, 1, 7);
    putRaw(r.bytes, 13, 1, 7);
    putRaw(r.bytes, 14, 4, 300000);
    putRaw(r.bytes, 18, 4, 59849);
    putRaw(r.bytes, 22, 4, 311400);
    putRaw(r.bytes, 18605, 4, 1);
    putRaw(r.bytes, 18609, 1, 0x1D);
    // Session 2 (entry 1) and track 5 (entry 4).
    putRaw(r.bytes, 104 + 76 + 1, 1, 2);
    // Session entries are 76 bytes long from 104 on. Entry 1 starts at 180, with its number at
    // 181, its format at 182 and its start address from 185.
    putRaw(r.bytes, 104 + 76 + 2, 1, 0x20);
    putRaw(r.bytes, 104 + 76 + 5, 4, 23456);
    // Track entries are 109 bytes long from 7705 on, so entry 4 starts at 8141. A hundred entries
    // end at 18605, exactly where the status-valid field begins.
    const size_t t = 7705 + 109 * 4;
    putRaw(r.bytes, t + 1, 4, 40000);
    putRaw(r.bytes, t + 5, 4, 1234);
    putRaw(r.bytes, t + 15, 1, 2);
    putRaw(r.bytes, t + 39, 4, 150);
    putRaw(r.bytes, t + 43, 2, 2336);
    EXPECT_EQ(r.DiscId(), 0x12345678u);
    EXPECT_EQ(r.DiscType(), 2);
    EXPECT_EQ(r.SessionCount(), 3);
    EXPECT_EQ(r.TrackCount(), 7);
    EXPECT_EQ(r.UsedBlocks(), 300000u);
    EXPECT_EQ(r.FreeBlocks(), 59849u);
    EXPECT_EQ(r.NextSessionStart(), 311400u);
    EXPECT_TRUE(r.StatusValid());
    EXPECT_EQ(r.Status(), 0x1D);
    EXPECT_EQ(r.SessionNumber(1), 2);
    EXPECT_EQ(r.SessionFormat(1), 0x20);
    EXPECT_EQ(r.SessionStart(1), 23456u);
    EXPECT_EQ(r.TrackStart(4), 40000u);
    EXPECT_EQ(r.TrackLength(4), 1234u);
    EXPECT_EQ(r.TrackMode(4), 2);
    EXPECT_EQ(r.TrackPregap(4), 150u);
    EXPECT_EQ(r.TrackBlockSize(4), 2336);
}

TEST(DriveRecords, TheToolRecordsReadTheirBytes) {
    MMC_DISC_INFO disc;
    // 0x16 is binary 0001 0110: bits 0 and 1 give the disc state 2, bits 2 and 3 the last
    // session's state 1, and bit 4 is the erasable flag.
    disc.bytes[2] = 0x16;  // erasable, incomplete last session, blank
    EXPECT_EQ(disc.DiscState(), 2);
    EXPECT_EQ(disc.LastSessionState(), 1);
    EXPECT_TRUE(disc.Erasable());

    MMC_DISC_TOC_INFO toc;
    toc.bytes[2] = 0x10;
    // Neither 69 nor 77 is a multiple of four: these fields are unaligned and have to be put
    // together from single bytes.
    putRaw(toc.bytes, 69, 4, 332999);
    putRaw(toc.bytes, 77, 4, 12345);
    EXPECT_TRUE(toc.Erasable());
    EXPECT_EQ(toc.CapacityBlocks(), 332999u);
    EXPECT_EQ(toc.RecordedBlocks(), 12345u);

    CD_TEXT_INFO text;
    // Byte 0 is the track count and the texts start at byte 4. SetText does not supply the count,
    // so it is set by hand.
    text.bytes[0] = 2;
    text.SetText(0, CD_TEXT_INFO::Title, "Album");
    text.SetText(2, CD_TEXT_INFO::Arranger, std::string(200, 'a'));
    EXPECT_EQ(text.TrackCount(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&text.bytes[4]), 5), "Album");
    // Each entry takes 800 bytes, five texts of 160. Entry 2's text 4 starts at 4 + 1600 + 640 =
    // 2244, and of the 200 characters 159 remain before the zero.
    EXPECT_EQ(text.bytes[4 + 2 * 800 + 4 * 160], 'a');
    EXPECT_EQ(text.Text(2, CD_TEXT_INFO::Arranger), std::string(159, 'a'));
    EXPECT_EQ(text.Text(1, CD_TEXT_INFO::Title), "");

    // Mode page 2Ah: a drive reporting 7056 KB/s and a 2048 KB buffer.
    MODE_PAGE_2A page;
    // The mode page is big-endian, unlike the records above: 0x1B, 0x90 is 7056 and 0x08, 0x00 is
    // 2048. The bytes not listed are zero.
    const uint8_t raw[22] = {0x2A, 20, 0x07, 0x03, 0, 0x63, 0, 0, 0x1B, 0x90, 0, 0, 0x08, 0x00};
    std::copy(std::begin(raw), std::end(raw), page.bytes.begin());
    EXPECT_EQ(page.MaxReadSpeedKBps(), 7056);
    EXPECT_EQ(page.BufferSizeKB(), 2048);
    EXPECT_TRUE(page.ReadsCdRw());
    EXPECT_TRUE(page.ReadsMethod2());
    EXPECT_TRUE(page.CddaCommands());
    EXPECT_TRUE(page.CddaAccurate());
    EXPECT_TRUE(page.ReadsUpcIsrc());
}

TEST(DriveRecords, AccessPastTheEndIsIgnored) {
    ByteRecord<4> r;
    // Offset 1 plus four bytes would end one byte past the record. The whole write is dropped, not
    // just the byte that does not fit, as the final comparison with zeros shows.
    r.setU32(1, 0xFFFFFFFF);
    r.setU16(3, 0xFFFF);
    EXPECT_EQ(r.u32(1), 0u);
    EXPECT_EQ(r.u16(3), 0u);
    EXPECT_EQ(r.u8(4), 0u);
    EXPECT_EQ(r.bytes, (std::array<uint8_t, 4>{}));
}

}  // namespace
