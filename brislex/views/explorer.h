#pragma once
// The Explorer source pane without its widgets: the machine's namespace as
// the pane shows it (the Desktop, My Computer with the drive list's drives,
// "/" and the mounted volumes), the folder tree CExplrDirView and the file
// list CExplrFileView, and the drops of their sources into the data panes.
// Everything is read through ExplorerNamespacePort, so that the tests feed
// a home, a desktop folder, the drives and a mount table of their own.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "brislex/recording/convert_audio.h"
#include "brislex/views/data_panes.h"
#include "platform/findfile/findfile.h"

namespace brislex {

class CExplrFileView;

// Commands of the Explorer panes (beside the data panes' ones).
inline constexpr uint32_t ID_FIND = 32797;
inline constexpr uint32_t ID_PLAY = 32804;
// Strings.
inline constexpr uint32_t IDS_MY_COMPUTER = 460;
inline constexpr uint32_t IDS_UNKNOWN_PLAY_FORMAT = 152;
inline constexpr uint32_t IDS_PLAY_LIST_NAME = 636;
inline constexpr uint32_t IDS_PLAYER_FAILED = 638;

// --- The namespace ------------------------------------------------------------------------
enum class ShellKind {
    Desktop,     // the root
    Home,        // the user's home folder
    MyComputer,  // our own item
    Drive,       // a drive of the drive list
    Volume,      // "/" or a mounted volume
    Folder,
    File,
    CdaTrack,  // "TrackNN.cda" of an audio disc
};

struct ShellItem {
    ShellKind kind = ShellKind::Folder;
    std::string name;             // the display name
    std::filesystem::path path;   // the file-system path (none for My Computer or a track)
    char letter = 0;              // drives and their tracks
    int track = 0;                // CdaTrack
    bool hidden = false;          // a dot-name
    bool link = false;            // a symbolic link
    bool hasFindData = false;     // size and time below are known
    uint64_t size = 0;
    FILETIME modified{};
    bool IsFolder() const { return kind != ShellKind::File && kind != ShellKind::CdaTrack; }
    bool operator==(const ShellItem& o) const {
        return kind == o.kind && path == o.path && letter == o.letter && track == o.track;
    }
};

// A drive as the Explorer shows it.
struct ExplorerDrive {
    char letter = 0;
    std::string volumeName;        // the disc's volume name, or empty
    std::filesystem::path folder;  // where its files are, or empty
    int audioTracks = 0;           // the tracks of an audio disc, or 0
};

class ExplorerNamespacePort {
  public:
    virtual ~ExplorerNamespacePort() = default;
    virtual std::filesystem::path HomeFolder() = 0;
    virtual std::filesystem::path DesktopFolder() = 0;
    // Every drive of the drive list, in letter order.
    virtual std::vector<ExplorerDrive> Drives() = 0;
    virtual std::filesystem::path MountTable() = 0;
};

// "Label (X:)" of a drive.
std::string DriveLabel(const ExplorerDrive& drive);
// The children of a folder item, in the namespace's order; `foldersOnly`
// drops files and hidden items (the tree's view).
std::vector<ShellItem> ShellChildren(ExplorerNamespacePort& ns, const ShellItem& folder, bool foldersOnly);
// The path the layout adds: "X:\" for a drive, "X:\TrackNN.cda" for a
// track, the file-system path otherwise (empty for the Desktop's own items
// without one).
std::string ShellItemPath(const ShellItem& item);
// The shell item of a file-system path (its find data read).
ShellItem ShellItemOfPath(const std::filesystem::path& path);

// The tree's sibling order: drives first by letter, then folders by name
// without case, our own items in the order the namespace gives them.
// Negative when `a` goes first.
int CompareExplorerItems(const ShellItem& a, size_t orderA, const ShellItem& b, size_t orderB);

// Writes a play list: each entry followed by "\n", through a temporary file
// renamed over `list` (mode 0600). False when it could not be written.
[[nodiscard]] bool WritePlayList(const std::filesystem::path& list, const std::vector<std::string>& entries);
// Writes the play list "playtrks.m3u" into `folder` (mode 0600, each entry
// followed by "\n") and hands it to the desktop's handler for play lists;
// 638 when the file cannot be written or no handler starts. True when
// handed over.
bool HandPlaylistToPlayer(const std::vector<std::string>& entries, const std::filesystem::path& folder);

// Inverts the selection of every row.
void InvertListSelection(std::vector<bool>& selected);

// --- The folder tree ----------------------------------------------------------------------
class ExplorerTreePort : public DirTreePort {
  public:
    // Collapses the item and shows it expandable again.
    virtual void CollapseItem(TreeItem item) = 0;
};

class CExplrDirView : public LayoutView {
  public:
    CExplrDirView(ExplorerNamespacePort& ns, ExplorerTreePort& port);
    ~CExplrDirView() override;
    // Registers the tree with the document: the main frame's disc arrivals
    // reach it, and a new layout expands My Computer.
    void AttachDocument(CBrislexDoc& doc);
    // LayoutView.
    void OnUpdate(int hint, CFileNode* root) override;
    CExplrDirView(const CExplrDirView&) = delete;
    CExplrDirView& operator=(const CExplrDirView&) = delete;
    void SetFileView(CExplrFileView* list) { list_ = list; }

    void FillRoot();
    void FillChildren(TreeItem item);
    void ExpandMyComputer();
    void RefreshDrive(char letter);
    void SelectItem(TreeItem item);
    // Opens the folder of a list row (a double click): the caret's parent
    // or one of the caret's children.
    void SelectListItemFolder(const ShellItem& row);

