#pragma once
// The data track's panes without their widgets: the folder tree CDirView,
// the file list CFileView and the pane CDataTrackView that holds them with
// the "Bootable CD" box. The controllers own the items and rows and decide
// everything; the widgets mirror them through the view ports below and
// report what the user did (selection, expansion, the end of a label edit,
// drops, header clicks). Changes to the layout go through the document.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/layout_document.h"
#include "brislex/document/view_helpers.h"

namespace brislex {

class CFileView;
class CDlgAddingFiles;
class CBrislexApp;

// Commands of the panes.
inline constexpr uint32_t ID_NEW_FOLDER = 32784;
inline constexpr uint32_t ID_RENAME = 32785;
inline constexpr uint32_t ID_DELETE = 32786;
inline constexpr uint32_t ID_SELECT_ALL = 32788;
inline constexpr uint32_t ID_INVERT_SELECTION = 32789;
inline constexpr uint32_t ID_PROPERTIES = 32794;
inline constexpr uint32_t ID_UP_ONE_LEVEL = 32798;
inline constexpr uint32_t ID_REFRESH = 32800;
inline constexpr uint32_t ID_EDIT_CUT = 57635;
inline constexpr uint32_t ID_EDIT_COPY = 57634;
inline constexpr uint32_t ID_EDIT_PASTE = 57637;
// Convert Audio Format, in the Explorer list and the track lists.
inline constexpr uint32_t ID_CONVERT_AUDIO = 32833;
// The pop-up menu of the panes' context menus.
inline constexpr int IDR_PANE_POPUP = 174;
// Strings.
inline constexpr uint32_t IDS_NEW_FOLDER = 154;
inline constexpr uint32_t IDS_NO_VOLUME_LABEL = 161;
inline constexpr uint32_t IDS_FOLDER_EXISTS = 180;
inline constexpr uint32_t IDS_RENAME_EXISTS = 262;

// Images of the tree: a folder, the selected folder, the disc.
inline constexpr int kImageFolder = 0;
inline constexpr int kImageOpenFolder = 1;
inline constexpr int kImageDisc = 2;

// The item sheets (the property-sheets issue brings them). False while
// none can be shown: Properties is then disabled.
class ItemSheetPort {
  public:
    virtual ~ItemSheetPort() = default;
    virtual bool Available() = 0;
    virtual void ShowFolderSheet(CFileNode& node) = 0;
    virtual void ShowFileSheet(CFileNode& node) = 0;
};

// The "Add folder and file" dialog (the Explorer issue brings it): the
// chosen paths, empty after Cancel. Unavailable: Add does nothing.
class AddFileDialogPort {
  public:
    virtual ~AddFileDialogPort() = default;
    virtual bool Available() = 0;
    virtual std::vector<std::filesystem::path> ChoosePaths() = 0;
};

// The rename rule of the tree and the list: a sibling of that name (262),
// more than 128 characters (162), more than 64 in a locked Joliet layout
// (163), a name the node library cannot carry (a beep). False, after the
// message, when the name is refused.
bool RenameAllowed(const CBrislexDoc& doc, const CFileNode& node, const std::string& text);

// --- The folder tree --------------------------------------------------------------------
using TreeItem = uintptr_t;  // 0: none

// The tree widget, as the controller drives it.
class DirTreePort {
  public:
    virtual ~DirTreePort() = default;
    // Inserts `item` as child `index` of `parent` (0: top level).
    virtual void InsertItem(TreeItem parent, TreeItem item, size_t index, const std::string& label,
                            int image, int selectedImage) = 0;
    // Removes the item and everything below it.
    virtual void DeleteItem(TreeItem item) = 0;
    virtual void SetItem(TreeItem item, const std::string& label, int image, int selectedImage) = 0;
    virtual void ExpandItem(TreeItem item) = 0;
    // Makes `item` the current item (0: none) without reporting it back.
    virtual void SetCaret(TreeItem item) = 0;
    virtual void EditLabel(TreeItem item) = 0;
    virtual bool IsEditingLabel() = 0;
    // Removes the selected text of the label editor.
    virtual void DeleteEditSelection() = 0;
    virtual void ShowContextMenu(int menu) = 0;
    // The cut look (a dimmed item) on or off.
    virtual void SetCutLook(TreeItem /*item*/, bool /*cut*/) {}
};

class CDirView : public LayoutView {
  public:
    CDirView(CBrislexDoc& doc, DirTreePort& port);
    ~CDirView() override;
    CDirView(const CDirView&) = delete;
    CDirView& operator=(const CDirView&) = delete;

