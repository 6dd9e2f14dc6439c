// The application object's settings, drive table and defaults file.
#include <fstream>
#include <iterator>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "platform/bytes/byte_order.h"
#include "platform/files/save_file.h"
#include "platform/inifile/inifile.h"

namespace brislex {

// Reads the stored settings and spreads the packed ones over the window fields. A failed read
// returns false with the window fields, backup path and SKU untouched, though m_wmaSupported is
// set already. The settings port must be plugged in, since it is dereferenced without a test.
bool CBrislexApp::LoadSettings() {
    SettingsStorePort& store = *ports_.settings;
    m_wmaSupported = WmaSupportedBySystem();
    if (!ReadSettings(store, folders_, m_settings)) return false;
    m_programDirectory = m_settings.Directory;
    // X and width sit in the low halves, Y and height in the high ones. SaveWindowPlacement packs
    // them in the same order, so a change here has to be made there too.
    m_windowX = LowHalf(m_settings.WindowPosition);
    m_windowY = HighHalf(m_settings.WindowPosition);
    m_windowWidth = LowHalf(m_settings.WindowSize);
    m_windowHeight = HighHalf(m_settings.WindowSize);
    m_topPaneSize = LowHalf(m_settings.TopWindowSize);
    m_topPaneHigh = HighHalf(m_settings.TopWindowSize);
    m_backupProgramPath = BackupProgramPath(store, m_programDirectory);
    // driveTablePath builds on m_programDirectory, so this read has to come after that field is
    // assigned above. The SKU shares its file with the drive table.
    m_skuNumber =
        platform::inifile::ReadIniValue(driveTablePath(), "SKU", "Number", {}, kMaxProfileString);
    // A missing file, section or key and an empty value all end here with the default number.
    if (m_skuNumber.empty()) m_skuNumber = kDefaultSku;
    return true;
}

bool CBrislexApp::SaveOptions() {
    return WriteOptions(*ports_.settings, m_settings);
}

// Stores this one option without touching the others. A key that does not open skips the write,
// and the result is false in either failure.
bool CBrislexApp::SaveCDCopyToHDD() {
    return ports_.settings->openKey(kSettingsKey) &&
           WriteSetting(*ports_.settings, m_settings, "CDCopyToHDD");
}

// Copies the window fields back into the packed settings and stores just those three. If the key
// does not open, neither the fields nor m_settings change.
void CBrislexApp::SaveWindowPlacement() {
    SettingsStorePort& store = *ports_.settings;
    if (!store.openKey(kSettingsKey)) return;
    // A window partly off the screen can have a negative origin. Cast to unsigned, -5 would become
    // 4294967291 and spoil the packed value, so it is raised to 0 first.
    if (m_windowX < 0) m_windowX = 0;
    if (m_windowY < 0) m_windowY = 0;
    m_settings.WindowPosition = PackHalves(uint32_t(m_windowX), uint32_t(m_windowY));
    m_settings.WindowSize = PackHalves(uint32_t(m_windowWidth), uint32_t(m_windowHeight));
    m_settings.TopWindowSize = PackHalves(m_topPaneSize, m_topPaneHigh);
    // One failed write is logged and the remaining names are still tried.
    for (const char* name : {"WindowPosition", "WindowSize", "TopWindowSize"})
        if (!WriteSetting(store, m_settings, name))
            LogLine(std::string("settings: ") + name + " not saved");
}

// Writes the two drive choices as m_settings holds them now, so the caller has to set them there
// first.
void CBrislexApp::SaveDefaultDrives() {
    SettingsStorePort& store = *ports_.settings;
    if (!store.openKey(kSettingsKey)) return;
    for (const char* name : {"DefaultCDReader", "DefaultCDWriter"})
        if (!WriteSetting(store, m_settings, name))
            LogLine(std::string("settings: ") + name + " not saved");
}

// --- Drive table -------------------------------------------------------------------

std::filesystem::path CBrislexApp::driveTablePath() const {
    // Built anew on each call, so it follows m_programDirectory. While that is empty, the result
    // is a bare file name relative to the working directory.
    return std::filesystem::path(m_programDirectory) / kDriveTableName;
}

namespace {

constexpr std::string_view kDriveSection = "CDDrive";

// Finds the line stored under the drive's name and parses it. A drive without a name or without a
// line gives nullopt silently; only a line that is too long or does not parse is logged.
std::optional<std::array<int64_t, 32>> storedNumbers(const std::filesystem::path& table,
                                                     const DRIVE_INFO& info) {
    const std::string name = info.Name();
    if (name.empty()) return std::nullopt;
    const platform::inifile::IniFile file(table);
    if (!file.has(kDriveSection, name)) return std::nullopt;
    // A line longer than the program reads would be cut inside a number.
    const std::string line = file.read(kDriveSection, name);
    auto numbers = line.size() <= kMaxProfileString ? ParseDriveLine(line) : std::nullopt;
    if (!numbers) LogLine("drive table: the line of " + name + " is damaged and was not applied");
    return numbers;
}

}  // namespace

// Loads the table, replaces the line kept under this drive's name and saves the file, but only if
// the replacement succeeded. A failure of either step is logged and not reported to the caller.
void CBrislexApp::SaveDriveInfo(CDrive* drive) {
    if (!drive) return;
    DRIVE_INFO info;
    if (drive->GetDriveInfo(&info) != 0) return;
    platform::inifile::IniFile file(driveTablePath());
    platform::inifile::IniResult result =
        file.write(kDriveSection, info.Name(), FormatDriveLine(info));
    if (result) result = file.save();
    if (!result) LogLine("drive table: " + result.message);
}

void CBrislexApp::LoadReaderDriveInfo(CDrive* drive) {
    applyDriveLine(drive, false);
}

void CBrislexApp::LoadWriterDriveInfo(CDrive* drive) {
    applyDriveLine(drive, true);
}

// Lays the stored numbers over the drive's current record and hands the whole record back.
// Starting from the drive's own record keeps the values that the table does not supply.
void CBrislexApp::applyDriveLine(CDrive* drive, bool writer) {
    if (!drive) return;
    DRIVE_INFO info;
    if (drive->GetDriveInfo(&info) != 0) return;
    const auto numbers = storedNumbers(driveTablePath(), info);
    if (!numbers) return;
    // A recorder takes its three values into a fresh record of the drive;
    // a reader the numbers from byte 76 on.
    if (writer) {
        if (drive->GetDriveInfo(&info) != 0) return;
        ApplyWriterNumbers(*numbers, info);
    } else {
        ApplyReaderNumbers(*numbers, info);
    }
    if (drive->SetDriveInfo(&info) != 0)
        LogLine("drive table: " + info.Name() + " refused its stored values");
}

// An absent key reads as an empty string, the same as a key with no value.
std::string CBrislexApp::GetWebPageSetting(std::string_view key) const {
    return platform::inifile::ReadIniValue(driveTablePath(), "WebPage", key, {}, kMaxProfileString);
}

// --- Defaults file -----------------------------------------------------------------

bool CBrislexApp::AccessDefaultsFile(DefaultsRecord& record, uint16_t& value, uint8_t& byte,
                                     bool read) {
    // Only the shipped file counts; it is opened for reading and left as it is.
    const std::filesystem::path file = folders_.resources / kDefaultsFileName;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes(kDefaultsFileSize);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // A shorter file is refused, because the fixed offsets used below would otherwise reach bytes
    // that were never read. A longer file is accepted, but only its first kDefaultsFileSize bytes
    // are used.
    if (size_t(in.gcount()) != bytes.size()) {
        LogLine("defaults file " + file.string() + " is too short");
        return false;
    }
    in.close();
    // The same call decodes the bytes here and encodes them again before saving, so
    // ScrambleDefaults has to be its own inverse.
    ScrambleDefaults(bytes);
    if (read) {
        std::copy_n(bytes.begin() + kDefaultsRecordAt, record.size(), record.begin());
        value = platform::bytes::GetLe16(&bytes[kDefaultsValueAt]);
        byte = bytes[kDefaultsByteAt];
        return true;
    }
    // Writing patches the three fields into the decoded contents just read, so the other bytes
    // within kDefaultsFileSize go back unchanged.
    std::copy(record.begin(), record.end(), bytes.begin() + kDefaultsRecordAt);
    platform::bytes::PutLe16(&bytes[kDefaultsValueAt], value);
    bytes[kDefaultsByteAt] = byte;
    ScrambleDefaults(bytes);
    std::error_code error;
    if (!platform::files::SaveFileContents(
            file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644,
            &error)) {
        LogLine("defaults file " + file.string() + ": " + error.message());
        return false;
    }
    return true;
}

bool CBrislexApp::AccessDefaultsFile(DefaultsRecord& record, bool read) {
    uint16_t value = 0;
    uint8_t byte = 0;
    if (!read) {
        // The two trailing values stay as the file has them.
        DefaultsRecord current{};
        // The long form writes all three fields, so the two not passed in are fetched first. If
        // that read fails, nothing is written.
        if (!AccessDefaultsFile(current, value, byte, true)) return false;
    }
    return AccessDefaultsFile(record, value, byte, read);
}

// A missing port, a missing value and a value that is not text all give an empty string, so
// callers cannot tell these cases apart.
std::string CBrislexApp::ReadSettingText(std::string_view name) {
    if (!ports_.settings) return {};
    const auto value = ports_.settings->read(kSettingsKey, name);
    const auto text = value ? value->asString() : std::nullopt;
    return text.value_or(std::string());
}

}  // namespace brislex
