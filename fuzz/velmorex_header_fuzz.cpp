// Feeds arbitrary bytes to the container header parser. An accepted header
// names a known cipher, a short name and some iterations, and only the first
// 512 bytes count.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "velmorex/engine/volume_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto header = velmorex::ParseVolumeHeader(data, size);
    FUZZ_CHECK(header || size < velmorex::kHeaderSize ||
                   !velmorex::ParseVolumeHeader(data, velmorex::kHeaderSize),
               "bytes after the header change the result");
    if (!header) return 0;
    FUZZ_CHECK(size >= velmorex::kHeaderSize, "header shorter than its size");
    FUZZ_CHECK(header->volumeName.size() <= velmorex::kMaxVolumeNameLength, "long name");
    FUZZ_CHECK(velmorex::CipherKeyLength(header->cipherId) != 0, "unknown cipher");
    FUZZ_CHECK(header->iterations != 0, "no iterations");
    const auto again = velmorex::ParseVolumeHeader(data, velmorex::kHeaderSize);
    FUZZ_CHECK(again && again->volumeName == header->volumeName &&
                   again->cipherId == header->cipherId && again->checkWord == header->checkWord &&
                   std::memcmp(again->salt, header->salt, sizeof header->salt) == 0,
               "bytes after the header change the result");
    return 0;
}
