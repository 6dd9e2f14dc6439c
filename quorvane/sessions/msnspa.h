#pragma once
// The MSN Secure Password Authentication of POP3 ("AUTH MSN"): the three
// NTLM messages in Base64 lines, and the LAN Manager response, the only
// response sent. Pure functions; byte strings in and out.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

using SPABlock = std::array<uint8_t, 8>;

// The 32-byte negotiate message, and the Base64 line that carries it.
std::string SPANegotiateMessage();
std::string SPANegotiateLine();

// Longest challenge kept, and room for the authenticate message's payload.
inline constexpr size_t kSPAMaxChallenge = 1076;
inline constexpr size_t kSPAMaxPayload = 1024;

// The authenticate line for the server's challenge line ("+" and Base64).
// Empty when anything fails: an empty, undecodable or short (below 48
// bytes) challenge, a target name outside the challenge, names that do not
// fit the payload.
std::string SPAGetAuthenticateMessage(std::string_view challengeLine, std::string_view userName,
                                      std::string_view password);

// The 24-byte LM response: the password's first 14 characters, a to z
// upper-cased, hashed, and the nonce encrypted under the hash.
std::string SPALMResponse(std::string_view password, const SPABlock& nonce);
// The 16-byte LAN Manager hash of a 16-byte (zero-padded) password.
std::string SPALMHash(std::string_view password16);
// One DES encryption under a 56-bit key given as 7 bytes.
SPABlock SPADESEncrypt(const SPABlock& block, const uint8_t key[7]);

}  // namespace quorvane
