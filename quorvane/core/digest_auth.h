#pragma once
// HTTP digest authentication (MD5, quality of protection "auth") with a
// saved context: the challenge and the nonce count carried from one call to
// the next, so that a later call sends its Authorization header at once.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ports {
class RandomSource;
}

namespace quorvane {

// 32 lower-case hexadecimal digits of the MD5 digest of `text`.
std::string MD5Hex(std::string_view text);

// Raised for a challenge whose algorithm is not MD5.
class EUnsupportedHashAlgorithm : public std::runtime_error {
  public:
    EUnsupportedHashAlgorithm()
        : std::runtime_error(
              "Unsupported hash algorithm. This implementation supports only MD5 encoding.") {}
};

// One challenge of a WWW-Authenticate header: the scheme and its parameters
// (quoted values unquoted, backslash escapes removed), in order.
struct AuthChallenge {
    std::string Scheme;
    std::vector<std::pair<std::string, std::string>> Params;
    // The value of the first parameter named `name` (ignoring case), or "".
    std::string Param(std::string_view name) const;
};

// Every challenge of one header value. Quoted strings may hold commas; a
// token without "=" after a comma starts the next challenge.
std::vector<AuthChallenge> ParseAuthChallenges(std::string_view headerValue);

// The saved state between calls.
struct TIdDigestAuthenticationContext {
    std::string Realm;
    std::string Opaque;
    std::vector<std::string> Domain;
    std::string Nonce;
    std::string Algorithm;
    std::vector<std::string> QopOptions;
    int32_t NonceCount = 0;
};

// The scheme for one HTTP call.
class TIdDigestAuthentication {
  public:
    // DoNext's answers: ask the program, send again, fail.
    enum Next : int { kAskProgram = 0, kSendAgain = 1, kFail = 2 };

    explicit TIdDigestAuthentication(platform::ports::RandomSource& random) : random_(random) {}

    // What the HTTP call supplies.
    std::string Username;
    std::string Password;
    std::string Method;
    std::string Uri;
    // The WWW-Authenticate header values of the last 401 answer.
    std::vector<std::string> AuthenticateHeaders;

    uint8_t Stage = 0;
    std::string Realm;
    bool Stale = false;
    std::string Opaque;
    std::vector<std::string> Domain;
    std::string Nonce;
    std::string Algorithm;
    std::vector<std::string> QopOptions;
    int32_t NonceCount = 0;

    // The Authorization header value; counts one more response.
    std::string Authentication();
    // The step after a 401; at stage 0 reads the "Digest" challenge (a nonce
    // other than the one held restarts NonceCount) and throws
    // EUnsupportedHashAlgorithm for any algorithm but MD5.
    int DoNext();
    bool KeepAlive() const { return false; }

  private:
    void readChallenge();
    platform::ports::RandomSource& random_;
};

void LoadContext(TIdDigestAuthentication& auth, const TIdDigestAuthenticationContext& context);
// Keeps the challenge and the count its nonce has reached. Saved after every
// request that carried the header, whatever its answer: the server may have
// taken its nc even when no answer came back.
void SaveContext(const TIdDigestAuthentication& auth, TIdDigestAuthenticationContext& context);

}  // namespace quorvane
