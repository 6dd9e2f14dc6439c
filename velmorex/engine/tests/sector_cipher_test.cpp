/*
 * Checks sector encryption against a second path built on libcrypto. ReferenceSector whitens 512
 * bytes with two start words and then runs CBC, and its output must equal what a context from
 * SectorCipherFromKeyBlock writes in place. Single blocks are checked apart from that, by known
 * vectors and, for Blowfish, by a byte-swapped libcrypto call. The DeriveVolumeKey tests recompute
 * the fields left in KeyInfo and then encrypt a sector with the resulting context. The key block
 * links the two halves: bytes 0-7 give the start words and the cipher key begins at byte 32.
 */
#include "velmorex/engine/sector_cipher.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>

#include "platform/bytes/byte_order.h"
#include "velmorex/engine/hashes.h"
#include "velmorex/engine/tests/test_util.h"

using platform::bytes::GetLe32;
using platform::bytes::PutLe32;

using namespace velmorex;
using velmorex::test::Hex;
using velmorex::test::ToHex;

namespace {

// Blowfish and CAST live in libcrypto's legacy provider for EVP.
void LoadProviders() {
    struct Providers {
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        // Loading a provider explicitly turns off libcrypto's automatic loading of the default
        // one, so it has to be named too or triple DES would no longer be found.
        OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
        ~Providers() {
            if (legacy) OSSL_PROVIDER_unload(legacy);
            if (standard) OSSL_PROVIDER_unload(standard);
        }
    };
    // Being static, the providers load on the first call only and stay loaded until the process
    // exits, so ReferenceSector can call this every time.
    static Providers providers;
    ASSERT_TRUE(providers.legacy && providers.standard);
}

// Reverses the bytes within each 4-byte word: 1 2 3 4 becomes 4 3 2 1. Applying it twice restores
// the input, so the same helper serves before and after encryption. A tail shorter than 4 bytes
// would stay as it is.
std::vector<uint8_t> SwapWords(std::vector<uint8_t> data) {
    for (size_t i = 0; i + 4 <= data.size(); i += 4)
        std::reverse(data.begin() + i, data.begin() + i + 4);
    return data;
}

// The sector as libcrypto's own CBC mode produces it: whitening with the
// start words (high, low), then CBC from the last whitened 8 bytes.
std::vector<uint8_t> ReferenceSector(uint16_t cipherId, const uint8_t* key, uint32_t high,
                                     uint32_t low, std::vector<uint8_t> plain) {
    LoadProviders();
    uint32_t a = high, b = low;
    for (size_t k = 0; k < 512; k += 8) {
        // The order matters: b is mixed with the a just computed, not the old one. With zero
        // plaintext, high = 1 and low = 0, the first pair becomes (1, 1), the second (0, 1) and
        // the third (1, 0).
        a = GetLe32(&plain[k]) ^ a ^ b;
        PutLe32(&plain[k], a);
        b = GetLe32(&plain[k + 4]) ^ b ^ a;
        PutLe32(&plain[k + 4], b);
    }
    // The IV has to be copied after whitening and before encryption. It equals the last block to
    // be encrypted, so a decryptor can recover it by decrypting the last ciphertext block and
    // XORing it with the one before; it need not be stored.
    std::vector<uint8_t> iv(plain.end() - 8, plain.end());
    const bool blowfish = cipherId == kCipherBlowfish;
    if (blowfish) {
        // Blowfish takes its halves little-endian; EVP reads them big-endian.
        plain = SwapWords(plain);
        iv = SwapWords(iv);
    }
    const EVP_CIPHER* cipher = cipherId == kCipherTripleDes ? EVP_des_ede3_cbc()
                               : cipherId == kCipherDes     ? EVP_des_cbc()
                               : cipherId == kCipherCast    ? EVP_cast5_cbc()
                                                            : EVP_bf_cbc();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The cipher is set first without a key, because the key length of Blowfish and CAST is
    // variable and must be fixed before the key is expanded. For DES and triple DES the length
    // call passes only if CipherKeyLength gives their one valid length.
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(CipherKeyLength(cipherId))), 1);
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, iv.data()), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<uint8_t> out(512);
    int len = 0;
    // 512 is a multiple of the 8-byte block, so this one call writes the whole sector and no final
    // call is needed.
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), 512), 1);
    EXPECT_EQ(len, 512);
    EVP_CIPHER_CTX_free(ctx);
    return blowfish ? SwapWords(out) : out;
}

std::vector<uint8_t> Pattern(uint8_t seed) {
    std::vector<uint8_t> data(512);
    // 31 is odd, so the bytes take 256 different values before the pattern repeats at offset 256.
    // Different seeds give different sectors.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + seed);
    return data;
}

// The tests that loop over ciphers take their ids from here; a new cipher is covered by them only
// once it is added.
const uint16_t kAllCiphers[] = {kCipherBlowfish, kCipherCast, kCipherTripleDes, kCipherDes};

}  // namespace

