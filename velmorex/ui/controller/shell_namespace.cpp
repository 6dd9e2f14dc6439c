/*
 * Builds the folder tree's items level by level from the drive source and the file system. Root
 * gives the start, Enumerate reads the level below an item through child and readFolder, and
 * Resolve repeats that along a display path, using SplitDisplayPath, CompareIDs and IsTreeFolder
 * to pick each step. No level is stored here, so every Enumerate reads again and returns new
 * items. An item holds its parent, which keeps the whole chain up to the root alive. Enumerate
 * does not sort; a caller that needs an order applies CompareIDs.
 */
#include "velmorex/ui/controller/shell_namespace.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/text/ascii.h"

namespace velmorex::ui {
namespace {

namespace fs = std::filesystem;
using platform::text::LowerAscii;

constexpr char kComputerName[] = "Computer";
constexpr char kHomeName[] = "Home";
constexpr char kDesktopName[] = "Desktop";
constexpr char kComputerParsingName[] = "::{Computer}";
constexpr char kSeparator = '\\';

// The rank of an item's kind in a level.
int rank(ItemKind kind) {
    switch (kind) {
        case ItemKind::Computer: return 0;
        case ItemKind::Home: return 1;
        case ItemKind::Drive: return 2;
        // Desktop shares this rank with file-system items, but Enumerate never puts a Desktop item
        // into a level.
        default: return 3;
    }
}

// This also drops "." and "..", without which every folder would list itself and its parent and
// seem to have a subfolder.
bool hidden(const char* name) { return name[0] == '.'; }

// Whether a directory entry is a folder, following links; without a stat
// where the entry already tells.
bool isFolderEntry(int dirFd, const dirent* e) {
    if (e->d_type == DT_DIR) return true;
    // Some file systems leave the type unknown, so those entries need the stat just as links do.
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
    struct stat st;
    // Flags 0 make the stat follow a link to its target; a dangling link fails here and counts as
    // no folder.
    return ::fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Closes the directory on every way out of a function. Keep it a local that is not copied, since a
// copy would close the same handle twice. `d` is null when the folder could not be opened, and
// users test that before reading.
struct Dir {
    DIR* d;
    explicit Dir(const fs::path& p) : d(::opendir(p.c_str())) {}
    ~Dir() {
        if (d) ::closedir(d);
    }
};

// True when the folder holds a folder that is not hidden; reads only up to
// the first one.
bool hasSubfolder(const fs::path& folder) {
    Dir dir(folder);
    if (!dir.d) return false;
    while (const dirent* e = ::readdir(dir.d)) {
        if (hidden(e->d_name)) continue;
        if (isFolderEntry(::dirfd(dir.d), e)) return true;
    }
    return false;
}

// Takes the first line that begins with the key, so commented or indented lines are passed over. A
// missing file reads no line and gives the empty text, which DesktopFolder takes as no setting.
std::string xdgDesktopSetting(const fs::path& configHome, const fs::path& home) {
    std::ifstream in(configHome / "user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
        const std::string key = "XDG_DESKTOP_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        // The quotes go first, so that $HOME stands at the front for the next test: "$HOME/Desk"
        // in quotes with the home /home/u becomes /home/u/Desk.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        const std::string homeVar = "$HOME";
        if (value.rfind(homeVar, 0) == 0) value = home.string() + value.substr(homeVar.size());
        return value;
    }
    return {};
}

}  // namespace

std::string ShellItemData::parsingName() const {
    if (kind == ItemKind::Computer) return kComputerParsingName;
    return path.string();
}

std::optional<fs::path> ShellItemData::fileSystemPath() const {
    // Besides Computer, an item with an empty path has none to give, such as a drive listed
    // without a folder.
    if (!isFileSystem() || path.empty()) return std::nullopt;
    return path;
}

IconKind ShellItemData::icon(bool open) const {
    switch (kind) {
        case ItemKind::Desktop: return IconKind::Desktop;
        case ItemKind::Computer: return IconKind::Computer;
        case ItemKind::Home: return IconKind::Home;
        case ItemKind::Drive: return IconKind::Drive;
        case ItemKind::FileSystem: break;
    }
    // Only file-system items get here; `open` makes no difference to the other kinds.
    if (!isFolder) return IconKind::File;
    return open ? IconKind::OpenFolder : IconKind::Folder;
}

ShellNamespace::ShellNamespace(DriveSource& drives, fs::path home, fs::path desktop)
    : drives_(drives), home_(std::move(home)) {
    std::error_code ec;
    // The fallback has to read home_, because the parameter `home` was already moved from in the
    // initializer list. With the error code, a folder that cannot be examined counts as missing
    // instead of throwing.
    desktop_ = fs::is_directory(desktop, ec) ? std::move(desktop) : home_;
}

fs::path ShellNamespace::HomeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path("/");
}

fs::path ShellNamespace::DesktopFolder() {
    const fs::path home = HomeFolder();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path configHome = config && *config ? fs::path(config) : home / ".config";
    const std::string setting = xdgDesktopSetting(configHome, home);
    return setting.empty() ? home / kDesktopName : fs::path(setting);
}

ShellItem ShellNamespace::Root() const {
    auto root = std::make_shared<ShellItemData>();
    root->kind = ItemKind::Desktop;
    root->displayName = kDesktopName;
    root->path = desktop_;
    root->isFolder = true;
    root->hasSubfolder = true;  // Computer and Home at least
    return root;
}

ShellItem ShellNamespace::child(const ShellItem& parent, ItemKind kind, std::string relativeId, std::string display,
                                fs::path path) const {
    auto item = std::make_shared<ShellItemData>();
    item->folder = parent;
    item->absoluteId = parent->absoluteId;
    // The copy into the chain comes before the move on the next line, which empties `relativeId`.
    // Below the empty chain of the root, drive X: gets "Computer", "X:".
    item->absoluteId.push_back(relativeId);
    item->relativeId = std::move(relativeId);
    item->kind = kind;
    item->displayName = std::move(display);
    item->path = std::move(path);
    return item;
}

void ShellNamespace::readFolder(const ShellItem& parent, const fs::path& folder, std::vector<ShellItem>& out) const {
    Dir dir(folder);
    if (!dir.d) return;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.d);
        if (!e) break;  // the end, or a failure: what was read stays
        if (hidden(e->d_name)) continue;
        // Casting const away is allowed because child created the object non-const; the item is
        // filled in before anyone else holds it.
        auto item = std::const_pointer_cast<ShellItemData>(
            child(parent, ItemKind::FileSystem, e->d_name, e->d_name, folder / e->d_name));
        item->isFolder = isFolderEntry(::dirfd(dir.d), e);
        // Costs one more directory opening for each folder listed, but looks just one level down
        // and stops at the first hit.
        if (item->isFolder) item->hasSubfolder = hasSubfolder(item->path);
        out.push_back(std::move(item));
    }
}

