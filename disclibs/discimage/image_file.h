#pragma once
// Reading and writing disc image files (".qzd", see image_records.h).
//
// Writing: Open with modeCreate, then for each track BeginTrack,
// WriteSectors, EndTrack, then Close. A created image is written under a
// temporary name in the target's folder and takes the target's name only at
// a successful Close; an image dropped before that (Abort, destruction, a
// failing Close) leaves no partial file and any older file of that name
// intact. Reading: Open without modeCreate, IsValid, ReadHeader, then for
// each track OpenTrack and ReadSectors, then Close.
//
// Status results: 0 success, kImageInvalidParameter, kImageOutOfSequence,
// kImageNoRoom. Errors of the file itself while reading or writing throw
// CFileException; Open reports them through its error argument instead.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "disclibs/discimage/image_records.h"
#include "disclibs/ferrow/records.h"

namespace platform::files {
class SaveFile;
}

inline constexpr uint32_t kImageInvalidParameter = 200;
inline constexpr uint32_t kImageOutOfSequence = 412;
// Offsets and byte counts of an image are 32 bits wide.
inline constexpr uint32_t kImageNoRoom = 1018;

// A failing file operation: the system's error number and the file.
class CFileException : public std::runtime_error {
  public:
    CFileException() : std::runtime_error("no file error") {}
    CFileException(int osError, const std::filesystem::path& file, const std::string& action);

    int osError() const { return osError_; }
    const std::filesystem::path& fileName() const { return fileName_; }

  private:
    int osError_ = 0;
    std::filesystem::path fileName_;
};

// One image file, opened for one operation.
class CCDImageFile {
  public:
    // Open flags, with the meanings of the usual file class.
    static constexpr uint32_t modeRead = 0x0000;
    static constexpr uint32_t modeWrite = 0x0001;
    static constexpr uint32_t modeReadWrite = 0x0002;
    static constexpr uint32_t modeCreate = 0x1000;
    static constexpr uint32_t typeBinary = 0x8000;

    CCDImageFile();
    // Drops a created image that was not closed; never throws.
    virtual ~CCDImageFile();
    CCDImageFile(const CCDImageFile&) = delete;
    CCDImageFile& operator=(const CCDImageFile&) = delete;

    // With modeCreate: builds the header from `info` (InitHeader) and writes
    // it at the start of a new file. Otherwise reads the first 93,774 bytes
    // of an existing file into the header (a short file leaves the rest as
    // it was; IsValid decides). False, with `error` filled when given, when
    // the file cannot be opened or its header not written or read.
    [[nodiscard]] virtual bool Open(const std::filesystem::path& path, uint32_t flags,
                                    const DISC_SESSION_TRACK_INFO* info, CFileException* error);
    // A created image: writes the header again (with the offsets and byte
    // counts gathered), syncs it and gives it its name. Throws
    // CFileException when that fails; the partial file is then removed.
    // Nothing happens when no file is open.
    void Close();
    // Closes without errors; a created image is removed.
    void Abort();

    // The magic matches and the header describes only data inside the
    // file: counts of at most 99, records in use carrying their own numbers,
    // sessions inside the track table, block sizes 2,048 to 2,352, known
    // modes, and track data after the header, inside the file and not
    // overlapping. The version is not checked.
    [[nodiscard]] bool IsValid() const;
    // Reads the header from the file into `buffer`; the number of bytes read.
    uint32_t ReadHeader(CD_IMAGE_HEADER* buffer);
    // A fresh header for the disc described by `info` (none: no sessions).
    void InitHeader(const DISC_SESSION_TRACK_INFO* info);
    // For a writer that learns the disc's layout while it writes (a
    // recorder): entry `index` (0-based) of the session table, and the
    // counts of sessions and track records in use, reaching the file at
    // Close. Counts above 99 are cut to 99.
    void SetSession(size_t index, const CD_IMAGE_SESSION_ENTRY& entry);
    void SetCounts(uint16_t sessions, uint16_t tracks);

    // Starts writing the track `record` describes at the current file
    // position; its byte count is taken over as given. 200 for a track
    // number 0 or above 99.
    [[nodiscard]] uint32_t BeginTrack(const CD_IMAGE_TRACK_RECORD* record);
    // Appends count x blockSize bytes to the open track. 412 with no open
    // track; 1018 when the file position or the track's byte count would pass
    // 4 GiB - 1 (nothing is written).
    [[nodiscard]] uint32_t WriteSectors(const void* data, uint16_t count, uint16_t blockSize);
    // Stores blocks of the open track's pre-gap content, before its first
    // block: the track's file offset moves behind them and the record's
    // pre-gap byte count grows. 412 with no open track or once the track
    // holds blocks; 1018 as WriteSectors.
    [[nodiscard]] uint32_t WritePregapSectors(const void* data, uint16_t count,
                                              uint16_t blockSize);
    void EndTrack();

    // Starts reading track `track`: copies its record to `out` (when given)
    // and moves to its first block. 200 for a track number 0 or above 99.
    [[nodiscard]] uint32_t OpenTrack(uint16_t track, CD_IMAGE_TRACK_RECORD* out);
    // Reads count x blockSize bytes of the open track: the number of bytes
    // read (short at the file's end), 412 with no open track, 200 when
    // `track` is not the open one.
    [[nodiscard]] uint32_t ReadSectors(uint16_t track, void* data, uint16_t count,
                                       uint16_t blockSize);
    // Reads `count` blocks of the open track's stored pre-gap, beginning
    // `before` blocks before the track's first block, without moving the
    // track's reading position: the number of bytes read, 412 with no open
    // track, 200 when `track` is not the open one, `count` exceeds `before`
    // or the image holds fewer than `before` blocks of the gap.
    [[nodiscard]] uint32_t ReadPregapSectors(uint16_t track, void* data, uint32_t before,
                                             uint16_t count, uint16_t blockSize);

    // Blocks of the image: every record in use's byte count / block size
    // plus its pre-gap.
    [[nodiscard]] uint32_t GetTotalSectors() const;
    // The run-out correction (block_arithmetic.h) on the header's records:
    // byte counts go down by the run-out blocks x block size; the blocks stay
    // in the file.
    void AdjustTrackEndsForRunOut(uint16_t recorderChipset);

  private:
    bool created() const { return (m_OpenFlags & modeCreate) != 0; }
    bool isOpen() const { return fd_ >= 0; }
    void writeAt(uint64_t offset, const void* data, size_t size, const char* action);
    size_t readAt(uint64_t offset, void* data, size_t size, const char* action);
    void dropFile();

    CD_IMAGE_HEADER m_Header;
    uint32_t m_CurrentTrack = 0;  // index: track number - 1
    bool m_TrackOpen = false;
    uint32_t m_OpenFlags = 0;

    std::filesystem::path path_;
    std::unique_ptr<platform::files::SaveFile> save_;  // a created image
    int fd_ = -1;
    uint64_t position_ = CD_IMAGE_HEADER::kSize;
};
