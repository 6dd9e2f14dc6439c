/*
 * Gives the windows small services: name and drive checks, a bitmap reader, disc descriptions, web
 * page opening and file queries. IsCDPlayerRunning asks the installed drive port for its letters
 * and then about each letter in turn; AppDriveBusy answers both questions from the application's
 * reader and writer lists. CDibFile::Read does the bounds checks on a bitmap once, and the
 * accessors then rely on the block it kept, testing only that there is one. The disc texts are put
 * together from string table entries.
 */
#include "brislex/document/view_helpers.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string_view>

#include "brislex/document/app.h"
#include "brislex/document/string_table.h"
#include "brislex/document/ui_ports.h"
#include "platform/bytes/byte_order.h"
#include "platform/shell/shell.h"

namespace brislex {
namespace {

constexpr size_t kMaxShortName = 12;
constexpr size_t kMaxBase = 8;
constexpr size_t kMaxExtension = 4;  // with its dot

bool isShortNameCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}

}  // namespace

std::string DriveDescription(const std::string& name, const std::string& firmware) {
    return firmware.empty() ? name : name + " (" + firmware + ")";
}

// The last dot divides base and extension, and the extension's length counts that dot.
// "SETUP01.EXE" has its dot at 7, so the base is 7 and the rest 4, and it passes; "SETUP.HTML"
// leaves 5 for the extension and fails. A null name is treated as empty and refused.
bool IsShortFileName(const char* name) {
    std::string_view s(name ? name : "");
    if (s.empty() || s.size() > kMaxShortName) return false;
    size_t dot = s.rfind('.');
    size_t base = dot == std::string_view::npos ? s.size() : dot;
    if (base > kMaxBase || s.size() - base > kMaxExtension) return false;
    return std::all_of(s.begin(), s.end(), isShortNameCharacter);
}

bool IsShortFileNameString(const std::string& name) {
    return IsShortFileName(name.c_str());
}

bool IsCDPlayerRunning() {
    DriveBusyPort* drives = CurrentPorts().drives;
    // With no port installed nothing can be asked, so the drives count as free.
    if (!drives) return false;
    for (char letter : drives->driveLetters()) {
        // The first busy drive ends the search, so the user sees one message however many drives
        // are held.
        if (drives->isDeviceBusy(letter)) {
            ShowMessageId(IDS_CD_PLAYER_RUNNING);
            return true;
        }
    }
    return false;
}

// Readers come before writers. Null entries and drives without a letter are left out, so the
// result holds no zero character.
std::string AppDriveBusy::driveLetters() {
    std::string letters;
    for (CDrive* d : app_.m_readers)
        if (d && d->DriveLetter()) letters += d->DriveLetter();
    for (CDriveEx* d : app_.m_writers)
        if (d && d->DriveLetter()) letters += d->DriveLetter();
    return letters;
}

// The first entry with this letter decides, readers before writers. A letter found in neither list
// counts as not busy.
bool AppDriveBusy::isDeviceBusy(char driveLetter) {
    for (CDrive* d : app_.m_readers)
        if (d && d->DriveLetter() == driveLetter) return d->IsDeviceBusy();
    for (CDriveEx* d : app_.m_writers)
        if (d && d->DriveLetter() == driveLetter) return d->IsDeviceBusy();
    return false;
}

// --- Bitmap files ---------------------------------------------------------------

namespace {

constexpr size_t kBitmapFileHeader = 14;
constexpr size_t kCoreHeaderSize = 12;
constexpr uint16_t kBitmapMagic = 0x4D42;  // "BM"

}  // namespace

CDibFile::CDibFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file leaves the block empty, which is what IsValid tests; a constructor has no
    // result to return, so callers must ask IsValid.
    if (!in) return;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    (void)Read(bytes);
}