std::vector<ShellItem> ShellNamespace::Enumerate(const ShellItem& folder) const {
    std::vector<ShellItem> out;
    if (!folder) return out;
    switch (folder->kind) {
        case ItemKind::Desktop: {
            auto computer = std::const_pointer_cast<ShellItemData>(
                child(folder, ItemKind::Computer, kComputerName, kComputerName, {}));
            computer->isFolder = computer->hasSubfolder = true;
            out.push_back(computer);
            auto home = std::const_pointer_cast<ShellItemData>(child(folder, ItemKind::Home, kHomeName, kHomeName, home_));
            home->isFolder = true;
            home->hasSubfolder = hasSubfolder(home_);
            out.push_back(home);
            readFolder(folder, desktop_, out);
            break;
        }
        case ItemKind::Computer:
            for (const DriveEntry& d : drives_.logicalDrives()) {
                // The drive itself is the item's id and the label only part of its text, so a new
                // label changes the display path but not the id. Without a label X: shows as
                // "Local Disk (X:)".
                const std::string label = drives_.label(d.drive);
                const std::string text = (label.empty() ? std::string("Local Disk") : label) + " (" + d.drive + ")";
                auto drive = std::const_pointer_cast<ShellItemData>(child(folder, ItemKind::Drive, d.drive, text, d.folder));
                drive->driveLetter = d.drive;
                drive->isFolder = true;
                drive->hasSubfolder = hasSubfolder(d.folder);
                out.push_back(drive);
            }
            break;
        default:
            // Home, drives and ordinary folders are all read from their path; a file gives an
            // empty level.
            if (folder->isFolder) readFolder(folder, folder->path, out);
            break;
    }
    return out;
}