TEST(BlockCipher, PublishedVectorsAndInverse) {
    struct Case {
        uint16_t id;
        const char *key, *plain, *cipher;
    } cases[] = {
        {kCipherDes, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {kCipherCast, "0123456712345678234567893456789a", "0123456789abcdef", "238b4fe5847e44b2"},
        {kCipherTripleDes, "0123456789abcdef23456789abcdef01456789abcdef0123", "5468652071756663",
         "a826fd8ce53b855f"},
    };
    for (const auto& c : cases) {
        BlockCipher bc;
        // The key bytes are a temporary that is gone after this statement, so setKey must not keep
        // a pointer to them.
        bc.setKey(c.id, Hex(c.key).data());
        auto block = Hex(c.plain);
        bc.encryptBlock(block.data());
        EXPECT_EQ(ToHex(block.data(), 8), c.cipher) << c.id;
        bc.decryptBlock(block.data());
        EXPECT_EQ(ToHex(block.data(), 8), c.plain) << c.id;
    }
}

TEST(BlockCipher, BlowfishTakesItsHalvesLittleEndian) {
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
    const uint8_t plain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BlockCipher bc;
    bc.setKey(kCipherBlowfish, key);
    uint8_t ours[8];
    std::memcpy(ours, plain, 8);
    bc.encryptBlock(ours);

    BF_KEY reference;
    // The key is used in its normal byte order; only the data halves are swapped. Had BlockCipher
    // also swapped the key, the final comparison would fail.
    BF_set_key(&reference, 32, key);
    uint8_t bytewise[8];
    BF_ecb_encrypt(plain, bytewise, &reference, BF_ENCRYPT);
    EXPECT_NE(std::memcmp(ours, bytewise, 8), 0);
    const uint8_t swapped[8] = {4, 3, 2, 1, 8, 7, 6, 5};
    uint8_t viaSwap[8];
    BF_ecb_encrypt(swapped, viaSwap, &reference, BF_ENCRYPT);
    const uint8_t expected[8] = {viaSwap[3], viaSwap[2], viaSwap[1], viaSwap[0],
                                 viaSwap[7], viaSwap[6], viaSwap[5], viaSwap[4]};
    EXPECT_EQ(ToHex(ours, 8), ToHex(expected, 8));
}

TEST(SectorCipher, MatchesWhiteningThenLibcryptoCbcForEveryCipher) {
    uint8_t keyBlock[kKeyBlockLength];
    for (size_t i = 0; i < sizeof keyBlock; ++i) keyBlock[i] = static_cast<uint8_t>(i * 13 + 5);
    for (uint16_t id : kAllCiphers) {
        auto context = SectorCipherFromKeyBlock(id, keyBlock);
        ASSERT_TRUE(context);
        // The sector number is added to the second seed word. Here s1 is 0x60534639, so sector 77
        // starts from 0x60534686 and nothing carries into s0.
        const uint32_t s0 = GetLe32(keyBlock), s1 = GetLe32(keyBlock + 4);
        for (uint32_t sector : {1u, 77u}) {
            auto data = Pattern(static_cast<uint8_t>(sector));
            const auto expected = ReferenceSector(id, keyBlock + 32, s0, s1 + sector, data);
            context->EncryptSectors(data.data(), sector, 1);
            EXPECT_EQ(data, expected) << "cipher " << id << " sector " << sector;
        }
    }
}

TEST(SectorCipher, SectorNumberCarriesIntoTheHighSeedWord) {
    // Seed S0 = 0, S1 = 0xFFFFFFFF: sector 1 starts with L = 0 and H = 1.
    uint8_t keyBlock[kKeyBlockLength] = {};
    PutLe32(keyBlock + 4, 0xFFFFFFFF);
    for (size_t i = 32; i < 64; ++i) keyBlock[i] = static_cast<uint8_t>(i);
    auto context = SectorCipherFromKeyBlock(kCipherTripleDes, keyBlock);
    ASSERT_TRUE(context);
    auto data = Pattern(9);
    const auto expected = ReferenceSector(kCipherTripleDes, keyBlock + 32, 1, 0, data);
    context->EncryptSectors(data.data(), 1, 1);
    EXPECT_EQ(data, expected);
}

TEST(SectorCipher, ZeroSectorsDifferByNumberAndAllDecryptBack) {
    uint8_t keyBlock[kKeyBlockLength];
    for (size_t i = 0; i < sizeof keyBlock; ++i) keyBlock[i] = static_cast<uint8_t>(255 - i);
    for (uint16_t id : kAllCiphers) {
        auto context = SectorCipherFromKeyBlock(id, keyBlock);
        // With identical plaintext in the three sectors, only the sector number can make the
        // ciphertexts differ.
        std::vector<uint8_t> three(3 * 512, 0);
        context->EncryptSectors(three.data(), 0xFFFFFFFE, 3);  // wraps past 2^32
        EXPECT_NE(std::memcmp(three.data(), three.data() + 512, 512), 0) << id;
        EXPECT_NE(std::memcmp(three.data() + 512, three.data() + 1024, 512), 0) << id;
        // One call over three sectors equals three calls of one.
        std::vector<uint8_t> single(512, 0);
        context->EncryptSectors(single.data(), 0xFFFFFFFF, 1);
        EXPECT_EQ(0, std::memcmp(single.data(), three.data() + 512, 512)) << id;
        context->DecryptSectors(three.data(), 0xFFFFFFFE, 3);
        EXPECT_EQ(three, std::vector<uint8_t>(3 * 512, 0)) << id;

        auto data = Pattern(3);
        context->EncryptSectors(data.data(), 5, 1);
        context->DecryptSectors(data.data(), 5, 1);
        EXPECT_EQ(data, Pattern(3)) << id;
    }
}

TEST(DeriveVolumeKey, FillsKeyInfoAsTheDriverRepeatsIt) {
    const std::string password = "correct horse";
    // Both hash ids must give the same record layout; only the function behind the derived bytes
    // changes. The salt is read back from info, since each call makes a new one.
    for (uint16_t hashId : {0, 1}) {
        KeyInfo info;
        auto context = DeriveVolumeKey(kCipherTripleDes, hashId,
                                       reinterpret_cast<const uint8_t*>(password.data()),
                                       password.size(), info);
        ASSERT_TRUE(context);
        EXPECT_EQ(context->cipherId, kCipherTripleDes);
        EXPECT_EQ(info.iterations, 1000u);
        EXPECT_EQ(info.passwordLength, password.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(info.password), password.size()), password);

        uint8_t derived[256];
        if (hashId == 0) {
            // Hash id 0 is plain PBKDF2-HMAC-SHA-1.
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                        info.salt, 20, 1000, EVP_sha1(), 256, derived),
                      1);
        } else {
            Pbkdf2Md5(reinterpret_cast<const uint8_t*>(password.data()), password.size(), info.salt,
                      20, 1000, derived, 256);
        }
        // The check word is the last two derived bytes, low byte first: 0x34 then 0x12 would give
        // 0x1234.
        EXPECT_EQ(info.checkWord, derived[254] + 256u * derived[255]);

        // The key block is encrypted block by block with derived bytes 0-23.
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, derived, nullptr), 1);
        // With padding on, decryption would hold back the last block and deliver 280 bytes; off,
        // all 36 blocks come out of the one update call.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        uint8_t plain[288];
        int len = 0;
        ASSERT_EQ(EVP_DecryptUpdate(ctx, plain, &len, info.encryptedKeyBlock, 288), 1);
        EVP_CIPHER_CTX_free(ctx);
        EXPECT_EQ(ToHex(plain, 288), ToHex(info.keyBlock, 288));
        EXPECT_EQ(0, std::memcmp(context->keyBlockHead, info.keyBlock, 32));

        // Sectors use key-block bytes 32-55 and the seed of bytes 0-7.
        auto data = Pattern(1);
        const auto expected =
            ReferenceSector(kCipherTripleDes, info.keyBlock + 32, GetLe32(info.keyBlock),
                            GetLe32(info.keyBlock + 4) + 1, data);
        context->EncryptSectors(data.data(), 1, 1);
        EXPECT_EQ(data, expected);
    }
}

