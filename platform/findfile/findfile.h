#pragma once
// Directory entries in the form of the old platform's find-data records:
// attributes, three file times as 100-ns ticks since 1601-01-01 (UTC), the
// size in two 32-bit halves and the names. Shared by every library that
// builds nodes from files on the disk.
#include <cstdint>

struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

struct WIN32_FIND_DATAA {
    uint32_t dwFileAttributes = 0;
    FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
    uint32_t nFileSizeHigh = 0;
    uint32_t nFileSizeLow = 0;
    char cFileName[260] = {};
    char cAlternateFileName[14] = {};
};

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

namespace platform::findfile {

// Fills `entry` with the directory entry of `path` (name without folder,
// attributes: directory or archive, read-only when the owner cannot write;
// the three times; the size of a file, 0 for a folder). False when the file
// cannot be found; `entry` is then unchanged.
bool FillFindData(const char* path, WIN32_FIND_DATAA* entry);

// The 64-bit values of the record.
inline uint64_t FileTimeTicks(const FILETIME& t) {
    return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}
inline uint64_t FindDataSize(const WIN32_FIND_DATAA& e) {
    return (uint64_t{e.nFileSizeHigh} << 32) | e.nFileSizeLow;
}

}  // namespace platform::findfile