bool CDibFile::Read(const std::vector<uint8_t>& file) {
    using platform::bytes::GetLe16;
    using platform::bytes::GetLe32;
    // Emptied before any check, so that a refused file also drops the bitmap held before and
    // leaves the object invalid.
    block_.clear();
    colours_ = 0;
    if (file.size() < kBitmapFileHeader || GetLe16(file.data()) != kBitmapMagic) return false;
    const uint32_t fileSize = GetLe32(file.data() + 2);
    // This must come before the subtraction below, which would wrap round to a huge size for a
    // field under 14.
    if (fileSize < kBitmapFileHeader) return false;
    const size_t dataSize = fileSize - kBitmapFileHeader;
    // A size field larger than the file makes the read come back short.
    if (file.size() - kBitmapFileHeader < dataSize || dataSize < 40) return false;
    // From here offsets count from the info header, not from the start of the file. The 40 bytes
    // required above cover the fixed fields read below, the last of which ends at byte 36.
    const uint8_t* h = file.data() + kBitmapFileHeader;
    const uint32_t headerSize = GetLe32(h);
    if (headerSize <= kCoreHeaderSize || headerSize > dataSize) return false;
    const uint16_t bits = GetLe16(h + 14);
    uint32_t colours = GetLe32(h + 32);
    // A zero count means the full palette for the bit depth: 8 bits give 256 colours. 24-bit
    // images have no implied table. The mask keeps the shift below 32, since a wider shift is
    // undefined.
    if (colours == 0 && bits != 24) colours = uint32_t{1} << (bits & 31);
    // The colour table and the rows must lie inside the block.
    const uint64_t table = uint64_t{headerSize} + uint64_t{colours} * 4;
    if (table > dataSize) return false;
    const int32_t width = static_cast<int32_t>(GetLe32(h + 4));
    const int32_t height = static_cast<int32_t>(GetLe32(h + 8));
    // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart in 32 bits.
    // A negative height marks rows stored top-down; only its magnitude matters for the size.
    const uint64_t w = width < 0 ? uint64_t(-int64_t(width)) : uint64_t(width);
    const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    // Rows are padded to whole 4-byte units. A 2 x 2 image of 24 bits has 48 bits a row, (48 + 31)
    // / 32 = 2 units, so 8 bytes; with a 40-byte header and no table it needs 40 + 16 = 56 bytes.
    const uint64_t stride = ((w * bits + 31) / 32) * 4;
    if (GetLe32(h + 16) == 0 /* uncompressed */ && table + stride * rows > dataSize) return false;
    // Kept only after the checks have passed, so a block that is not empty means a checked bitmap.
    block_.assign(h, h + dataSize);
    colours_ = colours;
    return true;
}

uint32_t CDibFile::GetWidth() const {
    return IsValid() ? platform::bytes::GetLe32(block_.data() + 4) : 0;
}
// The raw field as unsigned: a top-down height of -100 comes out as 4294967196, so a caller that
// needs the sign must cast to int32_t.
uint32_t CDibFile::GetHeight() const {
    return IsValid() ? platform::bytes::GetLe32(block_.data() + 8) : 0;
}
uint16_t CDibFile::GetBitCount() const {
    return IsValid() ? platform::bytes::GetLe16(block_.data() + 14) : 0;
}
const uint8_t* CDibFile::GetBits() const {
    if (!IsValid()) return nullptr;
    // The pixels are taken to follow the colour table directly: a 40-byte header with 256 colours
    // puts them at 40 + 1024 = 1064. Read has checked that this offset does not pass the end of
    // the block.
    return block_.data() + platform::bytes::GetLe32(block_.data()) + size_t(colours_) * 4;
}

// --- Disc texts -------------------------------------------------------------------

void GetDiscStatusText(uint32_t status, std::string& text) {
    text.clear();
    switch (status) {
        case 1002: text = LoadString(IDS_DRIVE_NOT_READY); break;
        case 1003: text = LoadString(IDS_MEDIA_ERROR); break;
        case 1015: text = LoadString(IDS_NO_DISC); break;
        default: text = LoadString(IDS_UNKNOWN); break;
    }
}

namespace {

bool isDataMode(uint8_t mode) { return mode == 1 || mode == 2; }
bool isAudioMode(uint8_t mode) { return mode == 3 || mode == 15; }

// The track entry of track number `track` (entries are kept by number).
size_t entryOf(uint8_t track) { return track == 0 ? 0 : size_t(track) - 1; }

}  // namespace

