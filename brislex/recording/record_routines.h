#pragma once
// The Record routines of the project forms without their windows: the
// skeleton every form follows (checks, the image-file or disc prompts, the
// Write CD dialog, the writer's Init, the source-speed check, the copies
// with overburn, progress window, passes and lower-speed retries,
// verification and the Insert Disc prompt between copies, and the closing
// steps with the result report), the disc query they share, and the Data
// CD, Audio CD, Mixed-Mode, CD Extra, Video CD and Custom CD forms'
// routines. They run on the user-interface thread.
//
// The routines ask the user through these ports (the windows implement
// them, tests script them; the disc copy engine asks through the same):
//   - WriteCdDialogPort: the Write CD dialog;
//   - OverburnPort: the Overburn Writing dialog;
//   - the installed FileChooser (ui_ports.h): the save-file dialog of an
//     image file;
//   - the application's InsertDiscPort (layout_checks.h): Insert Disc
//     between copies;
//   - the installed message box and report ports (ui_ports.h).
#include <cstdint>
#include <string>

#include "brislex/recording/record_progress.h"
#include "brislex/recording/source_speed.h"

namespace brislex {

class CBrislexApp;
class CBrislexDoc;

// Strings of the Record routines.
inline constexpr uint32_t IDS_AUDIO_LAYOUT_EMPTY = 211;
inline constexpr uint32_t IDS_LAYOUT_EMPTY = 212;
inline constexpr uint32_t IDS_VIDEO_LAYOUT_EMPTY = 228;
inline constexpr uint32_t IDS_TRACK_LAYOUT_EMPTY = 313;
inline constexpr uint32_t IDS_INVALID_MPEG = 461;
inline constexpr uint32_t IDS_CANNOT_OPEN_FILE = 840;
inline constexpr uint32_t IDS_BAD_START_CODE = 841;
inline constexpr uint32_t IDS_BAD_PACK_HEADER = 842;
inline constexpr uint32_t IDS_UNKNOWN_ERROR = 843;
inline constexpr uint32_t IDS_CDRW_FOR_AUDIO = 368;
inline constexpr uint32_t IDS_NO_TEMP_SPACE = 458;
inline constexpr uint32_t IDS_INCOMPATIBLE_DISC = 844;
inline constexpr uint32_t IDS_IMAGE_FILE_FILTER = 384;
inline constexpr uint32_t IDS_NO_IMAGE_MULTISESSION = 433;
inline constexpr uint32_t IDS_NO_LAYOUT_OPEN = 580;

// The MPEG parser's results the Video CD form words.
inline constexpr uint32_t kMpegCannotOpen = 9;
inline constexpr uint32_t kMpegInvalidFormat = 602;
inline constexpr uint32_t kMpegBadStartCode = 604;
inline constexpr uint32_t kMpegBadPackHeader = 605;

// The warning of an MPEG file the parser refused with `status`: 840 with
// the path for 9, "path: text" with 461, 841 or 842 for 602, 604 and 605,
// 843 for any other.
std::string MpegCheckWarning(uint32_t status, const std::string& path);

// The data mode of a layout made for a DVD.
inline constexpr uint8_t kDataModeDvdLayout = 10;

// Results of the Record routines' reports.
inline constexpr int kReportAfterWrite = 101;
inline constexpr int kReportAfterTest = 102;
inline constexpr uint32_t kStatusCancelled = 201;

// The file choosers' flags: a saved image file, an opened one that must exist.
inline constexpr uint32_t OFN_OVERWRITEPROMPT = 0x2;
inline constexpr uint32_t OFN_HIDEREADONLY = 0x4;
inline constexpr uint32_t OFN_FILEMUSTEXIST = 0x1000;
// The flags of the add and convert file dialogs.
inline constexpr uint32_t OFN_SHOWHELP = 0x10;
inline constexpr uint32_t OFN_ENABLETEMPLATE = 0x40;
inline constexpr uint32_t OFN_ALLOWMULTISELECT = 0x200;
inline constexpr uint32_t OFN_EXPLORER = 0x80000;
inline constexpr uint32_t OFN_NODEREFERENCELINKS = 0x100000;

// Disc kinds of the prompts (DiscFitsKind).
inline constexpr uint32_t kDiscKindBlank = 1;
inline constexpr uint32_t kDiscKindBlankOrAppendable = 2;
inline constexpr uint32_t kDiscKindAnotherBlank = 10;
inline constexpr uint32_t kDiscKindAnotherCopy = 11;
inline constexpr uint32_t kDiscKindThatDisc = 21;

// --- Ports -----------------------------------------------------------------------
// The Write CD dialog (226): given the current parameters, IDOK with the
// user's choices, or anything else for cancel.
struct WriteCdRequest {
    uint32_t speed = 0;
    uint32_t writeMode = 3;  // 1 test, 2 test and write, 3 write
    uint32_t copies = 1;
    bool sameDrive = false;
};
struct WriteCdChoice {
    int result = IDCANCEL;
    uint32_t speed = 0;
    uint32_t writeMode = 3;
    uint32_t copies = 1;
    uint32_t closeDisc = 0;
    uint32_t leaveSessionOpen = 0;
    uint32_t writeCdText = 0;
    bool smartDecision = false;  // check box 1161
    uint8_t writeMethod = 0;     // taken without the smart decision
};
class WriteCdDialogPort {
  public:
    virtual ~WriteCdDialogPort() = default;
    virtual WriteCdChoice RunWriteCd(const WriteCdRequest& request) = 0;
};

// The Overburn Writing dialog: IDOK to go on, anything else cancels.
class OverburnPort {
  public:
    virtual ~OverburnPort() = default;
    virtual int RunOverburn() = 0;
};

// Null ports answer cancel; null clocks and sleepers are the system's.
struct RecordPorts {
    WriteCdDialogPort* writeCd = nullptr;
    OverburnPort* overburn = nullptr;
    RecordProgressPorts progress;
    SourceSpeedPorts sourceSpeed;
};

// --- The disc query -------------------------------------------------------------
// ModeSelectTestMode(0), the recorder's next-writable address (disc byte
// preset 0, disc value) and free blocks; on a real recorder the free blocks
// of its disc information instead. 0 or the first failing status.
uint32_t QueryRecorderDisc(CDriveEx& recorder, DiscArgs& disc);

// The product title of the writers' logs: string 57347, a blank, string
// 129, "  (SKU-", the SKU, ")".
std::string RecordLogTitle(const CBrislexApp& app);

// The Write CD dialog (with the flag of a copy whose source is the
// recorder) and the copy-out of its choices into the application's
// recording parameters, the method from SelectWriteMethod under the smart
// decision; disc polling off; the CD-Text choice only where the layout
// takes one. False on Cancel.
bool AskWriteCd(CBrislexApp& app, CBrislexDoc& doc, const RecordPorts& ports,
                bool sameDrive = false, bool takeCdText = true);

// --- The routines ------------------------------------------------------------------
// The Data CD form's Record routine; the outcome is reported to the user.
// Returns the status it ended with (0 also when it ended at a prompt) and
// whether it reported, for the callers that log it.
struct RecordOutcome {
    uint32_t status = 0;
    bool reported = false;
};
RecordOutcome RecordDataCD(CBrislexApp& app, CBrislexDoc* doc, const RecordPorts& ports = {});
// The Audio CD form's Record routine. The free space of the temporary
// folder comes from the application's check ports when they answer it.
RecordOutcome RecordAudioCD(CBrislexApp& app, CBrislexDoc* doc, const RecordPorts& ports = {});

// The Mixed-Mode form's Record routine: the data track and the audio
// tracks in one session; both parts must hold something; verified after
// each copy on a real recorder.
RecordOutcome RecordMixedModeCD(CBrislexApp& app, CBrislexDoc* doc, const RecordPorts& ports = {});
// The CD Extra form's: the audio session, then the data session; with the
// CD-Text choice; verified like Mixed-Mode (the last session read back is
// the data session).
RecordOutcome RecordCDExtra(CBrislexApp& app, CBrislexDoc* doc, const RecordPorts& ports = {});
// The Video CD form's: the recorder is checked before the document, and
// every item's MPEG format again before the writer starts (a refused item
// is warned of, then reported).
RecordOutcome RecordVideoCD(CBrislexApp& app, CBrislexDoc* doc, const RecordPorts& ports = {});
// The Custom CD form's: image files track by track; a DVD only for a
// layout of data mode 10; each further copy on a blank disc.
RecordOutcome RecordCustomCD(CBrislexApp& app, CBrislexDoc* doc, const RecordPorts& ports = {});

// The temporary space the Audio CD routine needs before it writes: none
// when no track's source lies on the recorder, else the largest such
// track's raw bytes and 1 MiB, and 10 MiB more when the temporary folder
// shares the root folder's file system.
uint64_t AudioTempSpaceNeeded(const CBrislexApp& app, const CBrislexDoc& doc);

}  // namespace brislex
