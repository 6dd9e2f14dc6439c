#pragma once
// Per-user settings of the tray programs (application "Pellago Software",
// the product name as section, every value a string), the main window's
// position, thin helpers over the settings store, and the autostart entry
// with the logic of its check box.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace traytools {

inline constexpr const char* SettingsApplication = "Pellago Software";

// The store is opened for each read and write. A store that is damaged
// (not a database, cut short) is kept beside under a new name and a fresh
// one started in its place; the reason is logged and the user is told once
// in a box that names the kept file.
//
// Writes the value as text. Throws std::runtime_error when the store
// refuses the write.
void SaveAppSetting(std::string_view key, std::string_view value);
void SaveAppSetting(std::string_view key, long long value);
// SaveAppSetting for the programs' own saves: a refused write is reported
// (ReportSettingsSaveFailure) and gives false; nothing is raised.
[[nodiscard]] bool SaveAppSettingReported(std::string_view key, std::string_view value);
// A save of the settings that failed: `why` logged each time, and shown in
// an error box "Die Einstellungen konnten nicht gespeichert werden: " and
// the reason in German with the store's path, once until a save succeeds
// again (a box for every keystroke helps no one).
void ReportSettingsSaveFailure(const std::string& why);
// The stored text, or the default (as text) when the key is missing.
std::string GetAppSetting(std::string_view key, std::string_view def);
std::string GetAppSetting(std::string_view key, long long def);

// Window geometry in twips (15 twips to the pixel at the usual 96 dpi).
inline constexpr int TwipsPerPixel = 15;
struct FormPlacement {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};
struct ScreenArea {
    int32_t width = 0;
    int32_t height = 0;
};
// Stores top as "_Top" and left as "_Left"; a failure is reported, not
// raised.
void SaveFormPosition(const FormPlacement& form);
// The form moved to the stored position when 0 <= top < screen height and
// 0 <= left < screen width; centred otherwise (also when nothing or no
// number is stored).
FormPlacement RestoreFormPosition(FormPlacement form, ScreenArea screen);
// left = (screen width - form width) / 2, top likewise (integer halves).
FormPlacement CenterForm(FormPlacement form, ScreenArea screen);

// Thin helpers over the settings store; they report nothing: a failed
// open or write leaves the store as it was.
enum class RegistryRoot { CurrentUser, LocalMachine };
inline constexpr uint32_t RegSz = 1, RegExpandSz = 2, RegBinary = 3, RegDword = 4, RegMultiSz = 7;
bool RegValueExists(RegistryRoot root, std::string_view subkey, std::string_view name);
// String kinds as their text (a multi-string keeps the NUL after each
// item); other kinds as their raw bytes; "" when missing.
std::string RegReadValue(RegistryRoot root, std::string_view subkey, std::string_view name);
void RegWriteValue(RegistryRoot root, std::string_view subkey, std::string_view name,
                   std::string_view data, uint32_t type);
void RegDeleteValue(RegistryRoot root, std::string_view subkey, std::string_view name);

// Autostart entries of the desktop session, one per name. `command` is the
// program followed by its arguments; each is quoted for the entry.
bool SetAutostartEntry(const std::string& name, const std::vector<std::string>& command);
void RemoveAutostartEntry(const std::string& name);
bool AutostartEntryExists(const std::string& name);
// The file name (without ".desktop") that stands for a name.
std::string AutostartEntryId(const std::string& name);

// The autostart check box as the shared logic sees it; the window
// implements it. Changing the state through setChecked runs the window's
// click handler, as a click by the user does.
class AutostartCheckBox {
  public:
    virtual ~AutostartCheckBox() = default;
    virtual bool isChecked() const = 0;
    virtual void setChecked(bool checked) = 0;
    virtual std::string tag() const = 0;
    virtual void setTag(const std::string& tag) = 0;
};
// Where an older release's store named the Startup folder (value "Startup").
inline constexpr const char* StartupFolderKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// An old "<product>.lnk" shortcut in that folder is deleted (each failure in
// an information box), then the box is armed and ticked, which writes the
// entry. Otherwise: ticks the box when the program's entry exists, then
// arms it (tag "OK").
void InitAutostartCheckBox(AutostartCheckBox& box);
// The click handler's work: nothing until armed; ticked writes the entry
// (the program with "/AUTOSTART"), unticked removes it.
void AutostartCheckBoxClick(AutostartCheckBox& box);

}  // namespace traytools
