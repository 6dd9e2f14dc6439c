/*
 * Turns a chunk of disc image blocks into the block size the recorder takes, choosing between no
 * work, sector filtering and Mode 2 Form 1 building by block size and mode code.
 */
#include "brislex/recording/image_blocks.h"

#include "disclibs/quillan/quillan.h"

namespace brislex {

namespace {
constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kUserData = 2048;
constexpr uint16_t kModeCode1 = 1;
constexpr uint16_t kModeCodeMode2Form1 = 3;
constexpr int kFilterMode1 = 1;
constexpr int kFilterMode2 = 2;
}  // namespace

uint32_t ConvertImageBlocks(const uint8_t* input, uint32_t blockSize, uint16_t modeCode,
                            uint8_t* output, uint32_t writeBlockSize, uint32_t count,
                            const uint8_t** converted) {
    // Set before any conversion, so with equal sizes or after a failure the caller's pointer still
    // names the input; it moves to the output only on status 0.
    if (converted) *converted = input;
    if (blockSize == writeBlockSize) return 0;
    // Stays in place when neither branch fits, for example 2048-byte blocks of mode code 1 for a
    // 2352-byte recorder.
    uint32_t r = kUnsupportedConversion;
    if (blockSize == kRawSector)
        r = FilterSectors(input, output, writeBlockSize,
                          modeCode == kModeCode1 ? kFilterMode1 : kFilterMode2, count);
    else if (blockSize == kUserData && modeCode == kModeCodeMode2Form1)
        r = ConvertDataMode2Form1(input, kUserData, output, writeBlockSize, count);
    if (r == 0 && converted) *converted = output;
    return r;
}

}  // namespace brislex