    void SetFileView(CFileView* list) { list_ = list; }
    void SetItemSheets(ItemSheetPort* sheets) { sheets_ = sheets; }
    void SetAddFileDialog(AddFileDialogPort* dialog) { addDialog_ = dialog; }

    // --- Building -----------------------------------------------------------
    void FillTree();
    void AddSubfolderItems(TreeItem item);
    TreeItem InsertFolderItem(TreeItem parent, CFileNode* node, int open);
    void RefreshTree(TreeItem item, bool expand);
    void DeleteChildItems(TreeItem item);
    void DeleteFolderItem(TreeItem item);

    // --- Queries ------------------------------------------------------------
    TreeItem RootItem() const { return root_; }
    TreeItem GetCurrentItem() const { return caret_ ? caret_ : lastSelected_; }
    TreeItem CaretItem() const { return caret_; }
    TreeItem LastSelectedItem() const { return lastSelected_; }
    TreeItem ParentItem(TreeItem item) const;
    std::vector<TreeItem> ChildItems(TreeItem item) const;
    CFileNode* ItemNode(TreeItem item) const;
    std::string ItemLabel(TreeItem item) const;
    int ItemImage(TreeItem item) const;
    TreeItem FindItemByNode(const CFileNode* node) const;
    TreeItem FindItemByPath(TreeItem item, const std::string& path) const;
    TreeItem FindChildItemByName(TreeItem parent, const std::string& name) const;
    bool IsBusy() const { return busy_; }

    // --- What the user did ----------------------------------------------------
    void OnSelChanged(TreeItem caret);
    void OnItemExpanded(TreeItem item);
    // The end of a label edit on the caret item (nullopt: cancelled).
    void OnEndLabelEdit(TreeItem item, const std::optional<std::string>& text);
    void OnContextMenu(TreeItem itemUnderPointer);
    // Local paths dropped from the desktop; they go into the current folder.
    void AddDroppedFiles(const std::vector<std::filesystem::path>& paths);
    TreeItem AddPathToTree(const std::filesystem::path& path, TreeItem target);

    // --- Commands -------------------------------------------------------------
    bool IsCommandEnabled(uint32_t command) const;
    // False for a command the tree does not handle.
    bool OnCommand(uint32_t command);
    void NewFolder();
    void Delete();
    void UpOneLevel();

    // --- Transfers inside the layout -----------------------------------------
    // The folder that Cut, Copy or a drag of the tree holds (0: none).
    CFileNode* TransferFolder = nullptr;
    void Cut();
    void Copy();
    void Paste();
    TreeItem CutItem() const { return cutItem_; }
    // A drag of `item` begins: its node becomes the transfer folder.
    void BeginDrag(TreeItem item);
    // The drag ended, dropped or not: the transfer folder is cleared.
    void EndDrag();
    // A drag of this layout's panes released over `item` (0: none); Ctrl
    // held copies, else the nodes move.
    void DropFromLayout(TreeItem item, bool copy);

    // LayoutView.
    void OnUpdate(int hint, CFileNode* root) override;
    void OnAddItems() override;
    void SelectRoot() override;
    void OnViewCommand(uint32_t command) override;
    void OnNodesDeleting(CFileNode* top) override;

