#pragma once
// Raw 2,352-byte CD sectors: the sync pattern, the header (address in BCD
// minutes, seconds and frames of the absolute time, block address + 150,
// and the mode byte), the Mode 2 sub-header, the error-detection code (EDC)
// and the P and Q parity (ECC) of Mode 1 and Mode 2 Form 1 sectors. Mode 2
// Form 2 sectors carry an EDC and no ECC. The reverse direction takes the
// user data out of a raw sector.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ferrow {

inline constexpr size_t kRawSectorBytes = 2352;
inline constexpr size_t kMode1DataBytes = 2048;
inline constexpr size_t kForm1DataBytes = 2048;
inline constexpr size_t kForm2DataBytes = 2324;
inline constexpr size_t kMode2DataBytes = 2336;  // everything after the header
inline constexpr uint32_t kAbsoluteOffset = 150;  // block address 0 is 00:02:00

enum class SectorKind { Mode1, Mode2Form1, Mode2Form2 };

// The Mode 2 sub-header: file, channel, sub-mode and coding information;
// the form bit (sub-mode bit 5) is set by the encoder from the kind.
struct SubHeader {
    uint8_t file = 0;
    uint8_t channel = 0;
    uint8_t subMode = 0;
    uint8_t coding = 0;
};

// The 12-byte sync pattern and the 4-byte header for `address`.
void EncodeSectorHeader(uint32_t address, uint8_t mode, uint8_t* sector);
// The block address of a header, or nothing when its bytes are not BCD or
// the time lies before 00:02:00.
std::optional<uint32_t> DecodeSectorAddress(const uint8_t* sector);

// A whole raw sector of `kind` at block address `address` from its user
// data (2,048 bytes, or 2,324 for Form 2).
void EncodeSector(SectorKind kind, uint32_t address, const uint8_t* userData, uint8_t* sector,
                  const SubHeader& subHeader = {});

// The EDC over `length` bytes (CRC-32 of ECMA-130, reflected, no final
// inversion), as it is stored: little-endian.
uint32_t SectorEdc(const uint8_t* data, size_t length);
// P and Q parity of a Mode 1 or Mode 2 Form 1 sector, computed over bytes
// 12 to 2,075 (for Mode 2 with the header counted as zero) and stored at
// 2,076 to 2,351.
void ComputeSectorEcc(uint8_t* sector, bool mode2);

// The user data of a raw sector: its kind from the header mode and the
// Mode 2 sub-mode form bit, the data copied to `out` (room for 2,324
// bytes). Returns the bytes copied, or nothing for a sector without a
// valid sync or with mode 0 or a mode above 2.
std::optional<size_t> ExtractUserData(const uint8_t* sector, uint8_t* out,
                                      SectorKind* kind = nullptr);

}  // namespace ferrow
