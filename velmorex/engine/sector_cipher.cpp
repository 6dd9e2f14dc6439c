/*
 * Encrypts and decrypts 512-byte sectors in place and makes the keys for it. The password and a
 * salt give derived bytes, these encrypt a random key block, and the key block supplies both the
 * sector key and the seed that ties a sector to its number. A sector is first whitened by a
 * running XOR and then chained through the block cipher; decryption undoes the chaining first and
 * the whitening second. Blowfish has its own word-based loops, which must give the same bytes as
 * the general ones would.
 */
#include "velmorex/engine/sector_cipher.h"

#include <openssl/blowfish.h>
#include <openssl/cast.h>
#include <openssl/crypto.h>
#include <openssl/des.h>

#include <cstring>
#include <new>

#include "platform/bytes/byte_order.h"
#include "velmorex/engine/hashes.h"
#include "velmorex/engine/random_pool.h"

using platform::bytes::GetLe32;
using platform::bytes::PutLe32;

namespace velmorex {

namespace {

// One buffer serves whichever cipher is set, so only the member that matches cipherId_ may be
// read. The static_assert below checks that the union fits into key_.
union KeySchedule {
    BF_KEY bf;
    CAST_KEY cast;
    DES_key_schedule des[3];
};

// The DES routines take their schedules without const.
DES_key_schedule* Des(const KeySchedule& k, int i) {
    return const_cast<DES_key_schedule*>(&k.des[i]);
}

void Wipe(void* data, size_t size) {
    // 0xFF first, then zeros; the cleanse keeps the compiler from dropping it.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) p[i] = 0xFF;
    OPENSSL_cleanse(data, size);
}

// Start words of a sector: the 64-bit sum of (S0:S1) and the sector number.
void SectorStart(const uint8_t seed[8], uint32_t sector, uint32_t& high, uint32_t& low) {
    // The seed's first four bytes are the high word and the next four the low word, each
    // little-endian.
    const uint32_t s0 = GetLe32(seed);
    const uint32_t s1 = GetLe32(seed + 4);
    low = s1 + sector;
    // A sum smaller than one of its terms has wrapped. With s1 = 0xFFFFFFFF and sector 2, low
    // becomes 1 and high becomes s0 + 1.
    high = s0 + (low < s1 ? 1u : 0u);
}

}  // namespace

// Gives the key length in bytes, and 0 for an unknown id; SectorCipherFromKeyBlock and
// DeriveVolumeKey use that 0 to refuse a cipher.
size_t CipherKeyLength(uint16_t cipherId) {
    switch (cipherId) {
        case kCipherBlowfish:
            return 32;
        case kCipherCast:
            return 16;
        case kCipherTripleDes:
            return 24;
        case kCipherDes:
            return 8;
        default:
            return 0;
    }
}

KeyInfo::~KeyInfo() {
    // Overwrites the whole object at once, so its members must stay plain data: one with a
    // destructor of its own would be destroyed after being zeroed.
    OPENSSL_cleanse(this, sizeof *this);
}

// --- Block ciphers -----------------------------------------------------------

static_assert(sizeof(KeySchedule) <= BlockCipher::kKeyRoom, "key schedule room");

BlockCipher::~BlockCipher() {
    OPENSSL_cleanse(key_, sizeof key_);
}

// The material must hold at least CipherKeyLength(cipherId) bytes. A later call replaces the key,
// which DeriveVolumeKey relies on to use one object for two keys in turn.
void BlockCipher::setKey(uint16_t cipherId, const uint8_t* material) {
    auto& k = *reinterpret_cast<KeySchedule*>(key_);
    cipherId_ = cipherId;
    switch (cipherId) {
        case kCipherBlowfish:
            BF_set_key(&k.bf, 32, material);
            break;
        case kCipherCast:
            CAST_set_key(&k.cast, 16, material);
            break;
        case kCipherDes:
            // The unchecked call takes the bytes as they are; random or derived bytes seldom have
            // the parity that the checked one asks for.
            DES_set_key_unchecked(
                reinterpret_cast<const_DES_cblock*>(const_cast<uint8_t*>(material)), &k.des[0]);
            break;
        case kCipherTripleDes:
            // Three independent 8-byte keys, taken from offsets 0, 8 and 16.
            for (int i = 0; i < 3; ++i)
                DES_set_key_unchecked(
                    reinterpret_cast<const_DES_cblock*>(const_cast<uint8_t*>(material + 8 * i)),
                    &k.des[i]);
            break;
        default:
            break;
    }
}

// Works in place on one block and does no chaining; the callers add that where they need it.
void BlockCipher::encryptBlock(uint8_t block[8]) const {
    const auto& k = *reinterpret_cast<const KeySchedule*>(key_);
    switch (cipherId_) {
        case kCipherBlowfish: {
            // Halves as little-endian words (not the byte order of BF_ecb_encrypt).
            BF_LONG data[2] = {GetLe32(block), GetLe32(block + 4)};
            BF_encrypt(data, &k.bf);
            PutLe32(block, data[0]);
            PutLe32(block + 4, data[1]);
            break;
        }
        case kCipherCast:
            CAST_ecb_encrypt(block, block, &k.cast, CAST_ENCRYPT);
            break;
        case kCipherDes:
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(block),
                            reinterpret_cast<DES_cblock*>(block),
                            const_cast<DES_key_schedule*>(&k.des[0]), DES_ENCRYPT);
            break;
        case kCipherTripleDes:
            // Encrypts with the first key, decrypts with the second and encrypts with the third.
            DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(block),
                             reinterpret_cast<DES_cblock*>(block), Des(k, 0), Des(k, 1), Des(k, 2),
                             DES_ENCRYPT);
            break;
        default:
            break;
    }
}

