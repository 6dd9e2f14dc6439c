// Free space, UCS-2 names and sector conversions.
#include <sys/statvfs.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "disclibs/ferrow/cd_sector.h"
#include "disclibs/ferrow/drive.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/quillan/quillan.h"
#include "platform/bytes/byte_order.h"
#include "platform/text/utf16.h"

uint64_t MyGetDiskFreeSpace(const char* path) {
    if (!path || !*path) return 0;
    std::filesystem::path where = path;
    const std::string text = path;
    // "X:", "x:\" and "X:/" count as a drive root. "C:\data" does not, because a character other
    // than a slash follows the colon, and it is looked up as an ordinary path.
    const bool letterRoot =
        text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
        (text.size() == 2 || text.find_first_not_of("\\/", 2) == std::string::npos);
    if (letterRoot) {
        CDrive* drive = ferrow::DriveList::instance().DriveByLetter(text[0]);
        if (!drive || drive->Folder().empty()) return 0;
        where = drive->Folder();
    }
    // A path that does not exist yet is measured at its nearest folder.
    std::error_code ec;
    // An absolute path stops at "/", which is its own parent. A relative one such as "a/b" can
    // shrink to nothing, which the check below answers with 0.
    while (!where.empty() && !std::filesystem::exists(where, ec)) {
        if (where == where.parent_path()) return 0;
        where = where.parent_path();
    }
    struct statvfs vfs {};
    if (where.empty() || ::statvfs(where.c_str(), &vfs) != 0) return 0;
    // f_bavail counts blocks of f_frsize bytes; it is widened first so that the product is formed
    // in 64 bits.
    return uint64_t(vfs.f_bavail) * vfs.f_frsize;
}

size_t Unicode2StrStrcpy(char* output, const uint8_t* input, size_t chars, size_t size) {
    if (!output || size == 0) return 0;
    output[0] = '\0';
    if (!input) return 0;
    size_t written = 0;
    for (size_t i = 0; i < chars;) {
        std::u16string unit(1, char16_t(platform::bytes::GetBe16(input + 2 * i)));
        ++i;
        // A high surrogate takes the next unit only when that is a low one: D83D DE00 becomes one
        // character. Testing i against `chars` keeps a high surrogate in last place from reading
        // past the input.
        if (unit[0] >= 0xD800 && unit[0] < 0xDC00 && i < chars) {
            const char16_t low = char16_t(platform::bytes::GetBe16(input + 2 * i));
            if (low >= 0xDC00 && low < 0xE000) {
                unit += low;
                ++i;
            }
        }
        const std::string piece = platform::text::Utf16ToUtf8(unit);
        // The extra 1 keeps room for the terminator. With size 4, two two-byte characters would
        // need 5, so only the first is written.
        if (written + piece.size() + 1 > size) break;
        std::memcpy(output + written, piece.data(), piece.size());
        written += piece.size();
    }
    output[written] = '\0';
    return written;
}

uint32_t FilterSectors(const uint8_t* input, uint8_t* output, uint32_t writeBlockSize, int mode,
                       uint32_t count) {
    size_t offset;
    // A raw sector starts with 12 sync and 4 header bytes, hence 16; Mode 2 adds an 8-byte
    // sub-header, hence 24. The 2,336-byte form keeps that sub-header and runs to the sector's end
    // (16 + 2,336 = 2,352).
    if (mode == 1 && writeBlockSize == 2048)
        offset = 16;
    else if (mode == 2 && writeBlockSize == 2048)
        offset = 24;
    else if (mode == 2 && writeBlockSize == 2336)
        offset = 16;
    else
        return quillan::kUnsupported;
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(output + size_t(i) * writeBlockSize,
                    input + size_t(i) * ferrow::kRawSectorBytes + offset, writeBlockSize);
    return 0;
}

uint32_t ConvertDataMode2Form1(const uint8_t* input, uint32_t inputBlockSize, uint8_t* output,
                               uint32_t writeBlockSize, uint32_t count) {
    if (inputBlockSize != 2048 || (writeBlockSize != 2336 && writeBlockSize != 2352))
        return quillan::kUnsupported;
    uint8_t sector[ferrow::kRawSectorBytes];
    ferrow::SubHeader sub;
    sub.subMode = 0x08;  // data
    for (uint32_t i = 0; i < count; ++i) {
        ferrow::EncodeSector(ferrow::SectorKind::Mode2Form1, 0, input + size_t(i) * 2048, sector,
                             sub);
        // The recorder writes the block's address.
        sector[12] = sector[13] = sector[14] = 0;
        // Skipping sync and header leaves exactly 2,336 bytes from the sub-header on.
        const size_t skip = writeBlockSize == 2336 ? 16 : 0;
        std::memcpy(output + size_t(i) * writeBlockSize, sector + skip, writeBlockSize);
    }
    return 0;
}
