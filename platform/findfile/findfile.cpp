/*
 * Describes a path as a find-data record by one statx call, whose mode, size and times are
 * converted into a record cleared beforehand.
 */
#include "platform/findfile/findfile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace platform::findfile {

namespace {
FILETIME toFileTime(const struct statx_timestamp& t) {
    // 100-ns ticks since 1601-01-01.
    const int64_t ticks = (int64_t(t.tv_sec) + 11644473600LL) * 10000000LL + t.tv_nsec / 100;
    // A time before 1601 gives a negative count; it becomes 0, as the unsigned cast would make it
    // a huge date.
    const uint64_t u = ticks > 0 ? uint64_t(ticks) : 0;
    return FILETIME{uint32_t(u), uint32_t(u >> 32)};
}
}  // namespace

bool FillFindData(const char* path, WIN32_FIND_DATAA* entry) {
    if (!path || !entry) return false;
    struct statx sx {};
    if (statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    *entry = WIN32_FIND_DATAA{};
    const bool dir = S_ISDIR(sx.stx_mode);
    entry->dwFileAttributes = dir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(sx.stx_mode & S_IWUSR)) entry->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    entry->ftLastWriteTime = toFileTime(sx.stx_mtime);
    entry->ftLastAccessTime = toFileTime(sx.stx_atime);
    // File systems may lack a creation time; stx_mask tells whether one was returned, and the
    // modification time stands in otherwise.
    entry->ftCreationTime = toFileTime((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
    if (!dir) {
        entry->nFileSizeHigh = uint32_t(sx.stx_size >> 32);
        entry->nFileSizeLow = uint32_t(sx.stx_size);
    }
    const std::string name = std::filesystem::path(path).filename().string();
    // Copies at most 259 bytes; the cleared record supplies the final zero that strncpy leaves out
    // for longer names.
    std::strncpy(entry->cFileName, name.c_str(), sizeof entry->cFileName - 1);
    return true;
}

}  // namespace platform::findfile
