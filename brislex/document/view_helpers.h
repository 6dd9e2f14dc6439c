#pragma once
// The shared view helpers: the 8.3 name test, the check that no other
// program holds a drive before recording, the bitmap file reader, the
// texts of a drive's disc state and of a disc's contents on the project
// forms' status lines, opening a web page, and the three item queries of
// the file lists.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "brislex/document/ui_ports.h"
#include "disclibs/ferrow/records.h"
#include "platform/findfile/findfile.h"

namespace brislex {

// A drive as its lists name it: "description (firmware)", or only the
// description when the drive reports no firmware.
std::string DriveDescription(const std::string& name, const std::string& firmware);

// 1 to 12 characters, a base name of at most 8 and an extension (with its
// dot) of at most 4, only digits, upper-case letters A-Z, '_' and '.'.
// Lower case is refused: this is not the question whether a name can be
// upper-cased into 8.3.
bool IsShortFileName(const char* name);
bool IsShortFileNameString(const std::string& name);

// Asks every drive of the reader and recorder lists (the installed drive
// port) whether another program holds it. When one does, message 381 is
// shown and the answer is TRUE; the Record routines then stop.
bool IsCDPlayerRunning();

class CBrislexApp;

// The drive port the program installs: the letters of the application's
// reader and recorder lists, and for each the drive library's answer
// whether another program holds the drive.
class AppDriveBusy : public DriveBusyPort {
  public:
    explicit AppDriveBusy(CBrislexApp& app) : app_(app) {}
    std::string driveLetters() override;
    bool isDeviceBusy(char driveLetter) override;

  private:
    CBrislexApp& app_;
};

// A bitmap file (BMP): the 14-byte file header, then from the info header
// on as one block. Invalid (every accessor 0 or null) when the file cannot
// be read, does not start with "BM", is shorter than its size field says,
// carries the old 12-byte core header, or has a colour table or pixel rows
// that do not fit in the block.
class CDibFile {
  public:
    CDibFile() = default;
    explicit CDibFile(const std::filesystem::path& path);
    // Reads the file's bytes as a file holding them.
    bool Read(const std::vector<uint8_t>& file);
    bool IsValid() const { return !block_.empty(); }
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint16_t GetBitCount() const;
    uint32_t GetColorCount() const { return IsValid() ? colours_ : 0; }
    // The info header and colour table; the pixels after them.
    const uint8_t* GetHeader() const { return IsValid() ? block_.data() : nullptr; }
    const uint8_t* GetBits() const;
    void Release() { block_.clear(); }

  private:
    std::vector<uint8_t> block_;
    uint32_t colours_ = 0;
};

// Strings of the disc status texts.
inline constexpr uint32_t IDS_NO_DISC = 189;
// "In CD": the status of a node written on the disc.
inline constexpr uint32_t IDS_IN_CD = 349;
inline constexpr uint32_t IDS_DRIVE_NOT_READY = 190;
inline constexpr uint32_t IDS_MEDIA_ERROR = 419;
inline constexpr uint32_t IDS_UNKNOWN = 341;
inline constexpr uint32_t IDS_NO_BROWSER = 141;

// 1002 "Drive not ready!", 1003 "Media error, ...", 1015 "No disc
// inserted!", anything else "Unknown".
void GetDiscStatusText(uint32_t status, std::string& text);
// The disc's description: type (Mixed-Mode and CD Extra recognised), track
// count, state, "RW", megabytes used and free, joined by ", ".
void FormatDiscInfoText(const DISC_SESSION_TRACK_INFO* info, std::string& text);

// Opens an "http:" or "https:" address with the desktop's browser (the
// installed opener port, else the desktop's opener). Any other address, an
// empty one included, and a browser that does not start give message 141.
// False when nothing was opened.
bool OpenWebPage(const std::string& url);

// The item queries of the file lists, on native paths: the size (low 32
// bits; 0 and false when the item cannot be read) and the last-write time
// (false, nothing stored, when it cannot be read).
bool GetItemFileSize(const std::filesystem::path& path, uint32_t* size);
bool GetItemFileTime(const std::filesystem::path& path, FILETIME* time);

// The desktop's type name of a file or folder name, answered without
// touching a file (the windows answer it from the desktop's type data).
class TypeNamePort {
  public:
    virtual ~TypeNamePort() = default;
    // At most 80 characters; empty when the desktop has none.
    virtual std::string TypeName(const std::string& name, bool folder) = 0;
};
// The type name through `port`; false (empty text) without one or when
// the desktop has no name.
bool GetFileTypeName(TypeNamePort* port, const std::string& name, bool folder, std::string& out);

}  // namespace brislex
