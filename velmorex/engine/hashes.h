#pragma once
// Hash functions behind the container keys and the entropy pool: the SHA-1
// compression step on its own, HMAC-SHA-1 and HMAC-MD5, and the two
// password derivations a container can name in its header.
#include <cstddef>
#include <cstdint>

namespace velmorex {

// One SHA-1 compression of a 64-byte block (read as sixteen big-endian
// words) into the five state words, updated in place.
void Sha1Compress(uint32_t state[5], const uint8_t block[64]);

// HMAC-SHA-1; returns the first `outputLength` (at most 20) bytes of the MAC.
void HmacSha1(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength,
              uint8_t* output, size_t outputLength);

// HMAC-MD5 with a 16-byte result. The message comes first, the key second.
void HmacMd5(const uint8_t* text, size_t textLength, const uint8_t* key, size_t keyLength,
             uint8_t digest[16]);

// PBKDF2 with HMAC-SHA-1 (the derivation of hash id 0).
void Pbkdf2Sha1(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                size_t saltLength, uint32_t iterations, uint8_t* output, size_t outputLength);

// The derivation of hash id 1: shaped like PBKDF2, but each HMAC-MD5 is keyed
// with the salt and block number (first round) or the previous round's
// result, and always hashes the password. Not interchangeable with a
// standard PBKDF2-HMAC-MD5.
void Pbkdf2Md5(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
               size_t saltLength, uint32_t iterations, uint8_t* output, size_t outputLength);

}  // namespace velmorex
