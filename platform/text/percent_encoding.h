#pragma once
// Percent-encoding of bytes for URLs and URIs.
#include <string>
#include <string_view>

namespace platform::text {

// Letters, digits and "-._~" are kept, and any byte in `alsoKept`; every
// other byte becomes "%" and two upper-case hex digits. Bytes are taken as
// they are (no transcoding).
inline std::string PercentEncode(std::string_view bytes, std::string_view alsoKept = {}) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          alsoKept.find(ch) != std::string_view::npos;
        if (kept) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace platform::text
