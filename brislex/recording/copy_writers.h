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

}  // namespace brislex
