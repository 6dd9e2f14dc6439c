// Feeds arbitrary bytes to the container header parser. An accepted header
// names a known cipher, a short name and some iterations, and only the first
// 512 bytes count. The mount command's label, read from the first 24 bytes
// alone, is at most 11 letters and digits and begins the header's name.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "velmorex/engine/mount_commands.h"
#include "velmorex/engine/volume_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto header = velmorex::ParseVolumeHeader(data, size);
    const std::string label = velmorex::ContainerLabel(data, size);
    FUZZ_CHECK(label.size() <= 11, "long label");
    FUZZ_CHECK(std::all_of(label.begin(), label.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }),
               "label holds other characters");
    FUZZ_CHECK(
        label == velmorex::ContainerLabel(data, std::min(size, velmorex::kContainerLabelBytes)),
        "label read past the first 24 bytes");
    FUZZ_CHECK(!header || header->volumeName.compare(0, label.size(), label) == 0,
               "label not taken from the name");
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
