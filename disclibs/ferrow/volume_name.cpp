/*
 * Finds where the last data track starts and reads a session's volume name from its descriptors.
 * The start found by LastDataSessionStart can be handed to VolumeNameOfSession, which walks the
 * sectors from the sixteenth on and keeps the first primary and the first Joliet name. Both kinds
 * of name are cut the same way and end up as UTF-8.
 */
#include "disclibs/ferrow/volume_name.h"

#include <array>
#include <string_view>

#include "platform/text/cp1252.h"
#include "platform/text/utf16.h"

namespace ferrow {

namespace {

constexpr uint32_t kSectorBytes = 2048;
constexpr uint32_t kFirstDescriptor = 16;  // sectors into the session
constexpr size_t kStandardId = 1;          // "CD001"
constexpr std::string_view kStandardIdText = "CD001";
constexpr size_t kVolumeId = 40;
constexpr size_t kVolumeIdBytes = 32;
constexpr size_t kEscapes = 88;  // the supplementary descriptor's character set
constexpr uint8_t kPrimary = 1;
constexpr uint8_t kSupplementary = 2;
constexpr uint8_t kTerminator = 255;
// The bit of a track's control field that marks data; audio tracks have it clear.
constexpr uint8_t kDataControl = 0x04;

bool isJoliet(const uint8_t* d) {
    // "%/@", "%/C" or "%/E": UCS-2 levels 1 to 3.
    return d[kEscapes] == '%' && d[kEscapes + 1] == '/' &&
           (d[kEscapes + 2] == '@' || d[kEscapes + 2] == 'C' || d[kEscapes + 2] == 'E');
}

// Cut at the first control character, then trailing blanks.
template <typename S>
S cutName(S name) {
    // The comparison needs an unsigned character type such as char16_t. With a signed char a byte
    // like 0xFC would be negative and end the name, so primaryName compares as unsigned char in
    // its own loop.
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] < 0x20 || name[i] == 0x7F) {
            name.resize(i);
            break;
        }
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

std::string primaryName(const uint8_t* d) {
    std::string name;
    for (size_t i = 0; i < kVolumeIdBytes; ++i) name += static_cast<char>(d[kVolumeId + i]);
    std::string cut;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) break;
        cut += c;
    }
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    // Writers copy the name's bytes as they were given: UTF-8 stays, any
    // other bytes are taken as the system's ANSI text.
    std::u16string unused;
    // The conversion serves as a validity check and its output is dropped. "M\xFCLLER" fails it
    // and is converted, while plain ASCII passes unchanged.
    return platform::text::Utf8ToUtf16(cut, unused) ? cut : platform::text::cp1252ToUtf8(cut);
}

std::string jolietName(const uint8_t* d) {
    std::u16string name;
    // 32 bytes make 16 big-endian units: 00 46 becomes 'F'.
    for (size_t i = 0; i + 1 < kVolumeIdBytes; i += 2)
        name += static_cast<char16_t>((d[kVolumeId + i] << 8) | d[kVolumeId + i + 1]);
    return platform::text::Utf16ToUtf8(cutName(name));
}

}  // namespace

std::optional<uint32_t> LastDataSessionStart(const DISC_SESSION_TRACK_INFO& info) {
    std::optional<uint32_t> start;
    for (size_t e = 0; e < DISC_SESSION_TRACK_INFO::kMaxEntries; ++e) {
        const uint8_t number = info.TrackNumber(e);
        // Number 0 is an unused entry. The lead-out is not a track, though it can look like data
        // and lies behind the real ones.
        if (number == 0 || number == DISC_SESSION_TRACK_INFO::kLeadOut) continue;
        const bool data = (info.TrackControl(e) & kDataControl) != 0 || info.TrackMode(e) == 1 ||
                          info.TrackMode(e) == 2;
        // The highest start wins, so the entries need not be in order.
        if (data && (!start || info.TrackStart(e) > *start)) start = info.TrackStart(e);
    }
    return start;
}

std::string VolumeNameOfSession(const SectorReader& read, uint32_t sessionStart,
                                uint32_t maxDescriptors) {
    std::array<uint8_t, kSectorBytes> block{};
    std::optional<std::string> primary, joliet;
    for (uint32_t n = 0; n < maxDescriptors; ++n) {
        if (!read(sessionStart + kFirstDescriptor + n, block.data())) break;
        // A sector without the standard id ends the walk, so a zeroed or foreign sector is not
        // taken for a descriptor.
        if (std::string_view(reinterpret_cast<const char*>(block.data()) + kStandardId,
                             kStandardIdText.size()) != kStandardIdText)
            break;
        const uint8_t type = block[0];
        if (type == kTerminator) break;
        // The first descriptor of a kind is kept; later ones do not replace it.
        if (type == kPrimary && !primary) primary = primaryName(block.data());
        if (type == kSupplementary && !joliet && isJoliet(block.data()))
            joliet = jolietName(block.data());
    }
    // A Joliet name that is empty after cutting gives way to the primary one.
    if (joliet && !joliet->empty()) return *joliet;
    return primary.value_or(std::string());
}

}  // namespace ferrow
