#pragma once
// The rules of the Options sheet and of the layout properties sheet,
// without widgets: what each page shows when it is first opened and what
// its OK writes into the application's settings or the layout document.
// The sheets' windows (brislex/ui) hold one of these per page, load it when
// the page is first shown and call its apply on OK; a page never shown
// never applies, Cancel applies nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brislex/document/app_settings.h"
#include "brislex/document/layout_document.h"
#include "platform/ports/ports.h"

namespace brislex {

// --- Validation shared by every page ---------------------------------------------------------------------------

// "Please enter an integer between %1 and %2." when `value` lies outside.
std::optional<std::string> RangeMessage(int64_t value, int64_t lowest, int64_t highest);
// "Enter no more than %1 characters."
std::string LengthMessage(size_t longest);
// A record text (stored as Windows-1252): every character has a
// Windows-1252 byte and the converted text has at most `longest` bytes.
bool FitsRecordText(std::string_view utf8, size_t longest);

// --- Options sheet -------------------------------------------------------------------------------------------------

inline constexpr uint32_t IDS_OPTIONS_LOG_FILTER = 251;
inline constexpr uint32_t IDS_BITMAP_FILTER = 315;
inline constexpr uint32_t IDS_MORNING = 375;  // 375-378: the four times of day
inline constexpr std::string_view kInvalidBitmapText = "Invalid Bitmap file selected: \n%s";

struct OptionsGeneral {
    uint32_t UseSystemTemp = 0;
    std::string TempDir;
    uint32_t UseLogFile = 0;
    std::string LogFileName;
    uint32_t CopyFromRemovable = 0;
    bool FolderButtonEnabled() const { return UseSystemTemp == 0; }
    bool LogButtonEnabled() const { return UseLogFile != 0; }
};
struct OptionsPreference {
    uint32_t MeasureSourceSpeed = 0;
    int percentIndex = 3;  // into kMeasurePercentages; -1 none selected
    uint32_t TryLowerSpeed = 0;
    uint32_t EjectDiscAfterBurn = 0;
    uint32_t VerifyDataAfterBurn = 0;
};
inline constexpr std::array<uint32_t, 4> kMeasurePercentages{25, 50, 75, 100};
struct OptionsOverburn {
    uint32_t OverburnEnable = 0;
    int64_t OverburnMin = 0, OverburnSec = 0, OverburnFrm = 0;
};
struct OverburnLimit {
    int64_t lowest, highest;
};
inline constexpr std::array<OverburnLimit, 3> kOverburnLimits{{{0, 1000}, {0, 59}, {0, 74}}};
// The small-file cache sizes of the six slider positions (-1: every file).
inline constexpr std::array<int64_t, 6> kSmallFileSizes{0, 64, 128, 512, 1024, -1};
struct OptionsPictures {
    std::array<std::string, 4> paths;  // morning, day time, evening, night time
};

// The seven pages in tab order.
enum class OptionsPage { General, Preference, BurnProof, CDCopy, Overburn, Advanced, Pictures };
inline constexpr size_t kOptionsPageCount = 7;

// Each page's values, loaded when the page is first shown (nullopt: never
// shown, nothing written back).
struct OptionsSheetValues {
    std::optional<OptionsGeneral> general;
    std::optional<OptionsPreference> preference;
    std::optional<uint32_t> burnProof;
    std::optional<uint32_t> cdCopyIgnoreReadError;
    std::optional<OptionsOverburn> overburn;
    std::optional<int> smallFilePosition;
    std::optional<OptionsPictures> pictures;

