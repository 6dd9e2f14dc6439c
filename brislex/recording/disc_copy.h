#pragma once
// The CD Copy project's engine without its forms: a compact disc copied
// along one of four roads, from a source drive onto a recorder on the fly,
// through a temporary image on the hard disk (always when source and target
// are one physical drive), from a disc image file (".qzd") onto a recorder,
// or from a source drive into an image file when the target is the
// image-file recorder.
//
// The engine prepares everything around the copy writers (copy_writers.h,
// copy_to_image.h): the disc prompts, the Write CD dialog, the capacity and
// overburn checks with their questions, the source speed, the temporary
// image, the cue-sheet buffer and the copy log; then it runs one copy
// writer per copy inside the recording progress window and reports the
// result (ReportRecordingResult, 101 after a write, 102 after a test).
//
// It asks the user through the Record routines' ports (record_routines.h):
// the Write CD dialog, the Overburn Writing dialog, the installed
// FileChooser (open and save dialogs of image files), the application's
// InsertDiscPort (the disc prompts and Insert Disc between copies), the
// installed message boxes (messages and questions) and dialog host (the
// measurement window and the Source Speed choice).
//
// The temporary image "tempcd.qzd" is made in the process's private
// temporary folder (CBrislexApp::PrivateTemp under the temporary folder of
// the settings), never in a folder other users can write. It is removed
// after a failed copy; after a successful one the user may keep it under a
// name of their choice (question 395). A rename that cannot cross file
// systems becomes a copy through a temporary file in the target folder and
// a removal; when keeping it fails otherwise, the image stays where it is,
// its path goes into the program's log and the failure is shown (status
// 12). An image the user asked to keep is never deleted.
//
// Everything runs on the user-interface thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "brislex/recording/record_routines.h"
#include "brislex/recording/session_explorer.h"

namespace brislex {

class CBrislexApp;
class CBrislexDoc;

// Strings of the engine (and IDS_COPY_NOT_SUPPORTED, session_explorer.h).
inline constexpr uint32_t IDS_COPY_MAY_NOT_FIT = 297;
inline constexpr uint32_t IDS_INSERT_SOURCE_CD = 380;
inline constexpr uint32_t IDS_INVALID_IMAGE_FILE = 385;
inline constexpr uint32_t IDS_SAVE_COPY_IMAGE = 395;

// Statuses the engine adds.
inline constexpr uint32_t kStatusCueBufferMissing = 1;
inline constexpr uint32_t kStatusImageRecorderTooSmall = 1018;

// The file names the engine proposes and uses.
inline constexpr const char* kNewCopyImageName = "MyNewCD.qzd";
inline constexpr const char* kTempCopyImageName = "tempcd.qzd";

// What the engine does with files that tests replace.
struct DiscCopyFiles {
    // Renames `from` to `to`: 0 or the errno of the failure. Null:
    // rename(2).
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

// The Record routine of the CD Copy project: the player check, recording
// active, then the road by source and target (message 134 for an image
// source onto the image-file recorder; the open dialog of a source image;
// the save dialog "MyNewCD.qzd" of a target image), recording inactive on
// every way out.
RecordOutcome CopyCD(CBrislexApp& app, CBrislexDoc& doc, const RecordPorts& ports = {},
                     const DiscCopyFiles& files = {});

// The copy of the disc in the current reader (its disc information as the
// application last read it) onto the current recorder, or into the image
// file named by the application's image path on the image-file recorder.
RecordOutcome CopyCDFromDisc(CBrislexApp& app, CBrislexDoc& doc, const RecordPorts& ports = {},
                             const DiscCopyFiles& files = {});

// The copy of the disc image file at `imagePath` onto the current recorder.
RecordOutcome CopyCDFromImageFile(CBrislexApp& app, CBrislexDoc& doc, const std::string& imagePath,
                                  const RecordPorts& ports = {});

}  // namespace brislex