int ShellNamespace::CompareIDs(const ShellItemData& a, const ShellItemData& b) {
    const int ra = rank(a.kind), rb = rank(b.kind);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (a.kind == ItemKind::Drive) {
        const std::string la = LowerAscii(a.driveLetter), lb = LowerAscii(b.driveLetter);
        return la < lb ? -1 : la > lb ? 1 : 0;
    }
    // The ranks are equal here, and a level holds just one Computer and one Home.
    if (a.kind != ItemKind::FileSystem) return 0;
    const std::string la = LowerAscii(a.relativeId), lb = LowerAscii(b.relativeId);
    // Names that differ only in ASCII case compare equal, so a stable sort is needed to keep them
    // in the order they were read.
    return la < lb ? -1 : la > lb ? 1 : 0;
}

bool ShellNamespace::IsDriveRoot(const fs::path& path) const {
    std::error_code ec;
    for (const DriveEntry& d : drives_.logicalDrives()) {
        // An empty folder would otherwise match an empty `path`.
        if (d.folder.empty()) continue;
        // Comparing the spelling comes first and needs no disk access; equivalent then catches
        // links and other spellings of the same folder, and gives false when either path cannot be
        // examined.
        if (path.lexically_normal() == d.folder.lexically_normal() || fs::equivalent(path, d.folder, ec)) return true;
    }
    return false;
}

bool ShellNamespace::IsTreeFolder(const ShellItemData& item) {
    if (!item.isFolder) return false;
    const std::string name = LowerAscii(item.parsingName());
    // The length test keeps the subtraction below from wrapping around on short names such as "/".
    if (name.size() >= 4) {
        const std::string tail = name.substr(name.size() - 4);
        if (tail == ".zip" || tail == ".cab") return false;
    }
    return true;
}

std::string ShellNamespace::JoinDisplayPath(const std::vector<std::string>& texts) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += kSeparator;
        out += texts[i];
    }
    return out;
}

std::vector<std::string> ShellNamespace::SplitDisplayPath(const std::string& path) {
    std::string lower = LowerAscii(path);
    // The added separator lets the loop close the last part like the others: "Desktop\Home" and
    // "Desktop\Home\" both give "desktop", "home". An empty path gives one empty part, which
    // Resolve rejects as not being the root's name.
    if (lower.empty() || lower.back() != kSeparator) lower += kSeparator;
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = lower.find(kSeparator); at != std::string::npos; at = lower.find(kSeparator, start)) {
        parts.push_back(lower.substr(start, at - start));
        start = at + 1;
    }
    return parts;
}

ShellItem ShellNamespace::Resolve(const std::string& displayPath) const {
    const std::vector<std::string> parts = SplitDisplayPath(displayPath);
    ShellItem item = Root();
    if (parts.empty() || parts.front() != LowerAscii(item->displayName)) return nullptr;
    // Part 0 was the root, so the walk starts below it. Each step reads one whole level, and an
    // empty part from a doubled separator matches nothing and ends in null.
    for (size_t i = 1; i < parts.size(); ++i) {
        ShellItem next;
        std::vector<ShellItem> level = Enumerate(item);
        // Sorting decides which item wins when several match in lower case: for "desktop\home" the
        // virtual Home comes before a desktop folder named "home".
        std::stable_sort(level.begin(), level.end(),
                         [](const ShellItem& a, const ShellItem& b) { return CompareIDs(*a, *b) < 0; });
        for (const ShellItem& c : level)
            if (IsTreeFolder(*c) && LowerAscii(c->displayName) == parts[i]) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        item = next;
    }
    return item;
}

}  // namespace velmorex::ui
