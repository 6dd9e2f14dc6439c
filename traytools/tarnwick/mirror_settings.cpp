/*
 * Turns the mirror's settings into decisions about single files: whether a path is left alone,
 * whether it goes as text or binary, and where it lands on the server. The functions keep no state
 * and work on the settings handed to them; only the interval table is parsed once and kept. The
 * box clean-up functions bring typed text into the form the path functions count on, above all the
 * slash that ends the local folder. RemoteTargetOf then joins the path splitting and the name
 * style into folder, name and address.
 */
#include "traytools/tarnwick/mirror_settings.h"

#include <cstdlib>

#include "platform/text/ascii.h"

namespace traytools::tarnwick {

using platform::text::AsciiLower;
using platform::text::AsciiUpper;

const std::array<const char*, NameCaseCount> NameCaseLabels = {
    "Nein: Beibehalten", "JA, ALLES GROSS", "ja, alles klein"};

// Rows are separated by '|', each a label, a colon and the seconds.
const char* const IntervalTableText =
    "sofort:3|10 Sekunden:10|20 Sekunden:20|30 Sekunden:30|1 Minute:60|2 Minuten:120|"
    "3 Minuten:180|5 Minuten:300|10 Minuten:600|15 Minuten:900|30 Minuten:1800|"
    "1 Stunde:3600|2 Stunden:7200|3 Stunden:10800|5 Stunden:18000|10 Stunden:36000|"
    "1 Tag:86400|2 Tage:172800|3 Tage:259200";

namespace {

// Ends in a slash, so DefaultBox can append to it directly. An unset or empty HOME gives "/",
// which also keeps back() off an empty string.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? home : "/";
    if (h.back() != '/') h += '/';
    return h;
}

bool containsNoCase(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    if (part.size() > text.size()) return false;
    for (size_t i = 0; i + part.size() <= text.size(); ++i)
        if (platform::text::EqualsIgnoringAsciiCase(text.substr(i, part.size()), part)) return true;
    return false;
}

// Searches from the start again after each cut, so a match formed by joining the two sides goes
// too. `part` must not be empty: find would match at 0 forever.
std::string removeAll(std::string text, std::string_view part) {
    for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
    return text;
}

}  // namespace

std::string DefaultBox(int box) {
    switch (box) {
        case BoxServer:
            return "ftp.ihr-server.example";
        case BoxRemoteFolder:
            return "/verzeichnis/auf/dem/server";
        case BoxUser:
            return "Benutzer-Name";
        case BoxPassword:
            return "kLemb4ut";
        case BoxLocalFolder:
            return homeFolder() + "Meine Webs/";
        case BoxTextTypes:
            return ".htm .html .shtml .pl .php .php3 .php4 .txt .inc .htt";
        case BoxExcluded:
            return "\\temp \\tmp \\backups";
        case BoxBinaryTypes:
            return ".jpe .jpg .png .gif .com .exe .zip .rar .class .wav";
        default:
            return "";
    }
}

// A row without a colon, or whose seconds are not a plain number above zero, is dropped, and the
// rows after it move up by one.
std::vector<IntervalRow> ParseIntervalTable(std::string_view text) {
    std::vector<IntervalRow> rows;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view row = text.substr(start, end - start);
        // The last colon counts, so a label may hold colons itself.
        const size_t colon = row.rfind(':');
        if (colon != std::string_view::npos) {
            const std::string secs(row.substr(colon + 1));
            // Nine digits at most: 999999999 still fits an int32_t.
            const bool digits = !secs.empty() && secs.size() <= 9 &&
                                secs.find_first_not_of("0123456789") == std::string::npos;
            const long value = digits ? std::strtol(secs.c_str(), nullptr, 10) : 0;
            if (value > 0)
                rows.push_back({std::string(row.substr(0, colon)), static_cast<int32_t>(value)});
        }
        start = end + 1;
    }
    return rows;
}

const std::vector<IntervalRow>& IntervalTable() {
    static const std::vector<IntervalRow> table = ParseIntervalTable(IntervalTableText);
    return table;
}

