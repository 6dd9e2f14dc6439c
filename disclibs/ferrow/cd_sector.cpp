/*
 * Builds raw CD sectors from user data and takes the user data out again. EncodeSector clears the
 * sector, writes sync and header through EncodeSectorHeader, adds the user data, then the EDC and,
 * except for Form 2, the parity. That order matters because each code covers bytes written before
 * it. ExtractUserData goes the other way, led by the sync pattern, the mode byte and the form bit.
 * The lookup tables are built at compile time, and no state is kept between calls.
 */
#include "disclibs/ferrow/cd_sector.h"

#include <array>
#include <cstring>

#include "platform/bytes/byte_order.h"

namespace ferrow {

namespace {

constexpr size_t kSyncBytes = 12;
constexpr size_t kHeaderAt = 12;
constexpr size_t kModeAt = 15;
constexpr size_t kSubHeaderAt = 16;
// Each EDC directly follows the user data: 16 + 2,048 = 2,064 here, then 24 + 2,048 = 2,072 and 24
// + 2,324 = 2,348 for the Mode 2 forms.
constexpr size_t kMode1EdcAt = 2064;
constexpr size_t kForm1EdcAt = 2072;
constexpr size_t kForm2EdcAt = 2348;
constexpr size_t kPParityAt = 2076;
// P parity takes 2 * 86 = 172 bytes, so Q starts at 2,076 + 172; its 2 * 52 = 104 bytes end at
// 2,352.
constexpr size_t kQParityAt = 2248;
constexpr uint8_t kForm2Bit = 0x20;
constexpr uint32_t kBlocksPerMinute = 4500;
constexpr uint32_t kBlocksPerSecond = 75;

// Reflected generator of x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1.
constexpr uint32_t kEdcPolynomial = 0xD8018001;

constexpr std::array<uint32_t, 256> makeEdcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i;
        // Eight single-bit steps are folded into one entry, which lets SectorEdc handle a whole
        // byte with one lookup.
        for (int b = 0; b < 8; ++b) v = (v >> 1) ^ ((v & 1) ? kEdcPolynomial : 0);
        t[i] = v;
    }
    return t;
}
constexpr auto kEdcTable = makeEdcTable();

// GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1: multiplication by alpha, and
// division of a value by (alpha + 1).
struct GaloisTables {
    std::array<uint8_t, 256> timesAlpha{};
    std::array<uint8_t, 256> overAlphaPlusOne{};
};
constexpr GaloisTables makeGalois() {
    GaloisTables g;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
        g.timesAlpha[i] = static_cast<uint8_t>(j);
        // i ^ j is i times (alpha + 1), so storing i there inverts the product. For i = 0x80, j is
        // 0x1D and entry 0x9D receives 0x80. Distinct i give distinct products, so the whole table
        // is filled.
        g.overAlphaPlusOne[i ^ j] = static_cast<uint8_t>(i);
    }
    return g;
}
constexpr GaloisTables kGalois = makeGalois();

uint8_t toBcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }
std::optional<uint32_t> fromBcd(uint8_t v) {
    if ((v >> 4) > 9 || (v & 0x0F) > 9) return std::nullopt;
    return (v >> 4) * 10u + (v & 0x0F);
}

// One parity pass of the Reed-Solomon product code over the 2,236 (Q) or
// 2,064 (P) bytes from offset 12: `vectors` vectors of `length` bytes, the
// bytes of vector v starting at (v / 2) * majorStep + (v % 2) and `minorStep`
// apart, modulo the region's size.
void parity(const uint8_t* region, size_t vectors, size_t length, size_t majorStep,
            size_t minorStep, uint8_t* out) {
    const size_t size = vectors * length;
    for (size_t v = 0; v < vectors; ++v) {
        // In the Q pass, vector 50 starts at 25 * 86 = 2,150; its next byte would be 2,238, which
        // wraps to 2.
        size_t index = (v >> 1) * majorStep + (v & 1);
        uint8_t a = 0, b = 0;
        for (size_t k = 0; k < length; ++k) {
            const uint8_t byte = region[index];
            index += minorStep;
            if (index >= size) index -= size;
            a ^= byte;
            b ^= byte;
            a = kGalois.timesAlpha[a];
        }
        // After the loop, b is the XOR of the bytes and a their sum weighted by powers of alpha.
        // This solves for the first parity byte; the second, a ^ b, makes the whole vector XOR to
        // zero.
        a = kGalois.overAlphaPlusOne[kGalois.timesAlpha[a] ^ b];
        out[v] = a;
        out[v + vectors] = a ^ b;
    }
}

}  // namespace

uint32_t SectorEdc(const uint8_t* data, size_t length) {
    uint32_t edc = 0;
    for (size_t i = 0; i < length; ++i) edc = (edc >> 8) ^ kEdcTable[(edc ^ data[i]) & 0xFF];
    return edc;
}

