/*
 * Turns the bytes of a list file into UTF-8 text and lines, and writes text back. ReadListFileText
 * loads the bytes and hands them to DecodeListFileBytes, where IsValidUtf8 decides the encoding;
 * SplitListLines then cuts decoded text into lines. No state is kept between calls.
 */
#include "quorvane/core/list_files.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <utility>

#include "platform/text/cp1252.h"
#include "quorvane/core/utils.h"

namespace quorvane {

std::string ReadListFileText(const std::filesystem::path& fileName) {
    std::string bytes;
    std::error_code ec;
    // The error_code overload keeps a failing directory check from throwing; it then yields false
    // and the read decides.
    if (std::filesystem::is_directory(fileName, ec) || !ReadWholeFile(fileName, bytes))
        throw EListFileError("Cannot open file \"" + fileName.string() + "\"");
    return DecodeListFileBytes(std::move(bytes));
}

std::string DecodeListFileBytes(std::string bytes) {
    if (IsValidUtf8(bytes)) return bytes;
    return platform::text::cp1252ToUtf8(bytes);
}

void WriteListFileText(const std::filesystem::path& fileName, std::string_view text) {
    if (!WriteFileAtomically(fileName, text))
        throw EListFileError("Cannot create file \"" + fileName.string() + "\"");
}

std::vector<std::string> SplitListLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    const size_t n = text.size();
    while (start < n) {
        size_t p = start;
        while (p < n && text[p] != '\r' && text[p] != '\n') ++p;
        lines.emplace_back(text.substr(start, p - start));
        // CR LF is consumed as one break, so "a", CR LF, CR LF, "b" gives the three lines "a", ""
        // and "b".
        if (p < n && text[p] == '\r' && p + 1 < n && text[p + 1] == '\n') ++p;
        start = p + 1;
    }
    return lines;
}

bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is invalid; the test also keeps bytes[i + k]
        // in range.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past 0x10FFFF: E0 80 80 decodes to 0,
        // below 0x800, and fails, while E2 82 AC gives 0x20AC and passes.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

std::string ExceptionClassName(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free as the deleter; if it fails, the
    // mangled name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
    const size_t colon = name.rfind("::");
    if (colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

}  // namespace quorvane
