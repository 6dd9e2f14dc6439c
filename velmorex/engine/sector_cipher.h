#pragma once
// Password-derived keys and the per-sector cipher of a container.
//
// The derivation (1000 iterations, an MD5-based variant), the 64-bit block
// ciphers including single DES, the key block encrypted block by block and the
// 16-bit check word are weak by today's measure; they are kept because every
// existing container and the volume driver depend on them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/bytes/byte_order.h"

struct bf_key_st;

namespace velmorex {

constexpr size_t kSectorSize = 512;
constexpr size_t kMaxPasswordLength = 100;
constexpr size_t kSaltLength = 20;
constexpr size_t kKeyBlockLength = 288;
constexpr size_t kDerivedKeyLength = 256;
constexpr uint32_t kKeyIterations = 1000;

// The block cipher of a container (all have 8-byte blocks).
enum CipherId : uint16_t {
    kCipherTripleDes = 36,
    kCipherBlowfish = 38,
    kCipherDes = 39,
    kCipherCast = 40,
};

// Key length of a cipher id in bytes; 0 for an id no container uses.
size_t CipherKeyLength(uint16_t cipherId);

// Working record of one key set-up.
struct KeyInfo {
    uint32_t iterations = 0;
    uint32_t passwordLength = 0;
    uint8_t password[kMaxPasswordLength] = {};
    uint8_t salt[kSaltLength] = {};
    uint8_t keyBlock[kKeyBlockLength] = {};
    uint8_t encryptedKeyBlock[kKeyBlockLength] = {};
    uint32_t checkWord = 0;
    ~KeyInfo();
};

// A key schedule of one of the four ciphers.
class BlockCipher {
  public:
    BlockCipher() = default;
    ~BlockCipher();
    // `material` holds CipherKeyLength(cipherId) bytes.
    void setKey(uint16_t cipherId, const uint8_t* material);
    void encryptBlock(uint8_t block[8]) const;
    void decryptBlock(uint8_t block[8]) const;
    uint16_t cipherId() const { return cipherId_; }
    // The Blowfish schedule, for runs of blocks that skip the choice of
    // cipher per block; null for the other ciphers.
    const bf_key_st* blowfishKey() const;

  private:
    uint16_t cipherId_ = 0;
    // Room for the largest schedule (Blowfish); laid out in the .cpp.
    alignas(16) uint8_t key_[4224] = {};

  public:
    static constexpr size_t kKeyRoom = 4224;
};

// The sector cipher of one container.
struct CipherContext {
    int32_t cipherId = -1;          // -1: not yet set
    uint8_t keyBlockHead[32] = {};  // first 32 bytes of the plain key block; 0-7: seed
    BlockCipher sectorKey;

    // Encrypts (decrypts) `count` consecutive 512-byte sectors in place, the
    // first with sector number `firstSector`.
    void EncryptSectors(uint8_t* data, uint32_t firstSector, uint32_t count) const;
    void DecryptSectors(uint8_t* data, uint32_t firstSector, uint32_t count) const;
};

// Overwrites the context with 0xFF, then zeros, and frees it.
void FreeCipherContext(CipherContext* context);
struct CipherContextDeleter {
    void operator()(CipherContext* context) const { FreeCipherContext(context); }
};
using CipherContextPtr = std::unique_ptr<CipherContext, CipherContextDeleter>;

// A new context with cipher id -1, or none when memory runs out.
CipherContextPtr AllocCipherContext();

// The 256-byte derived key of a password: hash id 0 PBKDF2-HMAC-SHA-1, any
// other the MD5 derivation.
void DeriveKeyBytes(uint16_t hashId, const uint8_t* password, size_t passwordLength,
                    const uint8_t* salt, uint32_t iterations, uint8_t derived[kDerivedKeyLength]);

// The check word of a derived key: byte 254 + 256 * byte 255.
inline uint16_t CheckWordOf(const uint8_t derived[kDerivedKeyLength]) {
    return platform::bytes::GetLe16(derived + 254);
}

// Key set-up of a new container: draws salt and key block from the entropy
// pool, derives the key, encrypts the key block and returns the sector
// cipher. None when memory runs out, the cipher id is unknown or the password
// is longer than 100 bytes.
CipherContextPtr DeriveVolumeKey(uint16_t cipherId, uint16_t hashId, const uint8_t* password,
                                 size_t passwordLength, KeyInfo& info);

// The reader's side: the sector cipher of a key block already decrypted.
CipherContextPtr SectorCipherFromKeyBlock(uint16_t cipherId,
                                          const uint8_t keyBlock[kKeyBlockLength]);

// Decrypts an encrypted key block with the derived key (ECB, 36 blocks).
void DecryptKeyBlock(uint16_t cipherId, const uint8_t derived[kDerivedKeyLength],
                     const uint8_t encrypted[kKeyBlockLength], uint8_t plain[kKeyBlockLength]);

}  // namespace velmorex