// Runs of spaces yield no empty parts. The callers depend on that: an empty ending would match
// every path, and an empty pattern would exclude every file.
std::vector<std::string> SplitAtSpaces(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The size test has to come first, as the subtraction would wrap around for a text shorter than
// the ending.
bool EndsWithNoCase(std::string_view text, std::string_view ending) {
    return ending.size() <= text.size() && platform::text::EqualsIgnoringAsciiCase(
                                               text.substr(text.size() - ending.size()), ending);
}

// Text endings are tried first, so an ending in both lists means text. When neither list matches,
// the result is false and `binary` keeps its old value.
bool TransferTypeOf(const MirrorSettings& s, std::string_view path, bool& binary) {
    for (const auto& ending : SplitAtSpaces(s.textTypes()))
        if (EndsWithNoCase(path, ending)) {
            binary = false;
            return true;
        }
    for (const auto& ending : SplitAtSpaces(s.binaryTypes()))
        if (EndsWithNoCase(path, ending)) {
            binary = true;
            return true;
        }
    return false;
}

bool NotInExcludedFolder(const MirrorSettings& s, std::string_view path) {
    // Only the part below the watched folder, from the separator that ends
    // the folder: where the watched folder lies (say below /tmp) is no
    // reason to leave its files alone.
    const std::string& local = s.localFolder();
    // The separator stays in front: with /tmp/web/ watched, /tmp/web/tmp/a.txt becomes /tmp/a.txt,
    // which the pattern "\tmp", turned into "/tmp", still finds.
    if (!local.empty() && local.back() == '/' && path.starts_with(local))
        path.remove_prefix(local.size() - 1);
    for (const auto& pattern : SplitAtSpaces(s.excludedPatterns()))
        if (containsNoCase(path, ConvertSlashes(pattern, 1))) return false;
    return true;
}

// Changes ASCII letters only and never the length, which RemoteTargetOf relies on for
// existingLength.
std::string ApplyNameStyle(NameCase nameCase, std::string_view text) {
    std::string out(text);
    if (nameCase == NameCase::Upper)
        for (char& c : out) c = AsciiUpper(c);
    else if (nameCase == NameCase::Lower)
        for (char& c : out) c = AsciiLower(c);
    return out;
}

std::string AsciiLower(std::string_view text) {
    return ApplyNameStyle(NameCase::Lower, text);
}

// Without a slash only `name` is set and `folder` stays as the caller passed it. Otherwise
// `folder` keeps its final slash.
void SplitPath(std::string_view path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        name = std::string(path);
        return;
    }
    folder = std::string(path.substr(0, slash + 1));
    name = std::string(path.substr(slash + 1));
}

// Direction 0 gives backslashes, any other value forward slashes.
std::string ConvertSlashes(std::string_view text, int direction) {
    std::string out(text);
    const char from = direction == 0 ? '/' : '\\';
    const char to = direction == 0 ? '\\' : '/';
    for (char& c : out)
        if (c == from) c = to;
    return out;
}

// False, with `target` untouched, for a path outside the local folder. With local /home/u/web/,
// remote /site and path /home/u/web/img/a.png, `sub` is "img/", remoteDir "/site/img/" and
// remoteName "a.png".
bool RemoteTargetOf(const MirrorSettings& s, std::string_view path, RemoteTarget& target) {
    const std::string& local = s.localFolder();
    if (local.empty() || path.substr(0, local.size()) != local) return false;
    std::string folder, name;
    SplitPath(path, folder, name);
    const std::string sub = folder.size() > local.size() ? folder.substr(local.size()) : "";
    const std::string& remote = s.remoteFolder();
    // No separator after an empty remote folder or "/", nor for a file directly in the watched
    // folder, whose remoteDir is then the remote folder itself.
    const std::string sep = !remote.empty() && remote != "/" && !sub.empty() ? "/" : "";
    target.remoteName = ApplyNameStyle(s.nameCase, name);
    target.remoteDir = ApplyNameStyle(s.nameCase, remote + sep + sub);
    // The part of remoteDir that the upload does not create: 6 characters ("/site/") in the
    // example above, so only "img/" may be made. Without a subfolder it is the whole length.
    target.existingLength = sub.empty() ? target.remoteDir.size() : remote.size() + sep.size();
    const std::string& dir = target.remoteDir;
    target.url = "ftp://" + s.server() + (dir.starts_with('/') ? "" : "/") + dir +
                 (dir.ends_with('/') ? "" : "/") + target.remoteName;
    return true;
}

std::string LeaveServerBox(std::string_view text) {
    std::string out = platform::text::TrimSpaces(text);
    out = removeAll(out, "ftp:");
    out = removeAll(out, "/");
    return removeAll(out, "\\");
}

// One final slash is dropped, so "/" becomes empty; RemoteTargetOf handles both forms.
std::string LeaveRemoteFolderBox(std::string_view text) {
    std::string out = platform::text::TrimSpaces(ConvertSlashes(text, 1));
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// The final slash lets RemoteTargetOf cut the folder off by its length and NotInExcludedFolder
// recognise it as a prefix. An empty box stays empty and does not turn into the root folder.
std::string LeaveLocalFolderBox(std::string_view text) {
    std::string out = platform::text::TrimSpaces(text);
    if (!out.empty() && out.back() != '/') out += '/';
    return out;
}

std::string LeaveTextTypesBox(std::string_view text) {
    std::string out = platform::text::TrimSpaces(text);
    // Takes one space of a pair at a time until no pair is left, so a run of any length shrinks to
    // one.
    for (size_t at; (at = out.find("  ")) != std::string::npos;) out.erase(at, 1);
    return out;
}

}  // namespace traytools::tarnwick
