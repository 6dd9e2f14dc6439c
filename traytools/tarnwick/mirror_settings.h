#pragma once
// The settings of one mirror job, the interval table, and the text rules
// the watch pass applies to paths: which files take part (endings and
// excluded patterns), the name case, and where a local file goes on the
// server. Paths use "/" and the watched folder ends with "/".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace traytools::tarnwick {

// The eight settings boxes, in the order the definition file keeps them.
enum Box : int {
    BoxServer = 0,
    BoxRemoteFolder = 1,
    BoxUser = 2,
    BoxPassword = 3,
    BoxLocalFolder = 4,
    BoxTextTypes = 5,
    BoxExcluded = 6,
    BoxBinaryTypes = 7,
};
inline constexpr int BoxCount = 8;

enum class NameCase : int { Keep = 0, Upper = 1, Lower = 2 };
inline constexpr int NameCaseCount = 3;
extern const std::array<const char*, NameCaseCount> NameCaseLabels;

struct MirrorSettings {
    std::array<std::string, BoxCount> boxes;
    int intervalIndex = 0;
    NameCase nameCase = NameCase::Keep;
    bool confirmDelete = false;
    bool playSounds = false;
    bool passive = false;
    bool watchOn = false;
    bool noSubfolders = false;
    bool ignoreErrors = false;

    const std::string& server() const { return boxes[BoxServer]; }
    const std::string& remoteFolder() const { return boxes[BoxRemoteFolder]; }
    const std::string& user() const { return boxes[BoxUser]; }
    const std::string& password() const { return boxes[BoxPassword]; }
    const std::string& localFolder() const { return boxes[BoxLocalFolder]; }
    const std::string& textTypes() const { return boxes[BoxTextTypes]; }
    const std::string& excludedPatterns() const { return boxes[BoxExcluded]; }
    const std::string& binaryTypes() const { return boxes[BoxBinaryTypes]; }
};

// The default of each box: the local folder is "Meine Webs/" in the home
// folder.
std::string DefaultBox(int box);

// One row of the interval list.
struct IntervalRow {
    std::string label;
    int32_t seconds = 0;
};
// The table as one text: "label:seconds" rows separated by "|".
extern const char* const IntervalTableText;
// The rows of such a text in order; a row without ":" or without a
// positive number of seconds is left out.
std::vector<IntervalRow> ParseIntervalTable(std::string_view text);
// The table built once from IntervalTableText (19 rows).
const std::vector<IntervalRow>& IntervalTable();

// The entries of a space-separated list, empty ones left out.
std::vector<std::string> SplitAtSpaces(std::string_view text);

// True when the path ends with one of the text endings, then one of the
// binary endings (letter case ignored); `binary` tells which list matched.
bool TransferTypeOf(const MirrorSettings& s, std::string_view path, bool& binary);
// False when one of the excluded patterns occurs in the path below the
// watched folder, counted from the "/" that ends the folder (letter case
// ignored); a "\" in a pattern stands for "/". A path outside the folder
// is looked at whole.
bool NotInExcludedFolder(const MirrorSettings& s, std::string_view path);
std::string ApplyNameStyle(NameCase nameCase, std::string_view text);

// "a/b/c.txt" -> folder "a/b/" and name "c.txt". Without a "/" the name is
// the whole path and `folder` is left as it was.
void SplitPath(std::string_view path, std::string& folder, std::string& name);
// direction 0 turns every "/" into "\", 1 every "\" into "/".
std::string ConvertSlashes(std::string_view text, int direction);

// Where a local file below the watched folder goes.
struct RemoteTarget {
    std::string remoteDir;   // handed to the FTP layer
    std::string remoteName;  // handed to the FTP layer
    // The part of remoteDir that must exist on the server (the remote
    // folder); the folders after it mirror local subfolders and are made
    // where missing.
    size_t existingLength = 0;
    std::string url;         // for messages only
};
// False when the path does not lie below the watched folder (exact prefix).
// Files of subfolders go below the remote folder; with an empty remote
// folder they go below the logon folder ("img/").
bool RemoteTargetOf(const MirrorSettings& s, std::string_view path, RemoteTarget& target);

// What leaving a box does to its text.
// Server: trimmed, every "ftp:", "/" and "\" removed.
std::string LeaveServerBox(std::string_view text);
// Remote folder: "\" becomes "/", trimmed, one trailing "/" removed.
std::string LeaveRemoteFolderBox(std::string_view text);
// Local folder: trimmed, a missing trailing "/" added ("" stays "").
std::string LeaveLocalFolderBox(std::string_view text);
// Text types: trimmed, runs of spaces made single.
std::string LeaveTextTypesBox(std::string_view text);

std::string AsciiLower(std::string_view text);
bool EndsWithNoCase(std::string_view text, std::string_view ending);

}  // namespace traytools::tarnwick
