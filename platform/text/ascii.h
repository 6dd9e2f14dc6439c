#pragma once
// Letter case of ASCII letters only: bytes above 0x7F (Windows-1252 or
// UTF-8) are never changed, so names compare as the old profile and file
// functions compared them. TrimBlanks removes the bytes 0 to 32 (blanks
// and control characters) from both ends; TrimSpaces only the space, as the
// tray tools trim their boxes; TrimView any of the characters it is given.
#include <string>
#include <string_view>

namespace platform::text {

constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// A copy with the ASCII letters in lower case.
inline std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

// A copy with the ASCII letters in upper case.
inline std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

// True for the bytes 0 to 32: the space and the control characters.
constexpr bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// The text without bytes 0 to 32 at either end.
inline std::string TrimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlankOrControl(s[b])) ++b;
    while (e > b && IsBlankOrControl(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}
// The same, at the end only.
inline std::string TrimBlanksRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && IsBlankOrControl(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

// The part of the text without any of `characters` at either end.
constexpr std::string_view TrimView(std::string_view s, std::string_view characters) {
    const size_t b = s.find_first_not_of(characters);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(characters) - b + 1);
}
// The same, at the end only.
constexpr std::string_view TrimRightView(std::string_view s, std::string_view characters) {
    const size_t e = s.find_last_not_of(characters);
    return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

// The text without spaces (" " only) at either end; tabs and line ends stay.
inline std::string TrimSpaces(std::string_view s) {
    return std::string(TrimView(s, " "));
}

}  // namespace platform::text