void BlockCipher::decryptBlock(uint8_t block[8]) const {
    const auto& k = *reinterpret_cast<const KeySchedule*>(key_);
    switch (cipherId_) {
        case kCipherBlowfish: {
            // Must split the block into the same little-endian halves as encryptBlock, or the two
            // would not be inverses.
            BF_LONG data[2] = {GetLe32(block), GetLe32(block + 4)};
            BF_decrypt(data, &k.bf);
            PutLe32(block, data[0]);
            PutLe32(block + 4, data[1]);
            break;
        }
        case kCipherCast:
            CAST_ecb_encrypt(block, block, &k.cast, CAST_DECRYPT);
            break;
        case kCipherDes:
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(block),
                            reinterpret_cast<DES_cblock*>(block),
                            const_cast<DES_key_schedule*>(&k.des[0]), DES_DECRYPT);
            break;
        case kCipherTripleDes:
            // The keys are passed in the same order as for encryption; DES_DECRYPT makes the
            // library apply them in reverse.
            DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(block),
                             reinterpret_cast<DES_cblock*>(block), Des(k, 0), Des(k, 1), Des(k, 2),
                             DES_DECRYPT);
            break;
        default:
            break;
    }
}

// --- Sectors -----------------------------------------------------------------

namespace {

// One block through the sector key, chosen once per run rather than once per
// block.
struct AnyEncrypt {
    // Held by reference, so the cipher must outlive the run.
    const BlockCipher& cipher;
    void operator()(uint8_t* block) const { cipher.encryptBlock(block); }
};
struct AnyDecrypt {
    const BlockCipher& cipher;
    void operator()(uint8_t* block) const { cipher.decryptBlock(block); }
};

template <typename Encrypt>
void EncryptRun(const uint8_t seed[8], uint8_t* data, uint32_t firstSector, uint32_t count,
                Encrypt encrypt) {
    for (uint32_t s = 0; s < count; ++s) {
        // The offset is computed as size_t, so that 32-bit arithmetic does not wrap on a run of 4
        // GB or more.
        uint8_t* sector = data + size_t{s} * kSectorSize;
        uint32_t a, b;
        SectorStart(seed, firstSector + s, a, b);
        // Whitening chain: each word XOR the two output words before it.
        for (size_t k = 0; k < kSectorSize; k += 8) {
            // With a = 1, b = 2 and the words 5 and 6, a becomes 5 ^ 1 ^ 2 = 6 and b becomes 6 ^ 2
            // ^ 6 = 2. The second line needs the new a, so the two cannot be swapped.
            a = GetLe32(sector + k) ^ a ^ b;
            PutLe32(sector + k, a);
            b = GetLe32(sector + k + 4) ^ b ^ a;
            PutLe32(sector + k + 4, b);
        }
        // CBC, chained from the last 8 whitened bytes.
        uint32_t c0 = a, c1 = b;
        for (size_t k = 0; k < kSectorSize; k += 8) {
            // The first block is chained from the sector's own last whitened words. A change to a
            // single plain word alters at least one of those two, and so reaches the encryption
            // from block 0 on.
            PutLe32(sector + k, GetLe32(sector + k) ^ c0);
            PutLe32(sector + k + 4, GetLe32(sector + k + 4) ^ c1);
            encrypt(sector + k);
            c0 = GetLe32(sector + k);
            c1 = GetLe32(sector + k + 4);
        }
    }
}

template <typename Decrypt>
void DecryptRun(const uint8_t seed[8], uint8_t* data, uint32_t firstSector, uint32_t count,
                Decrypt decrypt) {
    for (uint32_t s = 0; s < count; ++s) {
        uint8_t* sector = data + size_t{s} * kSectorSize;
        uint8_t block0[8];
        // Block 0 can only be finished last, when block 63 is plain again, so its encrypted form
        // is decrypted in this copy.
        std::memcpy(block0, sector, 8);
        // Blocks 63 down to 1 chain from their encrypted predecessors.
        for (size_t k = kSectorSize - 8; k >= 8; k -= 8) {
            // Going from the end to the start keeps block k - 8 encrypted until it has served here
            // as the chaining value; the other direction would overwrite it too early.
            decrypt(sector + k);
            PutLe32(sector + k, GetLe32(sector + k) ^ GetLe32(sector + k - 8));
            PutLe32(sector + k + 4, GetLe32(sector + k + 4) ^ GetLe32(sector + k - 4));
        }
        // Block 0 chains from the whitened block 63, now in plain.
        decrypt(block0);
        PutLe32(sector, GetLe32(block0) ^ GetLe32(sector + kSectorSize - 8));
        PutLe32(sector + 4, GetLe32(block0 + 4) ^ GetLe32(sector + kSectorSize - 4));
        // Undo the whitening from the first word on.
        uint32_t h, l;
        SectorStart(seed, firstSector + s, h, l);
        uint32_t prev2 = h, prev1 = l;
        for (size_t k = 0; k < kSectorSize; k += 4) {
            // The whitened word is kept before it is overwritten, since the next two words need
            // it. Start words 1 and 2 with outputs 6 and 2 give 6 ^ 2 ^ 1 = 5 and 2 ^ 6 ^ 2 = 6.
            const uint32_t out = GetLe32(sector + k);
            PutLe32(sector + k, out ^ prev1 ^ prev2);
            prev2 = prev1;
            prev1 = out;
        }
    }
}

// Blowfish takes its halves as little-endian words: the sector is worked on
// as 128 such words, with the chaining value kept in the cipher's own block.
void EncryptBlowfishRun(const uint8_t seed[8], uint8_t* data, uint32_t firstSector, uint32_t count,
                        const BF_KEY& key) {
    // One work array serves the whole run and is wiped once after the last sector.
    BF_LONG w[kSectorSize / 4];
    for (uint32_t s = 0; s < count; ++s) {
        uint8_t* sector = data + size_t{s} * kSectorSize;
        for (size_t k = 0; k < kSectorSize / 4; ++k) w[k] = GetLe32(sector + 4 * k);
        uint32_t a, b;
        SectorStart(seed, firstSector + s, a, b);
        for (size_t k = 0; k < kSectorSize / 4; k += 2) {
            a = w[k] ^ a ^ b;
            w[k] = a;
            b = w[k + 1] ^ b ^ a;
            w[k + 1] = b;
        }
        // After the whitening loop a and b are the last two whitened words, the same starting
        // value for the chain as in EncryptRun.
        BF_LONG block[2] = {a, b};
        for (size_t k = 0; k < kSectorSize / 4; k += 2) {
            block[0] ^= w[k];
            block[1] ^= w[k + 1];
            BF_encrypt(block, &key);
            w[k] = block[0];
            w[k + 1] = block[1];
        }
        for (size_t k = 0; k < kSectorSize / 4; ++k) PutLe32(sector + 4 * k, w[k]);
    }
    OPENSSL_cleanse(w, sizeof w);
}

void DecryptBlowfishRun(const uint8_t seed[8], uint8_t* data, uint32_t firstSector, uint32_t count,
                        const BF_KEY& key) {
    constexpr size_t kWords = kSectorSize / 4;
    BF_LONG w[kWords];
    for (uint32_t s = 0; s < count; ++s) {
        uint8_t* sector = data + size_t{s} * kSectorSize;
        for (size_t k = 0; k < kWords; ++k) w[k] = GetLe32(sector + 4 * k);
        // The encrypted block 0 is set aside here and decrypted after the loop, when block 63 is
        // ready.
        const BF_LONG first0 = w[0], first1 = w[1];
        // Blocks 63 down to 1 chain from their encrypted predecessors.
        for (size_t k = kWords - 2; k >= 2; k -= 2) {
            // Decrypts a copy and writes the result back, while w[k - 2] and w[k - 1] are still
            // encrypted.
            BF_LONG block[2] = {w[k], w[k + 1]};
            BF_decrypt(block, &key);
            w[k] = block[0] ^ w[k - 2];
            w[k + 1] = block[1] ^ w[k - 1];
        }
        // Block 0 chains from the whitened block 63, now in plain.
        BF_LONG block[2] = {first0, first1};
        BF_decrypt(block, &key);
        w[0] = block[0] ^ w[kWords - 2];
        w[1] = block[1] ^ w[kWords - 1];
        // Undo the whitening from the first word on.
        uint32_t prev2, prev1;
        // The high start word takes the place of the output two words back and the low one that of
        // the output just before, matching a and b in encryption.
        SectorStart(seed, firstSector + s, prev2, prev1);
        for (size_t k = 0; k < kWords; ++k) {
            const uint32_t out = w[k];
            w[k] = out ^ prev1 ^ prev2;
            prev2 = prev1;
            prev1 = out;
        }
        for (size_t k = 0; k < kWords; ++k) PutLe32(sector + 4 * k, w[k]);
    }
    // Here w still holds the plain words of the last sector.
    OPENSSL_cleanse(w, sizeof w);
}

}  // namespace

