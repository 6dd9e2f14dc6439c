/*
 * Loads and saves the program's settings through a key-value store, converts drive records to and
 * from comma-separated lines, and masks the bytes of a defaults file. One table ties each
 * setting's name and storage kind to its struct member, and both reading and writing go through
 * it. Reading visits the table in order and fills gaps with defaults that are written back, and
 * the log file default is built from the directory read earlier. The registry-backed store opens
 * its user and machine stores lazily and remembers the outcome. Drive lines have their own table
 * of record offsets and widths, shared by the formatter, the parser's callers and the two apply
 * functions.
 */
#include "brislex/document/app_settings.h"

#include <charconv>
#include <cstring>
#include <system_error>
#include <variant>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "disclibs/ferrow/drive.h"
#include "platform/bytes/byte_order.h"
#include "platform/text/ascii.h"

namespace brislex {
namespace {

using platform::registry::Value;
using platform::registry::ValueKind;

using Member = std::variant<uint32_t BrislexSettings::*, std::string BrislexSettings::*>;

struct SettingRow {
    SettingDef def;
    // The alternative held here must agree with `def.kind`: a string member for String, a
    // `uint32_t` member for Binary and DWord. `setDefault` and `stored` use `std::get`, which
    // throws on a mismatch.
    Member member;
};

constexpr auto B = SettingKind::Binary;
constexpr auto D = SettingKind::DWord;
constexpr auto S = SettingKind::String;

// The row order is the read order of `ReadSettings`. Directory has to stay ahead of LogFileName,
// because the default log path is made from the directory already loaded.
const std::array<SettingRow, kSettingCount>& rows() {
    static const std::array<SettingRow, kSettingCount> table{{
        {{"Directory", S}, &BrislexSettings::Directory},
        {{"UseSystemTemp", B}, &BrislexSettings::UseSystemTemp},
        {{"TempDir", S}, &BrislexSettings::TempDir},
        {{"UseLogFile", B}, &BrislexSettings::UseLogFile},
        {{"LogFileName", S}, &BrislexSettings::LogFileName},
        {{"CopyFromRemovable", B}, &BrislexSettings::CopyFromRemovable},
        {{"MeasureSourceSpeed", B}, &BrislexSettings::MeasureSourceSpeed},
        {{"MeasurePercentage", B}, &BrislexSettings::MeasurePercentage},
        {{"TryLowerSpeed", B}, &BrislexSettings::TryLowerSpeed},
        {{"EjectDiscAfterBurn", B}, &BrislexSettings::EjectDiscAfterBurn},
        {{"VerifyDataAfterBurn", B}, &BrislexSettings::VerifyDataAfterBurn},
        {{"CDCopyIgnoreReadError", B}, &BrislexSettings::CDCopyIgnoreReadError},
        {{"BurnProof", B}, &BrislexSettings::BurnProof},
        {{"SmallFileSizeKB", D}, &BrislexSettings::SmallFileSizeKB},
        {{"WindowPosition", D}, &BrislexSettings::WindowPosition},
        {{"WindowSize", D}, &BrislexSettings::WindowSize},
        {{"TopWindowSize", D}, &BrislexSettings::TopWindowSize},
        {{"MorningBitmap", S}, &BrislexSettings::MorningBitmap},
        {{"DayTimeBitmap", S}, &BrislexSettings::DayTimeBitmap},
        {{"EveningBitmap", S}, &BrislexSettings::EveningBitmap},
        {{"NightTimeBitmap", S}, &BrislexSettings::NightTimeBitmap},
        {{"CDCopyToHDD", B}, &BrislexSettings::CDCopyToHDD},
        {{"OverburnEnable", B}, &BrislexSettings::OverburnEnable},
        {{"OverburnMin", B}, &BrislexSettings::OverburnMin},
        {{"OverburnSec", B}, &BrislexSettings::OverburnSec},
        {{"OverburnFrm", B}, &BrislexSettings::OverburnFrm},
        {{"DefaultCDReader", D}, &BrislexSettings::DefaultCDReader},
        {{"DefaultCDWriter", D}, &BrislexSettings::DefaultCDWriter},
    }};
    return table;
}

// The match is exact and case-sensitive. An unknown name gives null, which `WriteSetting` turns
// into a false result.
const SettingRow* rowNamed(std::string_view name) {
    for (const SettingRow& r : rows())
        if (r.def.name == name) return &r;
    return nullptr;
}

// The four picture values and their shipped files.
bool isPicture(std::string_view name, const char** file) {
    // The names must match the rows of the settings table. `setDefault` joins the file name to the
    // resources folder, and `ReadSettings` uses the same list to decide which paths must name an
    // existing file.
    static constexpr std::pair<std::string_view, const char*> pictures[] = {
        {"MorningBitmap", "sunrise.bmp"},
        {"DayTimeBitmap", "daytime.bmp"},
        {"EveningBitmap", "sunset.bmp"},
        {"NightTimeBitmap", "nightime.bmp"},
    };
    for (const auto& [n, f] : pictures)
        if (n == name) {
            *file = f;
            // `*file` is set on this path alone, so callers may use it only after a true result.
            return true;
        }
    return false;
}

// "/data" becomes "/data/" and "/data/" stays as it is. An empty directory stays empty, since
// adding a separator would turn it into the root folder.
std::string withSeparator(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// The counterpart of `take`: what is built here reads back as the same value.
Value stored(const SettingRow& row, const BrislexSettings& s) {
    if (auto* m = std::get_if<std::string BrislexSettings::*>(&row.member))
        return Value::string(s.*(*m));
    const uint32_t v = s.*std::get<uint32_t BrislexSettings::*>(row.member);
    if (row.def.kind == SettingKind::DWord) return Value::dword(v);
    // Fixed byte order keeps the stored form the same on any host: 25 is written as the bytes 19
    // 00 00 00 in hex.
    uint8_t le[4];
    platform::bytes::PutLe32(le, v);
    return Value::binary(std::string_view(reinterpret_cast<const char*>(le), 4));
}

// A stored value as the fixed-size reads of the program take it: a number
// is four bytes of a binary or DWORD value; a path is a string shorter
// than its buffer (cut at a NUL).
bool take(const SettingRow& row, const std::optional<Value>& value, BrislexSettings& s) {
    // On each false return the member in `s` is left untouched, and `ReadSettings` then calls
    // `setDefault` for it.
    if (!value) return false;
    if (auto* m = std::get_if<std::string BrislexSettings::*>(&row.member)) {
        if (!value->isString()) return false;
        // Without a NUL, `find` gives `npos` and `substr` keeps the whole string.
        std::string text = value->data.substr(0, value->data.find('\0'));
        // The length is checked after the cut, and one place is kept for a terminator: 259
        // characters pass, 260 do not.
        if (text.size() >= kMaxSettingPath) return false;
        s.*(*m) = std::move(text);
        return true;
    }
    // Both numeric kinds are accepted whatever the row says, so a flag held as a DWORD still
    // loads. Its kind changes to Binary the next time `stored` writes it.
    if ((value->kind != ValueKind::Binary && value->kind != ValueKind::DWord) ||
        value->data.size() != 4)
        return false;
    s.*std::get<uint32_t BrislexSettings::*>(row.member) =
        platform::bytes::GetLe32(reinterpret_cast<const uint8_t*>(value->data.data()));
    return true;
}

// Works on one row and relies on earlier rows being done. A new string setting needs its own
// branch here, because the last branch handles numbers and its `std::get` throws for a string
// member.
void setDefault(const SettingRow& row, const SettingsFolders& folders, BrislexSettings& s) {
    const std::string_view name = row.def.name;
    const char* picture = nullptr;
    if (name == "Directory") {
        s.Directory = withSeparator(folders.data.string());
    } else if (name == "TempDir") {
        s.TempDir = folders.systemTemp;
    } else if (name == "LogFileName") {
        // `s.Directory` must already be loaded and end in a separator: "/data/" gives
        // "/data/logfile.txt".
        s.LogFileName = s.Directory + kLogFileName;
    } else if (isPicture(name, &picture)) {
        s.*std::get<std::string BrislexSettings::*>(row.member) =
            (folders.resources / picture).string();
    } else {
        // Numeric defaults come from the member initialisers of `BrislexSettings`, so a default is
        // changed there and nowhere else.
        const BrislexSettings defaults;
        auto m = std::get<uint32_t BrislexSettings::*>(row.member);
        s.*m = defaults.*m;
    }
}

bool fileExists(const std::string& path) {
    // The `error_code` overload makes a path that cannot be examined count as no file instead of
    // throwing.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

const std::array<SettingDef, kSettingCount>& SettingsTable() {
    // Derived once from the full table, so names, kinds and order cannot drift apart from what
    // `ReadSettings` uses.
    static const std::array<SettingDef, kSettingCount> definitions = [] {
        std::array<SettingDef, kSettingCount> out{};
        for (size_t i = 0; i < kSettingCount; ++i) out[i] = rows()[i].def;
        return out;
    }();
    return definitions;
}

// --- The store ------------------------------------------------------------------

RegistrySettingsStore::RegistrySettingsStore(std::optional<std::filesystem::path> userFile,
                                             std::shared_ptr<platform::registry::Store> machine)
    : userFile_(std::move(userFile)),
      machine_(std::move(machine)),
      machineLooked_(machine_ != nullptr) {}

platform::registry::Store* RegistrySettingsStore::user() {
    if (!userTried_) {
        // Set before the attempt, so a failed open is neither retried nor logged again; later
        // calls just get null.
        userTried_ = true;
        // A store that is not a sound settings store is kept under another
        // name and a new one started (the defaults fill it again).
        const std::filesystem::path file =
            userFile_ ? *userFile_ : platform::registry::currentUserFile();
        std::filesystem::path kept;
        std::string reason, error;
        user_ = platform::registry::openRecovering(file, &kept, &reason, &error);
        // A non-empty `kept` says the old file was set aside. That is separate from whether a
        // store was opened, so both messages can appear for one call.
        if (!kept.empty())
            LogLine("settings store " + file.string() + " could not be read (" + reason +
                    "); it was kept as " + kept.string() + " and a new one started");
        if (!user_) LogLine("settings store " + file.string() + ": " + error);
    }
    return user_.get();
}

bool RegistrySettingsStore::openKey(std::string_view key) {
    platform::registry::Store* store = user();
    return store && (store->keyExists(key) || store->createKey(key));
}

std::optional<Value> RegistrySettingsStore::read(std::string_view key, std::string_view name) {
    platform::registry::Store* store = user();
    return store ? store->read(key, name) : std::nullopt;
}

bool RegistrySettingsStore::write(std::string_view key, std::string_view name, const Value& value) {
    platform::registry::Store* store = user();
    return store && store->write(key, name, value);
}

// The user's store wins when both have the key, and the machine's store is not even opened in that
// case.
SettingsStorePort::Where RegistrySettingsStore::findKey(std::string_view key) {
    if (platform::registry::Store* store = user(); store && store->keyExists(key))
        return Where::User;
    // A machine store given to the constructor sets this flag at the start, so it is never
    // replaced by the default one. A failed lookup is remembered too.
    if (!machineLooked_) {
        machineLooked_ = true;
        machine_ = platform::registry::localMachine();
    }
    if (machine_ && machine_->keyExists(key)) return Where::Machine;
    return Where::Nowhere;
}

// Does not open the machine store itself. Unless one was given to the constructor, `findKey` has
// to have reached the machine lookup first, as it has in `BackupProgramPath` when it answers
// `Where::Machine`.
std::optional<Value> RegistrySettingsStore::readMachine(std::string_view key,
                                                        std::string_view name) {
    return machine_ ? machine_->read(key, name) : std::nullopt;
}

// --- Settings -------------------------------------------------------------------

bool ReadSettings(SettingsStorePort& store, const SettingsFolders& folders, BrislexSettings& s) {
    if (!store.openKey(kSettingsKey)) return false;
    for (const SettingRow& row : rows()) {
        const char* picture = nullptr;
        bool ok = take(row, store.read(kSettingsKey, row.def.name), s);
        // A picture path can be well formed and still point to a file that was moved or deleted.
        // The default path put in its place is not checked in turn.
        if (ok && isPicture(row.def.name, &picture))
            ok = fileExists(s.*std::get<std::string BrislexSettings::*>(row.member));
        if (!ok) {
            setDefault(row, folders, s);
            // A failed write is only logged: the default is already in `s`, so the program can run
            // with it and the function still returns true.
            if (!store.write(kSettingsKey, row.def.name, stored(row, s)))
                LogLine("settings: the default of " + std::string(row.def.name) +
                        " could not be stored");
        }
        // Changes the copy in memory, not the stored value. It has to happen inside the loop,
        // before the LogFileName row appends a file name to the directory.
        if (row.def.name == "Directory") s.Directory = withSeparator(s.Directory);
    }
    return true;
}

// `findKey` picks the store to read from, and the program folder is used only when neither store
// has the key.
std::string BackupProgramPath(SettingsStorePort& store, const std::string& programDirectory) {
    std::optional<Value> dir;
    switch (store.findKey(kBackupProductKey)) {
        case SettingsStorePort::Where::Nowhere:
            return withSeparator(programDirectory) + std::string(kBackupProgramName);
        case SettingsStorePort::Where::User:
            dir = store.read(kBackupProductKey, "Directory");
            break;
        case SettingsStorePort::Where::Machine:
            dir = store.readMachine(kBackupProductKey, "Directory");
            break;
    }
    const std::optional<std::string> text = dir ? dir->asString() : std::nullopt;
    // Once the key exists there is no fall back to the program folder: an empty directory, or one
    // of 260 characters or more, also gives the empty path.
    if (!text || text->empty() || text->size() >= kMaxSettingPath) return {};
    return withSeparator(*text) + std::string(kBackupProgramName);
}

// Does not open the key; `WriteOptions` does that once before its loop.
bool WriteSetting(SettingsStorePort& store, const BrislexSettings& settings,
                  std::string_view name) {
    const SettingRow* row = rowNamed(name);
    return row && store.write(kSettingsKey, name, stored(*row, settings));
}

bool WriteOptions(SettingsStorePort& store, const BrislexSettings& settings) {
    // Each name must exist in the settings table, or the whole save reports false. Directory, the
    // three window values, CDCopyToHDD and the two default drives are left out, so saving the
    // options does not touch their stored values.
    static constexpr std::string_view order[] = {
        "UseSystemTemp",
        "TempDir",
        "UseLogFile",
        "LogFileName",
        "CopyFromRemovable",
        "MeasureSourceSpeed",
        "MeasurePercentage",
        "TryLowerSpeed",
        "EjectDiscAfterBurn",
        "VerifyDataAfterBurn",
        "CDCopyIgnoreReadError",
        "BurnProof",
        "SmallFileSizeKB",
        "MorningBitmap",
        "DayTimeBitmap",
        "EveningBitmap",
        "NightTimeBitmap",
        "OverburnEnable",
        "OverburnMin",
        "OverburnSec",
        "OverburnFrm",
    };
    if (!store.openKey(kSettingsKey)) return false;
    bool all = true;
    // The write stands left of `&&` so that it runs even after an earlier failure. With the
    // operands swapped, the first failure would skip all the remaining settings.
    for (std::string_view name : order) all = WriteSetting(store, settings, name) && all;
    return all;
}

// --- Drive table ----------------------------------------------------------------

namespace {

// Describes one number by its byte position in the drive record. Any width other than 1 or 2 is
// handled as 4 bytes by `fieldValue` and `storeField`.
struct NumberField {
    size_t offset;
    int width;  // 1, 2 or 4 bytes
};

// Fields 5 to 36 of a drive line.
constexpr std::array<NumberField, 32> kNumberFields{{
    {73, 1},  {74, 1},  {75, 1},                                                 // 5-7
    {76, 2},  {78, 2},                                                           // 8-9
    {80, 1},  {81, 1},  {82, 1},  {83, 1},  {84, 1}, {85, 1}, {86, 1}, {87, 1},  // 10-17
    {88, 1},  {89, 1},  {90, 1},                                                 // 18-20
    {91, 4},  {95, 4},                                                           // 21-22
    {99, 1},  {100, 1},                                                          // 23-24
    {101, 4}, {105, 4}, {109, 4}, {113, 4},                                      // 25-28
    {117, 2}, {119, 2}, {121, 2}, {123, 2},                                      // 29-32
    {125, 1}, {126, 1}, {127, 1}, {128, 1},                                      // 33-36
}};
// An index into `kNumberFields`, which starts at field 5: field 8 is index 8 - 5 = 3, the entry at
// offset 76.
constexpr size_t kFirstReaderField = 3;                   // field 8, byte 76
constexpr size_t kLastDriveByte = DRIVE_INFO::kSize - 1;  // field 36

struct TextField {
    size_t offset, width;
};
// The order here is the order of the texts in a line. `ParseDriveLine` skips exactly four texts,
// so a change in their count must be made there as well.
constexpr TextField kTextFields[] = {
    {DRIVE_INFO::kVendorId, DRIVE_INFO::kVendorIdWidth},
    {DRIVE_INFO::kProductId, DRIVE_INFO::kProductIdWidth},
    {DRIVE_INFO::kFirmware, DRIVE_INFO::kFirmwareWidth},
    {DRIVE_INFO::kExtraText, DRIVE_INFO::kExtraTextWidth},
};

// The 64-bit result has room for a full unsigned 32-bit field, so large values print without
// turning negative.
int64_t fieldValue(const DRIVE_INFO& info, const NumberField& f) {
    switch (f.width) {
        case 1:
            return info.u8(f.offset);
        case 2:
            return info.u16(f.offset);
        default:
            return info.u32(f.offset);
    }
}

// Keeps the low bits that fit the width and does no range check: for a 1-byte field 300 is stored
// as 44 and -1 as 255.
void storeField(DRIVE_INFO& info, const NumberField& f, int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    switch (f.width) {
        case 1:
            info.setU8(f.offset, uint8_t(bits));
            break;
        case 2:
            info.setU16(f.offset, uint16_t(bits));
            break;
        default:
            info.setU32(f.offset, uint32_t(bits));
            break;
    }
}

}  // namespace

std::string FormatDriveLine(const DRIVE_INFO& info) {
    std::string line;
    for (const TextField& t : kTextFields) {
        std::string text = info.text(t.offset, t.width);
        // A comma inside a text would shift the fields after it, since `ParseDriveLine` finds them
        // by counting commas.
        for (char& c : text)
            if (c == ',') c = ' ';
        line += text;
        line += ',';
    }
    for (size_t i = 0; i < kNumberFields.size(); ++i) {
        // Separators go between numbers and not after the last one, because the parser rejects a
        // trailing comma. A full line has 4 + 31 = 35 commas.
        if (i) line += ',';
        line += std::to_string(fieldValue(info, kNumberFields[i]));
    }
    return line;
}

std::optional<std::array<int64_t, 32>> ParseDriveLine(std::string_view line) {
    // The texts are skipped without being compared; matching a line to a drive is left to the
    // caller.
    for (int text = 0; text < 4; ++text) {
        const size_t comma = line.find(',');
        if (comma == std::string_view::npos) return std::nullopt;
        line.remove_prefix(comma + 1);
    }
    std::array<int64_t, 32> numbers{};
    for (size_t i = 0; i < numbers.size(); ++i) {
        const size_t comma = line.find(',');
        const bool last = i + 1 == numbers.size();
        // The last number must have no comma after it and each earlier one must have one. With 31
        // numbers the test fails at index 30, with 33 at index 31.
        if (last != (comma == std::string_view::npos)) return std::nullopt;
        std::string_view field = platform::text::TrimView(line.substr(0, comma), " \t");
        // `from_chars` accepts a minus sign but no plus sign, so "+12" needs its sign removed to
        // be read as 12.
        if (!field.empty() && field.front() == '+') field.remove_prefix(1);
        if (field.empty()) return std::nullopt;
        const auto [end, error] =
            std::from_chars(field.data(), field.data() + field.size(), numbers[i]);
        // The whole field must be used up: "12x" stops early and is rejected, as is a number too
        // large for 64 bits.
        if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
        if (!last) line.remove_prefix(comma + 1);
    }
    return numbers;
}

// `numbers` and `kNumberFields` share their indexes. The first three numbers are ignored, so bytes
// 73 to 75 of `info` keep their values.
void ApplyReaderNumbers(const std::array<int64_t, 32>& numbers, DRIVE_INFO& info) {
    for (size_t i = kFirstReaderField; i < kNumberFields.size(); ++i)
        storeField(info, kNumberFields[i], numbers[i]);
}

void ApplyWriterNumbers(const std::array<int64_t, 32>& numbers, DRIVE_INFO& info) {
    for (size_t i = 0; i < kNumberFields.size(); ++i) {
        // Fields are chosen by record offset rather than by index, so the choice still holds if
        // the table is reordered; the other fields of `info` are left alone.
        const size_t at = kNumberFields[i].offset;
        if (at == DRIVE_INFO::kJustSpeedOff || at == DRIVE_INFO::kAudioReadSpeed ||
            at == kLastDriveByte)
            storeField(info, kNumberFields[i], numbers[i]);
    }
}

// --- Defaults file --------------------------------------------------------------

void ScrambleDefaults(std::span<uint8_t> bytes) {
    // The key text and the position together make each byte's mask.
    static constexpr std::string_view kKey = "Halvern Karsk Brisling layout defaults";
    // The mask depends on the index within the span, so the span must start at the same byte when
    // scrambling and when restoring. At index 0 the mask is 'H' (0x48) xor 77 (0x4D) = 0x05: a
    // zero byte becomes 0x05, and a second pass makes it zero again.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] ^= uint8_t(kKey[i % kKey.size()]) ^ uint8_t((i * 151 + 77) & 0xFF);
}

}  // namespace brislex
