/*
 * Small helpers for the engine tests: they turn hex or plain text into bytes and back, and dump a
 * container's decrypted volume to a file.
 */
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "velmorex/engine/container_file.h"

namespace velmorex::test {

inline std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    // Takes two digits per step, so "0a1" gives the single byte 0x0a and the odd last digit is
    // dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const uint8_t* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

using platform::testing::TempDir;

// Decrypts the whole volume of a container into a plain image file.
inline bool DecryptToImage(const ContainerVolume& volume, const std::filesystem::path& image) {
    std::ofstream out(image, std::ios::binary);
    uint8_t sector[kSectorSize];
    // Sector numbers run from 1 up to and including sectorCount(). A sector that cannot be read
    // ends the dump and leaves a partial image.
    for (uint32_t n = 1; n <= volume.sectorCount(); ++n) {
        if (!volume.readSector(n, sector)) return false;
        out.write(reinterpret_cast<char*>(sector), kSectorSize);
    }
    return static_cast<bool>(out);
}


}  // namespace velmorex::test
