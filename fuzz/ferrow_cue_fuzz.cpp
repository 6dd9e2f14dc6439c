// CUE sheets as outside input.
#include "fuzz/ferrow_image_sheet_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImageSheet(data, size, false);
}
