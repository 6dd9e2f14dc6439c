#pragma once
// How a chunk of disc image blocks becomes the recorder's blocks: the
// conversion of the image copy writer, shared by the source-speed
// measurement of an image so that both read and convert alike.
#include <cstdint>

namespace brislex {

// The result for a block size the recorder's cannot be made from.
inline constexpr uint32_t kUnsupportedConversion = 411;

// Converts `count` image blocks of `blockSize` bytes of a track of image
// mode `modeCode` (0 audio, 1 Mode 1, 3 Mode 2 Form 1, 4 Mode 2 Form 2, 5
// Mode 2 mixed) into blocks of `writeBlockSize`: equal sizes need nothing
// (`*converted` is `input`); 2,352-byte sectors are filtered (Mode 1 for
// mode code 1, else Mode 2) into `output`; 2,048-byte blocks of mode code 3
// become Mode 2 Form 1 blocks in `output`; anything else is 411.
// `output` holds count x writeBlockSize bytes.
uint32_t ConvertImageBlocks(const uint8_t* input, uint32_t blockSize, uint16_t modeCode,
                            uint8_t* output, uint32_t writeBlockSize, uint32_t count,
                            const uint8_t** converted);

}  // namespace brislex
