/*
 * Answers an HTTP digest challenge. After a 401, DoNext at stage 0 parses the headers and stores
 * the Digest parameters; the caller then fills in the credentials and Authentication hashes them
 * with the nonce into the header value. Nonce and NonceCount belong together: each response raises
 * the count, a different nonce resets it, and LoadContext and SaveContext carry both between calls
 * so that counting continues.
 */
#include "quorvane/core/digest_auth.h"

#include <cstdio>

#include "platform/ports/ports.h"
#include "platform/text/ascii.h"
#include "quorvane/core/utils.h"

namespace quorvane {

namespace {

// The cnonce's two numbers lie in 0 .. 2147483646.
constexpr uint32_t kCnonceBound = 2147483647u;

std::string hex8(uint32_t value) {
    // Eight digits and the terminating zero; a count of 1 becomes "00000001".
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%08X", value);
    return buffer;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return platform::text::EqualsIgnoringAsciiCase(a, b);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

// Reads schemes and parameters as one run of tokens: a token followed by "=" is a parameter of the
// latest challenge, any other opens a new one. Thus Digest realm="a, b", Basic realm="x" gives two
// challenges, and the comma inside the quotes separates nothing.
class ChallengeReader {
  public:
    explicit ChallengeReader(std::string_view s) : s_(s) {}

    std::vector<AuthChallenge> read() {
        std::vector<AuthChallenge> out;
        for (;;) {
            skip(true);
            if (at_ >= s_.size()) break;
            auto token = readToken();
            if (token.empty()) {
                // The token is empty only at "=" or a quote here, as blanks and commas are already
                // skipped; without the step the loop would never end.
                ++at_;  // a stray character: step over it
                continue;
            }
            skip(false);
            // The test for an empty list guards out.back(): a name with "=" before any scheme is
            // itself taken as a scheme.
            if (at_ < s_.size() && s_[at_] == '=' && !out.empty()) {
                ++at_;
                skip(false);
                out.back().Params.emplace_back(token, readValue());
            } else {
                out.push_back({token, {}});
            }
        }
        return out;
    }

  private:
    void skip(bool commas) {
        while (at_ < s_.size() && (isSpace(s_[at_]) || (commas && s_[at_] == ','))) ++at_;
    }
    std::string readToken() {
        size_t start = at_;
        while (at_ < s_.size() && !isSpace(s_[at_]) && s_[at_] != ',' && s_[at_] != '=' &&
               s_[at_] != '"')
            ++at_;
        return std::string(s_.substr(start, at_ - start));
    }
    std::string readValue() {
        std::string value;
        if (at_ < s_.size() && s_[at_] == '"') {
            ++at_;
            while (at_ < s_.size() && s_[at_] != '"') {
                // Drops the backslash and takes the next character as it is, so an escaped quote
                // does not end the value. A backslash at the very end of the text is kept.
                if (s_[at_] == '\\' && at_ + 1 < s_.size()) ++at_;
                value += s_[at_++];
            }
            if (at_ < s_.size()) ++at_;
            return value;
        }
        while (at_ < s_.size() && s_[at_] != ',' && !isSpace(s_[at_])) value += s_[at_++];
        return value;
    }

    std::string_view s_;
    size_t at_ = 0;
};

std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // At the last part, end is the text size and start moves one past it, which ends the loop.
    // Empty parts are dropped, so an empty text gives no parts.
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        auto part = text.substr(start, end - start);
        while (!part.empty() && isSpace(part.front())) part.remove_prefix(1);
        while (!part.empty() && isSpace(part.back())) part.remove_suffix(1);
        if (!part.empty()) parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

std::string inQuotes(std::string_view v) {
    return "\"" + std::string(v) + "\"";
}

}  // namespace

std::string MD5Hex(std::string_view text) {
    std::string raw;
    MD5DigestBytes(text, raw);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Unsigned, since a negative char would index outside the digits.
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string AuthChallenge::Param(std::string_view name) const {
    for (const auto& [n, v] : Params)
        if (equalsIgnoringCase(n, name)) return v;
    return {};
}

std::vector<AuthChallenge> ParseAuthChallenges(std::string_view headerValue) {
    return ChallengeReader(headerValue).read();
}

std::string TIdDigestAuthentication::Authentication() {
    // Raised before use, so the first response under a new nonce carries 00000001.
    ++NonceCount;
    const auto nc = hex8(static_cast<uint32_t>(NonceCount));
    // Drawn in two statements so that the order of the draws is fixed.
    const uint32_t first = random_.below(kCnonceBound);
    const uint32_t second = random_.below(kCnonceBound);
    const auto cnonce = hex8(first) + hex8(second);
    const auto ha1 = MD5Hex(Username + ":" + Realm + ":" + Password);
    const auto ha2 = MD5Hex(Method + ":" + Uri);
    // Decides both the hash formula and the fields sent: nc and cnonce go into the response hash
    // and the header together, or into neither.
    bool useAuth = false;
    for (const auto& q : QopOptions)
        if (equalsIgnoringCase(q, "auth")) useAuth = true;
    const auto response = useAuth
        ? MD5Hex(ha1 + ":" + Nonce + ":" + nc + ":" + cnonce + ":" + "auth:" + ha2)
        : MD5Hex(ha1 + ":" + Nonce + ":" + ha2);
    std::string value = "Digest username=" + inQuotes(Username) + ", realm=" + inQuotes(Realm) +
                        ", nonce=" + inQuotes(Nonce) + ", uri=" + inQuotes(Uri) +
                        ", algorithm=" + inQuotes("MD5") + " ";
    if (useAuth) value += ", qop=" + inQuotes("auth") + ", nc=" + nc + ", cnonce=" + inQuotes(cnonce);
    value += ", response=" + inQuotes(response);
    if (!Opaque.empty()) value += ", opaque=" + inQuotes(Opaque);
    return value;
}

void TIdDigestAuthentication::readChallenge() {
    const AuthChallenge* digest = nullptr;
    std::vector<AuthChallenge> all;
    for (const auto& header : AuthenticateHeaders)
        for (auto& c : ParseAuthChallenges(header)) all.push_back(std::move(c));
    // The search waits until all challenges are collected, because digest points into the vector
    // and further growth could move its elements.
    for (const auto& c : all)
        if (equalsIgnoringCase(c.Scheme, "Digest")) {
            digest = &c;
            break;
        }
    // With no Digest challenge every parameter reads as empty, so the held realm and nonce are
    // cleared and the algorithm falls back to MD5 without an exception.
    AuthChallenge none;
    if (!digest) digest = &none;
    Realm = digest->Param("realm");
    // A new nonce starts its own count; under the same one the count goes
    // on, so no nc is ever sent twice with it.
    if (const std::string nonce = digest->Param("nonce"); nonce != Nonce) {
        Nonce = nonce;
        NonceCount = 0;
    }
    Opaque = digest->Param("opaque");
    QopOptions = splitAt(digest->Param("qop"), ',');
    Domain = splitAt(digest->Param("domain"), ' ');
    Stale = digest->Param("stale") == "true";
    Algorithm = digest->Param("algorithm");
    if (Algorithm.empty()) Algorithm = "MD5";
    // By now the other fields already hold the new challenge. Stage is still 0, as DoNext advances
    // it only after this returns.
    if (!equalsIgnoringCase(Algorithm, "MD5")) throw EUnsupportedHashAlgorithm();
}

// Successive calls give kAskProgram, kSendAgain and kFail, and the last one returns to stage 0.
// The headers are read at stage 0 only, so a 401 that arrives at stage 1 does not change the
// stored nonce.
int TIdDigestAuthentication::DoNext() {
    switch (Stage) {
    case 0:
        readChallenge();
        Stage = 1;
        return kAskProgram;
    case 1:
        Stage = 2;
        return kSendAgain;
    default:
        Stage = 0;
        return kFail;
    }
}

// Stage, Stale and the credentials are not part of the context. With a saved count of 3, the next
// Authentication sends nc 00000004. A field added to the context has to be copied here and in
// SaveContext.
void LoadContext(TIdDigestAuthentication& auth, const TIdDigestAuthenticationContext& context) {
    auth.Realm = context.Realm;
    auth.Opaque = context.Opaque;
    auth.Domain = context.Domain;
    auth.Nonce = context.Nonce;
    auth.Algorithm = context.Algorithm;
    auth.QopOptions = context.QopOptions;
    auth.NonceCount = context.NonceCount;
}

void SaveContext(const TIdDigestAuthentication& auth, TIdDigestAuthenticationContext& context) {
    context.Realm = auth.Realm;
    context.Opaque = auth.Opaque;
    context.Domain = auth.Domain;
    // The count the nonce has reached (a new nonce counts from 1 in the
    // authentication), so the next call goes on above every nc sent.
    context.NonceCount = auth.NonceCount;
    context.Nonce = auth.Nonce;
    context.Algorithm = auth.Algorithm;
    context.QopOptions = auth.QopOptions;
}

}  // namespace quorvane
