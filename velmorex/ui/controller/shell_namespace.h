#pragma once
// The namespace Velmorex's folder tree and file list show: the user's
// Desktop at the root; under it "Computer" (one item per logical drive, with
// its mount folder as its path), "Home", then the desktop folder's own
// entries; below a drive or a folder its entries. Plain C++: the views map
// its items, icons and order onto Qt widgets.
//
// Levels are read one at a time, when asked. Hidden items (dot-names) are
// never listed. A level that fails (an unreadable folder, a vanished drive)
// ends quietly with what was read.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmorex/engine/drive_table.h"

namespace velmorex::ui {

// The drives the views list: the drive table, or a fake in tests.
class DriveSource {
  public:
    virtual ~DriveSource() = default;
    virtual std::vector<DriveEntry> logicalDrives() = 0;
    virtual std::string label(const std::string& drive) = 0;
};

// The program's drive table as a source.
class DriveTableSource : public DriveSource {
  public:
    explicit DriveTableSource(DriveTable& table) : table_(table) {}
    std::vector<DriveEntry> logicalDrives() override { return table_.logicalDrives(); }
    std::string label(const std::string& drive) override { return table_.label(drive); }

  private:
    DriveTable& table_;
};

enum class ItemKind { Desktop, Computer, Home, Drive, FileSystem };
enum class IconKind { Desktop, Computer, Home, Drive, Folder, OpenFolder, File };

// One item of the namespace: its containing folder item, its own name in
// that folder, and its chain of names from the Desktop (empty for the root).
struct ShellItemData {
    std::shared_ptr<const ShellItemData> folder;
    std::string relativeId;
    std::vector<std::string> absoluteId;

    ItemKind kind = ItemKind::FileSystem;
    std::string displayName;       // the normal display name
    std::filesystem::path path;    // empty for Computer
    bool isFolder = false;         // a folder (or a link to one)
    bool hasSubfolder = false;     // holds a folder that is not hidden
    std::string driveLetter;       // "X:" for a drive

    bool isFileSystem() const { return kind != ItemKind::Computer; }
    // The full path of a file-system item, a fixed text for the virtual one.
    std::string parsingName() const;
    // The path when the item has one (SHGetPathFromIDList).
    std::optional<std::filesystem::path> fileSystemPath() const;
    IconKind icon(bool open = false) const;
};
using ShellItem = std::shared_ptr<const ShellItemData>;

class ShellNamespace {
  public:
    // Paths of the user's folders; `desktop` is used when it exists, else
    // `home` stands in for it.
    ShellNamespace(DriveSource& drives, std::filesystem::path home, std::filesystem::path desktop);
    // The user's folders from the environment: $HOME, and XDG_DESKTOP_DIR
    // of $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/Desktop.
    static std::filesystem::path HomeFolder();
    static std::filesystem::path DesktopFolder();

    ShellItem Root() const;
    // Every item of one level (folders and others), in no particular order.
    std::vector<ShellItem> Enumerate(const ShellItem& folder) const;
    // The order of one level: the virtual items first (Computer before
    // Home), drives by letter, file-system items by their names in ASCII
    // lower case, byte by byte.
    static int CompareIDs(const ShellItemData& a, const ShellItemData& b);
    // True when `path` is a drive's mount folder.
    bool IsDriveRoot(const std::filesystem::path& path) const;
    // The tree shows folders only; ".zip" and ".cab" names never as folders.
    static bool IsTreeFolder(const ShellItemData& item);

    // Display paths: the display texts from the root down, joined with "\".
    static std::string JoinDisplayPath(const std::vector<std::string>& texts);
    // The components of a display path, lower-cased, as the walk compares
    // them (the last one included, a trailing "\" dropped).
    static std::vector<std::string> SplitDisplayPath(const std::string& path);
    // The item a display path names, or null at the first missing component.
    ShellItem Resolve(const std::string& displayPath) const;

    const std::filesystem::path& desktop() const { return desktop_; }
    const std::filesystem::path& home() const { return home_; }

  private:
    ShellItem child(const ShellItem& parent, ItemKind kind, std::string relativeId, std::string display,
                    std::filesystem::path path) const;
    void readFolder(const ShellItem& parent, const std::filesystem::path& folder, std::vector<ShellItem>& out) const;

    DriveSource& drives_;
    std::filesystem::path home_;
    std::filesystem::path desktop_;
};

}  // namespace velmorex::ui
