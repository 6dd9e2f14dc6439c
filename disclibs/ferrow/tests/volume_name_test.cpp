/*
 * Tests the volume name reader without a disc. A map from sector address to sector contents stands
 * in for the drive, and an address missing from it acts as a sector that cannot be read. The
 * helpers build descriptors byte by byte, and nameOf runs VolumeNameOfSession over such a map. The
 * last test fills a track table by hand for LastDataSessionStart.
 */
#include "disclibs/ferrow/volume_name.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>

namespace {

using Sector = std::array<uint8_t, 2048>;

// A volume descriptor of `type` whose volume id holds `id` as given.
Sector descriptor(uint8_t type, const std::string& id, const char* escapes = nullptr) {
    // The sector starts zeroed and gets just the fields set here. An id longer than 32 bytes is
    // cut, a shorter one keeps the blanks behind it, and `escapes` must point to at least three
    // characters.
    Sector s{};
    s[0] = type;
    std::memcpy(&s[1], "CD001", 5);
    s[6] = 1;
    std::memset(&s[40], ' ', 32);
    std::memcpy(&s[40], id.data(), std::min<size_t>(id.size(), 32));
    if (escapes) std::memcpy(&s[88], escapes, 3);
    return s;
}

// UCS-2 big-endian of ASCII and Latin-1 text, padded with blanks.
std::string ucs2(const std::u16string& text) {
    // 'F' becomes 00 46. The padding needs its explicit length of 2, because a string built from
    // the literal alone would end at the leading zero.
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    while (out.size() < 32) out += std::string("\0 ", 2);
    return out;
}

std::string nameOf(const std::map<uint32_t, Sector>& disc, uint32_t session = 0) {
    return ferrow::VolumeNameOfSession(
        [&](uint32_t address, uint8_t* block) {
            const auto it = disc.find(address);
            if (it == disc.end()) return false;
            std::memcpy(block, it->second.data(), it->second.size());
            return true;
        },
        session);
}

TEST(VolumeName, DescriptorsGiveTheNameByTheirRules) {
    const Sector end = descriptor(255, "");
    struct Case {
        const char* what;
        std::map<uint32_t, Sector> disc;
        uint32_t session;
        std::string name;
    };
    // With the session at 11400 the descriptors are looked for from 11416 on, so the name at
    // sector 16 must not win. The lone byte FC is not valid UTF-8 and is therefore read as ANSI,
    // giving C3 BC.
    const Case cases[] = {
        {"primary, blanks cut", {{16, descriptor(1, "HOLIDAY")}, {17, end}}, 0, "HOLIDAY"},
        {"Joliet preferred",
         {{16, descriptor(1, "HOLIDAY")}, {17, descriptor(2, ucs2(u"Ferien Straße"), "%/E")},
          {18, end}},
         0, "Ferien Straße"},
        {"another supplementary set is not Joliet",
         {{16, descriptor(1, "HOLIDAY")}, {17, descriptor(2, "OTHER", "ABC")}, {18, end}}, 0,
         "HOLIDAY"},
        {"ANSI bytes of the primary", {{16, descriptor(1, "M\xFCLLER")}, {17, end}}, 0,
         "M\xC3\xBCLLER"},
        {"cut at a control character", {{16, descriptor(1, std::string("AB\nCD", 5))}, {17, end}},
         0, "AB"},
        {"Joliet cut at a control character",
         {{16, descriptor(1, "X")}, {17, descriptor(2, ucs2(u"Name" u"\x0007" u"More"), "%/@")}}, 0,
         "Name"},
        {"the session's own descriptors",
         {{16, descriptor(1, "FIRST")}, {17, end}, {11416, descriptor(1, "SECOND")}, {11417, end}},
         11400, "SECOND"},
        {"descriptors end where reading fails", {{16, descriptor(1, "ONLY")}}, 0, "ONLY"},
        {"no descriptor", {{16, Sector{}}}, 0, ""},
        {"nothing readable", {}, 0, ""},
        {"terminator first", {{16, end}, {17, descriptor(1, "LATE")}}, 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(nameOf(c.disc, c.session), c.name) << c.what;
}

TEST(VolumeName, TheLastDataTrackStartsTheDataSession) {
    // In an empty record the track numbers are 0, which marks unused entries, so there is no start
    // to give.
    DISC_SESSION_TRACK_INFO info;
    EXPECT_FALSE(ferrow::LastDataSessionStart(info).has_value());
    // Fills one entry. Mode 15 is audio and gets control 0; other modes get control 4, the data
    // bit.
    const auto track = [&](size_t e, uint8_t number, uint32_t start, uint8_t mode) {
        const size_t at = DISC_SESSION_TRACK_INFO::TrackOffset(e);
        info.setU8(at + DISC_SESSION_TRACK_INFO::kTrackNumber, number);
        info.setU32(at + DISC_SESSION_TRACK_INFO::kTrackStart, start);
        info.setU8(at + DISC_SESSION_TRACK_INFO::kTrackMode, mode);
        info.setU8(at + DISC_SESSION_TRACK_INFO::kTrackControl, mode == 15 ? 0 : 4);
    };
    track(0, 1, 0, 15);
    EXPECT_FALSE(ferrow::LastDataSessionStart(info).has_value());  // audio only
    track(1, 2, 20000, 2);
    track(2, 3, 40000, 15);
    // The lead-out carries data marks and the highest address, so its number alone must rule it
    // out. The audio track at 40000 does not count either, which leaves 20000.
    track(3, DISC_SESSION_TRACK_INFO::kLeadOut, 50000, 1);
    EXPECT_EQ(ferrow::LastDataSessionStart(info), 20000u);
}

}  // namespace
