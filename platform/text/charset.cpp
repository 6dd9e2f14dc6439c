/*
 * Turns bytes in a named character set into UTF-8 by one of three routes: sanitising, the
 * Windows-1252 table, or iconv. The table is also the fallback when iconv_open refuses a name, so
 * a caller gets text and not an error. What iconv writes goes through SanitizeUtf8 too, so two of
 * the routes share one rule for valid UTF-8.
 */
#include "platform/text/charset.h"

#include <errno.h>
#include <iconv.h>

#include <cstdint>

#include "platform/text/ascii.h"
#include "platform/text/cp1252.h"
#include "platform/text/utf16.h"

namespace platform::text {

namespace {

constexpr uint32_t kReplacementChar = 0xFFFD;
// Longer names are no character set iconv knows.
constexpr size_t kLongestCharsetName = 64;

// Compares exactly, so the name must already be trimmed and in lower case, as CharsetToUtf8 passes
// it.
bool isTableCharset(std::string_view lower) {
    return lower.empty() || lower == "us-ascii" || lower == "iso-8859-1" ||
           lower == "windows-1252";
}

// iconv looks names up in its module table; a name that could be read as a
// path or an option never reaches it.
bool isPlainCharsetName(std::string_view name) {
    if (name.empty() || name.size() > kLongestCharsetName) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                        c == ':' || c == '+';
        if (!ok) return false;
    }
    return true;
}

// Closes the conversion descriptor on every path.
class IconvHandle {
  public:
    explicit IconvHandle(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
    ~IconvHandle() {
        if (valid()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    // iconv_open reports failure as -1 and not as a null pointer.
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

std::string iconvToUtf8(IconvHandle& cd, std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(cd.get(), &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (rc != static_cast<size_t>(-1)) continue;
        // The 4096-byte buffer is full. iconv has already moved `in` and `inLeft` past what it
        // converted, so the next round goes on from there with an empty buffer.
        if (errno == E2BIG) continue;
        AppendUtf8(out, kReplacementChar);
        // `in` stands at the start of the invalid sequence. Skipping a single byte lets the bytes
        // after it be tried as characters of their own.
        if (errno == EILSEQ) {
            // Step over the bad byte and start the state afresh.
            ++in;
            --inLeft;
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        } else {
            break;  // EINVAL: cut off at the end
        }
    }
    // Flush a stateful encoding's closing sequence.
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    if (iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1))
        out.append(buffer, static_cast<size_t>(dst - buffer));
    return SanitizeUtf8(out);
}

}  // namespace

std::string SanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        uint32_t cp = 0;
        const size_t n = NextUtf8Char(bytes, i, cp);
        // Moving on by one byte keeps the loop going and loses no valid text: C3 28 gives U+FFFD
        // and then "(".
        if (n == 0) {
            AppendUtf8(out, kReplacementChar);
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string CharsetToUtf8(std::string_view charset, std::string_view bytes) {
    const std::string name = LowerAscii(TrimBlanks(charset));
    if (name == "utf-8" || name == "utf8") return SanitizeUtf8(bytes);
    // The name is checked before the handle is made, because the IconvHandle constructor passes it
    // straight to iconv_open.
    if (isTableCharset(name) || !isPlainCharsetName(name)) return cp1252ToUtf8(bytes);
    IconvHandle cd(name);
    if (!cd.valid()) return cp1252ToUtf8(bytes);
    return iconvToUtf8(cd, bytes);
}

}  // namespace platform::text
