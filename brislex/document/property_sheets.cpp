/*
 * Carries values between the property sheets and the settings, the document or a file node:
 * loading them into page structures, checking them and writing them back. OptionsSheetValues keeps
 * one optional per page, so its Apply writes just the pages that were loaded. The layout sheet's
 * Load and Apply functions work directly on the document, and an Apply that returns bool gives
 * false when it wrote nothing. The file and folder sheets both start from commonTexts and add
 * their own texts.
 */
#include "brislex/document/property_sheets.h"

#include <ctime>

#include "brislex/document/dates.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "brislex/document/view_helpers.h"
#include "platform/text/cp1252.h"

namespace brislex {

using platform::text::fitsCp1252;
using platform::text::utf8ToCp1252;

// --- Validation -------------------------------------------------------------------------------------------------

std::optional<std::string> RangeMessage(int64_t value, int64_t lowest, int64_t highest) {
    // Both limits are allowed values, and an empty result means the value is accepted.
    if (value >= lowest && value <= highest) return std::nullopt;
    return "Please enter an integer between " + std::to_string(lowest) + " and " + std::to_string(highest) + ".";
}

std::string LengthMessage(size_t longest) {
    return "Enter no more than " + std::to_string(longest) + " characters.";
}

// The limit counts CP1252 bytes, not UTF-8 bytes: "é" takes two bytes in UTF-8 but uses one of
// longest. The fit test comes first, so only text that CP1252 can hold is converted and measured.
bool FitsRecordText(std::string_view utf8, size_t longest) {
    return fitsCp1252(utf8) && utf8ToCp1252(utf8).size() <= longest;
}

// --- Options sheet ----------------------------------------------------------------------------------------------

int MeasurePercentIndex(uint32_t percentage) {
    // The last entry is left out of the search because it is also the answer for a percentage that
    // is not in the table.
    for (size_t i = 0; i + 1 < kMeasurePercentages.size(); ++i)
        if (kMeasurePercentages[i] == percentage) return int(i);
    return int(kMeasurePercentages.size()) - 1;
}

// The table is signed and the setting is not, so 0xFFFFFFFF is looked up as -1. A size that is not
// in the table selects position 2, the same fallback SmallFileSizeOf uses.
int SmallFilePosition(uint32_t sizeKB) {
    const int64_t size = sizeKB == 0xFFFFFFFFu ? -1 : int64_t(sizeKB);
    for (size_t i = 0; i < kSmallFileSizes.size(); ++i)
        if (kSmallFileSizes[i] == size) return int(i);
    return 2;
}

uint32_t SmallFileSizeOf(int position) {
    if (position < 0 || size_t(position) >= kSmallFileSizes.size()) position = 2;
    // The cast undoes the mapping of SmallFilePosition: an entry of -1 becomes 0xFFFFFFFF again.
    return uint32_t(kSmallFileSizes[size_t(position)]);
}

// Both separators count, so "C:\pics\a.bmp" and "/pics/a.bmp" give "a.bmp". A path ending in a
// separator gives an empty name.
std::string PictureFileName(std::string_view path) {
    const size_t at = path.find_last_of("\\/");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

PictureChoice CheckPictureFile(const std::string& path) {
    if (CDibFile(path).IsValid()) return {true, {}};
    std::string text(kInvalidBitmapText);
    // kInvalidBitmapText has to contain "%s"; without it find returns npos and replace throws
    // std::out_of_range.
    text.replace(text.find("%s"), 2, path);
    return {false, text};
}

// Fills the optional of this one page, which is what makes Loaded report it and Apply write it.
// Loading a page again replaces the values edited there.
void OptionsSheetValues::Load(OptionsPage page, const BrislexSettings& s) {
    switch (page) {
        case OptionsPage::General:
            general = OptionsGeneral{s.UseSystemTemp, s.TempDir, s.UseLogFile, s.LogFileName, s.CopyFromRemovable};
            break;
        case OptionsPage::Preference:
            preference = OptionsPreference{s.MeasureSourceSpeed, MeasurePercentIndex(s.MeasurePercentage),
                                           s.TryLowerSpeed, s.EjectDiscAfterBurn, s.VerifyDataAfterBurn};
            break;
        case OptionsPage::BurnProof: burnProof = s.BurnProof; break;
        case OptionsPage::CDCopy: cdCopyIgnoreReadError = s.CDCopyIgnoreReadError; break;
        case OptionsPage::Overburn:
            overburn = OptionsOverburn{s.OverburnEnable, s.OverburnMin, s.OverburnSec, s.OverburnFrm};
            break;
        case OptionsPage::Advanced: smallFilePosition = SmallFilePosition(s.SmallFileSizeKB); break;
        case OptionsPage::Pictures:
            // The order morning, day, evening, night is the index order that Apply reads back.
            pictures = OptionsPictures{{s.MorningBitmap, s.DayTimeBitmap, s.EveningBitmap, s.NightTimeBitmap}};
            break;
    }
}

bool OptionsSheetValues::Loaded(OptionsPage page) const {
    switch (page) {
        case OptionsPage::General: return general.has_value();
        case OptionsPage::Preference: return preference.has_value();
        case OptionsPage::BurnProof: return burnProof.has_value();
        case OptionsPage::CDCopy: return cdCopyIgnoreReadError.has_value();
        case OptionsPage::Overburn: return overburn.has_value();
        case OptionsPage::Advanced: return smallFilePosition.has_value();
        case OptionsPage::Pictures: return pictures.has_value();
    }
    return false;
}

// Returns the first field out of range with its message: index 0 for minutes, 1 for seconds, 2 for
// frames. A page that was not loaded has nothing to check.
std::optional<std::pair<int, std::string>> OptionsSheetValues::CheckOverburn() const {
    if (!overburn) return std::nullopt;
    const std::array<int64_t, 3> values{overburn->OverburnMin, overburn->OverburnSec, overburn->OverburnFrm};
    for (size_t i = 0; i < values.size(); ++i)
        if (auto message = RangeMessage(values[i], kOverburnLimits[i].lowest, kOverburnLimits[i].highest))
            return std::make_pair(int(i), *message);
    return std::nullopt;
}

bool OptionsSheetValues::Apply(BrislexSettings& s) const {
    // The check stands before the first assignment, so a refused sheet leaves the settings of all
    // pages as they were.
    if (CheckOverburn()) return false;
    if (general) {
        s.UseSystemTemp = general->UseSystemTemp;
        s.TempDir = general->TempDir;
        s.UseLogFile = general->UseLogFile;
        s.LogFileName = general->LogFileName;
        s.CopyFromRemovable = general->CopyFromRemovable;
    }
    if (preference) {
        s.MeasureSourceSpeed = preference->MeasureSourceSpeed;
        s.TryLowerSpeed = preference->TryLowerSpeed;
        s.EjectDiscAfterBurn = preference->EjectDiscAfterBurn;
        s.VerifyDataAfterBurn = preference->VerifyDataAfterBurn;
        const int i = preference->percentIndex;
        // An index outside the table keeps the stored percentage instead of reading past the end.
        if (i >= 0 && size_t(i) < kMeasurePercentages.size()) s.MeasurePercentage = kMeasurePercentages[size_t(i)];
    }
    if (burnProof) s.BurnProof = *burnProof;
    if (cdCopyIgnoreReadError) s.CDCopyIgnoreReadError = *cdCopyIgnoreReadError;
    if (overburn) {
        s.OverburnEnable = overburn->OverburnEnable;
        s.OverburnMin = uint32_t(overburn->OverburnMin);
        s.OverburnSec = uint32_t(overburn->OverburnSec);
        s.OverburnFrm = uint32_t(overburn->OverburnFrm);
    }
    if (smallFilePosition) s.SmallFileSizeKB = SmallFileSizeOf(*smallFilePosition);
    if (pictures) {
        s.MorningBitmap = pictures->paths[0];
        s.DayTimeBitmap = pictures->paths[1];
        s.EveningBitmap = pictures->paths[2];
        s.NightTimeBitmap = pictures->paths[3];
    }
    return true;
}

// --- Layout properties sheet ------------------------------------------------------------------------------------

std::vector<LayoutPage> LayoutSheetPages(uint32_t caption) {
    using P = LayoutPage;
    switch (caption) {
        case 236: return {P::Album, P::Volume, P::DateTime};
        case 237: return {P::CdText};
        case 314: return {P::DiscFormat};
        case 389: return {P::CdText, P::FileSystem, P::DataFormat, P::Volume, P::DateTime};
        default: return {P::FileSystem, P::DataFormat, P::Volume, P::DateTime};
    }
}

VolumeTexts LoadVolumePage(const CBrislexDoc& doc) {
    VolumeTexts texts;
    for (size_t i = 0; i < kVolumeFields.size(); ++i) texts[i] = doc.GetVolumeId(kVolumeFields[i].slot);
    return texts;
}

bool ApplyVolumePage(CBrislexDoc& doc, const VolumeTexts& texts) {
    // Comparing first lets an untouched page return false without a write. When one text differs,
    // all fields are written.
    if (LoadVolumePage(doc) == texts) return false;
    // The edits only take what fits its slot, so no setter refuses.
    for (size_t i = 0; i < kVolumeFields.size(); ++i) (void)doc.SetVolumeId(kVolumeFields[i].slot, texts[i]);
    return true;
}

FileSystemPage LoadFileSystemPage(const CBrislexDoc& doc) {
    FileSystemPage page;
    page.value = doc.FileNameFormat;
    // A format outside 1 to 3 checks choice 0, while page.value still holds the number as stored.
    page.checked = page.value >= 1 && page.value <= 3 ? page.value : 0;
    if (doc.m_jolietLocked) page.enabled = {true, false, false, false};
    // This has to follow the Joliet line, which assigns the whole array and would enable choice 0
    // again. With both flags set no choice is enabled.
    if (doc.m_switchedToRomeo) page.enabled[0] = false;
    return page;
}

bool ApplyFileSystemPage(CBrislexDoc& doc, uint8_t value) {
    if (value == doc.FileNameFormat) return false;
    doc.FileNameFormat = value;
    return true;
}

uint8_t LoadDataFormatPage(const CBrislexDoc& doc) {
    return doc.m_dataMode;
}

bool ApplyDataFormatPage(CBrislexDoc& doc, uint8_t mode) {
    if (mode == doc.m_dataMode) return false;
    doc.m_dataMode = mode;
    return true;
}

// Shows the same m_dataMode as the data format page, but as a row of kDiscFormatValues. A mode
// that is not in the table selects row 1.
int LoadDiscFormatPage(const CBrislexDoc& doc) {
    for (size_t i = 0; i < kDiscFormatValues.size(); ++i)
        if (kDiscFormatValues[i] == doc.m_dataMode) return int(i);
    return 1;
}

bool ApplyDiscFormatPage(CBrislexDoc& doc, int index) {
    // The fallback 1 is the mode itself, not a row of the table.
    const uint8_t value =
        index >= 0 && size_t(index) < kDiscFormatValues.size() ? kDiscFormatValues[size_t(index)] : 1;
    return ApplyDataFormatPage(doc, value);
}

// Shifts the time by the clock's own offset and splits it with gmtime_r, so the time zone of the
// process plays no part: an offset of 120 minutes adds 7200 seconds. The clock is read once, so
// the offset belongs to the same instant. tm counts years from 1900 and months from 0.
SheetDateTime LocalNow(const platform::ports::Clock& clock) {
    const auto now = clock.now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now) + std::time_t(clock.utcOffsetMinutes(now)) * 60;
    std::tm tm{};
    gmtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

namespace {

// Reads up to length digits and stops at the first other character or the end of the text, so a
// missing part is 0 and the result is never negative.
int datePart(std::string_view stored, size_t at, size_t length) {
    int value = 0;
    for (size_t i = at; i < at + length && i < stored.size(); ++i) {
        if (stored[i] < '0' || stored[i] > '9') break;
        value = value * 10 + (stored[i] - '0');
    }
    return value;
}

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

// Takes the digits as year, month, day, hour, minute and second: "20240229123000" is 29 February
// 2024, 12:30:00, while the same day in 2023 is refused. A text that ends after the day means
// midnight. Only upper limits are tested for the time, as datePart gives nothing below 0.
std::optional<SheetDateTime> ParseLayoutDate(std::string_view stored) {
    const SheetDateTime d{datePart(stored, 0, 4),  datePart(stored, 4, 2),  datePart(stored, 6, 2),
                          datePart(stored, 8, 2),  datePart(stored, 10, 2), datePart(stored, 12, 2)};
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be known to be 1 to 12 before it indexes kDays.
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1) return std::nullopt;
    if (d.day > kDays[d.month - 1] + (d.month == 2 && isLeap(d.year) ? 1 : 0)) return std::nullopt;
    if (d.hour > 23 || d.minute > 59 || d.second > 59) return std::nullopt;
    return d;
}

// Writes the form ParseLayoutDate reads, zero-padded to 14 digits for years up to 9999.
std::string FormatLayoutDate(const SheetDateTime& d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    return text;
}

std::array<SheetDateTime, 4> LoadDatePage(const CBrislexDoc& doc, const platform::ports::Clock& clock) {
    const SheetDateTime now = LocalNow(clock);
    std::array<SheetDateTime, 4> rows;
    for (size_t i = 0; i < kDateSlots.size(); ++i) {
        const std::string stored = doc.m_volume.Get(kDateSlots[i]);
        // A date that cannot be parsed is shown as the current time; the clock is read once, so
        // such rows agree.
        rows[i] = ParseLayoutDate(stored).value_or(now);
        // An expiration date of zeros, or an empty one, is shown as 1 January 200 years ahead:
        // 2224 when the current year is 2024. This comes after the general fallback because such a
        // date does not parse and would otherwise show as now.
        if (i == kExpirationRow && datePart(stored, 0, 4) == 0 && datePart(stored, 4, 2) == 0 &&
            datePart(stored, 6, 2) == 0)
            rows[i] = SheetDateTime{now.year + 200, 1, 1, 0, 0, 0};
    }
    return rows;
}

bool ApplyDatePage(CBrislexDoc& doc, const std::array<SheetDateTime, 4>& rows) {
    std::array<std::string, 4> texts;
    bool changed = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        texts[i] = FormatLayoutDate(rows[i]);
        // The comparison is with the stored text, not the parsed date, so accepting a row whose
        // stored date was empty counts as a change and stores the date shown.
        changed = changed || texts[i] != doc.m_volume.Get(kDateSlots[i]);
    }
    if (!changed) return false;
    for (size_t i = 0; i < rows.size(); ++i) (void)doc.m_volume.Set(kDateSlots[i], texts[i]);
    return true;
}

AlbumPage LoadAlbumPage(const CBrislexDoc& doc) {
    return {doc.GetAlbumText(), doc.m_album.VolumeCount(), doc.m_album.VolumeNumber(),
            int(doc.m_album.Selection() & 0xFF)};
}

// Writes and marks the document modified even when nothing differs, unlike the Apply functions
// that compare first.
void ApplyAlbumPage(CBrislexDoc& doc, const AlbumPage& page) {
    (void)doc.SetAlbumText(page.text);  // the edit takes at most 16 characters
    doc.m_album.SetVolumeCount(page.volumeCount);
    doc.m_album.SetVolumeNumber(page.volumeNumber);
    doc.m_album.bytes[_VCDVolumeInfo::kSelection] = uint8_t(page.restriction);  // one byte
    doc.SetModifiedFlag(true);
}

void ApplyCdTextToAllTracks(CBrislexDoc& doc, size_t row, std::string_view utf8) {
    // Tracks hold CP1252 text, so the conversion is done once for all of them.
    const std::string ansi = utf8ToCp1252(utf8);
    for (CAudioNode* track : doc.m_audioList.Nodes()) {
        // The row on the page is translated to a slot number here; at() throws for a row outside
        // the table, though only when there is a track to change.
        switch (kCdTextRowSlot.at(row)) {
            case 0: track->m_cdTextTitle = ansi; break;
            case 1: track->m_cdTextSongwriter = ansi; break;
            case 2: track->m_cdTextPerformer = ansi; break;
            case 3: track->m_cdTextComposer = ansi; break;
            default: track->m_cdTextArranger = ansi; break;
        }
    }
    doc.SetModifiedFlag(true);
}

}  // namespace brislex

