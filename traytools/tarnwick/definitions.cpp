/*
 * Reads and writes single values of INI definition files, judges whether such a file is whole,
 * turns pending changes into text and back, and picks the file to use at start. IniRead and
 * IniWrite share one remembered file name behind a mutex, so an empty name means the last one
 * given to either. ChooseDefinitionFile comes first at a start and may rename an old file on disk;
 * DefinitionDamage and DefinitionFields then tell how much of the chosen file can be used.
 */
#include "traytools/tarnwick/definitions.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/text/ascii.h"
#include "platform/text/cp1252.h"
#include "traytools/common/app.h"
#include "traytools/common/settings.h"
#include "traytools/common/text.h"
#include "traytools/tarnwick/mirror_settings.h"

namespace traytools::tarnwick {
namespace {

std::mutex lastFileMutex;
std::string lastFile;

// Both stores and asks: a non-empty name replaces the remembered one, an empty name leaves it. The
// result is a copy made under the lock, so callers can use it after the lock is gone.
std::string rememberFile(const std::string& file) {
    std::lock_guard lock(lastFileMutex);
    if (!file.empty()) lastFile = file;
    return lastFile;
}

// stat follows symbolic links, so a link to a file passes, while a folder or a missing path does
// not.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> splitAtTabs(const std::string& text) {
    std::vector<std::string> parts;
    // Empty text gives no field at all, whereas text that ends with a TAB gives an empty last
    // field; DefinitionFields counts on that last piece.
    if (text.empty()) return parts;
    size_t start = 0;
    while (true) {
        const size_t tab = text.find('\t', start);
        parts.push_back(text.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return parts;
}

// The keys this program writes into every definition, after "V".
constexpr const char* WrittenKeys[] = {"FTP",    "Intervall", "ULcase",   "ConfDel",     "Sound",
                                       "Passiv", "Watch",     "NoSubDir", "IgnoreErrors"};

// A character that a typed setting holds: printable ASCII or a Latin
// letter. Groups read out of step give other bytes most of the time.
bool typedCharacter(unsigned char c) {
    return (c >= 0x20 && c < 0x7F) || c >= 0xC0;
}

}  // namespace

std::string DefinitionDamage(const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return "";
    const platform::inifile::IniFile ini(file);
    if (!ini.loadResult().ok()) {
        // The size is asked after the load has failed, to choose between the two texts; if it
        // cannot be had either, the file counts as not readable.
        const auto size = std::filesystem::file_size(file, ec);
        if (!ec && size > platform::inifile::kMaxFileSize) return "größer als 1 MiB";
        return "nicht lesbar";
    }
    // Latin text in UTF-16 has a zero byte in nearly every character, so one NUL is enough to
    // refuse the file before a key is looked up.
    if (ini.contents().find('\0') != std::string::npos) return "keine Textdatei, vielleicht UTF-16";
    const std::string ftp = ini.read(DefinitionSection, "FTP");
    if (!ftp.empty() && !traytools::IsScrambledText(ftp)) return "FTP-Angaben beschädigt";
    if (ini.has(DefinitionSection, "V"))
        for (const char* key : WrittenKeys)
            if (!ini.has(DefinitionSection, key))
                return "unvollständig, der Schlüssel " + std::string(key) + " fehlt";
    return "";
}

std::vector<std::string> DefinitionFields(const std::string& ftpValue) {
    // Unscrambled even when the check below finds the value damaged, since its front part may
    // still be readable.
    std::vector<std::string> fields = splitAtTabs(traytools::ScrambleText(ftpValue, false));
    if (traytools::IsScrambledText(ftpValue) || ftpValue.empty()) return fields;
    for (size_t i = 0; i < fields.size(); ++i)
        for (unsigned char c : platform::text::utf8ToCp1252(fields[i]))
            if (!typedCharacter(c)) {
                // Fields from the first odd one on are dropped: if the second of five is garbled,
                // i is 1 and just the first remains.
                fields.resize(i);
                return fields;
            }
    // The last field ran into the damage unless a TAB ended it.
    if (!fields.empty()) fields.pop_back();
    return fields;
}

std::string DamagedDefinitionName(const std::string& file) {
    return file + ".damaged";
}

namespace {
constexpr std::string_view PendingHeader = "Tarnwick pending changes 1";
}  // namespace

std::string PendingFileOf(const std::string& definitionFile) {
    return definitionFile + ".pending";
}

// Escaping keeps one change on one line whatever the path holds. A real backslash is doubled, so a
// backslash followed by "n" can stand for LF without being mistaken for part of a path.
std::string PendingText(const std::vector<PendingChange>& changes) {
    std::string text(PendingHeader);
    text += '\n';
    for (const auto& change : changes) {
        text += change.upload ? "U " : "D ";
        for (char c : change.path) {
            if (c == '\\')
                text += "\\\\";
            else if (c == '\n')
                text += "\\n";
            else if (c == '\r')
                text += "\\r";
            else
                text += c;
        }
        text += '\n';
    }
    return text;
}

std::vector<PendingChange> ParsePendingText(std::string_view text) {
    std::vector<PendingChange> changes;
    size_t start = 0;
    bool header = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) break;  // a line without its end is cut short
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (header) {
            // Another first line means another format, so nothing is taken from the text.
            if (line != PendingHeader) return changes;
            header = false;
            continue;
        }
        // The shortest usable line has three characters: the letter, a blank and one character of
        // path.
        if (line.size() < 3 || (line[0] != 'U' && line[0] != 'D') || line[1] != ' ') continue;
        PendingChange change{"", line[0] == 'U'};
        bool clean = true;
        for (size_t i = 2; i < line.size() && clean; ++i) {
            if (line[i] != '\\') {
                change.path += line[i];
                continue;
            }
            // A backslash at the end of the line has no partner; the zero byte then fails the
            // tests below, and the whole line is left out instead of giving half a path.
            const char next = i + 1 < line.size() ? line[++i] : '\0';
            if (next == '\\')
                change.path += '\\';
            else if (next == 'n')
                change.path += '\n';
            else if (next == 'r')
                change.path += '\r';
            else
                clean = false;
        }
        if (clean) changes.push_back(std::move(change));
    }
    return changes;
}

