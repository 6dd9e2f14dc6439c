/*
 * Writes and reads the container header by moving a pointer through two adjoining packets, in the
 * same field order both ways. BuildVolumeHeader takes the salt, encrypted key block and check word
 * from DeriveVolumeKey and hands the cipher context to its caller. ParseVolumeHeader checks the
 * structure only and needs no password. A change to a field's size or place must be made in both
 * functions and in kKeyPacketLength.
 */
#include "velmorex/engine/volume_header.h"

#include <cstring>
#include <ctime>

#include "platform/bytes/byte_order.h"

using platform::bytes::GetBe16;
using platform::bytes::GetBe32;
using platform::bytes::PutBe16;
using platform::bytes::PutBe32;

namespace velmorex {

namespace {
constexpr uint16_t kPacketVolumeInfo = 1;
constexpr uint16_t kPacketKeyInfo = 2;
// Counts only the bytes after the length field itself, as the volume packet's length does too.
constexpr uint16_t kKeyPacketLength = 2 + 2 + kSaltLength + kKeyBlockLength + 2 + 2;  // 316
}  // namespace

void ContainerMagic(uint8_t* buffer, uint32_t volumeType) {
    // Other types leave the buffer as it is; in BuildVolumeHeader that means four zero bytes,
    // which the parser refuses.
    if (volumeType == kVolumeTypeContainer) std::memcpy(buffer, "VX  ", 4);
}

int BuildVolumeHeader(const std::string& volumeName, uint8_t header[kHeaderSize],
                      uint32_t volumeType, uint16_t cipherId, const uint8_t* password,
                      size_t passwordLength, uint16_t hashId, CipherContextPtr& context) {
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    KeyInfo info;
    // The key is derived before the header is touched, so a failure leaves the caller's buffer
    // unchanged.
    context = DeriveVolumeKey(cipherId, hashId, password, passwordLength, info);
    if (!context) return kHeaderOutOfMemory;

    // A longer name is cut to its first 11 bytes, which keeps the last field's end at 340 + 11 =
    // 351 at most.
    const size_t nameLength =
        volumeName.size() < kMaxVolumeNameLength ? volumeName.size() : kMaxVolumeNameLength;
    std::memset(header, 0, kHeaderSize);
    ContainerMagic(header, volumeType);
    uint8_t* p = header + 4;
    PutBe16(p, kPacketVolumeInfo), p += 2;
    // The 12 covers the reserved word, the name length and the two 4-byte times.
    PutBe16(p, static_cast<uint16_t>(nameLength + 12)), p += 2;
    PutBe16(p, 0), p += 2;
    PutBe16(p, static_cast<uint16_t>(nameLength)), p += 2;
    std::memcpy(p, volumeName.data(), nameLength), p += nameLength;
    PutBe32(p, now), p += 4;
    PutBe32(p, now), p += 4;
    PutBe16(p, kPacketKeyInfo), p += 2;
    PutBe16(p, kKeyPacketLength), p += 2;
    PutBe16(p, cipherId), p += 2;
    // The field has 16 bits, so only counts up to 65535 are stored unchanged.
    PutBe16(p, static_cast<uint16_t>(info.iterations)), p += 2;
    std::memcpy(p, info.salt, kSaltLength), p += kSaltLength;
    std::memcpy(p, info.encryptedKeyBlock, kKeyBlockLength), p += kKeyBlockLength;
    // Low byte 254, high byte 255 of the derived key, high byte first.
    PutBe16(p, static_cast<uint16_t>(info.checkWord)), p += 2;
    PutBe16(p, hashId);
    return kHeaderOk;
}

std::optional<VolumeHeader> ParseVolumeHeader(const uint8_t* data, size_t size) {
    // The size test comes first because the reads below have no bounds checks of their own.
    if (size < kHeaderSize || std::memcmp(data, "VX  ", 4) != 0) return std::nullopt;
    const uint8_t* p = data + 4;
    if (GetBe16(p) != kPacketVolumeInfo) return std::nullopt;
    const uint16_t packetLength = GetBe16(p + 2);
    const uint16_t nameLength = GetBe16(p + 6);
    // The name length is limited before it moves the pointer, so the later fields stay inside the
    // 512 bytes.
    if (GetBe16(p + 4) != 0 || nameLength > kMaxVolumeNameLength || packetLength != nameLength + 12)
        return std::nullopt;
    VolumeHeader h;
    p += 8;
    h.volumeName.assign(reinterpret_cast<const char*>(p), nameLength), p += nameLength;
    h.createdTime = GetBe32(p), p += 4;
    h.createdTimeCopy = GetBe32(p), p += 4;
    if (GetBe16(p) != kPacketKeyInfo || GetBe16(p + 2) != kKeyPacketLength) return std::nullopt;
    p += 4;
    h.cipherId = GetBe16(p), p += 2;
    h.iterations = GetBe16(p), p += 2;
    // A key length of 0 marks a cipher id that is not known.
    if (CipherKeyLength(h.cipherId) == 0 || h.iterations == 0) return std::nullopt;
    std::memcpy(h.salt, p, kSaltLength), p += kSaltLength;
    std::memcpy(h.encryptedKeyBlock, p, kKeyBlockLength), p += kKeyBlockLength;
    h.checkWord = GetBe16(p), p += 2;
    h.hashId = GetBe16(p);
    return h;
}

}  // namespace velmorex
