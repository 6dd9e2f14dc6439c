/*
 * Computes keyed hashes and password derivations, mostly through OpenSSL, whose reported failures
 * surface as std::runtime_error. Pbkdf2Md5 is the exception among the derivations: it runs its own
 * rounds over HmacMd5. Sha1Compress works on bare state words, so the caller supplies the initial
 * state as well as padding and length. The functions keep no state between calls.
 */
#include "velmorex/engine/hashes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/bytes/byte_order.h"

using platform::bytes::GetBe32;
using platform::bytes::PutBe32;

namespace velmorex {

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined.
inline uint32_t Rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void Hmac(const EVP_MD* md, const uint8_t* key, size_t keyLength, const uint8_t* data,
          size_t dataLength, uint8_t* out) {
    // Gives OpenSSL a valid address for a null key or message. The length must then be zero, as
    // there is only this one byte to read.
    static const uint8_t kEmpty = 0;
    unsigned int length = 0;
    if (!HMAC(md, key ? key : &kEmpty, static_cast<int>(keyLength), data ? data : &kEmpty,
              dataLength, out, &length))
        throw std::runtime_error("HMAC failed");
}

}  // namespace

void Sha1Compress(uint32_t state[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = GetBe32(block + 4 * t);
    for (int t = 16; t < 80; ++t) w[t] = Rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t temp = Rol(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = temp;
    }
    // Adding to the old state lets successive blocks be chained through the same array.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    OPENSSL_cleanse(w, sizeof w);
}

void HmacSha1(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength,
              uint8_t* output, size_t outputLength) {
    // HMAC writes all 20 bytes, so a shorter output needs this buffer. An outputLength above 20
    // leaves the excess bytes of output untouched.
    uint8_t mac[20];
    Hmac(EVP_sha1(), key, keyLength, data, dataLength, mac);
    std::copy_n(mac, std::min<size_t>(outputLength, sizeof mac), output);
    OPENSSL_cleanse(mac, sizeof mac);
}

void HmacMd5(const uint8_t* text, size_t textLength, const uint8_t* key, size_t keyLength,
             uint8_t digest[16]) {
    // Hmac takes the key first. Swapped arguments would still compile, because both are byte
    // pointers.
    Hmac(EVP_md5(), key, keyLength, text, textLength, digest);
}

void Pbkdf2Sha1(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                size_t saltLength, uint32_t iterations, uint8_t* output, size_t outputLength) {
    static const uint8_t kEmpty = 0;
    if (!PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password ? password : &kEmpty),
                           static_cast<int>(passwordLength), salt ? salt : &kEmpty,
                           static_cast<int>(saltLength), static_cast<int>(iterations), EVP_sha1(),
                           static_cast<int>(outputLength), output))
        throw std::runtime_error("PBKDF2 failed");
}

void Pbkdf2Md5(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
               size_t saltLength, uint32_t iterations, uint8_t* output, size_t outputLength) {
    std::vector<uint8_t> firstKey(saltLength + 4);
    std::copy_n(salt, saltLength, firstKey.begin());
    uint8_t u[16], block[16];
    for (uint32_t i = 1; outputLength > 0; ++i) {
        // The block number is what sets the output blocks apart. For 40 bytes of output, blocks 1,
        // 2 and 3 give 16, 16 and 8 bytes.
        PutBe32(firstKey.data() + saltLength, i);
        HmacMd5(password, passwordLength, firstKey.data(), firstKey.size(), u);
        std::copy_n(u, 16, block);
        // The first round is already in block, so 0 and 1 iterations give the same result.
        for (uint32_t j = 1; j < iterations; ++j) {
            uint8_t next[16];
            HmacMd5(password, passwordLength, u, sizeof u, next);
            std::copy_n(next, 16, u);
            for (int k = 0; k < 16; ++k) block[k] ^= u[k];
        }
        const size_t take = std::min<size_t>(outputLength, 16);
        std::copy_n(block, take, output);
        output += take;
        outputLength -= take;
    }
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(firstKey.data(), firstKey.size());
}

}  // namespace velmorex
