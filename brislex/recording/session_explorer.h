#pragma once
// The session explorer's logic: the disc in the current drive as a tree (a
// root for the drive, one node per session, under each data session its
// folders and files), the rules by which the folder tree and the file list
// show it, their sort, and copying chosen nodes onto the hard disk through
// the Copying files dialog. The form's widgets implement
// SessionExplorerView; the dialogs, choosers, message boxes and the frame go
// through the installed ports.
//
// Session nodes carry their kind (data or audio): a data file or folder
// whose name holds "Audio" is an ordinary node.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "brislex/document/ui_ports.h"
#include "brislex/document/view_helpers.h"
#include "disclibs/ferrow/drive.h"
#include "disclibs/quillan/quillan.h"
#include "platform/ports/ports.h"

namespace brislex {

// Strings of the explorer.
inline constexpr uint32_t IDS_COPY_NOT_SUPPORTED = 134;
inline constexpr uint32_t IDS_LOADING_SESSION_ITEM = 171;
inline constexpr uint32_t IDS_ALL_FILES_FILTER = 247;
inline constexpr uint32_t IDS_AUDIO = 340;
inline constexpr uint32_t IDS_SESSION_N = 568;
inline constexpr uint32_t IDS_SELECT_WHAT_TO_COPY = 677;
inline constexpr uint32_t IDS_COPY_SESSIONS = 678;
// The panes' Copy command.
inline constexpr uint32_t ID_SESEXP_COPY = 32829;

// A session of the disc as a node of the tree.
class CSessionNode : public CFileNodeEx {
  public:
    explicit CSessionNode(bool audio) : audio_(audio) {}
    bool IsAudioSession() const { return audio_; }

  private:
    bool audio_;
};

// True when `node` is an audio session node.
[[nodiscard]] bool IsAudioSessionNode(const CFileNode* node);

// What the form asks of its panes (the window implements it).
class SessionExplorerView {
  public:
    virtual ~SessionExplorerView() = default;
    // The tree forgets its current item and is built again from the root,
    // expanded; the list shows the root's children.
    virtual void refreshPanes() = 0;
    virtual void setTimer(int timer, int milliseconds) = 0;
    virtual void killTimer(int timer) = 0;
};

// The rules of the folder tree and the file list.
namespace session_explorer {
// The children of `node` the tree shows, in list order: folders and audio
// sessions.
std::vector<CFileNode*> TreeChildren(const CFileNode* node);
// One level of the tree as FillLevel builds it: the items under `node`
// (TreeChildren), whether the item is expanded (its node's expand mark,
// which is toggled, as the tree does) and whether it becomes the current
// item shown by the list (its node's selected mark); `hasChildren` false
// when the node has no children at all.
struct TreeLevel {
    std::vector<CFileNode*> items;
    bool expand = false;
    bool select = false;
    bool hasChildren = false;
};
TreeLevel FillLevel(CFileNode* node);
// The tree's selection moves from `from` to `to` (either may be null):
// the old node loses its selected mark, the new one gets it.
void MoveTreeSelection(CFileNode* from, CFileNode* to);
// The rows of the list for `folder`: its child folders, then its files
// (audio sessions left out), each in list order; `sizeSum` gets the sum of
// the files' sizes.
std::vector<CFileNode*> ListRows(const CFileNode* folder, uint64_t* sizeSum = nullptr);
// The list's column texts: 1 Size (files only, with separators), 3
// Modified, 4 Status ("In CD"); the Name column is the node's name; the
// Type column is the window's (the desktop's type name).
std::string ColumnText(const CFileNode* node, int column);
// Sort keys: 0/1 name, 2/3 size, 6/7 last-write time, 12/13 LBA, 14/15
// short name; any other key compares equal. Negative, 0 or positive.
int CompareNodes(const CFileNode* a, const CFileNode* b, int key);
// The key after a click on `column` with `key` current.
int ColumnClickKey(int key, int column);
// Sorts rows by the key (stable).
void SortRows(std::vector<CFileNode*>& rows, int key);
}  // namespace session_explorer

// The drive box's items: every drive with a letter as "name (firmware)
// (X:)", image 3 for a drive that can record and 1 otherwise.
struct ExplorerDriveItem {
    std::string text;
    int image = 1;
    CDrive* drive = nullptr;
};
std::vector<ExplorerDriveItem> ExplorerDriveItems(const std::vector<CDrive*>& drives);

// The Session Explorer form (CSesExpFormView) without its widgets.
class CSesExpFormView {
  public:
    static constexpr int kLoadTimer = 100;
    static constexpr int kLoadDelayMs = 1000;
    static constexpr std::chrono::milliseconds kSessionWait{500};
    static constexpr uint32_t kNoDrive = 17;

    // `view` and `sleeper` may be null (no panes; the system's sleeper).
    explicit CSesExpFormView(SessionExplorerView* view = nullptr, platform::ports::Sleeper* sleeper = nullptr);
    ~CSesExpFormView();
    CSesExpFormView(const CSesExpFormView&) = delete;
    CSesExpFormView& operator=(const CSesExpFormView&) = delete;

    // The drive box: `drive` becomes the current drive and the last disc
    // identifier is forgotten; then as OnRefresh.
    void OnDriveChanged(CDrive* drive);
    // Empties the tree, names the root, refreshes the panes, starts timer
    // 100 at 1,000 ms.
    void OnRefresh();
    // Timer 100: the Loading sessions dialog; on OK the panes refreshed.
    void OnTimer(int timer);
    // Reads every session of the disc into the tree: 0, 17 without a
    // drive, or the disc information's error.
    uint32_t LoadAllSessions();
    // The Copy button: the tree's copy when the tree was touched last,
    // else `listSelection` (in list order) is copied.
    void OnCopy(CFileNode* treeCurrent, const std::vector<CFileNode*>& listSelection);
    // The tree's selection changed (the tree was touched last) or a list
    // item changed (the list was).
    void OnTreeSelChanged(CFileNode* from, CFileNode* to);
    void OnListItemChanged() { m_treeTouchedLast = false; }
    // The tree's Copy (message 134 for an audio session) and its update rule.
    void OnTreeCopy(CFileNode* current);
    static bool CanTreeCopy(const CFileNode* current);
    // Copies the selection list: 677 for the root, 678 for a session, a
    // save-as dialog for one file, the folder chooser otherwise.
    void CopySelection();

    CDrive* CurrentDrive() const { return drive_; }
    int32_t LastDiscId() const { return lastDiscId_; }
    // The identifier the status line's polling compares against.
    int32_t& DiscIdRef() { return lastDiscId_; }

    CFileNodeEx m_root;
    std::vector<CFileNode*> m_selection;  // not owned
    DISC_SESSION_TRACK_INFO m_discInfo;
    bool m_treeTouchedLast = true;

  private:
    void nameRoot();
    SessionExplorerView* view_;
    platform::ports::Sleeper* sleeper_;
    CDrive* drive_ = nullptr;
    int32_t lastDiscId_ = -1;
};

// The Loading sessions dialog: runs the form's LoadAllSessions on its
// first timer tick, then ends with OK.
class CDlgLoadSessions : public DialogController {
  public:
    static constexpr int IDD = 32561;
    static constexpr int kTimer = 1;
    static constexpr int kTimerMs = 100;
    explicit CDlgLoadSessions(CSesExpFormView& form) : form_(form) {}
    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView& view) override { view.setTimer(kTimer, kTimerMs); }
    void onTimer(int timer) override;
    uint32_t LastResult() const { return result_; }

  private:
    CSesExpFormView& form_;
    uint32_t result_ = 0;
};

}  // namespace brislex
