/*
 * Builds ISO 9660 records by writing fields at fixed byte offsets, most of them leaving the zero
 * bytes alone, so the fixed-size buffers have to arrive zeroed. EncodeVolumeDescriptor sits on
 * top: it runs the text and date helpers over the identifiers and copies in a root record encoded
 * beforehand. Path-table entries are appended to growing vectors instead. Nothing is kept between
 * calls; dates depend on the process's time zone.
 */
#include "disclibs/quillanex/iso_records.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/bytes/byte_order.h"
#include "platform/text/utf16.h"

namespace quillanex::iso {

namespace {

using platform::bytes::PutBe16;
using platform::bytes::PutBe32;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

// Local time of a moment with its offset in quarter hours.
struct Local {
    struct tm tm {};
    int quarters = 0;
};
// tm_gmtoff is in seconds, so 900 of them make a quarter hour: UTC+5:30 gives 19800 / 900 = 22,
// UTC-3 gives -12.
Local localTime(int64_t seconds) {
    Local l;
    const time_t t = time_t(seconds);
    localtime_r(&t, &l.tm);
    l.quarters = int(l.tm.tm_gmtoff / 900);
    return l;
}

}  // namespace

void Both16(uint8_t* p, uint16_t v) {
    PutLe16(p, v);
    PutBe16(p + 2, v);
}
void Both32(uint8_t* p, uint32_t v) {
    PutLe32(p, v);
    PutBe32(p + 4, v);
}
// Rounds up: 0 bytes take 0 blocks, 1 and 2048 take 1, 2049 take 2.
uint32_t BlocksOf(uint64_t bytes) { return uint32_t((bytes + kBlock - 1) / kBlock); }

void RecordDate(uint8_t* p, int64_t seconds) {
    const Local l = localTime(seconds);
    // One byte holds the years since 1900, so a year outside 1900 to 2155 is clamped rather than
    // wrapped.
    p[0] = uint8_t(std::clamp(l.tm.tm_year, 0, 255));
    p[1] = uint8_t(l.tm.tm_mon + 1);
    p[2] = uint8_t(l.tm.tm_mday);
    p[3] = uint8_t(l.tm.tm_hour);
    p[4] = uint8_t(l.tm.tm_min);
    p[5] = uint8_t(l.tm.tm_sec);
    p[6] = uint8_t(int8_t(l.quarters));
}

void VolumeDate(uint8_t* p, const std::string& text, const std::function<int64_t()>& clock, bool useClock) {
    std::string digits = text.substr(0, std::min<size_t>(text.size(), 14));
    // Only the first 14 characters count; whatever follows them is ignored.
    const bool valid = digits.size() == 14 && std::all_of(digits.begin(), digits.end(), ::isdigit);
    if (!valid && useClock) {
        const Local l = localTime(clock ? clock() : int64_t(::time(nullptr)));
        char buf[80];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", l.tm.tm_year + 1900, l.tm.tm_mon + 1,
                      l.tm.tm_mday, l.tm.tm_hour, l.tm.tm_min, l.tm.tm_sec);
        std::memcpy(p, buf, 14);
        p[14] = p[15] = '0';
        p[16] = uint8_t(int8_t(l.quarters));
        return;
    }
    // The unset date is sixteen '0' characters, not zero bytes, followed by a zero offset byte.
    if (!valid) {
        std::memset(p, '0', 16);
        p[16] = 0;
        return;
    }
    struct tm tm {};
    tm.tm_year = std::stoi(digits.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(digits.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(digits.substr(6, 2));
    tm.tm_hour = std::stoi(digits.substr(8, 2));
    tm.tm_min = std::stoi(digits.substr(10, 2));
    tm.tm_sec = std::stoi(digits.substr(12, 2));
    // mktime runs only to find the offset in force on that date; -1 lets it decide about summer
    // time. The digits themselves are written as given.
    tm.tm_isdst = -1;
    mktime(&tm);
    std::memcpy(p, digits.data(), 14);
    p[14] = p[15] = '0';
    p[16] = uint8_t(int8_t(tm.tm_gmtoff / 900));
}

void RecordDateOf(uint8_t* p, const uint8_t* volume) {
    auto number = [&](size_t at, size_t digits) {
        int v = 0;
        for (size_t i = 0; i < digits; ++i) v = v * 10 + (volume[at + i] - '0');
        return v;
    };
    // "2024" becomes 124, and an unset date's year 0 clamps to 0. The loop reads two digits each
    // from offset 4 (month) to 12 (seconds); the hundredths are dropped.
    p[0] = uint8_t(std::clamp(number(0, 4) - 1900, 0, 255));
    for (size_t i = 1; i < 6; ++i) p[i] = uint8_t(number(2 + 2 * i, 2));
    p[6] = volume[16];
}

void AText(uint8_t* p, size_t slot, const std::string& text) {
    std::memset(p, ' ', slot);
    std::memcpy(p, text.data(), std::min(slot, text.size()));
}

void JText(uint8_t* p, size_t slot, const std::string& text) {
    for (size_t i = 0; i + 1 < slot; i += 2) {
        p[i] = 0;
        p[i + 1] = ' ';
    }
    // A 37-byte slot holds 18 characters and ends in a zero byte.
    if (slot % 2) p[slot - 1] = 0;
    std::u16string u;
    // The blanks are already in place, so a text that fails to convert leaves a blank slot.
    if (!platform::text::Utf8ToUtf16(text, u)) return;
    for (size_t i = 0; i < u.size() && 2 * i + 1 < slot; ++i) PutBe16(p + 2 * i, u[i]);
}

uint32_t DirectoryRecordLength(size_t idBytes, bool xa) {
    uint32_t length = 33 + uint32_t(idBytes);
    // The padding comes before the XA field: a 12-byte identifier gives 45, padded to 46, and 60
    // with XA.
    if (length % 2) ++length;
    if (xa) length += kXaFieldBytes;
    return length;
}

void EncodeDirectoryRecord(uint8_t* p, uint32_t length, const DirectoryRecord& r) {
    // The length is stored in one byte, so it must not exceed 255.
    p[0] = uint8_t(length);
    Both32(p + 2, r.extent);
    Both32(p + 10, r.size);
    std::memcpy(p + 18, r.date, kRecordDateBytes);
    p[25] = r.flags;
    Both16(p + 28, 1);
    p[32] = uint8_t(r.id.size());
    std::memcpy(p + 33, r.id.data(), r.id.size());
    if (r.xa) {
        // Counted from the end, which steps over the padding byte after the identifier.
        uint8_t* x = p + length - kXaFieldBytes;
        PutBe16(x + 4, r.xaField.attributes);
        x[6] = 'X';
        x[7] = 'A';
        x[8] = r.xaField.fileNumber;
    }
}

void AppendPathTableEntry(std::vector<uint8_t>& typeL, std::vector<uint8_t>& typeM, const std::string& id,
                          uint32_t extent, uint16_t parent) {
    // Entries are padded to even length: 10 bytes for a 1-byte identifier, 16 for 8 bytes. Both
    // tables grow alike, so one byte count serves both.
    const size_t length = 8 + id.size() + (id.size() % 2);
    for (int m = 0; m < 2; ++m) {
        std::vector<uint8_t>& out = m ? typeM : typeL;
        const size_t at = out.size();
        out.resize(at + length, 0);
        out[at] = uint8_t(id.size());
        if (m) {
            PutBe32(&out[at + 2], extent);
            PutBe16(&out[at + 6], parent);
        } else {
            PutLe32(&out[at + 2], extent);
            PutLe16(&out[at + 6], parent);
        }
        std::memcpy(&out[at + 8], id.data(), id.size());
    }
}

void EncodeVolumeDescriptor(uint8_t* p, int type, const CDVolumeInfo& v, const VolumeDescriptorFields& f) {
    const bool j = type == kJolietDescriptor;
    p[0] = uint8_t(type);
    std::memcpy(p + 1, "CD001", 5);
    p[6] = 1;
    auto text = [&](size_t at, size_t slot, const std::string& s) { j ? JText(p + at, slot, s) : AText(p + at, slot, s); };
    text(8, 32, v.systemId);
    text(40, 32, v.volumeId);
    Both32(p + 80, f.volumeBlocks);
    // The escape sequence for UCS-2 level 3, by which readers recognise a Joliet descriptor.
    if (j) std::memcpy(p + 88, "%/E", 3);
    Both16(p + 120, 1);
    Both16(p + 124, 1);
    Both16(p + 128, uint16_t(kBlock));
    Both32(p + 132, f.pathTableBytes);
    PutLe32(p + 140, f.pathL);
    PutBe32(p + 148, f.pathM);
    std::memcpy(p + 156, f.rootRecord, kDescriptorRootRecordBytes);
    text(190, 128, v.volumeSetId);
    text(318, 128, v.publisherId);
    text(446, 128, v.preparerId);
    text(574, 128, v.applicationId);
    text(702, 37, v.copyrightFileId);
    text(739, 37, v.abstractFileId);
    text(776, 37, v.bibliographicFileId);
    VolumeDate(p + 813, v.creationDate, f.clock, true);
    VolumeDate(p + 830, v.modificationDate, f.clock, true);
    // Without a valid text these two stay unset, while creation and modification fall back to the
    // clock.
    VolumeDate(p + 847, v.expirationDate, f.clock, false);
    VolumeDate(p + 864, v.effectiveDate, f.clock, false);
    p[881] = 1;
    if (f.xaMark && !j) std::memcpy(p + kXaMarkOffset, kXaMark, 8);
}

void EncodeSetTerminator(uint8_t* p) {
    p[0] = 255;
    std::memcpy(p + 1, "CD001", 5);
    p[6] = 1;
}

}  // namespace quillanex::iso
