#pragma once
// Brislex's settings: the values of the settings key with their kinds and
// defaults, the store they live in, the drive table "BRISLEX.INI" and the
// defaults file "BRISLEX.INF" of new layouts.
//
// The settings key lives in the user's settings store. Numbers are kept as
// the program always kept them: flags and small numbers as 4-byte binary
// values (little-endian), sizes and indexes as DWORDs, paths as strings of
// at most 260 characters.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

struct DRIVE_INFO;

namespace brislex {

inline constexpr std::string_view kSettingsKey = "SOFTWARE\\Halvern\\Karsk BRISLING Standard";
// The backup program's own key and the executables the main view starts
// from the program folder.
inline constexpr std::string_view kBackupProductKey = "SOFTWARE\\Halvern\\Karsk Safeholm";
inline constexpr std::string_view kBackupProgramName = "safeholm";
inline constexpr std::string_view kPacketWriterName = "packetwriter";
// The framework's registry key: the recent-file list lives under it.
inline constexpr std::string_view kFrameworkKey = "Software\\Halvern";
inline constexpr size_t kMaxSettingPath = 260;

inline constexpr const char* kDriveTableName = "BRISLEX.INI";
inline constexpr const char* kDefaultsFileName = "BRISLEX.INF";
inline constexpr const char* kLogFileName = "logfile.txt";
inline constexpr const char* kDefaultSku = "888";
// Profile strings of the drive table are read into buffers of this size.
inline constexpr size_t kMaxProfileString = 255;

// One member per value of the settings key.
struct BrislexSettings {
    std::string Directory;  // with a trailing separator
    uint32_t UseSystemTemp = 1;
    std::string TempDir;
    uint32_t UseLogFile = 1;
    std::string LogFileName;
    uint32_t CopyFromRemovable = 0;
    uint32_t MeasureSourceSpeed = 1;
    uint32_t MeasurePercentage = 25;
    uint32_t TryLowerSpeed = 1;
    uint32_t EjectDiscAfterBurn = 1;
    uint32_t VerifyDataAfterBurn = 1;
    uint32_t CDCopyIgnoreReadError = 1;
    uint32_t BurnProof = 1;
    uint32_t SmallFileSizeKB = 128;
    uint32_t WindowPosition = 0;
    uint32_t WindowSize = 0;
    uint32_t TopWindowSize = 0;
    std::string MorningBitmap;
    std::string DayTimeBitmap;
    std::string EveningBitmap;
    std::string NightTimeBitmap;
    uint32_t CDCopyToHDD = 1;
    uint32_t OverburnEnable = 0;
    uint32_t OverburnMin = 76;
    uint32_t OverburnSec = 30;
    uint32_t OverburnFrm = 0;
    uint32_t DefaultCDReader = 0;
    uint32_t DefaultCDWriter = 0;

    // The overburn limit in sectors (344,250 with the defaults).
    uint32_t OverburnSectors() const { return OverburnFrm + OverburnMin * 4500 + OverburnSec * 75; }
};

// How a value is stored.
enum class SettingKind { Binary, DWord, String };

struct SettingDef {
    std::string_view name;
    SettingKind kind;
};
// The values of the key in the order they are read.
inline constexpr size_t kSettingCount = 28;
const std::array<SettingDef, kSettingCount>& SettingsTable();

// The folders the defaults are made from.
struct SettingsFolders {
    std::filesystem::path data;       // default of `Directory`
    std::filesystem::path resources;  // the default pictures
    std::string systemTemp;           // default of `TempDir`
};

// The store the application reads and writes its settings in. The default
// one is the user's settings store, with the machine's for reading; tests
// wrap it to watch the writes.
class SettingsStorePort {
  public:
    virtual ~SettingsStorePort() = default;
    // The user's store could be opened and `key` exists or was created.
    [[nodiscard]] virtual bool openKey(std::string_view key) = 0;
    virtual std::optional<platform::registry::Value> read(std::string_view key,
                                                          std::string_view name) = 0;
    [[nodiscard]] virtual bool write(std::string_view key, std::string_view name,
                                     const platform::registry::Value& value) = 0;
    // A key of the user's store, or else of the machine's, that exists.
    enum class Where { Nowhere, User, Machine };
    virtual Where findKey(std::string_view key) = 0;
    virtual std::optional<platform::registry::Value> readMachine(std::string_view key,
                                                                 std::string_view name) = 0;
};

// SettingsStorePort over platform::registry: the user's store is opened at
// the first use; a damaged one is set aside (and logged) and a new one
// started; a store that cannot be opened at all leaves every call failing.
class RegistrySettingsStore : public SettingsStorePort {
  public:
    // Null `userFile`: the user's hive; null `machine`: the machine's store.
    explicit RegistrySettingsStore(std::optional<std::filesystem::path> userFile = std::nullopt,
                                   std::shared_ptr<platform::registry::Store> machine = nullptr);
    bool openKey(std::string_view key) override;
    std::optional<platform::registry::Value> read(std::string_view key,
                                                  std::string_view name) override;
    bool write(std::string_view key, std::string_view name,
               const platform::registry::Value& value) override;
    Where findKey(std::string_view key) override;
    std::optional<platform::registry::Value> readMachine(std::string_view key,
                                                         std::string_view name) override;

