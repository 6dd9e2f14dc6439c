// Moving and copying files and folders between the folders of a data
// layout: Cut, Copy and Paste in the folder tree and the file list, drags
// between them, and the Move Files and Copy Files operations that run in
// the "Adding files..." window node by node.
#include "brislex/document/string_table.h"
#include "brislex/views/adding.h"
#include "brislex/views/data_panes.h"

namespace brislex {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;

namespace {

std::string layoutPathOf(const CBrislexDoc& doc, const CFileNode& node) {
    CString path;
    node.GetFullPathNameA(path, doc.FileNameFormat);
    return path;
}

// The node is where the destination already is, or holds it.
bool destinationRefused(const CFileNode& node, const CFileNode* destination) {
    return node.IsAncestor(destination) || node.GetParent() == destination;
}

// Paste's first step into `destination`, shared by the commands and the
// drops: the chain starts, the transfer runs by TransferOperation, and a
// changed layout refreshes the tree from the root and the list.
void transferInto(CBrislexDoc& doc, CFileView& list, CDirView* tree, CFileNode* destination) {
    if (!destination || !destination->IsDirNode()) return;
    doc.Chain().LastAddResult = 0;
    doc.Chain().LastAnswer = kAnswerContinue;
    if (doc.TransferOperation == kTransferCopy)
        (void)list.CopyFiles(destination);
    else if (doc.TransferOperation == kTransferMove)
        (void)list.MoveFiles(destination);
    if (doc.IsModified()) {
        if (tree) tree->RefreshTree(0, false);
        list.FillList(list.CurrentFolder());
    }
}

// Shows the caption and the first line of a transfer in the window.
void titleWindow(CDlgAddingFiles& window, uint32_t caption, uint32_t line, const std::string& destination) {
    if (DialogView* view = window.view()) {
        view->setCaption(LoadString(caption));
        view->setText(IDC_ADDING_LINE, FormatString(line, {destination}));
    }
}

}  // namespace

// --- The tree ---------------------------------------------------------------------------------

void CDirView::Cut() {
    const TreeItem item = lastSelected_;
    CFileNode* node = ItemNode(item);
    if (!node) return;
    if (cutItem_ && cutItem_ != item) port_.SetCutLook(cutItem_, false);
    cutItem_ = item;
    port_.SetCutLook(item, true);
    if (list_) list_->TransferList.clear();
    TransferFolder = node;
    doc_.TransferSource = kTransferFromTree;
    doc_.TransferOperation = kTransferMove;
}

void CDirView::Copy() {
    CFileNode* node = ItemNode(caret_);
    if (!node) return;
    if (list_) list_->TransferList.clear();
    TransferFolder = node;
    doc_.TransferSource = kTransferFromTree;
    doc_.TransferOperation = kTransferCopy;
}

void CDirView::Paste() {
    CFileNode* destination = ItemNode(caret_);
    if (list_ && destination && destination->IsDirNode()) {
        const bool move = doc_.TransferOperation == kTransferMove;
        transferInto(doc_, *list_, this, destination);
        if (move) TransferFolder = nullptr;
    }
    doc_.TransferOperation = kTransferCopy;
}

void CDirView::BeginDrag(TreeItem item) {
    CFileNode* node = ItemNode(item);
    if (!node) return;
    TransferFolder = node;
    doc_.TransferSource = kTransferFromTree;
}

void CDirView::EndDrag() {
    TransferFolder = nullptr;
}

void CDirView::DropFromLayout(TreeItem item, bool copy) {
    doc_.TransferOperation = copy ? kTransferCopy : kTransferMove;
    CFileNode* destination = ItemNode(item);
    if (list_ && destination && item != GetCurrentItem() && destination->IsDirNode())
        transferInto(doc_, *list_, this, destination);
    doc_.TransferOperation = kTransferCopy;
}

void CDirView::OnNodesDeleting(CFileNode* top) {
    // No transfer holds a node that may be gone.
    TransferFolder = nullptr;
    for (auto& [id, item] : items_)
        if (item.node && item.node != &doc_.m_root && top->IsAncestor(item.node)) item.node = nullptr;
}

// --- The list ---------------------------------------------------------------------------------

void CFileView::Cut() {
    if (tree_) tree_->TransferFolder = nullptr;
    TransferList.clear();
    dragging_ = false;
    cut_.assign(rows_.size(), false);
    for (size_t r = 0; r < rows_.size() && r < selected_.size(); ++r) {
        if (!selected_[r] || !rows_[r].node) continue;
        TransferList.push_back(rows_[r].node);
        cut_[r] = true;
    }
    port_.SetCutRows(cut_);
    doc_.TransferSource = kTransferFromList;
    doc_.TransferOperation = kTransferMove;
}

void CFileView::Copy() {
    if (tree_) tree_->TransferFolder = nullptr;
    TransferList.clear();
    dragging_ = false;
    for (size_t r = 0; r < rows_.size() && r < selected_.size(); ++r)
        if (selected_[r] && rows_[r].node) TransferList.push_back(rows_[r].node);
    doc_.TransferSource = kTransferFromList;
    doc_.TransferOperation = kTransferCopy;
}

void CFileView::Paste() {
    const int first = firstSelected();
    CFileNode* destination = first >= 0 ? rows_[size_t(first)].node : folder_;
    transferInto(doc_, *this, tree_, destination);
    doc_.TransferOperation = kTransferCopy;
}

void CFileView::BeginDrag() {
    dragging_ = true;
    if (tree_) tree_->TransferFolder = nullptr;
    TransferList.clear();
    for (size_t r = 0; r < rows_.size() && r < selected_.size(); ++r)
        if (selected_[r] && rows_[r].node) TransferList.push_back(rows_[r].node);
    doc_.TransferSource = kTransferFromList;
}

void CFileView::EndDrag() {
    dragging_ = false;
    TransferList.clear();
}

void CFileView::DropFromLayout(int row, bool copy) {
    doc_.TransferOperation = copy ? kTransferCopy : kTransferMove;
    const bool onRow = row >= 0 && size_t(row) < rows_.size();
    CFileNode* rowNode = onRow ? rows_[size_t(row)].node : nullptr;
    const bool folderRow = rowNode && rowNode->IsDirNode();
    if (doc_.TransferSource == kTransferFromTree) {
        // A folder of the tree goes into the folder row, else into the
        // folder the list shows.
        transferInto(doc_, *this, tree_, folderRow ? rowNode : folder_);
    } else if (folderRow && !(size_t(row) < selected_.size() && selected_[size_t(row)])) {
        transferInto(doc_, *this, tree_, rowNode);
    }
    doc_.TransferOperation = kTransferCopy;
}

uint32_t CFileView::MoveFiles(CFileNode* destination) {
    AddingFilesWindow window;
    CDlgAddingFiles& progress = window.dialog();
    titleWindow(progress, IDS_MOVE_FILES, IDS_MOVING_FILES_TO, layoutPathOf(doc_, *destination));
    std::vector<CFileNode*> sources;
    if (doc_.TransferSource == kTransferFromList)
        sources = TransferList;
    else if (tree_ && tree_->TransferFolder)
        sources.push_back(tree_->TransferFolder);
    uint32_t result = 0;
    for (CFileNode* node : sources) {
        progress.PumpMessages();
        if (progress.IsCancelRequested()) break;
        if (destinationRefused(*node, destination)) {
            ShowMessage(FormatString(IDS_CANNOT_MOVE, {layoutPathOf(doc_, *node)}), MsgButtons::Ok,
                        MsgIcon::Error);
            continue;
        }
        result = doc_.MoveFileNode(node, destination, &progress);
        if (result == kResultCancelled) break;
        doc_.SetModifiedFlag(true);
    }
    TransferList.clear();
    return result;
}

uint32_t CFileView::CopyFiles(CFileNode* destination) {
    std::vector<CFileNode*> sources;
    if (doc_.TransferSource == kTransferFromList)
        sources = TransferList;
    else if (tree_ && tree_->TransferFolder)
        sources.push_back(tree_->TransferFolder);
    if (sources.empty()) return 0;
    AddingFilesWindow window;
    CDlgAddingFiles& progress = window.dialog();
    titleWindow(progress, IDS_COPY_FILES, IDS_COPYING_FILES_TO, layoutPathOf(doc_, *destination));
    uint32_t result = 0;
    for (CFileNode* node : sources) {
        progress.PumpMessages();
        if (progress.IsCancelRequested()) break;
        if (doc_.TransferSource == kTransferFromList && folder_ && node == folder_->GetParent()) continue;
        if (destinationRefused(*node, destination)) {
            ShowMessage(FormatString(IDS_CANNOT_COPY, {layoutPathOf(doc_, *node)}), MsgButtons::Ok,
                        MsgIcon::Error);
            continue;
        }
        result = CopyNodeTree(node, destination, progress);
        if (result != 0 && result != kResultNotReplaced) break;
    }
    // The transfer list stays: the same set can be pasted again.
    return result;
}

uint32_t CFileView::CopyNodeTree(CFileNode* node, CFileNode* destination, CDlgAddingFiles& window) {
    if (window.IsCancelRequested()) return kResultCancelled;
    window.ShowPath(layoutPathOf(doc_, *node));
    LayoutChainState& chain = doc_.Chain();
    // A No answers the replace question for one file only: the nodes
    // after it are copied (and folders filled) as usual.
    if (chain.LastAnswer == kAnswerNo) chain.LastAnswer = kAnswerContinue;
    CFileNode* copy = doc_.CopyFileNode(node, destination);
    if (chain.LastAnswer == kAnswerCancel) return kResultCancelled;
    if (chain.LastAnswer == kAnswerNo) return kResultNotReplaced;
    if (chain.LastAddResult == quillan::kRefused || chain.LastAddResult == quillan::kCannotAdd)
        return chain.LastAddResult;
    if (!copy) return kResultNoCopy;
    doc_.SetModifiedFlag(true);
    if (!node->IsDirNode()) return 0;
    std::vector<CFileNode*> children;
    const CFileNodeList* list = node->GetChildListPtr();
    for (size_t i = 0; i < list->GetCount(); ++i) children.push_back(list->NodeAt(i));
    uint32_t result = 0;
    for (CFileNode* child : children) {
        window.PumpMessages();
        result = CopyNodeTree(child, copy, window);
        if (result != 0 && result != kResultNotReplaced) return result;
    }
    return result;
}

void CFileView::OnUpdate(int hint, CFileNode*) {
    if (hint == kHintLayoutChanged) TransferList.clear();
}

void CFileView::OnNodesDeleting(CFileNode* top) {
    // No transfer holds a node that may be gone.
    TransferList.clear();
    if (tree_) tree_->TransferFolder = nullptr;
    bool stale = folder_ && folder_ != &doc_.m_root && top->IsAncestor(folder_);
    if (stale) folder_ = top == &doc_.m_root ? &doc_.m_root : top->GetParent();
    for (const FileRow& row : rows_)
        if (row.node && top->IsAncestor(row.node)) stale = true;
    if (!stale) return;
    // The rows go until the list is filled again.
    rows_.clear();
    selected_.clear();
    cut_.clear();
    focused_ = -1;
    port_.SetRows(rows_);
}

}  // namespace brislex