const BF_KEY* BlockCipher::blowfishKey() const {
    // A null result sends the caller to the general loop, so this test alone decides which of the
    // two loops runs.
    if (cipherId_ != kCipherBlowfish) return nullptr;
    return &reinterpret_cast<const KeySchedule*>(key_)->bf;
}

void CipherContext::EncryptSectors(uint8_t* data, uint32_t firstSector, uint32_t count) const {
    if (const BF_KEY* bf = sectorKey.blowfishKey())
        EncryptBlowfishRun(keyBlockHead, data, firstSector, count, *bf);
    else
        EncryptRun(keyBlockHead, data, firstSector, count, AnyEncrypt{sectorKey});
}

void CipherContext::DecryptSectors(uint8_t* data, uint32_t firstSector, uint32_t count) const {
    if (const BF_KEY* bf = sectorKey.blowfishKey())
        DecryptBlowfishRun(keyBlockHead, data, firstSector, count, *bf);
    else
        DecryptRun(keyBlockHead, data, firstSector, count, AnyDecrypt{sectorKey});
}

void FreeCipherContext(CipherContext* context) {
    if (!context) return;
    // The object was built by placement new, so its destructor is called by hand. That leaves the
    // memory in place to be wiped before it is released, which a plain delete would not allow.
    context->~CipherContext();
    Wipe(context, sizeof *context);
    ::operator delete(context);
}

