#pragma once
// Definition files (".Tarnw", INI format, section "Common") and the choice
// of the file at start. Loading and saving a definition into the running
// program is the engine's (MirrorEngine::LoadSaveFtpDefinitions).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/inifile/inifile.h"

namespace traytools::tarnwick {

inline constexpr const char* DefinitionExtension = ".Tarnw";
inline constexpr const char* DefinitionSection = "Common";
// A read gives at most this many characters (the old buffer of 32,767
// characters with its end mark).
inline constexpr size_t IniReadLimit = 32766;

// The value, or `def` when the key or the file is missing. An empty file
// name means the last non-empty one given to IniRead or IniWrite.
std::string IniRead(std::string_view section, std::string_view key, std::string_view def,
                    const std::string& file);
// Writes one value (the file saved at once); the result says whether it
// was written.
platform::inifile::IniResult IniWrite(std::string_view section, std::string_view key,
                                      std::string_view value, const std::string& file);
// The file name the two remember now.
std::string IniLastFile();

// A key's integer: its leading decimal number (blanks before it allowed),
// else 0.
int32_t IniInteger(std::string_view value);

// Why a definition file cannot be read whole, in a few German words
// ("größer als 1 MiB", "keine Textdatei", "FTP-Angaben beschädigt",
// "unvollständig" ...); empty when it can. A missing file can: it reads as
// the defaults. A file this program wrote ("V" present) lacking any of the
// keys it always writes counts as cut short.
std::string DefinitionDamage(const std::string& file);
// The fields of an "FTP" value, in order. From a damaged value only the
// fields before the first one that did not come back cleanly.
std::vector<std::string> DefinitionFields(const std::string& ftpValue);
// The name a damaged definition file is kept under when the user saves
// over it.
std::string DamagedDefinitionName(const std::string& file);

// A change the watch pass has not carried out yet: the upload of a local
// file or the deletion of its copy on the server.
struct PendingChange {
    std::string path;
    bool upload = true;
    bool operator==(const PendingChange&) const = default;
};
// The changes left undone when the program ended are kept beside their
// definition file, under this name, until a pass has carried them out.
std::string PendingFileOf(const std::string& definitionFile);
// The file's text: a first line naming the format, then one line per
// change, "U " or "D " and the path, in which a backslash, LF and CR are
// written as a backslash followed by a backslash, "n" and "r".
std::string PendingText(const std::vector<PendingChange>& changes);
// The changes of such a text; lines that do not read as one are left out.
std::vector<PendingChange> ParsePendingText(std::string_view text);

// The default definition file: AppDataFolder() + "Tarnwick.Tarnw".
std::string DefaultDefinitionFile();
// A path ending with ".INI" (any case) is renamed on disk to the same
// path ending with ".Tarnw"; on success `path` takes the new name, a
// failed rename leaves it alone.
void MigrateIniName(std::string& path);
// The file name without its folder, every ".Tarnw" removed (any case).
std::string DefinitionName(const std::string& path);

// What the command line chooses at start.
struct StartChoice {
    std::string definitionFile;
    bool autostart = false;  // started by "/AUTOSTART"
    bool namedFile = false;  // started with a definition file
    bool hideWhenComplete() const { return autostart || namedFile; }
};
// "/AUTOSTART" (an argument equal to it in any letter case): the old entry
// named by the product is removed and the default file used. Else one
// argument that names an existing file: that file, migrated. Else the
// default file, with the old "Tarnwick.INI" migrated to it.
StartChoice ChooseDefinitionFile(const std::vector<std::string>& arguments);

}  // namespace traytools::tarnwick