std::string IniRead(std::string_view section, std::string_view key, std::string_view def,
                    const std::string& file) {
    const std::string path = rememberFile(file);
    // Before a file was ever named there is nothing to read, and the default is cut to the same
    // limit as a value from a file.
    if (path.empty()) return std::string(def.substr(0, IniReadLimit));
    return platform::inifile::ReadIniValue(path, section, key, def, IniReadLimit);
}

platform::inifile::IniResult IniWrite(std::string_view section, std::string_view key,
                                      std::string_view value, const std::string& file) {
    const std::string path = rememberFile(file);
    if (path.empty())
        return {platform::inifile::IniResult::Code::SaveFailed, "no definition file given"};
    return platform::inifile::WriteIniValue(path, section, key, value);
}

std::string IniLastFile() {
    return rememberFile({});
}

int32_t IniInteger(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    bool negative = false;
    // One sign is taken at most, so "--5" stops at the second one, finds no digit and gives 0.
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    int64_t n = 0;
    bool any = false;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        any = true;
        n = n * 10 + (value[i] - '0');
        // Checked after each digit, so the 64-bit n cannot overflow however long the number is.
        // The sign is applied later, which makes -2147483648 give 0 as well.
        if (n > INT32_MAX) return 0;  // too large for a row or a switch: out of range
    }
    if (!any) return 0;
    return static_cast<int32_t>(negative ? -n : n);
}

std::string DefaultDefinitionFile() {
    return (traytools::AppDataFolder() / (traytools::AppProductName() + DefinitionExtension))
        .string();
}

void MigrateIniName(std::string& path) {
    if (!EndsWithNoCase(path, ".INI")) return;
    const std::string renamed = path.substr(0, path.size() - 4) + DefinitionExtension;
    // Like the old move, the rename never replaces a file of the new name.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, renamed.c_str(), RENAME_NOREPLACE) == 0)
        path = renamed;
}

std::string DefinitionName(const std::string& path) {
    std::string folder, name;
    SplitPath(path, folder, name);
    const std::string ext = DefinitionExtension;
    // The position stays put after a removal, since the rest has moved up to it: "a.Tarnw.tarnw"
    // loses both endings and gives "a".
    for (size_t at = 0; at + ext.size() <= name.size();) {
        if (platform::text::EqualsIgnoringAsciiCase(std::string_view(name).substr(at, ext.size()),
                                                    ext))
            name.erase(at, ext.size());
        else
            ++at;
    }
    return name;
}

StartChoice ChooseDefinitionFile(const std::vector<std::string>& arguments) {
    StartChoice choice;
    // The switch counts at any place in the arguments and wins over a file named beside it.
    for (const auto& arg : arguments)
        if (platform::text::EqualsIgnoringAsciiCase(arg, "/AUTOSTART")) choice.autostart = true;
    if (choice.autostart) {
        traytools::RemoveAutostartEntry(traytools::AppProductName());
        choice.definitionFile = DefaultDefinitionFile();
        return choice;
    }
    if (arguments.size() == 1 && isRegularFile(arguments[0])) {
        choice.namedFile = true;
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(arguments[0], ec);
        // Made absolute because the engine also puts this name into the autostart entry, where the
        // current folder of this start no longer applies. If that fails, the name is used as
        // given.
        choice.definitionFile = ec ? arguments[0] : absolute.lexically_normal().string();
        MigrateIniName(choice.definitionFile);
        return choice;
    }
    choice.definitionFile = DefaultDefinitionFile();
    std::string old =
        (traytools::AppDataFolder() / (traytools::AppProductName() + ".INI")).string();
    // Done for its effect on disk; the name in old is not used further. If the default file
    // already exists, the rename fails and both files stay.
    MigrateIniName(old);
    return choice;
}

}  // namespace traytools::tarnwick