CipherContextPtr AllocCipherContext() {
    // The nothrow form returns null when memory runs out, which the callers pass on as a null
    // context instead of an exception.
    void* memory = ::operator new(sizeof(CipherContext), std::nothrow);
    if (!memory) return nullptr;
    return CipherContextPtr(new (memory) CipherContext());
}

// --- Keys --------------------------------------------------------------------

void DeriveKeyBytes(uint16_t hashId, const uint8_t* password, size_t passwordLength,
                    const uint8_t* salt, uint32_t iterations, uint8_t derived[kDerivedKeyLength]) {
    // Hash id 0 selects SHA-1 and any other value MD5; no id is refused here.
    if (hashId == 0)
        Pbkdf2Sha1(password, passwordLength, salt, kSaltLength, iterations, derived,
                   kDerivedKeyLength);
    else
        Pbkdf2Md5(password, passwordLength, salt, kSaltLength, iterations, derived,
                  kDerivedKeyLength);
}

void DecryptKeyBlock(uint16_t cipherId, const uint8_t derived[kDerivedKeyLength],
                     const uint8_t encrypted[kKeyBlockLength], uint8_t plain[kKeyBlockLength]) {
    // Holds the key made from the password only for this call; its destructor wipes it.
    BlockCipher kek;
    kek.setKey(cipherId, derived);
    std::memcpy(plain, encrypted, kKeyBlockLength);
    // Each 8-byte block is decrypted on its own, without chaining, as the inverse of the loop in
    // DeriveVolumeKey.
    for (size_t k = 0; k < kKeyBlockLength; k += 8) kek.decryptBlock(plain + k);
}

