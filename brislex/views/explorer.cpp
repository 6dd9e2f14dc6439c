/*
 * Lists the desktop, drives, mounted volumes and local folders as a lazy folder tree and a
 * sortable file list, and passes chosen files on to playback, audio conversion or the data track.
 * ShellChildren supplies the contents for both views: folders only for the tree, everything for
 * the list. Selecting a tree item fills the list from that item, while a double click on a folder
 * row goes back to the tree, which moves its caret and refills the list. Both controllers keep
 * their own items or rows and push them to the widgets through ports. While the tree rebuilds
 * itself, a busy flag makes it ignore selection reports from its widget.
 */
#include "brislex/views/explorer.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include "brislex/document/dates.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "brislex/document/system_utils.h"
#include "brislex/document/ui_ports.h"
#include "brislex/views/file_dialogs.h"
#include "disclibs/ferrow/cdio_drive.h"
#include "platform/files/save_file.h"
#include "platform/shell/shell.h"

namespace brislex {

namespace fs = std::filesystem;

namespace {

// Compares byte by byte after lowering the case, and a name that is a prefix of the other goes
// first: "abc" against "ABCD" gives -1. The cast to unsigned char is needed because tolower is
// undefined for negative values, which bytes of UTF-8 names can be. Names that differ only in case
// give 0, so the callers' tie-breaks decide.
int explorerCompareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Mount types that hold no user files.
bool explorerIsPseudoFs(const std::string& type) {
    // The whole type string must match: "fuse.portal" is left out, but another type that starts
    // with "fuse." passes.
    static const std::set<std::string> pseudo = {
        "proc",      "sysfs",      "devtmpfs", "devpts",   "tmpfs",     "securityfs", "cgroup",  "cgroup2",
        "pstore",    "bpf",        "debugfs",  "tracefs",  "configfs",  "fusectl",    "mqueue",  "hugetlbfs",
        "autofs",    "binfmt_misc", "efivarfs", "ramfs",   "rpc_pipefs", "nsfs",      "overlay", "squashfs",
        "fuse.gvfsd-fuse", "fuse.portal", "selinuxfs"};
    return pseudo.count(type) != 0;
}

// A directory iterator promises no order, so the entries are sorted by file name to make listings
// repeatable. The comparison here respects case. An error ends the walk without a report, and
// whatever was read up to then is returned; a folder that cannot be opened gives an empty list.
std::vector<fs::directory_entry> explorerSortedEntries(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

// Hidden folders are dropped only for the tree (foldersOnly); the file list still shows hidden
// entries.
void explorerListFolder(const fs::path& folder, bool foldersOnly, std::vector<ShellItem>& out) {
    for (const fs::directory_entry& entry : explorerSortedEntries(folder)) {
        ShellItem item = ShellItemOfPath(entry.path());
        if (foldersOnly && (!item.IsFolder() || item.hidden)) continue;
        out.push_back(std::move(item));
    }
}

}  // namespace

// Drive D with the volume name "BACKUP" reads "BACKUP (D:)"; without a volume name it reads
// "(D:)".
std::string DriveLabel(const ExplorerDrive& drive) {
    const std::string letter = std::string(1, drive.letter) + ":";
    return drive.volumeName.empty() ? "(" + letter + ")" : drive.volumeName + " (" + letter + ")";
}

ShellItem ShellItemOfPath(const fs::path& path) {
    ShellItem item;
    item.path = path;
    item.name = path.filename().string();
    // The root "/" has no file name part, so the whole path serves as its name.
    if (item.name.empty()) item.name = path.string();
    item.hidden = !item.name.empty() && item.name[0] == '.';
    std::error_code ec;
    // symlink_status looks at the link itself, while is_directory below follows it. A link to a
    // directory therefore becomes a Folder with `link` set, and a broken link becomes a File.
    item.link = fs::is_symlink(fs::symlink_status(path, ec));
    item.kind = fs::is_directory(path, ec) ? ShellKind::Folder : ShellKind::File;
    WIN32_FIND_DATAA data{};
    // When this fails, hasFindData stays unset and the list leaves the size and date columns
    // blank.
    if (platform::findfile::FillFindData(path.c_str(), &data)) {
        item.hasFindData = true;
        item.modified = data.ftLastWriteTime;
        if (item.kind == ShellKind::File) {
            // The full size: a sparse file may exceed what the record holds.
            const uintmax_t size = fs::file_size(path, ec);
            item.size = ec ? platform::findfile::FindDataSize(data) : uint64_t(size);
        }
    }
    return item;
}

// Returns the direct children only. Their order matters, because CompareExplorerItems falls back
// on the position in this result for kinds it does not sort by name.
std::vector<ShellItem> ShellChildren(ExplorerNamespacePort& ns, const ShellItem& folder, bool foldersOnly) {
    std::vector<ShellItem> out;
    switch (folder.kind) {
        case ShellKind::Desktop: {
            // Home and My Computer are added ahead of the desktop's own entries, with or without
            // foldersOnly. Their kinds are not Folder, so the tree's comparison keeps them in this
            // leading position.
            ShellItem home = ShellItemOfPath(ns.HomeFolder());
            home.kind = ShellKind::Home;
            out.push_back(home);
            ShellItem computer;
            computer.kind = ShellKind::MyComputer;
            computer.name = LoadString(IDS_MY_COMPUTER);
            out.push_back(computer);
            explorerListFolder(ns.DesktopFolder(), foldersOnly, out);
            break;
        }
        case ShellKind::MyComputer: {
            // Mount points already shown as drives are remembered here, so that the same disc does
            // not appear a second time as a volume.
            std::set<fs::path> driveFolders;
            for (const ExplorerDrive& drive : ns.Drives()) {
                ShellItem item;
                item.kind = ShellKind::Drive;
                item.letter = drive.letter;
                item.name = DriveLabel(drive);
                item.path = drive.folder;
                if (!drive.folder.empty()) driveFolders.insert(drive.folder.lexically_normal());
                out.push_back(item);
            }
            ShellItem root = ShellItemOfPath("/");
            root.kind = ShellKind::Volume;
            root.name = "File System";
            out.push_back(root);
            std::vector<ShellItem> volumes;
            // "/" was added by hand above, so it counts as seen. The set also drops a second mount
            // on the same target. Targets are normalized before the lookup because paths are
            // compared as text: "/media/x/../cd" has to match "/media/cd".
            std::set<fs::path> seen = {"/"};
            for (const ferrow::MountEntry& entry : ferrow::ReadMountTable(ns.MountTable())) {
                const fs::path target = entry.target.lexically_normal();
                if (explorerIsPseudoFs(entry.type) || seen.count(target) || driveFolders.count(target)) continue;
                // Only what a user would open: media and other disks.
                if (entry.source.rfind("/dev/", 0) != 0) continue;
                seen.insert(target);
                ShellItem volume = ShellItemOfPath(entry.target);
                volume.kind = ShellKind::Volume;
                volumes.push_back(volume);
            }
            // Volumes are sorted here because the tree's comparison has no name rule for them and
            // keeps the order it is given.
            std::stable_sort(volumes.begin(), volumes.end(),
                             [](const ShellItem& a, const ShellItem& b) { return explorerCompareNoCase(a.name, b.name) < 0; });
            out.insert(out.end(), volumes.begin(), volumes.end());
            break;
        }
        case ShellKind::Drive: {
            // The drive is looked up again by its letter, so the contents follow the current disc
            // and not the path stored in the item. A letter that is no longer present gives an
            // empty result.
            for (const ExplorerDrive& drive : ns.Drives()) {
                if (drive.letter != folder.letter) continue;
                // Audio tracks take precedence: a disc that has them lists only its tracks, even
                // when it also has a folder. Tracks are not folders, so the tree gets no children
                // for such a disc.
                if (drive.audioTracks > 0) {
                    if (foldersOnly) break;
                    for (int t = 1; t <= drive.audioTracks; ++t) {
                        ShellItem track;
                        track.kind = ShellKind::CdaTrack;
                        track.letter = drive.letter;
                        track.track = t;
                        char name[32];
                        // Numbers are padded to two digits: track 7 becomes "Track07.cda", which
                        // keeps name order equal to track order up to 99.
                        std::snprintf(name, sizeof name, "Track%02d.cda", t);
                        track.name = name;
                        out.push_back(track);
                    }
                } else if (!drive.folder.empty()) {
                    explorerListFolder(drive.folder, foldersOnly, out);
                }
                break;
            }
            break;
        }
        case ShellKind::Home:
        case ShellKind::Volume:
        case ShellKind::Folder: explorerListFolder(folder.path, foldersOnly, out); break;
        case ShellKind::File:
        case ShellKind::CdaTrack: break;
    }
    return out;
}

// Drives and tracks get a drive-letter form, such as "D:\" and "D:\Track07.cda", which is not a
// path of the local file system. My Computer has no path and gives an empty string.
std::string ShellItemPath(const ShellItem& item) {
    switch (item.kind) {
        case ShellKind::Drive: return std::string(1, item.letter) + ":\\";
        case ShellKind::CdaTrack: return std::string(1, item.letter) + ":\\" + item.name;
        case ShellKind::MyComputer: return {};
        default: return item.path.string();
    }
}

// Drives go first, by letter, and two folders compare by name without case. Other pairs, and
// folders whose names differ only in case, keep their incoming order. With "beta" at position 2
// and "Alpha" at position 3, "Alpha" goes first; a folder and a volume stay as they came.
int CompareExplorerItems(const ShellItem& a, size_t orderA, const ShellItem& b, size_t orderB) {
    const bool driveA = a.kind == ShellKind::Drive, driveB = b.kind == ShellKind::Drive;
    if (driveA && driveB) return a.letter < b.letter ? -1 : (a.letter > b.letter ? 1 : 0);
    if (driveA != driveB) return driveA ? -1 : 1;
    if (a.kind == ShellKind::Folder && b.kind == ShellKind::Folder) {
        const int byName = explorerCompareNoCase(a.name, b.name);
        if (byName) return byName;
    }
    return orderA < orderB ? -1 : (orderA > orderB ? 1 : 0);
}

// Writes one entry per line into a file with owner-only permissions. After a failed open or write
// the remaining writes are skipped and commit is not reached. An empty list still commits an empty
// file.
bool WritePlayList(const fs::path& list, const std::vector<std::string>& entries) {
    platform::files::SaveFile file(list, 0600);
    bool written = file.open();
    for (const std::string& entry : entries) written = written && file.write(entry + "\n");
    return written && file.commit();
}

bool HandPlaylistToPlayer(const std::vector<std::string>& entries, const fs::path& folder) {
    const fs::path list = folder / LoadString(IDS_PLAY_LIST_NAME);
    // A failed write and a failed open both fall through to the one message at the end. An opener
    // set in the ports takes the place of the platform call.
    if (WritePlayList(list, entries)) {
        const std::string url = "file://" + list.string();
        DesktopOpener* opener = CurrentPorts().opener;
        if (opener ? opener->open(url) : platform::shell::openUrl(url)) return true;
    }
    ShowMessageId(IDS_PLAYER_FAILED);
    return false;
}

void InvertListSelection(std::vector<bool>& selected) {
    for (size_t i = 0; i < selected.size(); ++i) selected[i] = !selected[i];
}

// --- The folder tree ------------------------------------------------------------------------

CExplrDirView::CExplrDirView(ExplorerNamespacePort& ns, ExplorerTreePort& port) : ns_(ns), port_(port) {}

// The document holds a pointer to this view, so it has to be taken out before the view goes. The
// attached document must therefore still exist at this point.
CExplrDirView::~CExplrDirView() {
    if (doc_) doc_->RemoveView(this);
}

void CExplrDirView::AttachDocument(CBrislexDoc& doc) {
    // Leaving the previous document first keeps the view registered with one document at a time.
    if (doc_) doc_->RemoveView(this);
    doc_ = &doc;
    doc_->AddView(ViewClass::ExplrDirView, this);
}

void CExplrDirView::OnUpdate(int hint, CFileNode*) {
    if (hint == kHintLayoutChanged) ExpandMyComputer();
}

// Records the item before telling the widget about it. Ids count upwards and are not reused after
// a deletion. A nonzero parent must already be in nodes_, and `index` must not exceed its number
// of children; parent 0 makes a top-level item.
TreeItem CExplrDirView::insert(TreeItem parent, const ShellItem& item, size_t index) {
    const TreeItem id = nextItem_++;
    Node& node = nodes_[id];
    node.parent = parent;
    node.item = item;
    if (parent) nodes_[parent].children.insert(nodes_[parent].children.begin() + long(index), id);
    port_.InsertItem(parent, id, index, item.name, kImageFolder, kImageOpenFolder);
    return id;
}

// Removes everything below `item` but keeps the item itself, deepest items first. A caret inside
// the removed part climbs one level with each return of the recursion and so ends on `item`. The
// expandedOnce flag is left alone, so a caller that wants the children read again must reset it.
void CExplrDirView::deleteChildren(TreeItem item) {
    auto it = nodes_.find(item);
    if (it == nodes_.end()) return;
    const std::vector<TreeItem> children = it->second.children;
    for (TreeItem child : children) {
        deleteChildren(child);
        port_.DeleteItem(child);
        if (caret_ == child) caret_ = item;
        nodes_.erase(child);
    }
    nodes_[item].children.clear();
}

void CExplrDirView::FillRoot() {
    // The previous value is restored at the end because Refresh calls this with busy_ already set,
    // and must still find it set afterwards.
    const bool wasBusy = busy_;
    busy_ = true;
    if (list_) list_->Clear();
    if (root_) {
        deleteChildren(root_);
        port_.DeleteItem(root_);
        nodes_.erase(root_);
    }
    root_ = caret_ = 0;
    ShellItem desktop;
    desktop.kind = ShellKind::Desktop;
    desktop.name = "Desktop";
    desktop.path = ns_.DesktopFolder();
    root_ = insert(0, desktop, 0);
    FillChildren(root_);
    caret_ = root_;
    port_.SetCaret(root_);
    port_.ExpandItem(root_);
    busy_ = wasBusy;
    // Fills the list directly, since OnSelChanged would do nothing while a caller still holds
    // busy_.
    showInList(root_);
}

// Appends to the children already there without removing them, so calling it twice on one item
// would double them. OnItemExpanding prevents that through expandedOnce; RefreshDrive deletes the
// children before it clears the flag.
void CExplrDirView::FillChildren(TreeItem item) {
    auto it = nodes_.find(item);
    if (it == nodes_.end()) return;
    it->second.expandedOnce = true;
    std::vector<ShellItem> children = ShellChildren(ns_, it->second.item, true);
    // Positions are sorted in place of the items, because the comparison needs each child's
    // original position. Children "b", "a" give the order 1, 0, and "a" is inserted first.
    std::vector<size_t> order(children.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return CompareExplorerItems(children[a], a, children[b], b) < 0;
    });
    size_t index = nodes_[item].children.size();
    for (size_t i : order) insert(item, children[i], index++);
}

// Children are read on the first expansion only. An empty folder counts as read too, so later
// changes on disk show up only after a refresh.
void CExplrDirView::OnItemExpanding(TreeItem item) {
    auto it = nodes_.find(item);
    if (it == nodes_.end() || it->second.expandedOnce) return;
    FillChildren(item);
}

void CExplrDirView::OnSelChanged(TreeItem item) {
    // Reports that arrive while the tree is being rebuilt are dropped; they would otherwise refill
    // the list from half-built items.
    if (busy_ || !nodes_.count(item)) return;
    caret_ = item;
    showInList(item);
}

// Calls OnSelChanged itself, so the list follows without waiting for a report from the widget.
// While busy_ is set only the widget's caret moves, and caret_ keeps its value.
void CExplrDirView::SelectItem(TreeItem item) {
    if (!nodes_.count(item)) return;
    port_.SetCaret(item);
    OnSelChanged(item);
}

void CExplrDirView::showInList(TreeItem item) {
    if (list_ && nodes_.count(item)) list_->FillFromFolder(nodes_[item].item);
}

TreeItem CExplrDirView::FindMyComputerItem() const {
    for (TreeItem child : ChildItems(root_))
        if (nodes_.at(child).item.kind == ShellKind::MyComputer) return child;
    return 0;
}

void CExplrDirView::ExpandMyComputer() {
    const TreeItem computer = FindMyComputerItem();
    if (!computer) return;
    // The children must exist before the widget is asked to expand the item.
    OnItemExpanding(computer);
    port_.ExpandItem(computer);
}

// Brings one drive up to date after its disc changed. It works only on a drive item already in the
// tree: an unknown letter, or a My Computer not yet filled, changes nothing.
void CExplrDirView::RefreshDrive(char letter) {
    const TreeItem computer = FindMyComputerItem();
    if (!computer) return;
    TreeItem drive = 0;
    for (TreeItem child : ChildItems(computer)) {
        const ShellItem& item = nodes_.at(child).item;
        if (item.kind == ShellKind::Drive && item.letter == letter) {
            drive = child;
            break;
        }
    }
    if (!drive) return;
    // Is the caret on the drive or below it?
    bool caretOnDrive = false;
    // Climbs from the caret to the top, where the parent is 0. This is settled before the children
    // are deleted, as the deletion moves the caret.
    for (TreeItem t = caret_; t; t = ParentItem(t))
        if (t == drive) caretOnDrive = true;
    // Clearing expandedOnce makes the next expansion read the new disc. A drive that was never
    // expanded has no children to drop.
    if (nodes_[drive].expandedOnce) {
        busy_ = true;
        port_.CollapseItem(drive);
        deleteChildren(drive);
        nodes_[drive].expandedOnce = false;
        busy_ = false;
    }
    for (const ExplorerDrive& d : ns_.Drives()) {
        if (d.letter != letter) continue;
        ShellItem& item = nodes_[drive].item;
        item.name = DriveLabel(d);
        item.path = d.folder;
        port_.SetItem(drive, item.name, kImageFolder, kImageOpenFolder);
    }
    // Goes by way of the root and back to the drive, so the list ends up refilled from the new
    // disc.
    if (caretOnDrive) {
        SelectItem(root_);
        SelectItem(drive);
    }
}

// Finds the tree item for a folder row of the list: first the caret's parent, then the caret's
// children, which are read if needed. A row without a match, such as a hidden folder that the tree
// leaves out, does not change the selection.
void CExplrDirView::SelectListItemFolder(const ShellItem& row) {
    if (!row.IsFolder() || !caret_) return;
    const TreeItem parent = ParentItem(caret_);
    if (parent && nodes_[parent].item == row) {
        SelectItem(parent);
        return;
    }
    const TreeItem caret = caret_;
    OnItemExpanding(caret);
    port_.ExpandItem(caret);
    for (TreeItem child : ChildItems(caret)) {
        if (nodes_[child].item == row) {
            SelectItem(child);
            return;
        }
    }
}

bool CExplrDirView::IsCommandEnabled(uint32_t command) const {
    switch (command) {
        case ID_REFRESH:
        case ID_FIND:
        case ID_SELECT_ALL:
        case ID_INVERT_SELECTION: return true;
        // The root's parent is 0, so the command is disabled there and while nothing is selected.
        case ID_UP_ONE_LEVEL: return caret_ && ParentItem(caret_);
        default: return false;
    }
}

bool CExplrDirView::OnCommand(uint32_t command) {
    switch (command) {
        case ID_REFRESH:
            busy_ = true;
            FillRoot();
            busy_ = false;
            // Runs after busy_ is cleared. FillRoot opens only the desktop level, so the drives
            // have to be opened again here.
            ExpandMyComputer();
            return true;
        case ID_UP_ONE_LEVEL:
            if (const TreeItem parent = caret_ ? ParentItem(caret_) : 0) SelectItem(parent);
            return true;
        case ID_FIND: FindFilesWithExplorer(); return true;
        // Selection commands go to the list, while the list sends Refresh, Find and Up back here.
        // Each command is carried out on one side, so the two cannot call each other endlessly.
        case ID_SELECT_ALL:
        case ID_INVERT_SELECTION: return list_ && list_->OnCommand(command);
        default: return false;
    }
}

TreeItem CExplrDirView::ParentItem(TreeItem item) const {
    auto it = nodes_.find(item);
    return it == nodes_.end() ? 0 : it->second.parent;
}

std::vector<TreeItem> CExplrDirView::ChildItems(TreeItem item) const {
    auto it = nodes_.find(item);
    return it == nodes_.end() ? std::vector<TreeItem>{} : it->second.children;
}

const ShellItem* CExplrDirView::Item(TreeItem item) const {
    auto it = nodes_.find(item);
    return it == nodes_.end() ? nullptr : &it->second.item;
}

std::string CExplrDirView::ItemLabel(TreeItem item) const {
    const ShellItem* shell = Item(item);
    return shell ? shell->name : std::string{};
}

bool CExplrDirView::ExpandedOnce(TreeItem item) const {
    auto it = nodes_.find(item);
    return it != nodes_.end() && it->second.expandedOnce;
}

std::string CExplrDirView::GetItemPath(TreeItem item) const {
    const ShellItem* shell = Item(item);
    return shell ? ShellItemPath(*shell) : std::string{};
}

// --- The file list --------------------------------------------------------------------------

namespace {

int explorerFolderRank(const ExplorerRow& row) { return row.item.IsFolder() ? 0 : 1; }

// The times are compared as 64-bit tick counts; returning their difference as an int could
// overflow.
int explorerCompareTimes(const FILETIME& a, const FILETIME& b) {
    const uint64_t x = platform::findfile::FileTimeTicks(a), y = platform::findfile::FileTimeTicks(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

// `key` is the column times two, plus one for descending: 2 sorts by size ascending, 3 by size
// descending. Folders come first when ascending and last when descending, whatever the column.
// Equal rows give 0 and keep their order in the stable sort.
int CompareShellItems(const ExplorerRow& a, const ExplorerRow& b, int key) {
    const bool descending = key % 2 == 1;
    const int kinds = explorerFolderRank(a) - explorerFolderRank(b);
    if (kinds) return descending ? -kinds : kinds;
    int result = 0;
    switch (key / 2) {
        case 0: result = explorerCompareNoCase(a.item.name, b.item.name); break;
        case 1: result = a.item.size < b.item.size ? -1 : (a.item.size > b.item.size ? 1 : 0); break;
        case 2: result = explorerCompareNoCase(a.texts[2], b.texts[2]); break;
        case 3: result = explorerCompareTimes(a.item.modified, b.item.modified); break;
        default: break;
    }
    return descending ? -result : result;
}

// A click on another column starts ascending, and a repeated click switches direction: from key 0,
// column 0 gives 1, then 0 again, and column 2 gives 4. Columns outside 0 to 3 leave the key as it
// is.
int ShellSortKeyAfterClick(int key, int column) {
    if (column < 0 || column > 3) return key;
    return key == column * 2 ? column * 2 + 1 : column * 2;
}

CExplrFileView::CExplrFileView(ExplorerNamespacePort& ns, ExplorerListPort& port, TypeNamePort* types)
    : ns_(ns), port_(port), types_(types) {}

void CExplrFileView::Clear() {
    rows_.clear();
    selected_.clear();
    port_.SetRows(rows_);
}

// Replaces all rows with the folder's contents in the current sort order and clears the selection.
// Folders get no size, and items without find data, such as audio tracks, get neither size nor
// date. The texts must be filled before sorting, because the type column is compared by its text.
void CExplrFileView::FillFromFolder(const ShellItem& folder) {
    rows_.clear();
    for (ShellItem& item : ShellChildren(ns_, folder, false)) {
        ExplorerRow row;
        row.item = std::move(item);
        row.texts[0] = row.item.name;
        if (!row.item.IsFolder() && row.item.hasFindData)
            row.texts[1] = InsertThousandsSeparators(std::to_string(row.item.size));
        if (types_) row.texts[2] = types_->TypeName(row.item.name, row.item.IsFolder());
        if (row.item.hasFindData)
            row.texts[3] = FormatFileDate(row.item.modified) + " " + FormatFileTime(row.item.modified);
        rows_.push_back(std::move(row));
    }
    sortRows();
    selected_.assign(rows_.size(), false);
    port_.SetRows(rows_);
}

void CExplrFileView::sortRows() {
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](const ExplorerRow& a, const ExplorerRow& b) { return CompareShellItems(a, b, key_) < 0; });
}

std::string CExplrFileView::GetItemPath(size_t row) const {
    return row < rows_.size() ? ShellItemPath(rows_[row].item) : std::string{};
}

std::vector<std::string> CExplrFileView::SelectedPaths() const {
    std::vector<std::string> paths;
    for (size_t i = 0; i < rows_.size() && i < selected_.size(); ++i)
        if (selected_[i]) paths.push_back(GetItemPath(i));
    return paths;
}

void CExplrFileView::OnSelectionChanged(const std::vector<bool>& selected) {
    selected_ = selected;
    // Keeps one flag per row: a shorter report is padded with unselected rows and a longer one is
    // cut.
    selected_.resize(rows_.size(), false);
}

void CExplrFileView::OnColumnClick(int column) {
    key_ = ShellSortKeyAfterClick(key_, column);
    sortRows();
    // The flags go by row number, so after sorting they would point at other files. The selection
    // is cleared even when the click left the key unchanged.
    selected_.assign(rows_.size(), false);
    port_.SetRows(rows_);
}

void CExplrFileView::OnDoubleClick(int row) {
    if (row < 0 || size_t(row) >= rows_.size() || !tree_) return;
    if (rows_[size_t(row)].item.IsFolder()) tree_->SelectListItemFolder(rows_[size_t(row)].item);
}

// Audio files are gathered into one playlist, in row order, and handed over after the loop. Each
// video is launched as soon as it is met, and each file of another kind brings up a message
// without stopping the rest.
void CExplrFileView::OnPlay() {
    std::vector<std::string> entries;
    for (const std::string& path : SelectedPaths()) {
        if (IsAudioFileName(path.c_str(), false))
            entries.push_back(path);
        else if (IsVideoFileName(path.c_str()))
            LaunchMediaPlayer(path.c_str(), 2, 0);
        else
            ShowMessageId(IDS_UNKNOWN_PLAY_FORMAT);
    }
    if (!entries.empty()) HandPlaylistToPlayer(entries, platform::shell::runtimeDir());
}

// Works in two passes: all the save dialogs come first, then the conversions run one after
// another. Cancelling a dialog leaves out that file only, while cancelling a conversion also ends
// the ones still waiting.
void CExplrFileView::OnConvert() {
    struct Job {
        std::string source, target;
        int bitRate = 0, mode = 0;
        uint8_t type = 0, output = 0;
    };
    // Read once, so that the whole selection is handled with the same WMA support and environment.
    const ExplorerConversion settings = conversion_ ? conversion_() : ExplorerConversion{};
    const bool wma = settings.wmaSupported;
    std::vector<Job> jobs;
    for (const std::string& path : SelectedPaths()) {
        uint8_t type = 0;
        (void)Sonwick_ValidateAudioFile(path.c_str(), &type);
        // The source type decides the proposed extension and the formats offered, and a file's own
        // format is not among them. A Wave source proposes WMA where it is supported and MP3
        // otherwise.
        std::string extension, filter;
        switch (type) {
            case AudioSourceKind::CdaFile:
                extension = "wav";
                filter = LoadString(IDS_FILTER_WAVE) + LoadString(IDS_FILTER_MP3) + (wma ? LoadString(IDS_FILTER_WMA) : "");
                break;
            case AudioSourceKind::Wave:
                extension = wma ? "wma" : "mp3";
                filter = LoadString(IDS_FILTER_MP3) + (wma ? LoadString(IDS_FILTER_WMA) : "");
                break;
            case AudioSourceKind::Mp3:
                extension = "wav";
                filter = LoadString(IDS_FILTER_WAVE) + (wma ? LoadString(IDS_FILTER_WMA) : "");
                break;
            case AudioSourceKind::Wma:
                if (!wma) return;
                extension = "wav";
                filter = LoadString(IDS_FILTER_WAVE) + LoadString(IDS_FILTER_MP3);
                break;
            default: continue;  // no audio source: nothing to offer
        }
        filter += "|";
        // The proposed name: the file name without its folder and extension.
        const size_t slash = path.find_last_of("/\\");
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
        CCustomFileDialog dialog(type, false,
                                 OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLETEMPLATE | OFN_EXPLORER |
                                     OFN_NODEREFERENCELINKS,
                                 filter, extension, name);
        if (dialog.DoModal() != IDOK) continue;
        Job job;
        job.source = path;
        job.target = dialog.GetPathName().string();
        job.type = type;
        job.output = dialog.GetOutputFormat();
        job.bitRate = dialog.GetBitRate();
        // The mode index is taken only for MP3 and WMA output; other formats pass 0.
        job.mode = (job.output == kFormatMp3 || job.output == kFormatWma) ? dialog.GetModeIndex() : 0;
        jobs.push_back(std::move(job));
    }
    for (const Job& job : jobs) {
        CDlgConvertAudio converting(job.source, job.target, job.bitRate, job.mode, job.type, job.output,
                                    settings.environment);
        (void)RunModal(converting);
        if (converting.Cancelled()) break;
    }
}

// Convert and Play look only at the first selected row. A mixed selection can therefore be
// enabled, and OnPlay and OnConvert sort out the remaining files one by one.
bool CExplrFileView::IsCommandEnabled(uint32_t command) const {
    switch (command) {
        case ID_CONVERT_AUDIO: {
            const std::vector<std::string> paths = SelectedPaths();
            const bool wma = conversion_ && conversion_().wmaSupported;
            return !paths.empty() && IsAudioFileName(paths[0].c_str(), wma);
        }
        case ID_PLAY: {
            const std::vector<std::string> paths = SelectedPaths();
            return !paths.empty() &&
                   (IsAudioFileName(paths[0].c_str(), false) || IsVideoFileName(paths[0].c_str()));
        }
        case ID_REFRESH:
        case ID_FIND:
        case ID_SELECT_ALL:
        case ID_INVERT_SELECTION: return true;
        case ID_UP_ONE_LEVEL: return tree_ && tree_->IsCommandEnabled(command);
        default: return false;
    }
}

bool CExplrFileView::OnCommand(uint32_t command) {
    switch (command) {
        case ID_PLAY: OnPlay(); return true;
        case ID_CONVERT_AUDIO: OnConvert(); return true;
        case ID_SELECT_ALL:
            selected_.assign(rows_.size(), true);
            port_.SetSelected(selected_);
            port_.Focus();
            return true;
        case ID_INVERT_SELECTION:
            // Gives every row a flag before the inversion, since a row without one would be
            // missed.
            selected_.resize(rows_.size(), false);
            InvertListSelection(selected_);
            port_.SetSelected(selected_);
            port_.Focus();
            return true;
        case ID_REFRESH:
        case ID_FIND:
        case ID_UP_ONE_LEVEL: return tree_ && tree_->OnCommand(command);
        default: return false;
    }
}

// --- Drops into the data panes --------------------------------------------------------------

void DropOnDataList(CBrislexDoc& doc, CFileView& list, CDirView& tree, int row,
                    const std::vector<std::string>& paths) {
    // The chain keeps the answer of the previous run. Without this reset, an earlier Cancel would
    // end the new drop after its first path.
    doc.Chain().LastAddResult = 0;
    doc.Chain().LastAnswer = kAnswerContinue;
    TreeItem used = 0;
    for (const std::string& path : paths) {
        used = list.AddPathAtRow(row, path);
        // Cancel stops the remaining paths, but the folder returned by the last call is still
        // refreshed below when it is not 0.
        if (doc.Chain().LastAnswer == kAnswerCancel) break;
    }
    if (used) tree.RefreshTree(used, true);
}

// Works like the drop on the list, except that the target is a tree item and not a row. Each path
// is added separately, and the tree is rebuilt once at the end, from the item that the last call
// returned.
void DropOnDataTree(CBrislexDoc& doc, CDirView& tree, TreeItem item, const std::vector<std::string>& paths) {
    doc.Chain().LastAddResult = 0;
    doc.Chain().LastAnswer = kAnswerContinue;
    TreeItem used = 0;
    for (const std::string& path : paths) {
        used = tree.AddPathToTree(path, item);
        if (doc.Chain().LastAnswer == kAnswerCancel) break;
    }
    if (used) tree.RefreshTree(used, true);
}

}  // namespace brislex
