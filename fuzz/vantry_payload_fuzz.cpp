// Encodes arbitrary bytes as the payload of a Video CD item block. The
// block always carries the payload unchanged behind a Form 2 sub-header
// given twice, zero padding after it, and marks the end of the file only
// when asked.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "disclibs/vantry/vcd_disc.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t n = std::min<size_t>(size, vantry::kVideoSectorPayload);
    const bool last = size % 2 == 1;
    const int standard = size % 4 >= 2 ? vantry::kSuperVideoCD : vantry::kVideoCD;
    uint8_t block[vantry::kForm2Block];
    vantry::EncodeItemBlock(block, data, n, standard, last ? vantry::kSubModeEndOfFile : 0);
    FUZZ_CHECK(std::memcmp(block, block + 4, 4) == 0, "the sub-header is given twice");
    FUZZ_CHECK((block[2] & vantry::kSubModeForm2) != 0, "an item block is Form 2");
    FUZZ_CHECK(((block[2] & vantry::kSubModeEndOfFile) != 0) == last, "end of file only on the last");
    FUZZ_CHECK(n == 0 || std::memcmp(block + vantry::kSubHeaderBytes, data, n) == 0, "the payload as given");
    for (size_t i = vantry::kSubHeaderBytes + n; i < vantry::kEdcOffset; ++i)
        FUZZ_CHECK(block[i] == 0, "zero padding after the payload");
    return 0;
}
