#pragma once
// The disc copy writers: drivers of the recording progress window that
// write a copy themselves with the recorder's primitives, session by
// session and track by track, instead of through a writer family.
//
// CopyCDOnTheFly reads every track of the source disc (`source`, the
// reader's DISC_SESSION_TRACK_INFO) from the application's current reader
// and writes it at once onto the current recorder. Besides the recorder's
// own results: 201 cancelled, 411 a source block size the recorder cannot
// take, 419 a DVD source on a disc that is not a DVD, 1019 the disc is
// full (the copy stops at the first chunk at or past the capacity, a chunk
// crossing it is shortened), 23 the recorder never reported a session
// closed within the window's bound. On any error the recorder is stopped;
// CloseCD always ends the recording. The capacity (application) and the
// document's total are left set for the caller.
//
// `log` is the copy log (a Brindle session log handle, or kNoLog).
#include <cstdint>
#include <string>

#include "disclibs/ferrow/records.h"
#include "sonwick/sonwick.h"

namespace brislex {

class CDlgRecordProgress;

inline constexpr uint32_t kStatusImageReadShort = 10;
inline constexpr uint32_t kInvalidParameterStatus = 200;
inline constexpr uint32_t kStatusImageFileError = 12;
inline constexpr uint32_t kStatusCopyCancelled = 201;
inline constexpr uint32_t kStatusUnsupportedConversion = 411;
inline constexpr uint32_t kStatusIncompatibleMedia = 419;
inline constexpr uint32_t kStatusDiscFull = 1019;

// Seconds of the estimate per source session.
inline constexpr uint32_t kCopySecondsPerSession = 120;
// The disc type of a DVD.
inline constexpr uint8_t kCopyDiscTypeDvd = 10;

CDWriterResult CopyCDOnTheFly(CDlgRecordProgress& dialog, DISC_SESSION_TRACK_INFO* source,
                              bool test, int log);

// The same copy from a disc image file (".qzd") at `path`, opened
// read-only: 12 when it cannot be opened or is not a valid image, 10 when
// a track's blocks cannot all be read, 411 a block size the recorder cannot
// take; the session formats, start addresses, mode codes and block sizes
// come from the image's records. Under track-at-once the image's track
// ends are shortened by the run-out the source recorder left.
CDWriterResult CopyCDFromImage(CDlgRecordProgress& dialog, const std::string& path, bool test,
                               int log);

// Converts `count` blocks of an image track (mode code 0, 1, 3, 4 or 5,
// `sourceBlockSize` bytes each) into `output` for a recorder writing
// `writeBlockSize` bytes: 0 with `*result` pointing at the blocks to write
// (`input` itself when the sizes are equal); 411 when no conversion
// exists. Raw 2,352-byte blocks are filtered (Mode 1 for mode code 1, else
// Mode 2); 2,048-byte Mode 2 Form 1 blocks are given their sub-header and
// error codes.
[[nodiscard]] uint32_t ConvertImageSectors(const uint8_t* input, uint8_t* output,
                                           uint32_t sourceBlockSize, uint32_t writeBlockSize,
                                           int modeCode, uint32_t count, const uint8_t** result);

}  // namespace brislex
