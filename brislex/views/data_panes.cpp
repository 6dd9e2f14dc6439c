/*
 * Runs the folder tree, the file list beside it and the bootable box on top of the document's node
 * tree, and reaches the widgets through ports. The tree keeps an item per folder in items_, and
 * the list keeps a row per child of folder_. A selection in the tree makes the list show that
 * folder, while the list hands new folders, added paths and folder deletion back to the tree.
 * Items and rows hold plain CFileNode pointers, so they must be dropped or rebuilt whenever nodes
 * are deleted. busy_ keeps selection reports from being acted on while the tree is being rebuilt.
 */
#include "brislex/views/data_panes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "brislex/document/dates.h"
#include "brislex/document/log.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "brislex/views/adding.h"
#include "platform/findfile/findfile.h"

namespace brislex {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;

namespace {

bool shortNameFormat(uint8_t format) {
    return format == quillan::kFormatMsDos || format == quillan::kFormatIso9660;
}

void updateFrameInfoBar() {
    if (MainFramePort* frame = CurrentPorts().frame) frame->updateCDInfoBar();
}

// The tree control's sorted insertion: labels without regard to case.
bool labelBefore(const std::string& a, const std::string& b) {
    // Strictly less, so a label equal to an existing one does not count as coming before it and
    // insert() places it after.
    return StringUpperCmp(a.c_str(), b.c_str()) < 0;
}

// FILETIME counts 100-nanosecond ticks from 1601, the system clock here microseconds from 1970.
// Each microsecond is 10 ticks and the constant is the distance between the two epochs: one second
// past 1970 gives 10000000 ticks plus the constant, split into low and high 32 bits.
FILETIME nowFileTime() {
    using namespace std::chrono;
    const auto since = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const uint64_t ticks = uint64_t(since) * 10 + 116444736000000000ull;
    FILETIME t;
    t.dwLowDateTime = uint32_t(ticks);
    t.dwHighDateTime = uint32_t(ticks >> 32);
    return t;
}

int compareTimes(const FILETIME& a, const FILETIME& b) {
    const uint64_t x = platform::findfile::FileTimeTicks(a), y = platform::findfile::FileTimeTicks(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Null for a null node and for a node of another class. The expand and selected marks exist on
// CFileNodeEx alone, so callers test the result before they touch a mark.
CFileNodeEx* asEx(CFileNode* node) {
    return dynamic_cast<CFileNodeEx*>(node);
}

// Returns a copy of the child pointers, empty for a null node or one without a list. Callers can
// therefore delete the children while they walk the result.
std::vector<CFileNode*> childrenOf(CFileNode* node) {
    std::vector<CFileNode*> out;
    if (!node) return out;
    const CFileNodeList* list = node->GetChildListPtr();
    for (size_t i = 0; list && i < list->GetCount(); ++i) out.push_back(list->NodeAt(i));
    return out;
}

}  // namespace

// Shared by the tree and the list before they change a node's name. The checks run in order and
// the first that fails tells the user and ends the rename: a sibling with that name, the general
// length limit, the Joliet limit, then characters the disc cannot carry, which only beeps. A node
// without a parent skips the sibling check.
bool RenameAllowed(const CBrislexDoc& doc, const CFileNode& node, const std::string& text) {
    if (node.GetParent() && node.GetParent()->FindChildNode(text)) {
        ShowMessage(FormatString(IDS_RENAME_EXISTS, {text}), MsgButtons::Ok, MsgIcon::Warning);
        return false;
    }
    const size_t length = NameLength(text);
    if (length > kMaxNameLength) {
        ShowMessage(FormatString(IDS_NAME_OVER_128, {text}));
        return false;
    }
    // A name over the Joliet limit but within the general one is refused only when the layout uses
    // Joliet names and m_jolietLocked is set; otherwise it passes.
    if (length > kMaxJolietNameLength && doc.FileNameFormat == quillan::kFormatJoliet && doc.m_jolietLocked) {
        ShowMessage(FormatString(IDS_NAME_OVER_64_LOCKED, {text}), MsgButtons::Ok, MsgIcon::Warning);
        return false;
    }
    if (!quillan::IsCarriableName(text)) {
        if (UiHost* ui = CurrentPorts().ui) ui->beep();
        return false;
    }
    return true;
}

// ============================================================================================
// The folder tree
// ============================================================================================

CDirView::CDirView(CBrislexDoc& doc, DirTreePort& port) : doc_(doc), port_(port) {
    // The document calls registered views back through OnUpdate, so the destructor must take this
    // one out again. The document is held by reference and has to outlive the view.
    doc_.AddView(ViewClass::DirView, this);
}

CDirView::~CDirView() {
    doc_.RemoveView(this);
}

bool CDirView::isSessionExplorer() const {
    return doc_.m_layoutType == kLayoutSessionExplorer;
}

// Takes the first text that is not empty: the volume label, then the root node's name, then the
// placeholder string if `fallback` is set. Without `fallback` the result can be empty.
std::string CDirView::rootLabel(bool fallback) const {
    std::string label;
    doc_.GetVolumeLabel(label);
    if (label.empty()) label = doc_.m_root.GetFileName();
    if (label.empty() && fallback) label = LoadString(IDS_NO_VOLUME_LABEL);
    return label;
}

std::string CDirView::labelOf(const CFileNode& node) const {
    return shortNameFormat(doc_.FileNameFormat) ? node.GetShortFileName(0) : node.GetFileName();
}

// Adds the item to items_ and to the widget under the same id, and `index` tells the widget the
// place that was worked out here. A parent of 0 makes a top item at index 0. Ids count up and are
// not used again, so an id kept after its item is gone finds nothing.
TreeItem CDirView::insert(TreeItem parent, const std::string& label, int image, int selectedImage,
                          CFileNode* node) {
    const TreeItem id = nextItem_++;
    Item item;
    item.parent = parent;
    item.label = label;
    item.image = image;
    item.selectedImage = selectedImage;
    item.node = node;
    size_t index = 0;
    if (parent) {
        std::vector<TreeItem>& siblings = items_[parent].children;
        // Stops at the first sibling that sorts after the new label. With "Alpha" and "delta"
        // present, "Beta" stops at "delta" and gets index 1; "Zeta" finds none and goes to the
        // end.
        auto at = std::find_if(siblings.begin(), siblings.end(),
                               [&](TreeItem s) { return labelBefore(label, items_[s].label); });
        index = size_t(at - siblings.begin());
        siblings.insert(at, id);
    }
    items_[id] = std::move(item);
    port_.InsertItem(parent, id, index, label, image, selectedImage);
    return id;
}

// Forgets an item and all below it in items_ only; the widget's item and the entry in the parent's
// child list are left to the caller.
void CDirView::removeSubtree(TreeItem item) {
    auto it = items_.find(item);
    if (it == items_.end()) return;
    // Walks a copy of the child ids, so the loop does not depend on the entry while the recursion
    // erases from items_.
    for (TreeItem child : std::vector<TreeItem>(it->second.children)) removeSubtree(child);
    // Each remembered id is cleared along with its item, so 0 reliably means "none" and no id in
    // these fields names an erased item.
    if (caret_ == item) caret_ = 0;
    if (lastSelected_ == item) lastSelected_ = 0;
    if (cutItem_ == item) cutItem_ = 0;
    if (root_ == item) root_ = 0;
    items_.erase(item);
}

// Sets the normal and the selected image alike, so the picture depends on what OnSelChanged
// decided and not on the widget's own idea of the selection.
void CDirView::setImages(TreeItem item, int image) {
    auto it = items_.find(item);
    if (it == items_.end()) return;
    it->second.image = it->second.selectedImage = image;
    port_.SetItem(item, it->second.label, image, image);
}

TreeItem CDirView::ParentItem(TreeItem item) const {
    auto it = items_.find(item);
    return it == items_.end() ? 0 : it->second.parent;
}

std::vector<TreeItem> CDirView::ChildItems(TreeItem item) const {
    auto it = items_.find(item);
    return it == items_.end() ? std::vector<TreeItem>{} : it->second.children;
}

CFileNode* CDirView::ItemNode(TreeItem item) const {
    auto it = items_.find(item);
    return it == items_.end() ? nullptr : it->second.node;
}

std::string CDirView::ItemLabel(TreeItem item) const {
    auto it = items_.find(item);
    return it == items_.end() ? std::string() : it->second.label;
}

int CDirView::ItemImage(TreeItem item) const {
    auto it = items_.find(item);
    return it == items_.end() ? -1 : it->second.image;
}

void CDirView::showInList(CFileNode* node) {
    if (list_) list_->ShowFolder(node);
}

void CDirView::updateInfoBar() {
    updateFrameInfoBar();
}

// --- Building ---------------------------------------------------------------------------------

void CDirView::FillTree() {
    // Deleting widget items can make the widget report a new selection; OnSelChanged ignores such
    // reports while busy_ is set. Every way out of this method has to clear it.
    busy_ = true;
    if (root_) port_.DeleteItem(root_);
    items_.clear();
    root_ = caret_ = lastSelected_ = cutItem_ = 0;
    // This layout type leaves the tree empty, with root_ and caret_ at 0. Methods that need a
    // target item return early in that state.
    if (isSessionExplorer()) {
        busy_ = false;
        return;
    }
    root_ = insert(0, rootLabel(true), kImageDisc, kImageDisc, &doc_.m_root);
    // The root is the default selection. It is set before the subfolders are added because
    // AddSubfolderItems replaces it when it meets a node carrying the selected mark.
    lastSelected_ = root_;
    AddSubfolderItems(root_);
    busy_ = false;
}

// Builds the items below `item` by recursion and restores the state kept in the nodes: an expanded
// mark opens the item again, and a selected mark makes it lastSelected_ and shows its folder in
// the list. This is how expansion and selection survive a rebuild although the items get new ids.
void CDirView::AddSubfolderItems(TreeItem item) {
    CFileNode* node = ItemNode(item);
    if (!node) return;
    const std::vector<CFileNode*> children = childrenOf(node);
    if (children.empty()) {
        // An item without child items cannot expand: its mark ends cleared.
        if (CFileNodeEx* ex = asEx(node); ex && ex->IsExpanded()) ex->SetExpand(0);
        if (CFileNodeEx* ex = asEx(node); ex && ex->IsSelected()) {
            showInList(node);
            lastSelected_ = item;
        }
        return;
    }
    for (CFileNode* child : children) {
        if (!child->IsDirNode()) continue;
        const TreeItem sub = InsertFolderItem(item, child, 0);
        AddSubfolderItems(sub);
    }
    CFileNodeEx* ex = asEx(node);
    if (ex && ex->IsExpanded()) {
        // Expansion comes after the child items exist. A folder holding only files has children
        // but no child items, so its expanded mark is cleared as for an empty one.
        if (!ChildItems(item).empty())
            port_.ExpandItem(item);
        else
            ex->SetExpand(0);
    }
    if (ex && ex->IsSelected()) {
        showInList(node);
        lastSelected_ = item;
    }
}

TreeItem CDirView::InsertFolderItem(TreeItem parent, CFileNode* node, int open) {
    if (!node) return 0;
    const int image = open ? kImageOpenFolder : kImageFolder;
    return insert(parent, labelOf(*node), image, image, node);
}

// Removes each child from the widget and then from items_, and empties the child list last.
// ChildItems returns a copy, so the loop is not disturbed. `item` itself keeps its id.
void CDirView::DeleteChildItems(TreeItem item) {
    for (TreeItem child : ChildItems(item)) {
        port_.DeleteItem(child);
        removeSubtree(child);
    }
    if (auto it = items_.find(item); it != items_.end()) it->second.children.clear();
}

// Rebuilds everything below `item`, or below the root for 0. `item` keeps its id, but its
// descendants get new ones, so ids of lower items taken before the call are stale afterwards. With
// `expand` the item is opened and its node marked, if it has child items.
void CDirView::RefreshTree(TreeItem item, bool expand) {
    busy_ = true;
    if (!item) {
        item = root_;
        if (!item) {
            busy_ = false;
            return;
        }
        // Only a refresh of the whole tree renews the root's label, since the volume label may
        // have changed; the placeholder is not used here.
        items_[item].label = rootLabel(false);
        port_.SetItem(item, items_[item].label, items_[item].image, items_[item].selectedImage);
    }
    const TreeItem keep = lastSelected_;
    DeleteChildItems(item);
    busy_ = false;
    if (!lastSelected_ && keep && items_.count(keep)) lastSelected_ = keep;
    AddSubfolderItems(item);
    if (expand && !ChildItems(item).empty()) {
        port_.ExpandItem(item);
        if (CFileNodeEx* ex = asEx(ItemNode(item))) ex->SetExpand(1);
    }
    // If the selected item went with the old children and no rebuilt node carries the selected
    // mark, the selection falls back to the root, so the caret has an item whenever the tree has
    // one.
    if (!lastSelected_) lastSelected_ = root_;
    caret_ = lastSelected_;
    port_.SetCaret(caret_);
}

// Deletes the item's node from the document together with its items. It neither asks the user nor
// rebuilds the list; the Delete methods of the two panes do that around it.
void CDirView::DeleteFolderItem(TreeItem item) {
    CFileNode* node = ItemNode(item);
    if (!node) return;
    busy_ = true;
    // A node without a parent is the root. For any other, the widget item, the id in the parent's
    // child list and the subtree in items_ go first and the node last, so no item is left pointing
    // at a deleted node.
    if (node->GetParent()) {
        const TreeItem parent = ParentItem(item);
        port_.DeleteItem(item);
        if (auto it = items_.find(parent); it != items_.end())
            std::erase(it->second.children, item);
        removeSubtree(item);
        doc_.DeleteFileNode(node);
    } else {
        // The root stays; everything below it goes.
        DeleteChildItems(item);
        for (CFileNode* child : childrenOf(node)) doc_.DeleteFileNode(child);
    }
    doc_.SetModifiedFlag(true);
    updateInfoBar();
    busy_ = false;
}

// --- Finding ---------------------------------------------------------------------------------------

TreeItem CDirView::FindItemByNode(const CFileNode* node) const {
    if (!node) return 0;
    if (node == &doc_.m_root) return root_;
    CString path;
    // The lookup goes by names and not by pointers: the node's full path in Joliet form is
    // followed down from the root item.
    node->GetFullPathNameA(path, quillan::kFormatJoliet);
    return FindItemByPath(root_, path);
}

// The path starts with the name of `item` itself. For "Disc\Docs\Letters" at the root, the first
// part is cut off, the child named "Docs" is searched with "Docs\Letters", and its child "Letters"
// then equals the whole remaining path and is returned. The cut part is not compared with the
// item's name. A part without a matching child gives 0.
TreeItem CDirView::FindItemByPath(TreeItem item, const std::string& path) const {
    CFileNode* node = ItemNode(item);
    if (!node) return 0;
    if (StringUpperCmp(path.c_str(), node->GetFileName().c_str()) == 0) return item;
    const size_t slash = path.find('\\');
    if (slash == std::string::npos) return 0;
    const std::string rest = path.substr(slash + 1);
    const std::string first = rest.substr(0, rest.find('\\'));
    for (TreeItem child : ChildItems(item)) {
        CFileNode* c = ItemNode(child);
        if (c && c->GetFileName() == first) return FindItemByPath(child, rest);
    }
    return 0;
}

TreeItem CDirView::FindChildItemByName(TreeItem parent, const std::string& name) const {
    CFileNode* node = ItemNode(parent);
    if (!node) return 0;
    // FindItemByPath expects the parent's own name in front, so it is added here. An empty parent
    // name still works: the path becomes "\name" and the empty first part is cut off.
    std::string path = node->GetFileName();
    if (path.empty() || path.back() != '\\') path += '\\';
    return FindItemByPath(parent, path + name);
}

// --- What the user did ----------------------------------------------------------------------------------

void CDirView::OnSelChanged(TreeItem caret) {
    if (busy_) return;
    const int rootImage = isSessionExplorer() ? 0 : kImageDisc;
    CFileNode* previous = ItemNode(lastSelected_);
    if (lastSelected_) {
        if (CFileNodeEx* ex = asEx(previous)) ex->SetSelect(0);
        setImages(lastSelected_, lastSelected_ == root_ ? (isSessionExplorer() ? 0 : kImageDisc) : kImageFolder);
    }
    caret_ = items_.count(caret) ? caret : 0;
    lastSelected_ = caret_;
    CFileNode* now = ItemNode(caret_);
    if (caret_) {
        setImages(caret_, caret_ == root_ ? (isSessionExplorer() ? kImageOpenFolder : rootImage) : kImageOpenFolder);
        if (CFileNodeEx* ex = asEx(now)) ex->SetSelect(1);
    }
    showInList(now ? now : previous);
}

void CDirView::OnItemExpanded(TreeItem item) {
    // The mark is flipped and not set from the widget's state, so it stays right only if each
    // opening or closing is reported once.
    if (CFileNodeEx* ex = asEx(ItemNode(item))) ex->ToggleExpand();
}

// No text, an empty text or the unchanged name ends the edit without effect. The root's label is
// the volume label and goes to the document; any other item renames its node after RenameAllowed.
// The item keeps its place among its siblings, since sorting happens on insertion.
void CDirView::OnEndLabelEdit(TreeItem item, const std::optional<std::string>& text) {
    CFileNode* node = ItemNode(item);
    if (!node || !text || text->empty() || *text == node->GetFileName()) return;
    if (item == root_) {
        if (doc_.SetVolumeLabel(*text) != 0) {
            // Refused (too long): the item shows the label the layout holds.
            items_[item].label = rootLabel(true);
        } else {
            items_[item].label = *text;
        }
        port_.SetItem(item, items_[item].label, items_[item].image, items_[item].selectedImage);
        doc_.SetModifiedFlag(true);
        return;
    }
    if (!RenameAllowed(doc_, *node, *text)) return;
    node->SetFileName(*text);
    items_[item].label = node->GetFileName();
    port_.SetItem(item, items_[item].label, items_[item].image, items_[item].selectedImage);
    doc_.SetModifiedFlag(true);
}

// The item under the pointer becomes the caret before the menu opens, so the menu's commands act
// on it. Over empty space the caret is cleared and no menu appears.
void CDirView::OnContextMenu(TreeItem itemUnderPointer) {
    caret_ = items_.count(itemUnderPointer) ? itemUnderPointer : 0;
    port_.SetCaret(caret_);
    if (ItemNode(caret_)) port_.ShowContextMenu(IDR_PANE_POPUP);
}

// Adds one path below `target`, a folder with its whole content. `stop` is only ever set to true,
// when the rest of the batch must not run; a path or name that is merely passed over leaves it
// alone so the next path is tried.
void CDirView::addOnePath(const std::filesystem::path& path, TreeItem target, CDlgAddingFiles& window,
                          bool& stop) {
    CFileNode* targetNode = ItemNode(target);
    WIN32_FIND_DATAA data{};
    // AdmitPath comes first because it fills `data`, from which the attributes and the new node
    // are taken.
    if (AdmitPath(doc_, path, data, &window) != Admission::Add) return;
    const Admission named = AdmitName(doc_, path.filename().string());
    if (named == Admission::StopBatch) {
        stop = true;
        return;
    }
    if (named == Admission::Skip) return;
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CFileNode* node = doc_.AddFileNode(&data, path.c_str(), targetNode, 2);
    switch (AddOutcomeOf(doc_, node, folder, path.string())) {
        case AddOutcome::StopBatch:
        case AddOutcome::Failed: stop = true; return;
        case AddOutcome::Done: return;
        case AddOutcome::Folder: break;
    }
    TreeItem item = 0;
    // A folder added over one of the same name already has an item, which is looked up and used
    // again; a second item for it would otherwise appear. In other cases, or if the lookup fails,
    // a new item is inserted.
    if (doc_.Chain().LastAddResult == quillan::kNamesake) item = FindChildItemByName(target, node->GetFileName());
    if (!item) item = InsertFolderItem(target, node, 0);
    CFolderAdder adder(doc_, this, &window);
    if (adder.AddFolder(path, node, item) == 2) stop = true;
}

void CDirView::AddDroppedFiles(const std::vector<std::filesystem::path>& paths) {
    // The answer is kept in the document across calls, so it is reset here; otherwise a Cancel
    // from an earlier batch would still be in force.
    doc_.Chain().LastAnswer = kAnswerContinue;
    doc_.ImportPreviousSession();
    const TreeItem target = caret_ ? caret_ : root_;
    if (!target) return;
    {
        // The inner block ends the progress window before the tree is refreshed. Messages are
        // pumped before each path so that a press on Cancel is noticed between files.
        AddingFilesWindow window;
        bool stop = false;
        for (const std::filesystem::path& path : paths) {
            window.dialog().PumpMessages();
            if (window.dialog().IsCancelRequested()) break;
            addOnePath(path, target, window.dialog(), stop);
            if (stop) break;
        }
    }
    doc_.SetModifiedFlag(true);
    RefreshTree(target, false);
    updateInfoBar();
}

// Adds one path to `target`, or for 0 to the caret or else the root, and returns the item used, 0
// when there is none. It does not reset the last answer and does not rebuild the tree, which lets
// OnAddItems do each once for a whole batch.
TreeItem CDirView::AddPathToTree(const std::filesystem::path& path, TreeItem target) {
    doc_.ImportPreviousSession();
    if (!target) target = caret_ ? caret_ : root_;
    if (!target) return 0;
    {
        AddingFilesWindow window;
        window.dialog().PumpMessages();
        if (!window.dialog().IsCancelRequested()) {
            bool stop = false;
            addOnePath(path, target, window.dialog(), stop);
            if (!stop) doc_.SetModifiedFlag(true);
        }
    }
    updateInfoBar();
    return target;
}

// --- Commands -------------------------------------------------------------------------------------------

bool CDirView::IsCommandEnabled(uint32_t command) const {
    const TreeItem current = caret_;
    switch (command) {
        case ID_NEW_FOLDER:
        case ID_REFRESH:
        case ID_SELECT_ALL:
        case ID_INVERT_SELECTION: return true;
        case ID_RENAME:
        case ID_DELETE: return current != 0;
        case ID_PROPERTIES: return current != 0 && sheets_ && sheets_->Available();
        case ID_UP_ONE_LEVEL: return current != 0 && ParentItem(current) != 0;
        case ID_EDIT_CUT:
        case ID_EDIT_COPY: return current != 0 && current != root_;
        case ID_EDIT_PASTE: return TransferFolder || (list_ && !list_->TransferList.empty());
        default: return false;
    }
}

// True means the command belongs to this pane, even if there was nothing to act on; false is kept
// for unknown commands.
bool CDirView::OnCommand(uint32_t command) {
    switch (command) {
        case ID_NEW_FOLDER: NewFolder(); return true;
        case ID_RENAME:
            if (caret_) port_.EditLabel(caret_);
            return true;
        case ID_DELETE: Delete(); return true;
        case ID_PROPERTIES:
            if (CFileNode* node = ItemNode(caret_); node && sheets_ && sheets_->Available())
                sheets_->ShowFolderSheet(*node);
            return true;
        case ID_UP_ONE_LEVEL: UpOneLevel(); return true;
        case ID_REFRESH: RefreshTree(0, false); return true;
        case ID_SELECT_ALL:
            if (list_) list_->SelectAll();
            return true;
        case ID_INVERT_SELECTION:
            if (list_) list_->InvertSelection();
            return true;
        case ID_EDIT_CUT: Cut(); return true;
        case ID_EDIT_COPY: Copy(); return true;
        case ID_EDIT_PASTE: Paste(); return true;
        default: return false;
    }
}

void CDirView::UpOneLevel() {
    const TreeItem parent = ParentItem(caret_ ? caret_ : lastSelected_);
    if (!parent) return;
    port_.SetCaret(parent);
    OnSelChanged(parent);
}

void CDirView::Delete() {
    // While a label is being edited, Delete belongs to the edit box and must not remove the
    // folder.
    if (port_.IsEditingLabel()) {
        port_.DeleteEditSelection();
        return;
    }
    const TreeItem item = caret_;
    CFileNode* node = ItemNode(item);
    if (!node) return;
    const int answer = ConfirmDelete(true, node->GetFileName());
    if (answer != int(kAnswerYes) && answer != int(kAnswerYesToAll)) return;
    // The parent's id is read before the deletion, because the item is gone afterwards. The root
    // has no parent and stays, so it is selected itself.
    TreeItem parent = ParentItem(item);
    DeleteFolderItem(item);
    if (!parent) parent = root_;
    lastSelected_ = parent;
    RefreshTree(parent, true);
    busy_ = false;
    // The list follows the new selection.
    caret_ = 0;
    const TreeItem select = lastSelected_;
    // With lastSelected_ at 0, OnSelChanged skips unmarking a previous item and just marks
    // `select` and shows its folder.
    lastSelected_ = 0;
    OnSelChanged(select);
    port_.SetCaret(select);
}

// Makes the folder through the same AddFileNode call as a folder from disk, by filling in find
// data as a directory search would and passing an empty source path. The new item goes under the
// caret, or under the root without one.
void CDirView::NewFolder() {
    doc_.ImportPreviousSession();
    LayoutChainState& chain = doc_.Chain();
    chain.LastAnswer = kAnswerContinue;
    const TreeItem parentItem = caret_ ? caret_ : root_;
    CFileNode* parent = ItemNode(parentItem);
    if (!parent) return;
    WIN32_FIND_DATAA data{};
    const FILETIME now = nowFileTime();
    data.ftCreationTime = data.ftLastAccessTime = data.ftLastWriteTime = now;
    data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
    data.nFileSizeLow = 72;
    const std::string name = LoadString(IDS_NEW_FOLDER);
    std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
    char shortName[14] = {};
    GenShortFileName(name, shortName, sizeof shortName, parent, nullptr, 0);
    // As in a real directory search, the alternate name stays empty when the long name already is
    // the short one.
    if (name != shortName) std::snprintf(data.cAlternateFileName, sizeof data.cAlternateFileName, "%s", shortName);
    CFileNode* node = doc_.AddFileNode(&data, "", parent, 2);
    const bool clash = chain.LastAddResult == quillan::kNamesake || chain.LastAddResult == quillan::kRefused;
    if (chain.LastAnswer != kAnswerCancel && !clash && node) {
        InsertFolderItem(parentItem, node, 0);
        doc_.SetModifiedFlag(true);
        if (list_) {
            // The list is refilled first, since StartEditing can only open the label of a node
            // that has a row.
            list_->ShowFolder(nullptr);
            list_->StartEditing(node);
        }
        return;
    }
    // The general message is for a missing node without a clash or a Cancel. A namesake gets its
    // own message with the full path, and a refused add shows nothing here.
    if (chain.LastAnswer != kAnswerCancel && !clash) {
        ShowMessageId(IDS_NO_NODE);
    } else if (chain.LastAddResult == quillan::kNamesake) {
        CString path;
        parent->GetFullPathNameA(path, quillan::kFormatJoliet);
        if (path.empty() || path.back() != '\\') path += '\\';
        ShowMessage(FormatString(IDS_FOLDER_EXISTS, {path + name}), MsgButtons::Ok, MsgIcon::Warning);
    }
}

// --- LayoutView -------------------------------------------------------------------------------------------

void CDirView::OnUpdate(int hint, CFileNode* root) {
    // Any layout change drops the folder held for pasting, whichever root is reported, since its
    // node may not survive the change. The tree itself is rebuilt only when the reported root is
    // the document's.
    if (hint == kHintLayoutChanged) TransferFolder = nullptr;
    if (hint != kHintLayoutChanged || root != &doc_.m_root) return;
    FillTree();
    showInList(&doc_.m_root);
    caret_ = lastSelected_;
    port_.SetCaret(caret_);
}

void CDirView::OnAddItems() {
    LayoutChainState& chain = doc_.Chain();
    chain.LastAddResult = 0;
    chain.LastAnswer = kAnswerContinue;
    if (!addDialog_ || !addDialog_->Available()) return;
    for (const std::filesystem::path& path : addDialog_->ChoosePaths()) {
        AddPathToTree(path, 0);
        if (chain.LastAnswer == kAnswerCancel) break;
    }
    // One refresh after the loop covers all added paths, also when a Cancel ended it early.
    RefreshTree(0, false);
}

void CDirView::SelectRoot() {
    if (!root_) return;
    port_.SetCaret(root_);
    OnSelChanged(root_);
}

void CDirView::OnViewCommand(uint32_t command) {
    (void)OnCommand(command);
}

// ============================================================================================
// The file list
// ============================================================================================

int CompareItems(const CFileNode* a, const CFileNode* b, int mode) {
    if (!a || !b) return a ? -1 : (b ? 1 : 0);
    const int key = mode & ~1;
    const bool descending = (mode & 1) != 0;
    auto directed = [descending](int c) { return descending ? -c : c; };
    auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    switch (key) {
        case 0:
        case 2:
        case 6:
        case 14: {
            // For the name, short name, size and time keys, folders and files form two groups, and
            // the direction applies to the groups too: folders come first ascending and last
            // descending. Keys 16 and 18 mix both kinds.
            if (a->IsDirNode() != b->IsDirNode()) {
                const int foldersFirst = a->IsDirNode() ? -1 : 1;
                return descending ? -foldersFirst : foldersFirst;
            }
            int c = 0;
            if (key == 0)
                c = StringUpperCmp(a->GetFileName().c_str(), b->GetFileName().c_str());
            else if (key == 14)
                c = StringUpperCmp(a->GetShortFileName(0).c_str(), b->GetShortFileName(0).c_str());
            else if (key == 2)
                c = sign(a->GetFileSize(), b->GetFileSize());
            else
                c = compareTimes(a->GetLastWriteTime(), b->GetLastWriteTime());
            return directed(c < 0 ? -1 : (c > 0 ? 1 : 0));
        }
        case 16: return directed(sign(int(a->IsWrittenInCD()), int(b->IsWrittenInCD())));
        case 18: {
            const int c = StringUpperCmp(a->GetSourceFileName().c_str(), b->GetSourceFileName().c_str());
            return directed(c < 0 ? -1 : (c > 0 ? 1 : 0));
        }
        default: return 0;
    }
}

// A first click on a column sorts ascending and a second one descending. For column 1, mode 0
// becomes 2, then 3, then 2 again. The first column uses key 14 when short names are shown, so the
// order matches the visible text. A column out of range changes nothing.
int SortModeAfterClick(int mode, int column, bool shortNames) {
    static constexpr int kKeys[] = {0, 2, 4, 6, 16, 18};
    if (column < 0 || column >= int(std::size(kKeys))) return mode;
    const int key = column == 0 && shortNames ? 14 : kKeys[column];
    return mode == key ? key + 1 : key;
}

CFileView::CFileView(CBrislexDoc& doc, FileListPort& port, TypeNamePort* types)
    : doc_(doc), port_(port), types_(types) {
    doc_.AddView(ViewClass::FileView, this);
}

CFileView::~CFileView() {
    doc_.RemoveView(this);
}

void CFileView::updateInfoBar() {
    updateFrameInfoBar();
}

// Builds the texts in column order. Folders get no size, and the fifth text is filled only for
// nodes already on the disc; both stay empty otherwise.
FileRow CFileView::rowOf(CFileNode* node) const {
    FileRow row;
    row.node = node;
    row.folder = node->IsDirNode();
    row.texts[0] = shortNameFormat(doc_.FileNameFormat) ? node->GetShortFileName(0) : node->GetFileName();
    if (!row.folder) row.texts[1] = InsertThousandsSeparators(std::to_string(node->GetFileSize()));
    (void)GetFileTypeName(types_, node->GetFileName(), row.folder, row.texts[2]);
    row.texts[3] = FormatFileDate(node->GetLastWriteTime()) + " " + FormatFileTime(node->GetLastWriteTime());
    if (node->IsWrittenInCD()) row.texts[4] = LoadString(IDS_IN_CD);
    row.texts[5] = node->GetSourceFileName();
    return row;
}

void CFileView::sortRows() {
    // The sort is stable, so rows that compare equal keep their earlier order. The comparison must
    // be strictly less, as the standard algorithm requires.
    std::stable_sort(rows_.begin(), rows_.end(), [this](const FileRow& a, const FileRow& b) {
        return CompareItems(a.node, b.node, sortMode_) < 0;
    });
}

// Null means the folder shown now, which is how callers refill the list after a change.
void CFileView::ShowFolder(CFileNode* node) {
    if (node) folder_ = node;
    FillList(folder_);
}

void CFileView::FillList(CFileNode* folder) {
    WaitCursor wait(CurrentPorts().ui);
    if (!folder) return;
    rows_.clear();
    const std::vector<CFileNode*> children = childrenOf(folder);
    // Folders are put in before files, so keys that do not separate the two still leave folders
    // ahead among equal rows after a fill.
    for (CFileNode* child : children)
        if (child->IsDirNode()) rows_.push_back(rowOf(child));
    for (CFileNode* child : children)
        if (!child->IsDirNode()) rows_.push_back(rowOf(child));
    sortRows();
    // selected_ and cut_ are indexed like rows_ and must have its size. Old row numbers mean
    // nothing after a refill, so selection, cut marks and focus start anew.
    selected_.assign(rows_.size(), false);
    cut_.assign(rows_.size(), false);
    focused_ = -1;
    port_.SetRows(rows_);
}

void CFileView::StartEditing(CFileNode* node) {
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (rows_[r].node != node) continue;
        port_.Focus();
        port_.EditLabel(r);
        return;
    }
}

int CFileView::firstSelected() const {
    for (size_t r = 0; r < selected_.size(); ++r)
        if (selected_[r]) return int(r);
    return -1;
}

// A path dropped on a folder's row goes into that folder, found in the tree through its node; on a
// file, on empty space or on a folder without an item it goes to the tree's current item.
TreeItem CFileView::AddPathAtRow(int row, const std::filesystem::path& path) {
    if (!tree_) return 0;
    TreeItem target = 0;
    if (row >= 0 && size_t(row) < rows_.size() && rows_[size_t(row)].node && rows_[size_t(row)].node->IsDirNode())
        target = tree_->FindItemByNode(rows_[size_t(row)].node);
    if (!target) target = tree_->GetCurrentItem();
    return tree_->AddPathToTree(path, target);
}

void CFileView::OnSelectionChanged(const std::vector<bool>& selected) {
    selected_ = selected;
    // Forced to the number of rows whatever the widget sent; other methods use the index from
    // firstSelected in rows_ without a further check.
    selected_.resize(rows_.size(), false);
}

void CFileView::OnColumnClick(int column) {
    sortMode_ = SortModeAfterClick(sortMode_, column, shortNameFormat(doc_.FileNameFormat));
    sortRows();
    // Sorting moves the rows, so selection flags kept by position would mark other files; they are
    // cleared before the rows are sent.
    selected_.assign(rows_.size(), false);
    port_.SetRows(rows_);
}

void CFileView::OnEndLabelEdit(size_t row, const std::optional<std::string>& text) {
    if (row >= rows_.size()) return;
    CFileNode* node = rows_[row].node;
    if (!node || !text || text->empty() || *text == node->GetFileName()) return;
    if (!RenameAllowed(doc_, *node, *text)) return;
    node->SetFileName(*text);
    // The tree is rebuilt because the renamed node may be a folder with an item there. That can
    // refill rows_ through ShowFolder, so `row` must not be used after this point; the node
    // pointer stays good.
    if (tree_) tree_->RefreshTree(tree_->GetCurrentItem(), true);
    FillList(folder_);
    doc_.SetModifiedFlag(true);
}

void CFileView::OnDoubleClick() {
    if (!tree_ || focused_ < 0 || size_t(focused_) >= rows_.size()) return;
    CFileNode* node = rows_[size_t(focused_)].node;
    if (!node || !node->IsDirNode()) return;
    // A folder shown in the list is a child of the tree's last selected item, so only those
    // children are compared. OnSelChanged then refills this list, and the method returns at once.
    // Files do nothing on a double click.
    const TreeItem from = tree_->LastSelectedItem();
    for (TreeItem child : tree_->ChildItems(from)) {
        if (tree_->ItemNode(child) != node) continue;
        tree_->OnSelChanged(child);
        return;
    }
}

void CFileView::OnContextMenu() {
    port_.ShowContextMenu(IDR_PANE_POPUP);
}

void CFileView::AddDroppedFiles(const std::vector<std::filesystem::path>& paths) {
    if (tree_) tree_->AddDroppedFiles(paths);
}

bool CFileView::IsCommandEnabled(uint32_t command) const {
    const bool any = firstSelected() >= 0;
    switch (command) {
        case ID_NEW_FOLDER:
        case ID_REFRESH:
        case ID_SELECT_ALL:
        case ID_INVERT_SELECTION: return true;
        case ID_RENAME:
        case ID_DELETE:
        case ID_EDIT_CUT:
        case ID_EDIT_COPY: return any;
        case ID_PROPERTIES: return any && sheets_ && sheets_->Available();
        case ID_UP_ONE_LEVEL: return tree_ && tree_->ParentItem(tree_->GetCurrentItem()) != 0;
        case ID_EDIT_PASTE: {
            const bool held = (tree_ && tree_->TransferFolder) || !TransferList.empty();
            // Pasting from the list needs a folder as the first selected row, besides something
            // held by either the tree or the list.
            const int first = firstSelected();
            return held && first >= 0 && rows_[size_t(first)].node && rows_[size_t(first)].node->IsDirNode();
        }
        default: return false;
    }
}

bool CFileView::OnCommand(uint32_t command) {
    switch (command) {
        case ID_NEW_FOLDER:
            if (tree_) tree_->NewFolder();
            return true;
        case ID_RENAME:
            if (const int r = firstSelected(); r >= 0) port_.EditLabel(size_t(r));
            return true;
        case ID_DELETE: Delete(); return true;
        case ID_PROPERTIES:
            if (const int r = firstSelected(); r >= 0 && sheets_ && sheets_->Available()) {
                CFileNode* node = rows_[size_t(r)].node;
                if (node->IsDirNode())
                    sheets_->ShowFolderSheet(*node);
                else
                    sheets_->ShowFileSheet(*node);
            }
            return true;
        case ID_UP_ONE_LEVEL:
            if (tree_) tree_->UpOneLevel();
            return true;
        case ID_REFRESH: FillList(folder_); return true;
        case ID_SELECT_ALL: SelectAll(); return true;
        case ID_INVERT_SELECTION: InvertSelection(); return true;
        case ID_EDIT_CUT: Cut(); return true;
        case ID_EDIT_COPY: Copy(); return true;
        case ID_EDIT_PASTE: Paste(); return true;
        default: return false;
    }
}

void CFileView::Delete() {
    if (port_.IsEditingLabel()) {
        port_.DeleteEditSelection();
        return;
    }
    // The rows to visit, from the first selected on; the nodes are taken
    // now, since deleting moves the rows.
    std::vector<CFileNode*> nodes;
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (!selected_[r]) continue;
        if (rows_[r].texts[0].empty()) continue;
        if (!rows_[r].node) break;
        nodes.push_back(rows_[r].node);
    }
    bool yesToAll = false;
    for (CFileNode* node : nodes) {
        if (!yesToAll) {
            const int answer = ConfirmDelete(node->IsDirNode(), node->GetFileName());
            // Cancel ends the loop but keeps the deletions already made; No passes over this node
            // only; Yes to all stops the questions for the rest.
            if (answer == IDCANCEL) break;
            if (answer == int(kAnswerNo)) continue;
            if (answer == int(kAnswerYesToAll)) yesToAll = true;
        }
        // A folder is deleted through the tree so that its items go with its node. A file has no
        // tree item: its row is removed first, so that no row points at the deleted node while the
        // info bar is updated.
        if (node->IsDirNode()) {
            if (tree_)
                if (const TreeItem item = tree_->FindItemByNode(node)) tree_->DeleteFolderItem(item);
        } else {
            std::erase_if(rows_, [node](const FileRow& row) { return row.node == node; });
            doc_.DeleteFileNode(node);
            updateInfoBar();
            doc_.SetModifiedFlag(true);
        }
    }
    // Runs after a Cancel too, and brings rows, selection and widget back in line with the
    // folder's remaining children.
    FillList(folder_);
}

size_t CFileView::SelectAll() {
    selected_.assign(rows_.size(), true);
    port_.SetSelected(selected_);
    port_.Focus();
    return rows_.size();
}

void CFileView::InvertSelection() {
    // Brought to the row count before the flip, so a row without a flag counts as unselected and
    // becomes selected.
    selected_.resize(rows_.size(), false);
    selected_.flip();
    port_.SetSelected(selected_);
    port_.Focus();
}

// ============================================================================================
// The pane
// ============================================================================================

CDataTrackView::CDataTrackView(CBrislexDoc& doc, BootableBoxPort& box) : doc_(doc), box_(box) {}

CDataTrackView::~CDataTrackView() = default;

void CDataTrackView::OnUpdate(int hint, CFileNode*) {
    if (hint == kHintLayoutChanged) updateBox();
}

void CDataTrackView::updateBox() {
    const bool data = doc_.m_layoutType == kLayoutData;
    // For any layout other than a data one both arguments are false, even if m_bootable is still
    // set in the document.
    box_.ShowBootable(data, data && doc_.m_bootable != 0);
}

void CDataTrackView::OnBootableClicked(bool checked) {
    doc_.m_bootable = checked ? 1 : 0;
    doc_.SetModifiedFlag(true);
}

}  // namespace brislex
