// Feeds arbitrary bytes to the container header parser.
#include <cstddef>
#include <cstdint>

#include "velmorex/engine/volume_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (auto header = velmorex::ParseVolumeHeader(data, size)) {
        // Every accepted header names a known cipher and a short name.
        if (header->volumeName.size() > velmorex::kMaxVolumeNameLength ||
            velmorex::CipherKeyLength(header->cipherId) == 0)
            __builtin_trap();
    }
    return 0;
}
