#pragma once
// The checks and decisions before a layout is written (CBrislexDoc's
// ValidateLayout and its companions, CBrislexApp's PromptForDisc): the
// ports through which they ask the windows, the string and status numbers
// they use, and the one rule by which a disc in a drive suits a wanted disc
// kind (the Insert Disc dialog polls with the same rule).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "disclibs/ferrow/drive.h"
#include "platform/ports/ports.h"

class CAudioNode;

namespace brislex {

class CBrislexDoc;

// Strings of the checks.
inline constexpr uint32_t IDS_TRACK = 191;
inline constexpr uint32_t IDS_IMPORT_SESSION = 208;
inline constexpr uint32_t IDS_SOURCE_NOT_FOUND = 257;
inline constexpr uint32_t IDS_READ_DENIED = 258;
inline constexpr uint32_t IDS_ISO_NAME_EXISTS = 262;
inline constexpr uint32_t IDS_ISO_FOLDER_PROMPT = 263;
inline constexpr uint32_t IDS_ISO_FILE_PROMPT = 264;
inline constexpr uint32_t IDS_SOURCE_ON_RECORDER = 273;
inline constexpr uint32_t IDS_SESSION_INCOMPATIBLE = 344;
inline constexpr uint32_t IDS_CANNOT_LOAD_SESSION = 346;
// "File IO error!" (the conversion dialog has its own, 224).
inline constexpr uint32_t IDS_CHECK_FILE_IO_ERROR = 370;
inline constexpr uint32_t IDS_MODE1_ON_MODE2_DISC = 393;
inline constexpr uint32_t IDS_MODE2_ON_MODE1_DISC = 394;
inline constexpr uint32_t IDS_DISC_CDTEXT_INCOMPLETE = 428;
inline constexpr uint32_t IDS_TRACK_CDTEXT_INCOMPLETE = 429;
inline constexpr uint32_t IDS_OFFER_TRACK_AT_ONCE = 436;
inline constexpr uint32_t IDS_INSERT_SOURCE_DISC = 439;

// Answers and statuses.
inline constexpr uint32_t kAnswerIsoYesToAll = 1151;
inline constexpr int IDYES = 6;
inline constexpr uint32_t kStatusNoRoom = 2;
inline constexpr uint32_t kStatusNoTempFile = 11;
// "Invalid mode for operation.": what the conversion port answers before
// the audio converter is plugged in.
inline constexpr uint32_t kStatusInvalidMode = 402;
// The data folder tree's Refresh command.
inline constexpr uint32_t ID_REFRESH_TREE = 32800;

// Write methods and the recorder kinds the decisions look at.
inline constexpr uint8_t kTrackAtOnce = 0;
inline constexpr uint8_t kDiscAtOnce = 3;
inline constexpr uint8_t kSessionAtOnce = 4;
inline constexpr uint16_t kChipset220 = 220;
inline constexpr uint8_t kDiscTypeAudio = 0;
inline constexpr uint8_t kDiscTypeXa = 2;
inline constexpr uint8_t kDiscTypeDvd = 10;

// Disc states of CDrive::GetDiscStatus.
inline constexpr uint16_t kDiscBlank = 1;
inline constexpr uint16_t kDiscAppendable = 2;

// What a drive shows of its disc for the acceptance rule.
struct DiscLook {
    uint16_t status = 0;  // 1 blank, 2 appendable, else complete or none
    bool rewritable = false;
    std::optional<uint32_t> discId;          // when the drive could tell
    bool musicDisc = false;                  // audio disc, first track audio
};
// Kinds 1 and 10 a blank disc; 2 and 11 blank or appendable; 3 blank or
// appendable and not rewritable; 4 blank or appendable and rewritable; 20 a
// music disc; 21 the disc whose identifier is `wantedId`; others never.
bool DiscFitsKind(uint32_t kind, const DiscLook& look, uint32_t wantedId);
// Asks the drive (status, identifier, and for kind 20 its tracks).
DiscLook LookAtDisc(CDrive& drive, uint32_t kind);
// An audio disc (type 0) with a track whose control byte has no data bit.
bool IsMusicDisc(const DISC_SESSION_TRACK_INFO& info);
// Whether a source names the root of the drive with `letter` ("R:\Track01.cda",
// a track of the disc in that drive); letters compare without case, and a
// drive without a letter (0) is named by nothing.
bool SourceNamesDrive(const std::string& source, char letter);

// --- Ports ---------------------------------------------------------------

// The modeless Validating CD Layout window while a check runs.
class ValidateProgressPort {
  public:
    virtual ~ValidateProgressPort() = default;
    virtual void Open() = 0;
    // Shows the item and the share done; 0, or 201 after a confirmed Cancel.
    virtual uint32_t UpdateProgress(const std::string& current, uint64_t done, uint64_t total) = 0;
    virtual void Close() = 0;
};

// The File Not Found dialog: IDOK with the replacement path (Browse), IDYES
// (Delete) or IDCANCEL.
class FileNotFoundPort {
  public:
    struct Answer {
        int result = 2;
        std::string replacement;
    };
    virtual ~FileNotFoundPort() = default;
    virtual Answer AskFileNotFound(const std::string& missing) = 0;
};

// The ISO File Name Conformation dialog (109): IDOK (yes), 1151 (yes to
// all) or IDCANCEL, with the name as the user left it.
class IsoNamePort {
  public:
    struct Request {
        std::string invalidName;
        std::string prompt;   // 263 or 264
        std::string message;  // 262 or empty
        std::string proposal;
    };
    struct Answer {
        uint32_t result = 2;
        std::string name;
    };
    virtual ~IsoNamePort() = default;
    virtual Answer AskIsoName(const Request& request) = 0;
};

// Converts one track's source into a wave file: 0, 201 after a cancel, or
// the failure's status. The converter writes into `target`, which exists
// (empty, mode 0600).
class ConversionPort {
  public:
    virtual ~ConversionPort() = default;
    virtual uint32_t ConvertToWave(const CAudioNode& track, const std::filesystem::path& target) = 0;
};
// The port before the audio converter is plugged in: 402, nothing written.
class UnpluggedConversion : public ConversionPort {
  public:
    uint32_t ConvertToWave(const CAudioNode&, const std::filesystem::path&) override {
        return kStatusInvalidMode;
    }
};

// The Insert Disc dialog (222): IDOK when a fitting disc is in, IDCANCEL.
class InsertDiscPort {
  public:
    virtual ~InsertDiscPort() = default;
    virtual int RunInsertDisc(CDrive* drive, uint32_t kind, uint32_t id) = 0;
};

// The Bootable Floppy dialog (277) and the floppy copy.
class BootFloppyPort {
  public:
    virtual ~BootFloppyPort() = default;
    // The chosen floppy drive (1 A:, 2 B:, -1 none) after OK; nullopt for
    // anything but OK.
    virtual std::optional<int> ChooseFloppy() = 0;
    // Copies the floppy into `image` (which exists, empty, mode 0600): 0 or
    // the copy's status.
    virtual uint32_t CopyFloppyImage(int drive, const std::filesystem::path& image) = 0;
};

// The Loading session dialog (234): IDOK when the session was merged
// (it calls CBrislexDoc::MergePreviousSession), else IDCANCEL.
class LoadingSessionPort {
  public:
    virtual ~LoadingSessionPort() = default;
    virtual int RunLoadingSession(CBrislexDoc& doc, const DISC_SESSION_TRACK_INFO& info) = 0;
};

// The checks' ports, installed in the application object by the windows
// (or a test). Null: the question is answered with Cancel (and logged);
// no sleeper: the system's; no free-space answer: MyGetDiskFreeSpace; no
// conversion port: the converter plugged into the application, else the
// unplugged one.
struct LayoutCheckPorts {
    ValidateProgressPort* progress = nullptr;
    FileNotFoundPort* fileNotFound = nullptr;
    IsoNamePort* isoName = nullptr;
    ConversionPort* conversion = nullptr;
    InsertDiscPort* insertDisc = nullptr;
    BootFloppyPort* bootFloppy = nullptr;
    LoadingSessionPort* loadingSession = nullptr;
    platform::ports::Sleeper* sleeper = nullptr;
    std::function<uint64_t(const std::filesystem::path&)> freeSpace;
};

}  // namespace brislex
