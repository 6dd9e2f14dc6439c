// Parses arbitrary bytes as an MPEG system or program stream. The parse
// ends with one of the library's results; a usable stream has video facts
// that fit their fields, and a layout whose packs and intra-coded pictures
// lie inside the stream and map onto its payloads.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "disclibs/vantry/vantry.h"
#include "disclibs/vantry/vcd_disc.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tagVIDEO_FILE_INFO info;
    vantry::MpegLayout layout;
    const vantry::ReadAt read = [data, size](uint64_t offset, uint8_t* out, size_t want) -> ptrdiff_t {
        if (offset >= size) return 0;
        const size_t k = std::min<uint64_t>(want, size - offset);
        std::memcpy(out, data + offset, k);
        return ptrdiff_t(k);
    };
    const uint32_t result = vantry::ParseMpegStream(read, size, "", nullptr, &info, &layout);
    FUZZ_CHECK(result == 0 || result == 601 || result == 602 || result == 604 || result == 605,
               "a result the parser does not give");
    if (result == 0) {
        FUZZ_CHECK(info.MpegType() >= 1 && info.MpegType() <= 3, "MPEG type of a usable stream");
        FUZZ_CHECK(info.LargestPack() <= size, "a pack larger than the stream");
        FUZZ_CHECK(std::is_sorted(layout.packStarts.begin(), layout.packStarts.end()), "packs in stream order");
        FUZZ_CHECK(layout.packStarts.empty() || layout.packStarts.back() < size, "a pack beyond the stream");
        for (const vantry::MpegLayout::IntraPicture& p : layout.intraPictures)
            FUZZ_CHECK(p.offset < size, "an intra picture beyond the stream");
        const std::vector<uint64_t> payloads = vantry::PayloadStarts(layout.packStarts, size);
        for (const vantry::VcdIntraPicture& p : vantry::IntraPictures(layout, payloads))
            FUZZ_CHECK(p.payload < payloads.size() && p.seconds >= 0, "an intra picture outside the payloads");
    }
    return 0;
}