// The password is the same in both calls, so the key block cannot be a function of it.
TEST(DeriveVolumeKey, EachContainerGetsItsOwnSaltAndKeys) {
    KeyInfo a, b;
    const uint8_t pw[] = {'x'};
    ASSERT_TRUE(DeriveVolumeKey(kCipherBlowfish, 0, pw, 1, a));
    ASSERT_TRUE(DeriveVolumeKey(kCipherBlowfish, 0, pw, 1, b));
    EXPECT_NE(0, std::memcmp(a.salt, b.salt, 20));
    EXPECT_NE(0, std::memcmp(a.keyBlock, b.keyBlock, 288));
    // The last 32 bytes come from a second draw, not a copy of the first.
    EXPECT_NE(0, std::memcmp(a.keyBlock + 256, a.keyBlock, 32));
}

TEST(DeriveVolumeKey, RefusesWhatTheRecordsCannotHold) {
    KeyInfo info;
    const std::string hundred(100, 'p'), tooLong(101, 'p');
    EXPECT_TRUE(DeriveVolumeKey(kCipherDes, 0, reinterpret_cast<const uint8_t*>(hundred.data()),
                                hundred.size(), info));
    EXPECT_FALSE(DeriveVolumeKey(kCipherDes, 0, reinterpret_cast<const uint8_t*>(tooLong.data()),
                                 tooLong.size(), info));
    // The length is 1, well within the limit, so only the unknown cipher id can cause the refusal.
    EXPECT_FALSE(DeriveVolumeKey(37, 0, reinterpret_cast<const uint8_t*>(hundred.data()), 1, info));
}
