/*
 * Turns the texts of an audio disc into 18-byte CD-Text packs and spreads those into 6-bit bytes.
 * CreateCDTextData feeds PackBuilder one text type at a time, the disc's string first, then the
 * tracks' in list order. The builder opens packs as bytes arrive and writes a pack's checksum when
 * the next one opens or the size packs follow. The size packs come last because they hold the pack
 * counts of the types before them.
 */
#include <array>

#include "sonwick/internal.h"

namespace {

constexpr size_t kPackBytes = 18;
constexpr size_t kMaxPacks = 256;  // one block: sequence numbers are bytes

constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = uint16_t(i << 8);
        for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        t[i] = crc;
    }
    return t;
}
constexpr auto kCrcTable = makeCrcTable();

uint16_t crc16(const uint8_t* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i)
        crc = uint16_t(kCrcTable[((crc >> 8) ^ data[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

// Packs of one block, built in order.
class PackBuilder {
  public:
    // Leaves the previous type's last pack open; the next addByte closes it, because position 12
    // reads as full. The unused tail of that pack stays zero.
    void startType(uint8_t type) {
        type_ = type;
        textPos_ = 12;  // the type's first string opens a new pack
    }

    void addString(uint8_t track, const std::string& s) {
        charPos_ = 0;
        for (char c : s) addByte(track, uint8_t(c));
        addByte(track, 0);
        charPos_ = 0;
    }

    // Finishes the pack that is open, if any.
    void finishOpen() {
        if (open_) finish(packs_.size() - kPackBytes);
        open_ = false;
    }

    void addSizePacks(uint8_t language, uint8_t lastTrack, const std::array<uint8_t, 5>& counts) {
        finishOpen();
        uint8_t info[36] = {};
        info[0] = 0x01;
        info[1] = 1;
        info[2] = lastTrack;
        for (int i = 0; i < 5; ++i) info[4 + i] = counts[i];
        info[19] = 3;
        // Sequence number of the last size pack: with 5 text packs numbered 0 to 4, the size packs
        // take 5, 6 and 7, and 5 + 2 gives 7. It has to be computed before the loop adds packs.
        info[20] = uint8_t(packCount() + 2);
        info[28] = language;
        for (int i = 0; i < 3; ++i) {
            const size_t at = packs_.size();
            packs_.resize(at + kPackBytes, 0);
            packs_[at] = 0x8F;
            packs_[at + 1] = uint8_t(i);
            packs_[at + 2] = uint8_t(packCount() - 1);
            std::copy(info + 12 * i, info + 12 * i + 12, packs_.begin() + long(at) + 4);
            finish(at);
        }
    }

    size_t packCount() const { return packs_.size() / kPackBytes; }
    const std::vector<uint8_t>& packs() const { return packs_; }

  private:
    void addByte(uint8_t track, uint8_t byte) {
        if (textPos_ % 12 == 0) {
            finishOpen();
            const size_t at = packs_.size();
            packs_.resize(at + kPackBytes, 0);
            packs_[at] = type_;
            packs_[at + 1] = track;
            packs_[at + 2] = uint8_t(packCount() - 1);
            // Track and position describe the pack's first text byte. A 14-character title puts 12
            // characters in one pack, so the next starts at position 12; from 15 on the field
            // stays at 15.
            packs_[at + 3] = uint8_t(charPos_ < 15 ? charPos_ : 15);
            open_ = true;
            textPos_ = 0;
        }
        packs_[packs_.size() - kPackBytes + 4 + textPos_] = byte;
        ++textPos_;
        ++charPos_;
    }

    void finish(size_t at) {
        // Covers the 4 header and 12 text bytes, so those must be final by now. The CRC is stored
        // inverted, high byte first.
        const uint16_t crc = uint16_t(~crc16(&packs_[at], 16));
        packs_[at + 16] = uint8_t(crc >> 8);
        packs_[at + 17] = uint8_t(crc);
    }

    std::vector<uint8_t> packs_;
    uint8_t type_ = 0;
    size_t textPos_ = 12;
    size_t charPos_ = 0;
    bool open_ = false;
};

}  // namespace

// Swaps the bytes of the plain, uninverted CRC, so a little-endian host that stores the value gets
// the high byte first in memory.
uint16_t GetCRCCode(const uint8_t* data, int length) {
    if (!data || length <= 0) return 0;
    const uint16_t crc = crc16(data, size_t(length));
    return uint16_t((crc >> 8) | (crc << 8));
}

void FreeCDTextData(uint8_t* data, uint32_t bytes) {
    sonwick::FreeLocked(data, bytes);
}

uint8_t* CreateCDTextData(uint8_t language, CAudioNodeList* list, CString title, CString performer,
                          CString songwriter, CString composer, CString arranger, uint32_t& bytes,
                          uint32_t* result) {
    bytes = 0;
    auto fail = [&](uint32_t code) -> uint8_t* {
        if (result) *result = code;
        return nullptr;
    };
    const std::vector<CAudioNode*> nodes = list ? list->Nodes() : std::vector<CAudioNode*>{};

    struct Type {
        uint8_t code;
        const CString* disc;
        CString CAudioNode::*track;
    };
    const Type types[5] = {
        {0x80, &title, &CAudioNode::m_cdTextTitle},
        {0x81, &performer, &CAudioNode::m_cdTextPerformer},
        {0x82, &songwriter, &CAudioNode::m_cdTextSongwriter},
        {0x83, &composer, &CAudioNode::m_cdTextComposer},
        {0x84, &arranger, &CAudioNode::m_cdTextArranger},
    };

    PackBuilder builder;
    std::array<uint8_t, 5> counts{};
    for (int i = 0; i < 5; ++i) {
        const Type& t = types[i];
        // A type with any text carries a string for the disc and for every
        // track, so that each text stays with its own track; a type without
        // any text has no packs.
        bool any = !t.disc->empty();
        for (auto* n : nodes) any = any || !(n->*t.track).empty();
        if (!any) continue;
        const size_t before = builder.packCount();
        builder.startType(t.code);
        builder.addString(0, *t.disc);
        uint8_t track = 0;
        for (auto* n : nodes) builder.addString(++track, n->*t.track);
        const size_t grown = builder.packCount() - before;
        // Keeps room for the three size packs: at most 253 text packs pass, so the counts and
        // sequence numbers fit a byte. On this failure bytes stays 0.
        if (builder.packCount() + 3 > kMaxPacks) return fail(cdwr::StringTooLong);
        counts[i] = uint8_t(grown);
    }
    // Runs even when no type has text; the block is then these three packs alone, 54 bytes that
    // become 72.
    builder.addSizePacks(language, uint8_t(nodes.size()), counts);

    // The 6-bit form of the R-W sub-channel: three bytes become four.
    const auto& packs = builder.packs();
    // A pack of 18 bytes becomes 24, with no remainder to pad. The bytes 8F 01 02, for example,
    // come out as 23 30 04 02.
    const size_t sixBitBytes = packs.size() / 3 * 4;
    auto* out = static_cast<uint8_t*>(sonwick::AllocLocked(sixBitBytes));
    if (!out) {
        bytes = uint32_t(sixBitBytes);
        return fail(cdwr::NoMemory);
    }
    for (size_t i = 0, o = 0; i + 2 < packs.size(); i += 3, o += 4) {
        const uint8_t b0 = packs[i], b1 = packs[i + 1], b2 = packs[i + 2];
        out[o] = uint8_t(b0 >> 2);
        out[o + 1] = uint8_t(((b0 & 0x03) << 4) | (b1 >> 4));
        out[o + 2] = uint8_t(((b1 & 0x0F) << 2) | (b2 >> 6));
        out[o + 3] = uint8_t(b2 & 0x3F);
    }
    bytes = uint32_t(sixBitBytes);
    if (result) *result = 0;
    return out;
}