void ComputeSectorEcc(uint8_t* sector, bool mode2) {
    std::array<uint8_t, 4> header{};
    if (mode2) {
        std::memcpy(header.data(), sector + kHeaderAt, 4);
        std::memset(sector + kHeaderAt, 0, 4);
    }
    // P has to come first: the Q region is 52 * 43 = 2,236 bytes, the 2,064 of P plus its 172
    // parity bytes.
    parity(sector + kHeaderAt, 86, 24, 2, 86, sector + kPParityAt);
    parity(sector + kHeaderAt, 52, 43, 86, 88, sector + kQParityAt);
    if (mode2) std::memcpy(sector + kHeaderAt, header.data(), 4);
}

void EncodeSectorHeader(uint32_t address, uint8_t mode, uint8_t* sector) {
    sector[0] = 0;
    std::memset(sector + 1, 0xFF, 10);
    sector[11] = 0;
    const uint32_t absolute = address + kAbsoluteOffset;
    // The remainder keeps the minutes within two BCD digits, so an absolute time of 100 minutes is
    // written as 00.
    sector[kHeaderAt] = toBcd(absolute / kBlocksPerMinute % 100);
    sector[kHeaderAt + 1] = toBcd(absolute / kBlocksPerSecond % 60);
    sector[kHeaderAt + 2] = toBcd(absolute % kBlocksPerSecond);
    sector[kModeAt] = mode;
}

std::optional<uint32_t> DecodeSectorAddress(const uint8_t* sector) {
    const auto m = fromBcd(sector[kHeaderAt]);
    const auto s = fromBcd(sector[kHeaderAt + 1]);
    const auto f = fromBcd(sector[kHeaderAt + 2]);
    if (!m || !s || !f || *s >= 60 || *f >= kBlocksPerSecond) return std::nullopt;
    const uint32_t absolute = *m * kBlocksPerMinute + *s * kBlocksPerSecond + *f;
    // Without this test the unsigned subtraction would wrap to a huge address for times before
    // 00:02:00.
    if (absolute < kAbsoluteOffset) return std::nullopt;
    return absolute - kAbsoluteOffset;
}

void EncodeSector(SectorKind kind, uint32_t address, const uint8_t* userData, uint8_t* sector,
                  const SubHeader& subHeader) {
    std::memset(sector, 0, kRawSectorBytes);
    if (kind == SectorKind::Mode1) {
        EncodeSectorHeader(address, 1, sector);
        std::memcpy(sector + 16, userData, kMode1DataBytes);
        // The EDC is stored before the parity is computed, because bytes 2,064 to 2,067 lie inside
        // the region the parity covers.
        platform::bytes::PutLe32(sector + kMode1EdcAt, SectorEdc(sector, kMode1EdcAt));
        ComputeSectorEcc(sector, false);
        return;
    }
    EncodeSectorHeader(address, 2, sector);
    // The caller's form bit is dropped and set again from `kind`, so the sub-header cannot
    // contradict the layout written below.
    uint8_t subMode = subHeader.subMode & static_cast<uint8_t>(~kForm2Bit);
    if (kind == SectorKind::Mode2Form2) subMode |= kForm2Bit;
    const uint8_t sh[4] = {subHeader.file, subHeader.channel, subMode, subHeader.coding};
    std::memcpy(sector + kSubHeaderAt, sh, 4);
    std::memcpy(sector + kSubHeaderAt + 4, sh, 4);
    if (kind == SectorKind::Mode2Form1) {
        std::memcpy(sector + 24, userData, kForm1DataBytes);
        // This EDC starts at the sub-header and leaves out the sync and header, unlike Mode 1,
        // which starts at byte 0.
        platform::bytes::PutLe32(sector + kForm1EdcAt,
                                 SectorEdc(sector + kSubHeaderAt, kForm1EdcAt - kSubHeaderAt));
        ComputeSectorEcc(sector, true);
    } else {
        std::memcpy(sector + 24, userData, kForm2DataBytes);
        platform::bytes::PutLe32(sector + kForm2EdcAt,
                                 SectorEdc(sector + kSubHeaderAt, kForm2EdcAt - kSubHeaderAt));
    }
}

std::optional<size_t> ExtractUserData(const uint8_t* sector, uint8_t* out, SectorKind* kind) {
    static constexpr uint8_t kSync[kSyncBytes] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    if (std::memcmp(sector, kSync, kSyncBytes) != 0) return std::nullopt;
    SectorKind k;
    size_t from, bytes;
    switch (sector[kModeAt]) {
        case 1:
            k = SectorKind::Mode1, from = 16, bytes = kMode1DataBytes;
            break;
        case 2:
            if (sector[kSubHeaderAt + 2] & kForm2Bit)
                k = SectorKind::Mode2Form2, from = 24, bytes = kForm2DataBytes;
            else
                k = SectorKind::Mode2Form1, from = 24, bytes = kForm1DataBytes;
            break;
        default:
            return std::nullopt;
    }
    std::memcpy(out, sector + from, bytes);
    if (kind) *kind = k;
    return bytes;
}

}  // namespace ferrow