    // --- What the user did ----------------------------------------------------
    void OnItemExpanding(TreeItem item);
    void OnSelChanged(TreeItem item);
    // A right click makes the item under the pointer the caret, no menu.
    void OnRightClick(TreeItem item) { SelectItem(item); }

    bool IsCommandEnabled(uint32_t command) const;
    bool OnCommand(uint32_t command);

    // --- Queries ------------------------------------------------------------
    TreeItem RootItem() const { return root_; }
    TreeItem CaretItem() const { return caret_; }
    TreeItem ParentItem(TreeItem item) const;
    std::vector<TreeItem> ChildItems(TreeItem item) const;
    const ShellItem* Item(TreeItem item) const;
    std::string ItemLabel(TreeItem item) const;
    bool ExpandedOnce(TreeItem item) const;
    TreeItem FindMyComputerItem() const;
    std::string GetItemPath(TreeItem item) const;

  private:
    struct Node {
        TreeItem parent = 0;
        std::vector<TreeItem> children;
        ShellItem item;
        bool expandedOnce = false;
    };
    TreeItem insert(TreeItem parent, const ShellItem& item, size_t index);
    void deleteChildren(TreeItem item);
    void showInList(TreeItem item);

    ExplorerNamespacePort& ns_;
    ExplorerTreePort& port_;
    CBrislexDoc* doc_ = nullptr;
    CExplrFileView* list_ = nullptr;
    std::map<TreeItem, Node> nodes_;
    TreeItem nextItem_ = 1;
    TreeItem root_ = 0;
    TreeItem caret_ = 0;
    bool busy_ = false;
};

// --- The file list ------------------------------------------------------------------------
// What the Convert command takes from the program: the WMA support flag
// and the converter's buffer.
struct ExplorerConversion {
    bool wmaSupported = false;
    ConvertAudioEnvironment environment;
};

struct ExplorerRow {
    ShellItem item;
    // Name, Size, Type, Modified.
    std::array<std::string, 4> texts;
};
inline constexpr std::array<uint32_t, 4> kExplorerColumnHeadings = {137, 136, 138, 139};
inline constexpr std::array<int, 4> kExplorerColumnWidths = {150, 100, 100, 150};

class ExplorerListPort {
  public:
    virtual ~ExplorerListPort() = default;
    // Replaces every row; no row is selected afterwards.
    virtual void SetRows(const std::vector<ExplorerRow>& rows) = 0;
    virtual void SetSelected(const std::vector<bool>& selected) = 0;
    virtual void Focus() = 0;
};

// CompareShellItems: negative when `a` goes first under key 0-7 (name,
// size, type, modified; even keys ascending with folders first, odd keys
// descending with folders last).
int CompareShellItems(const ExplorerRow& a, const ExplorerRow& b, int key);
// The key after a click on `column` (0-3).
int ShellSortKeyAfterClick(int key, int column);

class CExplrFileView {
  public:
    CExplrFileView(ExplorerNamespacePort& ns, ExplorerListPort& port, TypeNamePort* types = nullptr);
    CExplrFileView(const CExplrFileView&) = delete;
    CExplrFileView& operator=(const CExplrFileView&) = delete;
    void SetDirView(CExplrDirView* tree) { tree_ = tree; }
    void SetConversion(std::function<ExplorerConversion()> conversion) { conversion_ = std::move(conversion); }

    void FillFromFolder(const ShellItem& folder);
    void Clear();
    const std::vector<ExplorerRow>& Rows() const { return rows_; }
    const std::vector<bool>& Selection() const { return selected_; }
    int SortKey() const { return key_; }
    std::string GetItemPath(size_t row) const;
    // The paths of the selected rows, top to bottom.
    std::vector<std::string> SelectedPaths() const;

    // --- What the user did ----------------------------------------------------
    void OnSelectionChanged(const std::vector<bool>& selected);
    void OnColumnClick(int column);
    void OnDoubleClick(int row);

    bool IsCommandEnabled(uint32_t command) const;
    bool OnCommand(uint32_t command);
    // Audio rows go into the play list (in the program's runtime folder),
    // video rows to the media player at once, any other row gives 152.
    void OnPlay();
    // Each selected audio file is offered to the Convert dialog; the
    // accepted ones are converted in row order, each in the Converting
    // audio dialog, until one is cancelled. Rows that are no audio source
    // are passed over; a WMA source without WMA support ends the command.
    void OnConvert();

  private:
    void sortRows();
    std::function<ExplorerConversion()> conversion_;
    ExplorerNamespacePort& ns_;
    ExplorerListPort& port_;
    TypeNamePort* types_;
    CExplrDirView* tree_ = nullptr;
    std::vector<ExplorerRow> rows_;
    std::vector<bool> selected_;
    int key_ = 0;
};

// --- Drops into the data panes ------------------------------------------------------------
// The Explorer's sources dropped on the data file list at `row` (a folder
// row, else the tree's current folder) or on the data tree's `item`: each
// path is added in turn, stopping when the user cancels (LastAnswer 2);
// the tree then shows the folder used. A drop always adds copies.
void DropOnDataList(CBrislexDoc& doc, CFileView& list, CDirView& tree, int row,
                    const std::vector<std::string>& paths);
void DropOnDataTree(CBrislexDoc& doc, CDirView& tree, TreeItem item, const std::vector<std::string>& paths);

}  // namespace brislex
