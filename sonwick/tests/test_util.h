/*
 * Moves bytes between vectors and files, runs shell commands and lays numbers out as little-endian
 * bytes. The functions keep no state between calls.
 */
#pragma once
// Helpers shared by the library's tests.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/testing.h"

namespace testutil {

using platform::testing::TempDir;

// A file in `dir` as the string the library's functions take.
inline std::string FileIn(const TempDir& dir, const std::string& name) {
    return (dir / name).string();
}

// Replaces an existing file. The temporary stream closes at the end of the statement, so the bytes
// are written out before the call returns.
inline void writeFile(const std::string& p, const std::vector<uint8_t>& data) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
inline std::vector<uint8_t> readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Returns the status of std::system, not the plain exit code: 0 is success, but on Linux an exit
// code of 1 comes back as 256.
inline int sh(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

// Takes standard output only; the result is also empty when popen fails.
inline std::string capture(const std::string& cmd) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

inline std::vector<uint8_t> le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The 16 "fmt " bytes of a PCM format.
inline std::vector<uint8_t> pcmFormat(uint16_t tag, uint16_t channels, uint32_t rate,
                                      uint16_t bits) {
    const uint16_t align = uint16_t(channels * bits / 8);
    std::vector<uint8_t> f = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(channels),
                              uint8_t(channels >> 8)};
    for (auto b : le32(rate)) f.push_back(b);
    // Bytes per second: 44,100 Hz with an align of 4 gives 176,400, stored as 10 B1 02 00.
    for (auto b : le32(rate * align)) f.push_back(b);
    f.push_back(uint8_t(align));
    f.push_back(uint8_t(align >> 8));
    f.push_back(uint8_t(bits));
    f.push_back(uint8_t(bits >> 8));
    return f;
}

}  // namespace testutil
