/*
 * Finds the desktop's mail programs, works out which is the default, and starts the configured one
 * or the user's own command. MailEntries scans the applications folders and is the source for both
 * RegisteredMailClients and DefaultMailClientName; GetMailClientCommand combines the two to turn a
 * name into a command. LaunchMailClient takes that command or the user's own, cuts it with
 * SplitCommandLine and passes the pieces to the shell layer. Nothing is cached, so each lookup
 * reads the folders again.
 */
#include "quorvane/ui/controller/mail_client.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "platform/shell/shell.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/ui/controller/controller_boxes.h"
#include "quorvane/ui/controller/desktop_entry.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMailtoHandler = "x-scheme-handler/mailto";
constexpr const char* kDesktopEntryGroup = "[Desktop Entry]";
constexpr const char* kDefaultsGroup = "[Default Applications]";
// The answer the log gives for a start that failed (the shell layer gives
// no other).
constexpr int kLaunchFailedAnswer = -1;
// There is no application window handle to name.
constexpr int kNoWindowHandle = 0;

// A colon-separated list of folders from the environment, or its default.
std::vector<fs::path> FolderList(const char* variable, const char* fallback) {
    // A variable that is set but empty counts as unset and takes the default.
    const char* value = std::getenv(variable);
    std::string text = value && *value ? value : fallback;
    std::vector<fs::path> out;
    std::stringstream in(text);
    // Empty items are dropped: "/a::/b" gives the two folders /a and /b.
    for (std::string item; std::getline(in, item, ':');)
        if (!item.empty()) out.emplace_back(item);
    return out;
}

// The applications folders, most important first.
std::vector<fs::path> ApplicationFolders() {
    // The user's own folder comes first, so its entries hide system entries with the same ID.
    std::vector<fs::path> out{platform::shell::dataHome() / "applications"};
    for (const auto& d : FolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        out.push_back(d / "applications");
    return out;
}

// The keys of one group of a key file; none when it cannot be read.
std::map<std::string, std::string> ReadGroup(const fs::path& file, const std::string& group) {
    std::string text;
    if (!ReadWholeFile(file, text)) return {};
    return DesktopFileGroup(text, group);
}

struct DesktopMailEntry {
    std::string Id;
    TRegisteredMailClient Client;
};

// Every mail program's entry by desktop ID, in folder order; an ID seen in
// an earlier folder hides the later ones (a hidden entry hides them too).
std::vector<DesktopMailEntry> MailEntries() {
    std::vector<DesktopMailEntry> out;
    std::set<std::string> seenIds;
    for (const fs::path& folder : ApplicationFolders()) {
        std::error_code ec;
        // A listed folder that does not exist is passed over without an error.
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<std::pair<std::string, fs::path>> files;
        for (auto it = fs::recursive_directory_iterator(folder, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().extension() != ".desktop" || !it->is_regular_file(ec)) continue;
            // The ID is the path below the folder with dashes for slashes: "kde/mail.desktop"
            // becomes "kde-mail.desktop". DefaultMailClientName compares this form with the IDs in
            // mimeapps.list.
            std::string id = it->path().lexically_relative(folder).string();
            std::replace(id.begin(), id.end(), '/', '-');
            files.emplace_back(id, it->path());
        }
        // Directory iteration has no fixed order; sorting by ID makes the result, and so the
        // winner among equal names, repeatable.
        std::sort(files.begin(), files.end());
        for (const auto& [id, file] : files) {
            // The ID is recorded before the entry is examined, so an entry rejected further down
            // still hides later ones with its ID.
            if (!seenIds.insert(id).second) continue;
            auto keys = ReadGroup(file, kDesktopEntryGroup);
            if (SameTextAscii(keys["Hidden"], "true")) continue;
            const auto types = DesktopList(keys["MimeType"]);
            if (std::find(types.begin(), types.end(), kMailtoHandler) == types.end()) continue;
            const std::string name = UnescapeDesktopValue(keys["Name"]);
            if (name.empty()) continue;
            // An entry without an Exec value is still listed, with an empty command;
            // GetMailClientCommand refuses it later.
            out.push_back({id, {name, RemoveExecFieldCodes(UnescapeDesktopValue(keys["Exec"])), file}});
        }
    }
    return out;
}

// The pointer refers into the caller's vector and is valid only while that vector lives and is not
// changed.
const TRegisteredMailClient* FindClient(const std::vector<TRegisteredMailClient>& clients,
                                        const std::string& name) {
    for (const auto& c : clients)
        if (SameTextAscii(c.Name, name)) return &c;
    return nullptr;
}

void LogLaunchFailure(const std::string& name, const std::string& program,
                      const std::string& arguments) {
    ProgramLog.Add("[    Error    ] Error occurred while trying to launch " + name + ": " +
                   std::to_string(kLaunchFailedAnswer));
    ProgramLog.Add("                  Command: " + program);
    ProgramLog.Add("                  Arguments: " + arguments);
    ProgramLog.Add("                  Handle: " + std::to_string(kNoWindowHandle));
}

}  // namespace

