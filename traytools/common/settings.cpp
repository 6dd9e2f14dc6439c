/*
 * Reads and writes the program's settings in the user's store, places windows and keeps the
 * autostart entry in step with its check box. Settings lie under one key that includes the product
 * name, and each access asks userStore for the store, which may itself show a box about a damaged
 * file. Saving either throws or, in the reported form, logs the failure and shows a box. Setting,
 * testing and removing an autostart entry all derive the same id from the name, which is how they
 * meet the same entry.
 */
#include "traytools/common/settings.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "traytools/common/app.h"
#include "traytools/common/numbers.h"

namespace reg = platform::registry;

namespace traytools {
namespace {

std::string sectionKey() {
    return std::string("Software\\") + SettingsApplication + "\\" + AppProductName();
}

// True from the first box about a failed save until a save succeeds, so a series of failures shows
// one box.
std::atomic<bool> saveFailureShown{false};

// The user's store; a damaged one is set aside (logged, and the user told)
// and a fresh one started. Null with `why` when none opens at all.
std::shared_ptr<reg::Store> userStore(std::string* why = nullptr) {
    auto opening = reg::openCurrentUserRecovering();
    if (opening.setAside()) {
        LogProblem("settings store " + opening.setAsideReport());
        platform::ports::MessageBoxRequest box;
        box.text = "Ihre Einstellungen konnten nicht gelesen werden, daher beginnt " +
                   AppProductName() +
                   " mit den Grundeinstellungen.\r\n\r\nDie beschädigte Datei wurde als " +
                   opening.kept.string() + " aufbewahrt.";
        box.icon = platform::ports::MsgIcon::Warning;
        MessageBoxes().show(box);
    }
    // A store that was set aside and started afresh is no failure: `why` is filled only when no
    // store came back.
    if (!opening.store && why) *why = opening.error;
    return opening.store;
}

std::shared_ptr<reg::Store> storeOf(RegistryRoot root) {
    return root == RegistryRoot::CurrentUser ? userStore() : reg::localMachine();
}

}  // namespace

void SaveAppSetting(std::string_view key, std::string_view value) {
    std::string why;
    auto store = userStore(&why);
    if (!store) throw std::runtime_error("settings store: " + why);
    if (!store->write(sectionKey(), key, reg::Value::string(value)))
        throw std::runtime_error("settings store: " + store->lastError());
    // Reached only after a successful write; the next failure may then show its box again.
    saveFailureShown = false;
}

bool SaveAppSettingReported(std::string_view key, std::string_view value) {
    try {
        SaveAppSetting(key, value);
        return true;
    } catch (const std::exception& e) {
        ReportSettingsSaveFailure(e.what());
        return false;
    }
}

namespace {

// Why the user's store cannot be written, in German, from what the file
// system says about it; the library's own (English) reason goes to the log.
std::string storeProblemInGerman(const std::filesystem::path& file) {
    std::error_code ec;
    const std::string name = file.string();
    // Tested first because a folder in the file's place also exists and may be writable, so the
    // later checks would miss it.
    if (std::filesystem::is_directory(file, ec))
        return "An Stelle der Einstellungsdatei " + name + " liegt ein Ordner.";
    const std::filesystem::path folder = file.parent_path();
    const bool exists = std::filesystem::exists(file, ec);
    // A missing file would have to be created, so in that case the folder's permission decides.
    if ((exists && ::access(file.c_str(), W_OK) != 0) ||
        (!exists && ::access(folder.c_str(), W_OK) != 0))
        return "Keine Schreibberechtigung für " + name + ".";
    struct statvfs space {};
    // Asks about the folder because the file may not exist. f_bavail counts the blocks open to
    // ordinary users, so space reserved for root does not hide a full disk.
    if (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0)
        return "Kein Platz mehr auf dem Datenträger von " + name + ".";
    return "Die Einstellungsdatei " + name + " ließ sich nicht öffnen oder beschreiben.";
}

}  // namespace

void ReportSettingsSaveFailure(const std::string& why) {
    LogProblem("settings not saved: " + why);
    // Testing and setting in one step lets only one of two threads failing together show the box.
    // The log line above is written for each failure.
    if (saveFailureShown.exchange(true)) return;
    platform::ports::MessageBoxRequest box;
    box.text = "Die Einstellungen konnten nicht gespeichert werden: " +
               storeProblemInGerman(reg::currentUserFile());
    box.icon = platform::ports::MsgIcon::Error;
    MessageBoxes().show(box);
}

void SaveAppSetting(std::string_view key, long long value) {
    SaveAppSetting(key, std::to_string(value));
}

std::string GetAppSetting(std::string_view key, std::string_view def) {
    auto store = userStore();
    if (!store) return std::string(def);
    auto value = store->read(sectionKey(), key);
    // A value of another kind than string counts as missing.
    if (!value || !value->isString()) return std::string(def);
    return value->data;
}

std::string GetAppSetting(std::string_view key, long long def) {
    return GetAppSetting(key, std::to_string(def));
}

void SaveFormPosition(const FormPlacement& form) {
    // The left edge is tried only after the top was saved, so one broken store is not reported
    // twice.
    if (SaveAppSettingReported("_Top", std::to_string(form.top)))
        (void)SaveAppSettingReported("_Left", std::to_string(form.left));
}

FormPlacement RestoreFormPosition(FormPlacement form, ScreenArea screen) {
    // A text that is no number counts like a missing one.
    const int32_t top = TextToInt32(GetAppSetting("_Top", -1)).value_or(-1);
    const int32_t left = TextToInt32(GetAppSetting("_Left", -1)).value_or(-1);
    // Only the upper left corner has to lie on the screen. A missing or unreadable coordinate
    // arrives as -1 and fails here, and one bad coordinate centres the window in both directions.
    if (top >= 0 && left >= 0 && top < screen.height && left < screen.width) {
        form.top = top;
        form.left = left;
        return form;
    }
    return CenterForm(form, screen);
}

// The subtraction is done in 64 bits so that extreme sizes cannot overflow. A form larger than the
// screen gets a negative position: width 1000 on a screen of 800 gives left -100.
FormPlacement CenterForm(FormPlacement form, ScreenArea screen) {
    // Integer division truncates toward zero, as the old "\" operator did.
    form.left = static_cast<int32_t>((int64_t{screen.width} - form.width) / 2);
    form.top = static_cast<int32_t>((int64_t{screen.height} - form.height) / 2);
    return form;
}

bool RegValueExists(RegistryRoot root, std::string_view subkey, std::string_view name) {
    auto store = storeOf(root);
    return store && store->read(subkey, name).has_value();
}

std::string RegReadValue(RegistryRoot root, std::string_view subkey, std::string_view name) {
    auto store = storeOf(root);
    if (!store) return "";
    auto value = store->read(subkey, name);
    // A missing value and an empty one look the same to the caller; RegValueExists tells them
    // apart.
    return value ? value->data : std::string();
}

void RegWriteValue(RegistryRoot root, std::string_view subkey, std::string_view name,
                   std::string_view data, uint32_t type) {
    auto store = storeOf(root);
    // Without a store, or with a read-only one, the write is dropped and the caller is not told.
    if (!store || store->readOnly()) return;
    store->write(subkey, name, reg::Value{static_cast<reg::ValueKind>(type), std::string(data)});
}

void RegDeleteValue(RegistryRoot root, std::string_view subkey, std::string_view name) {
    auto store = storeOf(root);
    if (!store || store->readOnly()) return;
    store->deleteValue(subkey, name);
}

// Letters, digits, "-" and "." stay; other bytes become "_" and two hex digits, so "My Tool" gives
// "My_20Tool". The underscore itself is escaped as "_5F", which keeps different names from sharing
// an id. A changed scheme would no longer find entries written under the old ids.
std::string AutostartEntryId(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string id;
    for (unsigned char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.';
        if (plain) {
            id += static_cast<char>(c);
        } else {
            id += '_';
            id += hex[c >> 4];
            id += hex[c & 15];
        }
    }
    // Keeps the id from being empty or, with a leading dot, from naming a hidden file.
    if (id.empty() || id[0] == '.') id.insert(0, "_");
    if (id.size() > 200) {
        // Too long for a file name: a stable digest (FNV-1a) stands in.
        uint64_t h = 1469598103934665603ull;
        // Runs over the whole name, not the shortened id, so that long names with the same
        // beginning still get different ids. The unsigned product is meant to wrap at 64 bits.
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
        std::string digest;
        for (int i = 15; i >= 0; --i) digest += hex[(h >> (4 * i)) & 15];
        // The result has 150 + 1 + 16 = 167 characters.
        id = id.substr(0, 150) + "_" + digest;
    }
    return id;
}

bool SetAutostartEntry(const std::string& name, const std::vector<std::string>& command) {
    // The lines below take the first element and the range after it, which needs at least one
    // element.
    if (command.empty()) return false;
    std::vector<std::string> arguments(command.begin() + 1, command.end());
    return platform::shell::setAutostart(AutostartEntryId(name), name, command.front(), arguments);
}

void RemoveAutostartEntry(const std::string& name) {
    platform::shell::removeAutostart(AutostartEntryId(name));
}

bool AutostartEntryExists(const std::string& name) {
    return platform::shell::autostartCommand(AutostartEntryId(name)).has_value();
}

namespace {

// An autostart shortcut of an older release in the Startup folder that the
// store names (nothing here writes that value; a user's store may hold it).
// Returns whether one was found; each failed step gets its own box.
bool migrateStartupShortcut() {
    const std::string folder = RegReadValue(RegistryRoot::CurrentUser, StartupFolderKey, "Startup");
    if (folder.empty()) return false;
    const std::filesystem::path shortcut =
        std::filesystem::path(folder) / (AppProductName() + ".lnk");
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link of that name is left alone.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(shortcut, ec)))
        return false;
    std::filesystem::permissions(shortcut, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    if (ec) ShowInformation("Attribute nicht löschbar: " + shortcut.string());
    // remove also returns false without an error when the file has vanished meanwhile; that is
    // reported as well.
    if (!std::filesystem::remove(shortcut, ec) || ec)
        ShowInformation("Datei nicht löschbar: " + shortcut.string());
    // True even if the removal failed, so the caller sets up the new entry in either case.
    return true;
}

}  // namespace

void InitAutostartCheckBox(AutostartCheckBox& box) {
    if (migrateStartupShortcut()) {
        // Arming first lets the tick write the entry in the shortcut's place.
        box.setTag("OK");
        box.setChecked(true);
        return;
    }
    // The tick is set while the tag is still as it was; with an empty tag, a click raised by
    // setChecked changes nothing in the autostart. Only then is the box armed.
    box.setChecked(AutostartEntryExists(AppProductName()));
    box.setTag("OK");
}

void AutostartCheckBoxClick(AutostartCheckBox& box) {
    // An empty tag means the box is not armed yet, so the click comes from setting it up and not
    // from the user.
    if (box.tag().empty()) return;
    if (box.isChecked())
        SetAutostartEntry(AppProductName(), {AppExePath().string(), "/AUTOSTART"});
    else
        RemoveAutostartEntry(AppProductName());
}

}  // namespace traytools