  private:
    struct Item {
        TreeItem parent = 0;
        std::vector<TreeItem> children;
        std::string label;
        int image = 0, selectedImage = 0;
        CFileNode* node = nullptr;
    };
    TreeItem insert(TreeItem parent, const std::string& label, int image, int selectedImage,
                    CFileNode* node);
    void removeSubtree(TreeItem item);
    void setImages(TreeItem item, int image);
    std::string labelOf(const CFileNode& node) const;
    std::string rootLabel(bool fallback) const;
    bool isSessionExplorer() const;
    void showInList(CFileNode* node);
    void updateInfoBar();
    void addOnePath(const std::filesystem::path& path, TreeItem target, CDlgAddingFiles& window,
                    bool& stop);

    CBrislexDoc& doc_;
    DirTreePort& port_;
    CFileView* list_ = nullptr;
    ItemSheetPort* sheets_ = nullptr;
    AddFileDialogPort* addDialog_ = nullptr;
    std::map<TreeItem, Item> items_;
    TreeItem nextItem_ = 1;
    TreeItem root_ = 0;
    TreeItem caret_ = 0;
    TreeItem lastSelected_ = 0;
    TreeItem cutItem_ = 0;
    bool busy_ = false;
};

// --- The file list ------------------------------------------------------------------------
struct FileRow {
    CFileNode* node = nullptr;
    bool folder = false;
    // Name, Size, Type, Modified, Status, Source.
    std::array<std::string, 6> texts;
};
inline constexpr size_t kFileColumns = 6;
// Headings (string numbers) and widths of the six columns.
inline constexpr std::array<uint32_t, kFileColumns> kFileColumnHeadings = {137, 136, 138, 139, 217, 239};
inline constexpr std::array<int, kFileColumns> kFileColumnWidths = {130, 80, 100, 150, 80, 250};

class FileListPort {
  public:
    virtual ~FileListPort() = default;
    // Replaces every row; no row is selected afterwards.
    virtual void SetRows(const std::vector<FileRow>& rows) = 0;
    virtual void SetSelected(const std::vector<bool>& selected) = 0;
    virtual void EditLabel(size_t row) = 0;
    virtual bool IsEditingLabel() = 0;
    virtual void DeleteEditSelection() = 0;
    virtual void Focus() = 0;
    virtual void ShowContextMenu(int menu) = 0;
    // The cut look of the rows (until the rows are set again).
    virtual void SetCutRows(const std::vector<bool>& /*cut*/) {}
};

// CompareItems: negative when `a` goes first under sort mode `mode`.
int CompareItems(const CFileNode* a, const CFileNode* b, int mode);
// The sort mode after a click on `column`, from `mode`; `shortNames` for
// formats 1 and 2.
int SortModeAfterClick(int mode, int column, bool shortNames);

class CFileView : public LayoutView {
  public:
    CFileView(CBrislexDoc& doc, FileListPort& port, TypeNamePort* types = nullptr);
    ~CFileView() override;
    CFileView(const CFileView&) = delete;
    CFileView& operator=(const CFileView&) = delete;

    void SetDirView(CDirView* tree) { tree_ = tree; }
    void SetItemSheets(ItemSheetPort* sheets) { sheets_ = sheets; }

    void ShowFolder(CFileNode* node);
    void FillList(CFileNode* folder);
    CFileNode* CurrentFolder() const { return folder_; }
    // The new folder's row opens for renaming.
    void StartEditing(CFileNode* node);
    const std::vector<FileRow>& Rows() const { return rows_; }
    const std::vector<bool>& Selection() const { return selected_; }
    int SortMode() const { return sortMode_; }
    TreeItem AddPathAtRow(int row, const std::filesystem::path& path);

    // --- What the user did ----------------------------------------------------
    void OnSelectionChanged(const std::vector<bool>& selected);
    void OnFocusedRow(int row) { focused_ = row; }
    void OnColumnClick(int column);
    void OnEndLabelEdit(size_t row, const std::optional<std::string>& text);
    void OnDoubleClick();
    void OnContextMenu();
    void AddDroppedFiles(const std::vector<std::filesystem::path>& paths);

