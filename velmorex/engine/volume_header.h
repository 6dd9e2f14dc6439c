#pragma once
// The 512-byte plain header at the start of every container: the magic,
// a volume-information packet and a key-information packet, big-endian.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "velmorex/engine/sector_cipher.h"

namespace velmorex {

constexpr size_t kHeaderSize = 512;
constexpr size_t kMaxVolumeNameLength = 11;
constexpr uint32_t kVolumeTypeContainer = 4;  // magic "VX  "

// Writes the 4-byte magic of the volume type at the buffer's start.
void ContainerMagic(uint8_t* buffer, uint32_t volumeType);

// Result codes of BuildVolumeHeader (driver status numbering).
constexpr int kHeaderOk = 0;
constexpr int kHeaderOutOfMemory = 2;

// Builds the header of a new container and the sector cipher for its volume.
// Returns 2 (out of memory) when no cipher context can be made; callers
// refuse names over 11 bytes and passwords over 100 bytes beforehand.
int BuildVolumeHeader(const std::string& volumeName, uint8_t header[kHeaderSize],
                      uint32_t volumeType, uint16_t cipherId, const uint8_t* password,
                      size_t passwordLength, uint16_t hashId, CipherContextPtr& context);

// The fields of a header as read back.
struct VolumeHeader {
    std::string volumeName;
    uint32_t createdTime = 0;
    uint32_t createdTimeCopy = 0;
    uint16_t cipherId = 0;
    uint16_t iterations = 0;
    uint8_t salt[kSaltLength] = {};
    uint8_t encryptedKeyBlock[kKeyBlockLength] = {};
    uint16_t checkWord = 0;
    uint16_t hashId = 0;
};

// Parses a header; none when it is not a container header this program
// writes (wrong magic, packet types or lengths, a name over 11 bytes, an
// unknown cipher, no iterations).
std::optional<VolumeHeader> ParseVolumeHeader(const uint8_t* data, size_t size);

}  // namespace velmorex
