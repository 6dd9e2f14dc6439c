// Opens arbitrary disc image files and reads every track of those that pass
// the validity check. The input describes the file compactly: a 16-bit
// count of 4-byte units of data after the 93,774-byte header, then patches
// (32-bit offset, taken modulo the file size; one length byte; the bytes)
// laid over a file of zeros. A valid image never reads short inside its
// tracks, and the run-out correction never adds blocks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disclibs/discimage/image_file.h"
#include "fuzz/fuzz_check.h"
#include "platform/bytes/byte_order.h"

namespace {

std::vector<uint8_t> buildFile(const uint8_t* data, size_t size) {
    if (size < 2) return {};
    std::vector<uint8_t> file(CD_IMAGE_HEADER::kSize + size_t{platform::bytes::GetLe16(data)} * 4);
    for (size_t at = 2; at + 5 <= size;) {
        size_t offset = platform::bytes::GetLe32(data + at) % file.size();
        size_t length = data[at + 4];
        at += 5;
        for (size_t i = 0; i < length && at < size && offset + i < file.size(); ++i, ++at)
            file[offset + i] = data[at];
    }
    return file;
}

void readTracks(CCDImageFile& image, uint16_t tracks) {
    std::vector<uint8_t> buffer(16 * CD_IMAGE_TRACK_RECORD::kMaxBlockSize);
    for (uint16_t t = 1; t <= tracks; ++t) {
        CD_IMAGE_TRACK_RECORD r;
        FUZZ_CHECK(image.OpenTrack(t, &r) == 0, "a track in use cannot be opened");
        uint32_t blocks = r.ByteCount() / r.BlockSize();
        while (blocks > 0) {
            uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(blocks, 16));
            uint16_t blockSize = static_cast<uint16_t>(r.BlockSize());
            FUZZ_CHECK(image.ReadSectors(t, buffer.data(), n, blockSize) == uint32_t{n} * blockSize,
                       "short read inside a valid image");
            blocks -= n;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file = buildFile(data, size);
    if (file.empty()) return 0;
    int fd = ::memfd_create("image-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    FUZZ_CHECK(::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()),
               "memory file not written");
    {
        CCDImageFile image;
        FUZZ_CHECK(image.Open("/proc/self/fd/" + std::to_string(fd), CCDImageFile::modeRead,
                              nullptr, nullptr),
                   "open failed");
        const uint32_t total = image.GetTotalSectors();
        if (image.IsValid()) {
            CD_IMAGE_HEADER header;
            FUZZ_CHECK(image.ReadHeader(&header) == CD_IMAGE_HEADER::kSize, "short header");
            readTracks(image, header.TrackCount());
        }
        image.AdjustTrackEndsForRunOut(data[0] & 1 ? 182 : 203);
        FUZZ_CHECK(image.GetTotalSectors() <= total, "run-out correction added blocks");
        image.Close();
    }
    ::close(fd);
    return 0;
}
