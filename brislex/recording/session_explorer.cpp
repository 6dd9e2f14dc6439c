/*
 * Loads a disc's sessions into a node tree and copies chosen nodes to the hard disk. A drive
 * change or refresh empties the tree and starts a delay timer; its tick runs the modal loading
 * dialog, whose own timer calls LoadAllSessions to hang the sessions under m_root. The
 * session_explorer functions turn nodes into tree levels and sorted rows, keeping no state but the
 * marks in the nodes. Copy requests from tree and list meet in m_selection, which CopySelection
 * checks and hands to the copying dialog. m_selection points into the tree, so the two must be
 * emptied together.
 */
#include "brislex/recording/session_explorer.h"

#include <strings.h>

#include <algorithm>

#include "brislex/document/dates.h"
#include "brislex/document/log.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "brislex/document/system_utils.h"
#include "brislex/document/view_helpers.h"
#include "brislex/recording/copying_files.h"
#include "brislex/recording/session_reader.h"
#include "platform/findfile/findfile.h"

namespace brislex {
namespace {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// The bit of a track's control field that is set for a data track and clear for an audio track.
constexpr uint8_t kDataControl = 0x04;
constexpr const char* kNoLabel = "NO-LABEL";
// Chooser flags of the save-as dialog: hide read-only, overwrite prompt.
constexpr uint32_t kSaveAsFlags = 0x0004 | 0x0002;

template <typename T>
int compareValues(T a, T b) {
    // Gives exactly -1, 0 or 1. The results of strcasecmp, which may be any number, are compared
    // with 0 to get the same range.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Ascending comparison within one group (folders or files).
int compareByKey(const CFileNode* a, const CFileNode* b, int base) {
    switch (base) {
        case 0: return compareValues(::strcasecmp(a->GetFileName().c_str(), b->GetFileName().c_str()), 0);
        case 2: return compareValues(a->GetFileSize64(), b->GetFileSize64());
        case 6:
            return compareValues(platform::findfile::FileTimeTicks(a->GetLastWriteTime()),
                                 platform::findfile::FileTimeTicks(b->GetLastWriteTime()));
        case 12: return compareValues(a->GetLBA(), b->GetLBA());
        case 14:
            return compareValues(::strcasecmp(a->GetShortFileName(1).c_str(), b->GetShortFileName(1).c_str()), 0);
        default: return 0;
    }
}

bool isSessionNode(const CFileNode* node, const CFileNode* root) {
    // The root is tested too: with a null root, a node without a parent would otherwise pass as a
    // session.
    return node && node->GetParent() == root && root;
}

}  // namespace

bool IsAudioSessionNode(const CFileNode* node) {
    // A dynamic_cast of a null pointer gives null, so a null node is simply not an audio session.
    auto* session = dynamic_cast<const CSessionNode*>(node);
    return session && session->IsAudioSession();
}

// --- The tree's and the list's rules --------------------------------------------

namespace session_explorer {

std::vector<CFileNode*> TreeChildren(const CFileNode* node) {
    std::vector<CFileNode*> out;
    if (!node) return out;
    for (auto* o : *node->GetChildListPtr()) {
        auto* child = static_cast<CFileNode*>(o);
        // An audio session has no directory record to make it a folder, so it needs its own test
        // to be shown in the tree.
        if (child->IsDirNode() || IsAudioSessionNode(child)) out.push_back(child);
    }
    return out;
}

TreeLevel FillLevel(CFileNode* node) {
    TreeLevel level;
    if (!node) return level;
    level.items = TreeChildren(node);
    // Counts files too: a folder that holds files alone has no items for the tree but still has
    // children.
    level.hasChildren = !node->GetChildListPtr()->IsEmpty();
    if (auto* marked = dynamic_cast<CFileNodeEx*>(node)) {
        if (marked->IsExpanded()) {
            level.expand = true;
            // Taking the level changes the node: the expand mark is used up here, so a second call
            // reports no expansion unless the mark is set again.
            marked->ToggleExpand();
        }
        level.select = marked->IsSelected();
    }
    return level;
}

void MoveTreeSelection(CFileNode* from, CFileNode* to) {
    if (auto* old = dynamic_cast<CFileNodeEx*>(from)) old->SetSelect(0);
    if (auto* now = dynamic_cast<CFileNodeEx*>(to)) now->SetSelect(1);
}

std::vector<CFileNode*> ListRows(const CFileNode* folder, uint64_t* sizeSum) {
    std::vector<CFileNode*> rows;
    if (sizeSum) *sizeSum = 0;
    if (!folder) return rows;
    for (auto* o : *folder->GetChildListPtr())
        if (static_cast<CFileNode*>(o)->IsDirNode()) rows.push_back(static_cast<CFileNode*>(o));
    for (auto* o : *folder->GetChildListPtr()) {
        auto* child = static_cast<CFileNode*>(o);
        // Folders were added by the first pass. The sum thus covers the files directly in this
        // folder, not those in its subfolders.
        if (child->IsDirNode() || IsAudioSessionNode(child)) continue;
        rows.push_back(child);
        if (sizeSum) *sizeSum += child->GetFileSize64();
    }
    return rows;
}

std::string ColumnText(const CFileNode* node, int column) {
    if (!node) return {};
    switch (column) {
        case 0: return node->GetFileName();
        case 1:
            return node->IsDirNode() ? std::string() : InsertThousandsSeparators(std::to_string(node->GetFileSize()));
        case 3: return FormatFileDate(node->GetLastWriteTime()) + " " + FormatFileTime(node->GetLastWriteTime());
        case 4: return node->IsWrittenInCD() ? LoadString(IDS_IN_CD) : std::string();
        default: return {};
    }
}

int CompareNodes(const CFileNode* a, const CFileNode* b, int key) {
    // A null node sorts after a real one, whichever direction the key asks for.
    if (!a || !b) return a ? -1 : (b ? 1 : 0);
    // A node's grandparent goes before it for every key; these two returns come before the sign is
    // flipped for descending keys.
    if (b->GetParent() && a == b->GetParent()->GetParent()) return -1;
    if (a->GetParent() && b == a->GetParent()->GetParent()) return 1;
    // The lowest bit of a key is the direction: 7 is base 6 descending, 6 is base 6 ascending.
    const int base = key & ~1;
    // A key without a comparison (the Type column's) leaves the order as it is.
    if (base != 0 && base != 2 && base != 6 && base != 12 && base != 14) return 0;
    int result = 0;
    if (a->IsDirNode() != b->IsDirNode())
        result = a->IsDirNode() ? -1 : 1;
    else
        result = compareByKey(a, b, base);
    // The flip takes in the folder rule as well, so a descending key puts files before folders.
    return (key & 1) ? -result : result;
}

int ColumnClickKey(int key, int column) {
    static constexpr int kBaseKeys[] = {0, 2, 4, 6, 12};
    if (column == 0) return key == 0 ? 1 : 0;
    if (column < 1 || column > 4) return key;
    // Column 3 has base 6: with key 6 current the click gives 7, with 7 or another column's key it
    // gives 6. Column 2 gives 4 or 5, which CompareNodes treats as equal for rows of one folder,
    // so the stable sort leaves them in place.
    const int base = kBaseKeys[column];
    return key == base ? base + 1 : base;
}

void SortRows(std::vector<CFileNode*>& rows, int key) {
    std::stable_sort(rows.begin(), rows.end(),
                     [key](const CFileNode* a, const CFileNode* b) { return CompareNodes(a, b, key) < 0; });
}

}  // namespace session_explorer

// --- The form ------------------------------------------------------------------------

std::vector<ExplorerDriveItem> ExplorerDriveItems(const std::vector<CDrive*>& drives) {
    std::vector<ExplorerDriveItem> items;
    for (CDrive* drive : drives) {
        // A drive without a letter could not be named in the "(X:)" part and is left out.
        if (!drive || !drive->DriveLetter()) continue;
        DRIVE_INFO info;
        (void)drive->GetDriveInfo(&info);
        items.push_back({DriveDescription(info.Name(), info.Firmware()) + " (" + drive->DriveLetter() + ":)",
                         drive->CanRecord() ? 3 : 1, drive});
    }
    return items;
}

CSesExpFormView::CSesExpFormView(SessionExplorerView* view, platform::ports::Sleeper* sleeper)
    : view_(view), sleeper_(sleeper) {
    m_root.SetFileName("\\");
}

CSesExpFormView::~CSesExpFormView() {
    // The timer is stopped first, so that no tick is asked for on behalf of a form that is gone.
    if (view_) view_->killTimer(kLoadTimer);
    m_root.DeleteNode();
}

void CSesExpFormView::nameRoot() {
    if (drive_) m_root.SetFileName(std::string("[") + drive_->DriveLetter() + ":]");
}

void CSesExpFormView::OnDriveChanged(CDrive* drive) {
    drive_ = drive;
    lastDiscId_ = -1;
    OnRefresh();
}

void CSesExpFormView::OnRefresh() {
    // Cleared before the nodes are deleted, since these pointers would otherwise outlive them.
    m_selection.clear();
    m_root.SetParent(nullptr);
    m_root.DeleteNode();
    nameRoot();
    if (view_) {
        view_->refreshPanes();
        view_->setTimer(kLoadTimer, kLoadDelayMs);
    }
}

void CSesExpFormView::OnTimer(int timer) {
    if (timer != kLoadTimer) return;
    // Makes the timer one-shot. The modal dialog below handles events while it runs, and another
    // tick could start a second load inside the first.
    if (view_) view_->killTimer(kLoadTimer);
    CDlgLoadSessions dialog(*this);
    // The loading dialog ends with IDOK even when the load failed, so the panes then show whatever
    // the root holds.
    if (RunModal(dialog) == IDOK && view_) view_->refreshPanes();
}

// Adds to what the root already holds, so OnRefresh must have emptied it before. A session that
// cannot be read is logged and left out, and the result is still 0.
uint32_t CSesExpFormView::LoadAllSessions() {
    WaitCursor wait(CurrentPorts().ui);
    if (!drive_) return kNoDrive;
    int changed = 0;
    if (uint32_t rc = drive_->GetDiscSessionTrackInfo(&m_discInfo, nullptr, nullptr, changed, 1)) return rc;

    MainFramePort* frame = CurrentPorts().frame;
    // Switched off after the early returns above, so that a failure there cannot leave the menu
    // disabled.
    if (frame) frame->enableFrameMenu(false);
    CSessionDirectoryReader reader(SessionReaderVariant::Explorer, *drive_, m_discInfo);
    platform::ports::Sleeper& sleeper = sleeper_ ? *sleeper_ : platform::ports::SystemSleeper::instance();
    for (int i = 0; i < m_discInfo.SessionCount(); ++i) {
        const uint8_t firstTrack = m_discInfo.SessionFirstTrack(size_t(i));
        // Data means a session format other than 0 or a first track with the data bit. Track
        // numbers start at 1 and the index at 0, so track 3 is looked up as 2; the test for 0
        // keeps the subtraction from wrapping.
        const bool data = m_discInfo.SessionFormat(size_t(i)) != 0 ||
                          (firstTrack > 0 && (m_discInfo.TrackControl(firstTrack - 1u) & kDataControl));
        auto node = std::make_unique<CSessionNode>(!data);
        uint32_t read = 0;
        if (data)
            read = reader.ReadSessionDirectoryTree(i, node.get());
        else
            node->SetFileName(LoadString(IDS_AUDIO));
        // The reader has put the volume label into the node's name. It must be taken before
        // SetFileName below replaces it with the session's name.
        const std::string label = node->GetFileName() == "\\" ? std::string(kNoLabel) : node->GetFileName();
        const std::string name = FormatString(IDS_SESSION_N, {std::to_string(i + 1)}) + " [" + label + "]";
        if (read == 0) {
            node->SetParent(&m_root);
            node->SetFileName(name);
            // The list takes over the node here; for a failed session the unique_ptr still owns it
            // and deletes it.
            m_root.GetChildListPtr()->AddTail(node.release());
        } else {
            LogLine("Session explorer: session " + std::to_string(i + 1) + " not read (" + std::to_string(read) +
                    ")");
        }
        sleeper.sleepFor(kSessionWait);
        if (CurrentPorts().ui) CurrentPorts().ui->runPendingEvents();
    }
    if (frame) frame->enableFrameMenu(true);
    nameRoot();
    return 0;
}

void CSesExpFormView::OnCopy(CFileNode* treeCurrent, const std::vector<CFileNode*>& listSelection) {
    if (m_treeTouchedLast) {
        OnTreeCopy(treeCurrent);
        return;
    }
    m_selection = listSelection;
    CopySelection();
}

void CSesExpFormView::OnTreeSelChanged(CFileNode* from, CFileNode* to) {
    session_explorer::MoveTreeSelection(from, to);
    m_treeTouchedLast = true;
}

bool CSesExpFormView::CanTreeCopy(const CFileNode* current) {
    return current && !IsAudioSessionNode(current);
}

void CSesExpFormView::OnTreeCopy(CFileNode* current) {
    if (IsAudioSessionNode(current)) {
        ShowMessageId(IDS_COPY_NOT_SUPPORTED);
        return;
    }
    if (!current) return;
    m_selection = {current};
    CopySelection();
}

void CSesExpFormView::CopySelection() {
    if (m_selection.empty()) return;
    // The first node alone decides whether the root message or the session question appears.
    CFileNode* first = m_selection.front();
    if (first == &m_root) {
        ShowMessageId(IDS_SELECT_WHAT_TO_COPY);
        return;
    }
    if (isSessionNode(first, &m_root) &&
        ShowMessageId(IDS_COPY_SESSIONS, MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes)
        return;
    // An audio session has nothing to copy.
    std::erase_if(m_selection, [](const CFileNode* n) { return IsAudioSessionNode(n); });
    if (m_selection.empty()) return;

    FileChooser* chooser = CurrentPorts().chooser;
    std::string target;
    // One file gets a save-as dialog offering its own name; a folder or several nodes need a
    // target folder. Cancelling either chooser ends the call with nothing copied.
    const bool oneFile = m_selection.size() == 1 && !m_selection.front()->IsDirNode();
    if (oneFile) {
        if (!chooser) return;
        FileChoice choice;
        choice.save = true;
        choice.fileName = m_selection.front()->GetFileName();
        choice.filterString = IDS_ALL_FILES_FILTER;
        choice.flags = kSaveAsFlags;
        auto chosen = chooser->chooseFile(choice);
        if (!chosen) return;
        target = chosen->string();
    } else {
        auto folder = BrowseForFolder();
        if (!folder) return;
        target = *folder;
    }

    CDlgCopyingFiles dialog(drive_, &m_discInfo, sleeper_);
    DialogHost* host = CurrentPorts().dialogs;
    // The copy runs from this function on the dialog object, so it goes on even when there is no
    // window to show its progress.
    if (host && !host->createModeless(dialog)) LogLine("Session explorer: the Copying files dialog did not open");
    MainFramePort* frame = CurrentPorts().frame;
    if (frame) frame->enableFrameMenu(false);
    if (oneFile) {
        (void)dialog.CopyFile(m_selection.front(), target);
    } else {
        dialog.m_targetFolder = target;
        dialog.m_selection = m_selection;
        (void)dialog.CopySelection();
    }
    if (frame) frame->enableFrameMenu(true);
    if (host) host->destroy(dialog);
}

void CDlgLoadSessions::onTimer(int timer) {
    if (timer == kTimer) {
        // Stopped before the load, which runs pending events between sessions and would otherwise
        // be started again by the next tick.
        if (view()) view()->killTimer(kTimer);
        result_ = form_.LoadAllSessions();
    }
    if (view()) view()->endDialog(IDOK);
}

}  // namespace brislex