// --- Item sheets --------------------------------------------------------------------------------------------------

namespace brislex {

namespace {

std::string withSeparators(uint64_t n) {
    // The std::string argument selects the overload that returns a new string, so no buffer size
    // limits the result.
    return InsertThousandsSeparators(std::to_string(n));
}

// Replaces one marker per call, so nested calls fill successive "%s" in order. Without a marker
// the text comes back unchanged.
std::string replaceFirst(std::string text, std::string_view marker, const std::string& value) {
    if (const size_t at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), value);
    return text;
}

ItemGeneralTexts commonTexts(const CFileNode& node) {
    ItemGeneralTexts t;
    t.name = node.GetFileName();
    // The root has no parent, so its path stays empty.
    if (const CFileNode* parent = node.GetParent()) parent->GetFullPathNameA(t.path, 0);
    t.dosName = node.GetShortFileName(0);
    for (size_t i = 0; i < kAttributeBits.size(); ++i)
        t.attributes[i] = (node.GetFileAttributesA() & kAttributeBits[i]) != 0;
    return t;
}

}  // namespace

ItemGeneralTexts FileSheetTexts(const CFileNode& node) {
    ItemGeneralTexts t = commonTexts(node);
    t.size = replaceFirst(LoadString(IDS_BYTES), "%s", withSeparators(node.GetFileSize64()));
    const bool written = node.IsWrittenInCD();
    // An item already on the disc shows a fixed text in place of its source path; the access time
    // and icon below follow the same flag.
    t.from = written ? LoadString(IDS_WRITTEN_IN_CD) : CompactPath(node.GetSourceFileName(), int(kFromLongest));
    t.created = FormatFileDateTimeLong(node.GetCreationTime());
    t.modified = FormatFileDateTimeLong(node.GetLastWriteTime());
    if (!written) t.accessed = FormatFileDateTimeLong(node.GetLastAccessTime());
    t.icon = written ? kIconWrittenInCD : kIconFromSource;
    return t;
}

ItemGeneralTexts FolderSheetTexts(const CFileNode& node) {
    ItemGeneralTexts t = commonTexts(node);
    t.size = replaceFirst(LoadString(IDS_BYTES), "%s", withSeparators(node.GetTotalFileSize()));
    // The inner call fills the first marker with the file count, leaving the next one for the
    // folder count. The inserted numbers hold only digits and commas, so they cannot be mistaken
    // for a marker.
    t.contents = replaceFirst(replaceFirst(LoadString(IDS_FILES_FOLDERS), "%s", withSeparators(node.GetTotalFiles())),
                              "%s", withSeparators(node.GetTotalDirs()));
    // The root shows its file name here in place of the short name from commonTexts.
    if (!node.GetParent()) t.dosName = node.GetFileName();
    t.created = FormatFileDateTimeLong(node.GetLastWriteTime());
    return t;
}

void ApplyHiddenBox(CFileNode& node, bool hidden) {
    const uint32_t a = node.GetFileAttributesA();
    // Only the hidden bit changes; the other attributes are written back as read.
    node.SetFileAttributesA(hidden ? (a | kHiddenBit) : (a & ~kHiddenBit));
}

}  // namespace brislex
