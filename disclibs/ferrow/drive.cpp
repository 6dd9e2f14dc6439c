#include "disclibs/ferrow/drive.h"

std::string DRIVE_INFO::text(size_t offset, size_t width) const {
    std::string s;
    for (size_t i = offset; i < offset + width && i < kSize && bytes[i]; ++i) s += char(bytes[i]);
    return s;
}

void DRIVE_INFO::setText(size_t offset, size_t width, const std::string& value) {
    for (size_t i = 0; i < width && offset + i < kSize; ++i)
        bytes[offset + i] = i < value.size() ? uint8_t(value[i]) : 0;
    if (width && offset + width - 1 < kSize) bytes[offset + width - 1] = 0;
}