    void Load(OptionsPage page, const BrislexSettings& settings);
    bool Loaded(OptionsPage page) const;
    // The first overburn value out of range (0 minutes, 1 seconds, 2
    // frames) with its message, or nullopt.
    std::optional<std::pair<int, std::string>> CheckOverburn() const;
    // Writes the shown pages back. False (nothing written) when an overburn
    // value is out of range.
    [[nodiscard]] bool Apply(BrislexSettings& settings) const;
};

int MeasurePercentIndex(uint32_t percentage);
int SmallFilePosition(uint32_t sizeKB);
uint32_t SmallFileSizeOf(int position);
// The part after the last separator ('\\' or '/').
std::string PictureFileName(std::string_view path);
// The picture a chosen file gives: the path when it holds a valid bitmap,
// else the message "Invalid Bitmap file selected: \n<path>".
struct PictureChoice {
    bool valid = false;
    std::string message;
};
PictureChoice CheckPictureFile(const std::string& path);

// --- Layout properties sheet ---------------------------------------------------------------------------------------

enum class LayoutPage { Volume, FileSystem, DateTime, DataFormat, Album, CdText, DiscFormat };
// The pages of a sheet by its caption string, in tab order.
std::vector<LayoutPage> LayoutSheetPages(uint32_t caption);

// Volume page: volume, volume set, system, publisher, data preparer (UTF-8).
inline constexpr size_t kVolumeFieldCount = 5;
struct VolumeField {
    _CDVolumeInfo::Slot slot;
    int control;
};
inline constexpr std::array<VolumeField, kVolumeFieldCount> kVolumeFields{{
    {_CDVolumeInfo::kVolumeId, 1085},
    {_CDVolumeInfo::kVolumeSetId, 1086},
    {_CDVolumeInfo::kSystemId, 1084},
    {_CDVolumeInfo::kPublisherId, 1087},
    {_CDVolumeInfo::kPreparerId, 1088},
}};
using VolumeTexts = std::array<std::string, kVolumeFieldCount>;
VolumeTexts LoadVolumePage(const CBrislexDoc& doc);
// True (the changed flag) when a text differs: then all five are set.
bool ApplyVolumePage(CBrislexDoc& doc, const VolumeTexts& texts);

// File System page: value 0 Joliet, 1 MS-DOS, 2 ISO level 1, 3 Romeo.
struct FileSystemPage {
    uint8_t value = 0;    // the document's format (4 and 5 kept)
    int checked = 0;      // the button checked
    std::array<bool, 4> enabled{true, true, true, true};
};
FileSystemPage LoadFileSystemPage(const CBrislexDoc& doc);
bool ApplyFileSystemPage(CBrislexDoc& doc, uint8_t value);

// Data Format page: 1 or 2.
uint8_t LoadDataFormatPage(const CBrislexDoc& doc);
bool ApplyDataFormatPage(CBrislexDoc& doc, uint8_t mode);

// Disc Format page: the list's values in order.
inline constexpr std::array<uint8_t, 5> kDiscFormatValues{0, 1, 2, 3, 10};
inline constexpr std::array<uint32_t, 5> kDiscFormatStrings{240, 350, 328, 327, 464};
int LoadDiscFormatPage(const CBrislexDoc& doc);
// `index` -1: nothing selected (value 1).
bool ApplyDiscFormatPage(CBrislexDoc& doc, int index);

// Date and Time page: creation, modification, expiration, effective.
struct SheetDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const SheetDateTime&) const = default;
};
inline constexpr std::array<_CDVolumeInfo::Slot, 4> kDateSlots{
    _CDVolumeInfo::kCreationDate, _CDVolumeInfo::kModificationDate, _CDVolumeInfo::kExpirationDate,
    _CDVolumeInfo::kEffectiveDate};
inline constexpr size_t kExpirationRow = 2;
// The local date and time of the clock.
SheetDateTime LocalNow(const platform::ports::Clock& clock);
// The digits of a stored date at their fixed places (a missing part 0);
// nullopt when they form no valid date and time.
std::optional<SheetDateTime> ParseLayoutDate(std::string_view stored);
std::string FormatLayoutDate(const SheetDateTime& d);
std::array<SheetDateTime, 4> LoadDatePage(const CBrislexDoc& doc, const platform::ports::Clock& clock);
bool ApplyDatePage(CBrislexDoc& doc, const std::array<SheetDateTime, 4>& rows);

// Album page.
struct AlbumPage {
    std::string text;  // UTF-8
    uint16_t volumeCount = 1, volumeNumber = 1;
    int restriction = 0;
};
inline constexpr size_t kAlbumLongest = 16;
AlbumPage LoadAlbumPage(const CBrislexDoc& doc);
// Stores the block and marks the document modified, every time.
void ApplyAlbumPage(CBrislexDoc& doc, const AlbumPage& page);

// CD Text page: rows title, performer, songwriter, composer, arranger (the
// order of the page's edits); the disc CD-Text index of each row.
inline constexpr size_t kCdTextLongest = 160;
inline constexpr std::array<size_t, 5> kCdTextRowSlot{0, 2, 1, 3, 4};
// Sets the row's field of every track of the audio list (empty slots
// skipped) to `utf8` and marks the document modified.
void ApplyCdTextToAllTracks(CBrislexDoc& doc, size_t row, std::string_view utf8);

}  // namespace brislex

// --- Item sheets of the data panes ---------------------------------------------------------------------------------

namespace brislex {

inline constexpr uint32_t IDS_WRITTEN_IN_CD = 254;
inline constexpr uint32_t IDS_BYTES = 255;
inline constexpr uint32_t IDS_FILES_FOLDERS = 256;
inline constexpr int kIconWrittenInCD = 184;
inline constexpr int kIconFromSource = 183;
inline constexpr size_t kFromLongest = 44;
// The attribute boxes: read-only, hidden, archive, system.
inline constexpr std::array<uint32_t, 4> kAttributeBits{0x01, 0x02, 0x20, 0x04};
inline constexpr uint32_t kHiddenBit = 0x02;

// What the General page of a file or folder shows.
struct ItemGeneralTexts {
    std::string name, path, size, from, dosName, created, modified, accessed, contents;
    std::array<bool, 4> attributes{};
    int icon = kIconFromSource;
};
ItemGeneralTexts FileSheetTexts(const CFileNode& node);
ItemGeneralTexts FolderSheetTexts(const CFileNode& node);
// OK: bit 0x02 set or cleared, every other bit kept.
void ApplyHiddenBox(CFileNode& node, bool hidden);

}  // namespace brislex