    // --- Commands -------------------------------------------------------------
    bool IsCommandEnabled(uint32_t command) const;
    bool OnCommand(uint32_t command);
    void Delete();
    size_t SelectAll();
    void InvertSelection();

    // --- Transfers inside the layout -----------------------------------------
    // The nodes that Cut, Copy or a drag of the list holds, in row order
    // (not owned).
    std::vector<CFileNode*> TransferList;
    void Cut();
    void Copy();
    void Paste();
    const std::vector<bool>& CutRows() const { return cut_; }
    bool IsDragging() const { return dragging_; }
    // A drag of the selected rows begins: they become the transfer list.
    void BeginDrag();
    // The drag ended, dropped or not: the transfer list is emptied.
    void EndDrag();
    // A drag of this layout's panes released over `row` (-1: empty
    // space); Ctrl held copies, else the nodes move.
    void DropFromLayout(int row, bool copy);
    // Moves or copies the transfer set (the list's, or the tree's folder)
    // into `destination` in the "Adding files..." window; the last result.
    uint32_t MoveFiles(CFileNode* destination);
    uint32_t CopyFiles(CFileNode* destination);
    // Copies `node` and, for a folder, everything below it into
    // `destination`: 0, 209 (a file not replaced), 201 (cancelled), 401
    // (no copy made) or the node library's 2 and 7.
    uint32_t CopyNodeTree(CFileNode* node, CFileNode* destination, CDlgAddingFiles& window);

    // LayoutView.
    void OnUpdate(int hint, CFileNode* root) override;
    void OnNodesDeleting(CFileNode* top) override;

  private:
    FileRow rowOf(CFileNode* node) const;
    void sortRows();
    int firstSelected() const;
    void updateInfoBar();

    CBrislexDoc& doc_;
    FileListPort& port_;
    TypeNamePort* types_;
    CDirView* tree_ = nullptr;
    ItemSheetPort* sheets_ = nullptr;
    CFileNode* folder_ = nullptr;
    std::vector<FileRow> rows_;
    std::vector<bool> selected_;
    std::vector<bool> cut_;
    int focused_ = -1;
    int sortMode_ = 0;
    bool dragging_ = false;
};

// Results of the transfers beyond the document's.
inline constexpr uint32_t kResultNoCopy = 401;
// Strings of the transfers.
inline constexpr uint32_t IDS_MOVE_FILES = 172;
inline constexpr uint32_t IDS_MOVING_FILES_TO = 173;
inline constexpr uint32_t IDS_CANNOT_MOVE = 174;
inline constexpr uint32_t IDS_COPY_FILES = 175;
inline constexpr uint32_t IDS_COPYING_FILES_TO = 176;
inline constexpr uint32_t IDS_CANNOT_COPY = 177;
inline constexpr uint32_t kTransferCopy = 1;
inline constexpr uint32_t kTransferMove = 2;
inline constexpr uint32_t kTransferFromTree = 1;
inline constexpr uint32_t kTransferFromList = 2;

// --- The pane -----------------------------------------------------------------------------
inline constexpr int IDC_BOOTABLE = 1168;

// The "Bootable CD" box, shown only for Data layouts.
class BootableBoxPort {
  public:
    virtual ~BootableBoxPort() = default;
    virtual void ShowBootable(bool visible, bool checked) = 0;
};

class CDataTrackView : public LayoutView {
  public:
    CDataTrackView(CBrislexDoc& doc, BootableBoxPort& box);
    ~CDataTrackView() override;
    CDataTrackView(const CDataTrackView&) = delete;
    CDataTrackView& operator=(const CDataTrackView&) = delete;
    void OnInitialUpdate() { updateBox(); }
    void OnUpdate(int hint, CFileNode* root) override;
    // A click on the box: the flag follows it, and the layout is modified.
    void OnBootableClicked(bool checked);

  private:
    void updateBox();
    CBrislexDoc& doc_;
    BootableBoxPort& box_;
};

}  // namespace brislex
