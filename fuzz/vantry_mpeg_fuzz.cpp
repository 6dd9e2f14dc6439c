// Parses arbitrary bytes as an MPEG system or program stream. The parse
// ends with one of the library's results; a usable stream has video facts
// that fit their fields.
#include <cstdint>
#include <span>

#include "disclibs/vantry/vantry.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tagVIDEO_FILE_INFO info;
    const uint32_t result = vantry::ParseMpegBytes(std::span<const uint8_t>(data, size), &info);
    FUZZ_CHECK(result == 0 || result == 601 || result == 602 || result == 604 || result == 605,
               "a result the parser does not give");
    if (result == 0) {
        FUZZ_CHECK(info.MpegType() >= 1 && info.MpegType() <= 3, "MPEG type of a usable stream");
        FUZZ_CHECK(info.LargestPack() <= size, "a pack larger than the stream");
    }
    return 0;
}