CipherContextPtr SectorCipherFromKeyBlock(uint16_t cipherId,
                                          const uint8_t keyBlock[kKeyBlockLength]) {
    if (CipherKeyLength(cipherId) == 0) return nullptr;
    auto context = AllocCipherContext();
    if (!context) return nullptr;
    context->cipherId = cipherId;
    // The sector key starts at byte 32 of the key block, and the head copied below supplies the
    // seed for SectorStart. DeriveVolumeKey uses the same layout, and both must agree for a volume
    // to be readable again.
    context->sectorKey.setKey(cipherId, keyBlock + 32);
    std::memcpy(context->keyBlockHead, keyBlock, sizeof context->keyBlockHead);
    return context;
}

CipherContextPtr DeriveVolumeKey(uint16_t cipherId, uint16_t hashId, const uint8_t* password,
                                 size_t passwordLength, KeyInfo& info) {
    // These checks and the allocation come before the first write to info, so a null result leaves
    // it unchanged. A password of exactly kMaxPasswordLength bytes is accepted.
    if (CipherKeyLength(cipherId) == 0 || passwordLength > kMaxPasswordLength) return nullptr;
    auto context = AllocCipherContext();
    if (!context) return nullptr;
    // An empty password may come with a null pointer, which memcpy must not be given.
    if (passwordLength) std::memcpy(info.password, password, passwordLength);
    info.passwordLength = static_cast<uint32_t>(passwordLength);
    info.iterations = kKeyIterations;
    context->cipherId = cipherId;

    GetRandomData(info.salt, kSaltLength);
    // One draw yields at most 256 bytes.
    GetRandomData(info.keyBlock, 256);
    GetRandomData(info.keyBlock + 256, kKeyBlockLength - 256);
    // The plain key block is still needed for the sector key, so a copy is made for encryption in
    // place.
    std::memcpy(info.encryptedKeyBlock, info.keyBlock, kKeyBlockLength);

    uint8_t derived[kDerivedKeyLength];
    DeriveKeyBytes(hashId, info.password, info.passwordLength, info.salt, info.iterations, derived);
    // Taken from the derived bytes, so it depends on the password and salt but not on the random
    // key block.
    info.checkWord = CheckWordOf(derived);

    // The context's cipher first holds the password's key to encrypt the key block and gets the
    // real sector key only afterwards. Swapping the two steps would encrypt the key block with a
    // key stored inside it.
    context->sectorKey.setKey(cipherId, derived);
    for (size_t k = 0; k < kKeyBlockLength; k += 8)
        context->sectorKey.encryptBlock(info.encryptedKeyBlock + k);

    context->sectorKey.setKey(cipherId, info.keyBlock + 32);
    std::memcpy(context->keyBlockHead, info.keyBlock, sizeof context->keyBlockHead);

    // The derived bytes open the encrypted key block, so they do not stay on the stack.
    Wipe(derived, sizeof derived);
    return context;
}

}  // namespace velmorex
