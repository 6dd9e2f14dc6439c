// A disc's volume descriptors as outside input: the bytes are the sectors
// from 16 on, one after another; a sector past the end cannot be read.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "disclibs/ferrow/volume_name.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kSector = 2048;
    constexpr uint32_t kFirst = 16;
    const std::string name = ferrow::VolumeNameOfSession(
        [&](uint32_t address, uint8_t* block) {
            const size_t at = size_t{address - kFirst} * kSector;
            if (address < kFirst || at >= size) return false;
            std::memset(block, 0, kSector);
            std::memcpy(block, data + at, std::min(kSector, size - at));
            return true;
        },
        0);
    for (char c : name) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20, "control character kept");
    FUZZ_CHECK(name.empty() || name.back() != ' ', "trailing blank kept");
    return 0;
}