std::vector<TRegisteredMailClient> RegisteredMailClients() {
    std::vector<TRegisteredMailClient> out;
    // The name test is finished before the client is moved from, and a later entry with a name
    // already in the list is dropped.
    for (auto& e : MailEntries())
        if (!FindClient(out, e.Client.Name)) out.push_back(std::move(e.Client));
    return out;
}

// Walks the lists from the user's to the system's and answers with the first ID that belongs to a
// registered mail program. An ID with no such entry is skipped, so the search goes on to the next
// ID and then to the next list.
std::string DefaultMailClientName() {
    const auto entries = MailEntries();
    std::vector<fs::path> lists{platform::shell::configHome() / "mimeapps.list",
                                platform::shell::dataHome() / "applications" / "mimeapps.list"};
    for (const auto& d : FolderList("XDG_CONFIG_DIRS", "/etc/xdg")) lists.push_back(d / "mimeapps.list");
    for (const auto& d : FolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        lists.push_back(d / "applications" / "mimeapps.list");
    for (const fs::path& list : lists) {
        auto defaults = ReadGroup(list, kDefaultsGroup);
        for (const auto& id : DesktopList(defaults[kMailtoHandler]))
            for (const auto& e : entries)
                if (e.Id == id) return e.Client.Name;
    }
    return {};
}

bool GetMailClientCommand(std::string& name, std::string& command) {
    const auto clients = RegisteredMailClients();
    if (clients.empty()) return false;
    // The name is replaced even when no default exists; it is then empty and the answer is false.
    if (name.empty() || !FindClient(clients, name)) name = DefaultMailClientName();
    const TRegisteredMailClient* client = name.empty() ? nullptr : FindClient(clients, name);
    if (!client || client->Command.empty()) return false;
    command = client->Command;
    return true;
}

// The program keeps its closing quote or the blank it was cut at: the line "mail -c" has its blank
// at index 4, so end is 5, the program is "mail " and the arguments are "-c".
void SplitCommandLine(const std::string& commandLine, std::string& program,
                      std::string& arguments) {
    program.clear();
    arguments.clear();
    const std::string line = TrimBlanks(commandLine);
    if (line.empty()) return;
    // npos stands for no cut found: an opening quote that is never closed, or a line without a
    // blank.
    size_t end = std::string::npos;
    if (line[0] == '"') {
        const size_t close = line.find('"', 1);
        if (close != std::string::npos) end = close + 1;
    } else {
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) end = blank + 1;
    }
    // A closing quote at the very end leaves nothing after the cut, so the whole line is the
    // program.
    if (end == std::string::npos || end >= line.size()) {
        program = line;
        return;
    }
    program = line.substr(0, end);
    size_t rest = end;
    while (rest < line.size() && platform::text::IsBlankOrControl(line[rest])) ++rest;
    arguments = line.substr(rest);
}

std::string ChosenMailClientCommand(const std::string& path) {
    // The quotes keep a path with blanks in one piece when SplitCommandLine later cuts the
    // command.
    std::string command = path.find(' ') != std::string::npos ? "\"" + path + "\"" : path;
    const std::string lower = LowerAscii(path);
    // The search covers the whole path, folders included, and the first match decides, so at most
    // one switch is added.
    if (lower.find("netscape.exe") != std::string::npos ||
        lower.find("mozilla.exe") != std::string::npos)
        command += " -mail";
    else if (lower.find("msimn.exe") != std::string::npos)
        command += " /mail";
    return command;
}

// Either branch leaves a non-empty command or returns early, so the splitting below has text to
// work on. The name is filled only for a configured program.
int LaunchMailClient(const TPrefs& prefs) {
    std::string name;
    std::string command;
    if (ReadBoolPref(prefs, pref::UseConfiguredMailClient)) {
        name = ReadStringPref(prefs, pref::ConfiguredMailClientName);
        if (!GetMailClientCommand(name, command)) return mlNotFound;
    } else {
        command = TrimBlanks(ReadStringPref(prefs, pref::UserMailClientCommand));
        if (command.empty()) return mlNoCommand;
    }
    std::string program, arguments;
    SplitCommandLine(command, program, arguments);
    // The program unquoted: the Exec line's own quoting, or the quotes the
    // user put around a path with blanks.
    const std::vector<std::string> programWords = platform::shell::splitExecLine(program);
    const std::string executable = programWords.empty() ? std::string() : programWords.front();
    // Only a result above zero counts as started; a program part that yields no word is treated as
    // a failed start without calling the shell layer.
    if (!executable.empty() &&
        platform::shell::launchDetached(executable, platform::shell::splitExecLine(arguments)) > 0)
        return mlStarted;
    ShowPlainMessage("Error occurred while trying to launch " + name);
    LogLaunchFailure(name, program, arguments);
    return mlFailed;
}

}  // namespace quorvane
