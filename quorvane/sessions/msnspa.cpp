/*
 * Builds the two lines a mail client sends in an NTLM exchange: a negotiate message made of
 * constants, and an authenticate message worked out from the server's challenge. For the second,
 * the nonce is taken from the decoded challenge and goes with the password through SPALMResponse,
 * which gets its keys from SPALMHash; both rest on SPADESEncrypt. The functions share no state, so
 * the caller keeps the order: negotiate, read the challenge, authenticate.
 */
#include "quorvane/sessions/msnspa.h"

#include <openssl/crypto.h>
#include <openssl/des.h>

#include <algorithm>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "quorvane/core/base64.h"
#include "quorvane/core/list_files.h"

namespace quorvane {

using platform::bytes::GetLe16;
using platform::bytes::GetLe32;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

namespace {

// Covers the fixed-offset reads below, which end at byte 31.
constexpr size_t kChallengeMinimum = 48;
// Signature 8, type 4, five 8-byte descriptors at 12 to 51, and 4 bytes at 52: the payload starts
// at 56.
constexpr size_t kAuthenticateHeader = 56;
constexpr uint32_t kNegotiateFlags = 0x00008202;
constexpr uint8_t kNegotiateTail[16] = {0xD2, 0xFC, 0x9B, 0x39, 0x19, 0x12, 0x31, 0x49,
                                        0x86, 0x48, 0x48, 0x72, 0xC7, 0xAE, 0xFA, 0x79};

// Writes an 8-byte descriptor: the length twice, then the offset counted from the start of the
// message. kSPAMaxPayload keeps the lengths within 16 bits.
void PutBuffer(uint8_t* at, size_t length, size_t offset) {
    PutLe16(at, static_cast<uint16_t>(length));
    PutLe16(at + 2, static_cast<uint16_t>(length));
    PutLe32(at + 4, static_cast<uint32_t>(offset));
}

}  // namespace

SPABlock SPADESEncrypt(const SPABlock& block, const uint8_t key[7]) {
    DES_cblock expanded;
    // Spreads the 56 key bits over eight bytes, seven in the upper bits of each. With key[0] =
    // 0x01 and key[1] = 0x80, expanded[1] is 0x80 | 0x40 = 0xC0.
    expanded[0] = key[0];
    expanded[1] = static_cast<uint8_t>(key[0] << 7 | key[1] >> 1);
    expanded[2] = static_cast<uint8_t>(key[1] << 6 | key[2] >> 2);
    expanded[3] = static_cast<uint8_t>(key[2] << 5 | key[3] >> 3);
    expanded[4] = static_cast<uint8_t>(key[3] << 4 | key[4] >> 4);
    expanded[5] = static_cast<uint8_t>(key[4] << 3 | key[5] >> 5);
    expanded[6] = static_cast<uint8_t>(key[5] << 2 | key[6] >> 6);
    expanded[7] = static_cast<uint8_t>(key[6] << 1);
    // The lowest bit is the parity bit, which DES ignores; the shifts can leave a bit of the next
    // group there. Parity is not made odd, hence the unchecked key call.
    for (auto& b : expanded) b &= 0xFE;
    DES_key_schedule schedule;
    DES_set_key_unchecked(&expanded, &schedule);
    DES_cblock in, out;
    std::copy(block.begin(), block.end(), in);
    DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
    SPABlock result;
    std::copy(out, out + 8, result.begin());
    OPENSSL_cleanse(&schedule, sizeof schedule);
    OPENSSL_cleanse(expanded, sizeof expanded);
    return result;
}

std::string SPALMHash(std::string_view password16) {
    uint8_t p[16] = {};
    std::copy_n(password16.begin(), std::min<size_t>(password16.size(), 16), p);
    const SPABlock magic = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    std::string hash;
    // The keys are bytes 0 to 6 and 7 to 13; bytes 14 and 15 do not affect the hash.
    for (int half = 0; half < 2; ++half) {
        const SPABlock d = SPADESEncrypt(magic, p + 7 * half);
        hash.append(d.begin(), d.end());
    }
    OPENSSL_cleanse(p, sizeof p);
    return hash;
}

std::string SPALMResponse(std::string_view password, const SPABlock& nonce) {
    std::string p(16, '\0');
    for (size_t i = 0; i < password.size() && i < 14; ++i) {
        char c = password[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        p[i] = c;
    }
    const std::string hash = SPALMHash(p);
    OPENSSL_cleanse(p.data(), p.size());
    // The 16 hash bytes and five zeros give three 7-byte keys; the third holds the last two hash
    // bytes and the zeros.
    uint8_t k[21] = {};
    std::copy(hash.begin(), hash.end(), k);
    std::string response;
    for (int third = 0; third < 3; ++third) {
        const SPABlock d = SPADESEncrypt(nonce, k + 7 * third);
        response.append(d.begin(), d.end());
    }
    OPENSSL_cleanse(k, sizeof k);
    return response;
}

std::string SPANegotiateMessage() {
    uint8_t m[32] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
    PutLe32(m + 8, 1);
    PutLe32(m + 12, kNegotiateFlags);
    std::copy(std::begin(kNegotiateTail), std::end(kNegotiateTail), m + 16);
    return std::string(reinterpret_cast<const char*>(m), sizeof m);
}

std::string SPANegotiateLine() {
    return Base64Encode(SPANegotiateMessage());
}

std::string SPAGetAuthenticateMessage(std::string_view challengeLine, std::string_view userName,
                                      std::string_view password) {
    try {
        if (!challengeLine.empty() && challengeLine.front() == '+') challengeLine.remove_prefix(1);
        const std::string line = TrimBlanks(challengeLine);
        if (line.empty()) return {};
        const std::string user = TrimBlanks(userName);
        std::string pass = TrimBlanks(password);

        std::string challenge = Base64Decode(line);
        if (challenge.size() < kChallengeMinimum) return {};
        if (challenge.size() > kSPAMaxChallenge) challenge.resize(kSPAMaxChallenge);
        const auto* c = reinterpret_cast<const uint8_t*>(challenge.data());

        std::string domain;
        if (const size_t at = user.find('@'); at != std::string::npos) {
            domain = user.substr(at + 1);
        } else {
            const size_t length = GetLe16(c + 12);
            const size_t offset = GetLe32(c + 16);
            // Testing the offset first keeps the subtraction from wrapping. In a 60-byte
            // challenge, offset 48 allows length 12 and refuses 13.
            if (offset > challenge.size() || length > challenge.size() - offset) return {};
            domain = challenge.substr(offset, length);
        }

        SPABlock nonce;
        std::copy(c + 24, c + 32, nonce.begin());
        const std::string lm = SPALMResponse(pass, nonce);
        OPENSSL_cleanse(pass.data(), pass.size());

        const size_t payload = lm.size() + domain.size() + 2 * user.size();
        if (payload > kSPAMaxPayload) return {};
        std::vector<uint8_t> m(kAuthenticateHeader, 0);
        const char signature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
        std::copy(signature, signature + 8, m.begin());
        PutLe32(&m[8], 3);
        size_t offset = kAuthenticateHeader;
        PutBuffer(&m[12], lm.size(), offset);
        offset += lm.size();
        // An empty second response: its offset equals that of the domain, and nothing is appended
        // for it.
        PutBuffer(&m[20], 0, offset);
        PutBuffer(&m[28], domain.size(), offset);
        offset += domain.size();
        PutBuffer(&m[36], user.size(), offset);
        offset += user.size();
        PutBuffer(&m[44], user.size(), offset);
        std::copy(c + 20, c + 24, &m[52]);
        // The payload must follow in the order in which the offsets were handed out. In the
        // example: response at 56, domain at 80, names at 91 and 106.
        std::string message(m.begin(), m.end());
        message += lm;
        message += domain;
        message += user;
        message += user;
        return Base64Encode(message);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace quorvane