void FormatDiscInfoText(const DISC_SESSION_TRACK_INFO* info, std::string& text) {
    text.clear();
    if (!info) return;
    const uint8_t type = info->DiscType();
    std::string typeText;
    switch (type) {
        case 0: typeText = LoadString(601); break;
        case 1: typeText = LoadString(350); break;
        case 2: typeText = LoadString(328); break;
        case 3: typeText = LoadString(327); break;
        case 10: typeText = LoadString(464); break;
        default: typeText = LoadString(IDS_UNKNOWN); break;
    }
    // Limited to the entries the record can hold, because the mixed-mode loop uses this count to
    // index them. The count shown to the user is the unlimited one.
    const uint8_t tracks = std::min<uint8_t>(info->TrackCount(), DISC_SESSION_TRACK_INFO::kMaxEntries);
    const uint8_t sessions = info->SessionCount();
    if (type <= 2) {
        bool mixed = false;
        // Mixed mode is a single session whose first track is data and whose other tracks are all
        // audio; one more data track is enough to keep the plain type name.
        if (sessions == 1 && tracks > 1 && isDataMode(info->TrackMode(0))) {
            mixed = true;
            for (uint8_t t = 1; t < tracks; ++t) mixed = mixed && isAudioMode(info->TrackMode(t));
        }
        if (mixed) {
            typeText = LoadString(605);
        } else if (sessions == 2) {
            // CD Extra has audio tracks in the first session and data tracks in the second; one
            // track of the wrong kind clears the flag.
            bool extra = true;
            const uint8_t firstLast = info->SessionLastTrack(0);
            // The counter is 8 bits wide, so with a last track of 255 it would wrap to 0 and never
            // pass the end; the test for 0 stops it there.
            for (uint8_t t = info->SessionFirstTrack(0); t <= firstLast && t != 0; ++t)
                extra = extra && isAudioMode(info->TrackMode(entryOf(t)));
            const uint8_t from = info->SessionFirstTrack(1), to = info->SessionLastTrack(1);
            for (unsigned t = from; t <= to && t != 0 && t <= DISC_SESSION_TRACK_INFO::kMaxEntries; ++t)
                extra = extra && isDataMode(info->TrackMode(entryOf(uint8_t(t))));
            if (extra) typeText = LoadString(606);
        }
    }
    const bool valid = info->StatusValid();
    const uint8_t state = info->Status() & DISC_SESSION_TRACK_INFO::kDiscStateMask;
    std::string statusText;
    if (valid) {
        if (state == 0) {
            statusText = LoadString(329);
            // A disc in state 0 is described by its state alone, except type 10, which keeps its
            // type name. The emptied text is skipped by append, so no stray comma is left.
            if (type != 10) typeText.clear();
        } else if (state == 1) {
            statusText = LoadString(330);
        } else {
            statusText = LoadString(331);
        }
    }
    // Puts the separator only between parts that have text.
    auto append = [&text](const std::string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += ", ";
        text += part;
    };
    append(typeText);
    if (info->TrackCount() != 0)
        append(std::to_string(info->TrackCount()) + " " + LoadString(info->TrackCount() == 1 ? 414 : 415));
    append(statusText);
    if (valid && (info->Status() & DISC_SESSION_TRACK_INFO::kErasable)) append(LoadString(466));
    // Blocks of 2048 bytes turned into megabytes of 1048576: 360000 blocks give 703.1.
    if (info->UsedBlocks() != 0)
        append(FormatPrintf("%.1f ", double(info->UsedBlocks()) * 2048.0 / 1048576.0) + LoadString(416));
    // In states 0 and 1 the free space is shown even when it is 0.0; otherwise only when there is
    // some.
    if ((valid && state <= 1) || info->FreeBlocks() != 0)
        append(FormatPrintf("%.1f ", double(info->FreeBlocks()) * 2048.0 / 1048576.0) + LoadString(417));
}

// --- Web pages and item queries ---------------------------------------------------------

bool OpenWebPage(const std::string& url) {
    std::string scheme = url.substr(0, std::min(url.find(':'), url.size()));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const bool web = url.find(':') != std::string::npos && (scheme == "http" || scheme == "https") &&
                     url.size() > scheme.size() + 3;
    bool opened = false;
    if (web) {
        if (DesktopOpener* opener = CurrentPorts().opener)
            opened = opener->open(url);
        else
            opened = platform::shell::openUrl(url);
    }
    if (!opened) ShowMessageId(IDS_NO_BROWSER);
    return opened;
}

// The result pointer may be null when only the answer whether the item can be read is wanted.
bool GetItemFileSize(const std::filesystem::path& path, uint32_t* size) {
    WIN32_FIND_DATAA data{};
    const bool ok = platform::findfile::FillFindData(path.c_str(), &data);
    if (size) *size = ok ? data.nFileSizeLow : 0;
    return ok;
}

// Unlike the size query, a failure leaves the caller's time as it was.
bool GetItemFileTime(const std::filesystem::path& path, FILETIME* time) {
    WIN32_FIND_DATAA data{};
    if (!platform::findfile::FillFindData(path.c_str(), &data)) return false;
    if (time) *time = data.ftLastWriteTime;
    return true;
}

bool GetFileTypeName(TypeNamePort* port, const std::string& name, bool folder, std::string& out) {
    out.clear();
    if (!port) return false;
    out = port->TypeName(name, folder);
    // Enforces the port's limit of 80 characters here too, so callers can rely on it whichever
    // port answers.
    if (out.size() > 80) out.resize(80);
    return !out.empty();
}

}  // namespace brislex