  private:
    platform::registry::Store* user();

    std::optional<std::filesystem::path> userFile_;
    std::shared_ptr<platform::registry::Store> user_;
    std::shared_ptr<platform::registry::Store> machine_;
    bool machineLooked_ = false;
    bool userTried_ = false;
};

// Reads every value in table order; a value that is missing, of another
// kind or too long takes its default, which is written back; a picture
// path that names no file takes its default too. False when the key cannot
// be opened or created (nothing read).
[[nodiscard]] bool ReadSettings(SettingsStorePort& store, const SettingsFolders& folders,
                                BrislexSettings& settings);
// The backup program: the `Directory` of its key (user's store, then the
// machine's) and its executable name; without the key the program folder
// and the name; a key without `Directory` gives the empty path.
std::string BackupProgramPath(SettingsStorePort& store, const std::string& programDirectory);

// The values the Options sheet edits, in the order they are saved.
[[nodiscard]] bool WriteOptions(SettingsStorePort& store, const BrislexSettings& settings);
[[nodiscard]] bool WriteSetting(SettingsStorePort& store, const BrislexSettings& settings,
                                std::string_view name);

// The 16-bit halves of a stored placement value, read back unsigned.
inline uint32_t PackHalves(uint32_t low, uint32_t high) {
    return (high << 16) | (low & 0xFFFF);
}
inline uint16_t LowHalf(uint32_t value) {
    return uint16_t(value & 0xFFFF);
}
inline uint16_t HighHalf(uint32_t value) {
    return uint16_t(value >> 16);
}

// --- Drive table --------------------------------------------------------------
// A drive's line in [CDDrive]: the four texts (commas written as blanks)
// and 32 numbers of its record.
std::string FormatDriveLine(const DRIVE_INFO& info);
// The 32 numbers of a line (fields 5 to 36), or nullopt unless the four
// texts and exactly 32 numbers were read.
std::optional<std::array<int64_t, 32>> ParseDriveLine(std::string_view line);
// Puts the numbers of fields 8 to 36 (bytes 76 to 128) into `info`.
void ApplyReaderNumbers(const std::array<int64_t, 32>& numbers, DRIVE_INFO& info);
// Puts only the 16-bit value at 119 and the bytes at 127 and 128.
void ApplyWriterNumbers(const std::array<int64_t, 32>& numbers, DRIVE_INFO& info);

// --- Defaults file ------------------------------------------------------------
inline constexpr size_t kDefaultsFileSize = 2115;
inline constexpr size_t kDefaultsRecordAt = 1284;
inline constexpr size_t kDefaultsValueAt = 2112;  // 16 bits
inline constexpr size_t kDefaultsByteAt = 2114;
// The file's scrambling; the routine is its own inverse.
void ScrambleDefaults(std::span<uint8_t> bytes);

}  // namespace brislex
