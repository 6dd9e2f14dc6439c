/*
 * Reduces a message to the text that may leave the program and computes its signatures over that
 * same text. The result of AnonymizeMessage goes into the signature constructors, which fill in
 * the name, kind and value, so a signature is complete once built. The outside library's handle
 * and entry points are shared state behind one mutex. They are loaded on first need through
 * Available, so callers need no separate load step. The account number check stands apart from all
 * this.
 */
#include "quorvane/core/kivo_signatures.h"

#include <dlfcn.h>

#include "platform/regex/regex.h"
#include "platform/text/ascii.h"
#include "quorvane/core/digest_auth.h"
#include "quorvane/core/mini_xml.h"

namespace quorvane {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kAddressPattern = R"([\w.'&-]+@([\w-]+\.)+[\w]+)";
constexpr std::string_view kKeptHeaders[] = {"mime-version:", "content-", "subject:"};
constexpr size_t kAccountDigits = 8;
// The outside library reports success with 1.
constexpr int32_t kSignatureOk = 1;

bool isContinuation(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

bool isKeptHeader(const std::string& line) {
    // 13 is the length of the longest kept prefix, "mime-version:". A longer entry in kKeptHeaders
    // needs a larger cut here or it would never match.
    auto lower = platform::text::LowerAscii(line.substr(0, 13));
    for (auto prefix : kKeptHeaders)
        if (std::string_view(lower).starts_with(prefix)) return true;
    return false;
}

}  // namespace

std::string AnonymizeMessage(const std::vector<std::string>& lines) {
    std::string text;
    size_t i = 0;
    bool lastKept = false;
    for (; i < lines.size(); ++i) {
        const auto& line = lines[i];
        bool continuation = isContinuation(line);
        // The first line that is neither a continuation nor holds a colon ends the headers. It is
        // not consumed, so the loop below copies it along with the body.
        if (!continuation && line.find(':') == std::string::npos) break;
        // A folded line shares the fate of its header, so the rest of a dropped header cannot slip
        // through.
        bool keep = continuation ? lastKept : isKeptHeader(line);
        if (keep) {
            text += line;
            text += kLineEnd;
        }
        lastKept = keep;
    }
    for (; i < lines.size(); ++i) {
        text += lines[i];
        text += kLineEnd;
    }
    platform::regex::Regex address(kAddressPattern);
    std::string out;
    size_t from = 0;
    for (const auto& m : address.searchAll(text)) {
        out.append(text, from, m.position() - from);
        from = m.end();
    }
    if (address.limitHit()) throw EAnonymizeLimit();
    out.append(text, from);
    // The text is sent as XML: what XML cannot carry is mapped here, so
    // the signatures are computed on the very text that is sent.
    return MapNonXMLCharacters(out);
}

bool IsValidKivoAccountNumber(int32_t number) {
    auto digits = std::to_string(number);
    // The sign test is needed because "-1234567" also has 8 characters.
    if (digits.size() != kAccountDigits || digits[0] == '-') return false;
    int sum = 0;
    bool doubled = true;  // the payload's last digit is doubled
    // Visits indexes 6 down to 0, leaving out the check digit at 7.
    for (size_t i = kAccountDigits - 1; i-- > 0;) {
        int d = digits[i] - '0';
        if (doubled) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    // For 12345674 the payload gives 5+6+1+4+6+2+2 = 26, and 10 - 6 = 4 matches the last digit.
    // The outer % 10 turns 10 into 0 when the sum is a multiple of ten.
    return digits.back() - '0' == (10 - sum % 10) % 10;
}

TKivoSignatureChecksum::TKivoSignatureChecksum(std::string_view anonymized) {
    Name = "checksum";
    Kind = kInteger;
    uint64_t sum = 0;
    // Unsigned bytes matter: with a signed char, values above 127 would lower the sum.
    for (unsigned char c : anonymized) sum += c;
    Value = std::to_string(sum);
}

TKivoSignatureDigest::TKivoSignatureDigest(std::string_view anonymized) {
    Name = "digest";
    Kind = kTextAlt;
    Value = MD5Hex(anonymized);
}

std::string GetSignatureDLLName() {
    return "KivoSignatureAlgorithm";
}

std::filesystem::path TSignatureLibrary::DefaultPath(const std::filesystem::path& folder) {
    return folder / SearchName();
}

std::string TSignatureLibrary::SearchName() {
    return "lib" + GetSignatureDLLName() + ".so";
}

void TSignatureLibrary::SetPath(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    // Ignored once a library is loaded, because the entry points belong to the open handle.
    if (!handle_) path_ = std::move(path);
}

bool TSignatureLibrary::Available() {
    std::lock_guard lock(mutex_);
    if (!handle_) {
        // Beside the program (or where the settings say) first, then by its
        // plain file name through the system's library search.
        if (path_.is_absolute()) handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) handle_ = dlopen(SearchName().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return false;
        version_ = reinterpret_cast<VersionFn>(dlsym(handle_, "getSignatureAlgorithmVersion"));
        size_ = reinterpret_cast<SizeFn>(dlsym(handle_, "getSignatureAlgorithmSignatureSize"));
        compute_ = reinterpret_cast<ComputeFn>(dlsym(handle_, "computeMessageSignature"));
    }
    return version_ && size_ && compute_;
}

int32_t TSignatureLibrary::Version() {
    // Available locks mutex_ itself, so it must not be called with the lock held.
    if (!Available()) throw EDLLNotAvailable();
    return version_();
}

std::string TSignatureLibrary::Compute(std::string_view text) {
    if (!Available()) throw EDLLNotAvailable();
    int32_t size = size_();
    if (size <= 0) return {};
    std::vector<unsigned char> buffer(static_cast<size_t>(size));
    if (compute_(text.data(), static_cast<int32_t>(text.size()), buffer.data(), size) != kSignatureOk)
        return {};
    static const char* hex = "0123456789abcdef";
    std::string value;
    for (unsigned char b : buffer) {
        // High half first, so byte 0x3f becomes "3f" and the text is twice as long as the buffer.
        value += hex[b >> 4];
        value += hex[b & 15];
    }
    return value;
}

TExternalKivoSignatureAlgorithm::TExternalKivoSignatureAlgorithm(TSignatureLibrary& library,
                                                                 std::string_view anonymized) {
    Name = "signature";
    Kind = kText;
    // Throws before a value is computed when the library cannot be used, so no signature object
    // comes into being.
    Version = library.Version();
    Value = library.Compute(anonymized);
}

}  // namespace quorvane
