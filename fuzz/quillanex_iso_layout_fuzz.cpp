// Builds file system images from layouts read from arbitrary bytes: the
// root folder's node record (names, sizes, extents of files on an earlier
// session), as a layout file hands it to the data writer. A record the
// reader refuses ends the run; every other tree is built in each file-name
// format, in both data modes and at a session start, and either refused
// with a status or produces descriptors that carry the volume's size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "disclibs/quillanex/iso_image.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CFileNodeEx root;
    platform::archive::CArchive in(std::span<const uint8_t>(data + 1, size - 1));
    try {
        root.Serialize(in);
    } catch (const platform::archive::CArchiveException&) {
        return 0;
    }
    const int format = data[0] % 6;
    quillanex::IsoImageInput input;
    input.root = &root;
    input.fileNameFormat = format;
    input.dataMode = (data[0] & 0x40) ? 2 : 1;
    input.start = (data[0] & 0x80) ? 11400 : 0;
    input.volume.volumeId = "FUZZ";
    input.clock = [] { return int64_t(0); };
    quillanex::IsoImage image;
    const uint32_t result = image.Build(input);
    if (result != 0) {
        FUZZ_CHECK(result == quillanex::kBadName || result == quillanex::kDuplicateName ||
                       result == quillanex::kCannotWrite || result == quillanex::kPathTableTooBig,
                   "unexpected status");
        return 0;
    }
    const uint32_t total = image.TotalBlocks();
    FUZZ_CHECK(total >= 20, "image smaller than its descriptors and root");
    std::vector<uint8_t> block(2048 * 4);
    FUZZ_CHECK(image.ReadBlocks(16, 4, block.data()) == 0, "descriptors not readable");
    FUZZ_CHECK(std::memcmp(&block[1], "CD001", 5) == 0, "no primary descriptor");
    const uint32_t space = uint32_t(block[80]) | uint32_t(block[81]) << 8 | uint32_t(block[82]) << 16 |
                           uint32_t(block[83]) << 24;
    FUZZ_CHECK(space == input.start + total, "volume space size");
    // Metadata and any file extents: sources are missing, so reads of file
    // data end in a status, never beyond the buffer.
    for (uint32_t b = 0; b < total && b < 256; b += 4) (void)image.ReadBlocks(b, 4, block.data());
    return 0;
}
