// A drive's MODE SENSE (10) reply as outside input: the first two bytes
// choose the page asked for and the caller's buffer length, the rest is the
// reply.
#include <cstdint>
#include <vector>

#include "disclibs/ferrow/cdio_drive.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t page = data[0] & 0x3F;
    const size_t length = data[1];
    std::vector<uint8_t> out(length + 1, 0xA5);  // one guard byte past the buffer
    const bool found = ferrow::ModePageFromSense10(data + 2, size - 2, page, out.data(), length);
    FUZZ_CHECK(out[length] == 0xA5, "wrote past the caller's buffer");
    if (found && length > 0) FUZZ_CHECK((out[0] & 0x3F) == page, "another page returned");
    return 0;
}
