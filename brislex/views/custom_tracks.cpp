/*
 * Keeps a sortable row view of the document's custom tracks and carries the user's edits back to
 * the document. The document's m_customList holds the real order; rows_ is a sorted copy of it,
 * and selected_ and focused_ are indexes into that copy. Adding, deleting, moving and dropping
 * change the document first, then set its modified flag and call Refresh, which renumbers the
 * tracks, rebuilds the rows and hands them to the widget port. Sorting by column rearranges the
 * rows alone and never the document.
 */
#include "brislex/views/custom_tracks.h"

#include <fmt/format.h>

#include <algorithm>

#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "brislex/document/ui_ports.h"
#include "brislex/views/adding.h"
#include "brislex/views/data_panes.h"
#include "platform/findfile/findfile.h"

namespace brislex {

namespace {

int byTrackNumber(const CTrackNode* a, const CTrackNode* b) {
    return a->GetNodeNum() < b->GetNodeNum() ? -1 : a->GetNodeNum() > b->GetNodeNum() ? 1 : 0;
}

template <class T>
int ascendingOrder(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Copies the document's order and skips null entries. The unchecked cast relies on m_customList
// holding nothing but CTrackNode objects.
std::vector<CTrackNode*> customTracks(CBrislexDoc& doc) {
    std::vector<CTrackNode*> tracks;
    for (platform::archive::CObject* o : doc.m_customList)
        if (o) tracks.push_back(static_cast<CTrackNode*>(o));
    return tracks;
}

}  // namespace

// A mode missing from kTrackModeChoices gives an empty text, not an error.
std::string CustomModeText(uint16_t mode) {
    for (const TrackModeChoice& choice : kTrackModeChoices)
        if (choice.mode == mode) return LoadString(choice.text);
    return {};
}

int CompareCustomTracks(const CTrackNode* a, const CTrackNode* b, int key) {
    // The direction of a key: even ascendingOrder, odd descending.
    const int sign = key % 2 == 0 ? 1 : -1;
    // The sign applies to the main comparison only, so ties stay in ascending track number in both
    // directions. With key 23 and equal modes, track 3 still goes before track 5.
    auto orThenNumber = [&](int order) { return order != 0 ? sign * order : byTrackNumber(a, b); };
    switch (key) {
        // Equal source names compare as 0 without falling back to the number; the stable sort then
        // leaves such rows in the order they had.
        case 18:
        case 19: return sign * StringUpperCmp(a->GetSourceFileName().c_str(), b->GetSourceFileName().c_str());
        case 20:
        case 21: return sign * byTrackNumber(a, b);
        case 22:
        case 23: return orThenNumber(ascendingOrder(a->GetTrackMode(), b->GetTrackMode()));
        case 24:
        case 25: return orThenNumber(ascendingOrder(a->GetLength(), b->GetLength()));
        case 26:
        case 27: return orThenNumber(ascendingOrder(a->GetBlockSize(), b->GetBlockSize()));
        default: return 0;
    }
}

// A column outside the table leaves the key alone. For a column whose base is 20, clicks take key
// 20 to 21, then back to 20, since 21 is not the base.
int CustomSortKeyAfterClick(int key, int column) {
    if (column < 0 || size_t(column) >= kCustomColumnKeys.size()) return key;
    const int base = kCustomColumnKeys[size_t(column)];
    return key == base ? base + 1 : base;
}

CAdvancedTrackListView::CAdvancedTrackListView(CBrislexDoc& doc, CustomTrackListPort& port)
    : doc_(doc), port_(port) {
    makeTrack_ = [this](WIN32_FIND_DATAA* data, const char* path) { return doc_.AddCustomTrack(data, path); };
    doc_.AddView(ViewClass::AdvancedTrackListView, this);
}

CAdvancedTrackListView::~CAdvancedTrackListView() {
    doc_.RemoveView(this);
}

// The five texts follow the column order. The number is padded to two digits, so track 3 begins
// with "03".
CustomTrackRow CAdvancedTrackListView::rowOf(CTrackNode* node) const {
    CustomTrackRow row;
    row.node = node;
    row.texts = {fmt::format("{:02}  {}", node->GetNodeNum(), node->GetFileName()), CustomModeText(node->GetTrackMode()),
                 std::to_string(node->GetLength()), std::to_string(node->GetBlockSize()), node->GetSourceFileName()};
    return row;
}

int CAdvancedTrackListView::FillList() {
    WaitCursor wait(CurrentPorts().ui);
    // Must come before the rows are built, because their first text contains the track number.
    doc_.m_customList.RenumberNodeNum();
    rows_.clear();
    uint64_t size = 0;
    for (CTrackNode* node : customTracks(doc_)) {
        rows_.push_back(rowOf(node));
        size += uint64_t(node->GetPregap()) + node->GetLength();
    }
    // The sum of pregaps and lengths is kept in 64 bits and capped here, so a huge layout shows
    // the 32-bit maximum instead of wrapping to a small size.
    doc_.m_layoutSize = uint32_t(std::min<uint64_t>(size, UINT32_MAX));
    sortRows();
    return 0;
}

void CAdvancedTrackListView::sortRows() {
    std::stable_sort(rows_.begin(), rows_.end(), [this](const CustomTrackRow& a, const CustomTrackRow& b) {
        return CompareCustomTracks(a.node, b.node, sortKey_) < 0;
    });
    // Selection and focus are row indexes, so after a sort they would point at other tracks; both
    // are cleared before the port gets the rows.
    selected_.assign(rows_.size(), false);
    focused_ = -1;
    port_.SetRows(rows_);
}

void CAdvancedTrackListView::Refresh(bool updateInfoBar) {
    (void)FillList();
    if (!updateInfoBar) return;
    if (MainFramePort* frame = CurrentPorts().frame) frame->updateCDInfoBar();
}

void CAdvancedTrackListView::OnUpdate(int hint, CFileNode*) {
    if (hint == kHintLayoutChanged) (void)FillList();
}

// --- Adding ------------------------------------------------------------------------------------

CAdvancedTrackListView::PathOutcome CAdvancedTrackListView::addOnePath(const std::filesystem::path& path) {
    // Skipped means the path was not found or is a folder, and a caller may go on to the next one.
    // Failed means no track node could be made.
    WIN32_FIND_DATAA data{};
    if (!platform::findfile::FillFindData(path.c_str(), &data)) return PathOutcome::Skipped;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        ShowMessage(FormatString(IDS_IS_A_FOLDER, {path.string()}));
        return PathOutcome::Skipped;
    }
    if (!makeTrack_(&data, path.c_str())) {
        ShowMessageId(IDS_NO_NODE);
        return PathOutcome::Failed;
    }
    return PathOutcome::Added;
}

int CAdvancedTrackListView::AddTrackFile(const std::filesystem::path& path) {
    LayoutChainState& chain = doc_.Chain();
    // The answer lives in the document and outlasts one add, so it is reset here; a Cancel left
    // from an earlier add would otherwise end this one.
    chain.LastAnswer = kAnswerContinue;
    chain.LastAddResult = 0;
    (void)addOnePath(path);
    if (chain.LastAnswer == kAnswerCancel) return 0;
    doc_.SetModifiedFlag(true);
    Refresh(true);
    return 0;
}

// Adds the whole drop under one chain state and refreshes once at the end. A cancel stops the loop
// but still reaches that refresh, so tracks already added appear.
void CAdvancedTrackListView::AddDroppedFiles(const std::vector<std::filesystem::path>& paths) {
    LayoutChainState& chain = doc_.Chain();
    chain.LastAnswer = kAnswerContinue;
    chain.LastAddResult = 0;
    bool added = false;
    for (const std::filesystem::path& path : paths) {
        WIN32_FIND_DATAA data{};
        // The layout's own file (148) and paths that name nothing.
        if (AdmitPath(doc_, path, data, nullptr) != Admission::Add) continue;
        const PathOutcome outcome = addOnePath(path);
        if (outcome == PathOutcome::Failed) {
            // The rest of the drop is left out, but what it added so far
            // stays in the user's view and in the next save.
            if (added) {
                doc_.SetModifiedFlag(true);
                Refresh(true);
            }
            return;
        }
        added = added || outcome == PathOutcome::Added;
        if (chain.LastAnswer == kAnswerCancel) break;
    }
    doc_.SetModifiedFlag(true);
    Refresh(true);
}

void CAdvancedTrackListView::OnAddItems() {
    if (!files_) return;
    for (const std::filesystem::path& path : files_->ChooseTrackFiles(IDS_TRACK_IMAGE_FILTER)) {
        (void)AddTrackFile(path);
        // AddTrackFile resets the answer at its start, so this sees only the answer given for the
        // file just added.
        if (doc_.Chain().LastAnswer == kAnswerCancel) break;
    }
}

// --- Editing -----------------------------------------------------------------------------------

void CAdvancedTrackListView::OnDelete() {
    // The tracks to visit, top to bottom; taken now, since deleting moves the rows.
    std::vector<CTrackNode*> nodes;
    for (size_t r = 0; r < rows_.size(); ++r)
        if (selected_[r]) nodes.push_back(rows_[r].node);
    const std::string caption = LoadString(IDS_CONFIRM_TRACK_DELETE);
    bool yesToAll = false, deleted = false;
    for (CTrackNode* node : nodes) {
        if (!yesToAll) {
            const int answer = ConfirmDelete(false, node->GetFileName(), caption);
            // Cancel ends the loop, but tracks deleted before it stay deleted and still lead to
            // the refresh below.
            if (answer == int(kAnswerCancel)) break;
            if (answer == int(kAnswerNo)) continue;
            if (answer == int(kAnswerYesToAll)) yesToAll = true;
            else if (answer != int(kAnswerYes)) break;
        }
        doc_.RemoveCustomTrack(node);
        deleted = true;
    }
    if (!deleted) return;
    doc_.SetModifiedFlag(true);
    Refresh(true);
}

void CAdvancedTrackListView::OnProperties() {
    // The focused row wins over the selection; without a valid one, the first selected row is
    // used.
    int row = focused_;
    if (row < 0 || size_t(row) >= rows_.size()) {
        const auto it = std::find(selected_.begin(), selected_.end(), true);
        row = it == selected_.end() ? -1 : int(it - selected_.begin());
    }
    if (row < 0 || !sheets_) return;
    CTrackNode* node = rows_[size_t(row)].node;
    ItemSheetValues values = ItemSheetValuesOf(*node);
    if (!sheets_->RunCustomTrackSheet(*node, values)) return;
    if (values.name != node->GetFileName()) {
        node->SetFileName(values.name);
        doc_.SetModifiedFlag(true);
    }
    // MoveTrackTo refuses a number outside 1 to the track count. The track then keeps its place,
    // while a changed name is kept.
    if (values.number != node->GetNodeNum() && MoveTrackTo(node, int(values.number)) == 0)
        doc_.SetModifiedFlag(true);
    Refresh(true);
}

int CAdvancedTrackListView::MoveTrackTo(CTrackNode* node, int position) {
    CFileNodeList& list = doc_.m_customList;
    const auto it = list.Find(node);
    // Everything is checked before the first removal, so a refused move leaves the list untouched.
    if (!node || it == list.end() || position < 1 || size_t(position) > list.GetCount()) return -1;
    list.RemoveAt(it);
    // The list has no insertion in the middle: it is laid out again.
    std::vector<platform::archive::CObject*> order(list.begin(), list.end());
    // The node is already out, so the index counts the remaining tracks. Moving D to 2 in A B C D
    // inserts at index 1 of A B C, giving A D B C; position 4 gives index 3, the end.
    order.insert(order.begin() + std::min<size_t>(size_t(position) - 1, order.size()), node);
    // The same pointers are added again below, which relies on RemoveAll not destroying the nodes.
    list.RemoveAll();
    for (platform::archive::CObject* o : order) list.AddTail(o);
    list.RenumberNodeNum();
    return 0;
}

DragFeedback CAdvancedTrackListView::OnDragMove(const std::optional<RowUnderPointer>& over) {
    return drag_.Move(over, int(std::count(selected_.begin(), selected_.end(), true)));
}

bool CAdvancedTrackListView::OnDragDrop(std::optional<InsertionMark>* erase) {
    const std::optional<ReorderDrag::Target> target = drag_.Drop(erase);
    if (!target || target->dropRow < 0 || size_t(target->dropRow) >= rows_.size()) return false;
    std::vector<CTrackNode*> moving;
    for (size_t r = 0; r < rows_.size(); ++r)
        if (selected_[r]) moving.push_back(rows_[r].node);
    // The new order starts from the document, not from the rows, which may be sorted by another
    // column. The drop row therefore serves only to name the track beside which the moved ones go.
    std::vector<CTrackNode*> order = customTracks(doc_);
    if (!MoveSelectionTo(order, moving, rows_[size_t(target->dropRow)].node, target->insertBefore)) return false;
    CFileNodeList& list = doc_.m_customList;
    list.RemoveAll();
    for (CTrackNode* node : order) list.AddTail(node);
    doc_.SetModifiedFlag(true);
    Refresh(true);
    return true;
}

// --- What the user did -------------------------------------------------------------------------

void CAdvancedTrackListView::OnSelectionChanged(const std::vector<bool>& selected) {
    selected_ = selected;
    // Keeps one flag per row even when the widget reports a different count; loops over rows_
    // index selected_ without a check.
    selected_.resize(rows_.size(), false);
}

void CAdvancedTrackListView::OnColumnClick(int column) {
    sortKey_ = CustomSortKeyAfterClick(sortKey_, column);
    sortRows();
}

bool CAdvancedTrackListView::anySelected() const {
    return std::find(selected_.begin(), selected_.end(), true) != selected_.end();
}

// OnCommand does not consult this, so the handlers cope with an empty selection themselves.
bool CAdvancedTrackListView::IsCommandEnabled(uint32_t command) const {
    switch (command) {
        case ID_DELETE:
        case ID_PROPERTIES: return anySelected();
        default: return false;
    }
}

bool CAdvancedTrackListView::OnCommand(uint32_t command) {
    switch (command) {
        case ID_DELETE: OnDelete(); return true;
        case ID_PROPERTIES: OnProperties(); return true;
        default: return false;
    }
}

}  // namespace brislex
