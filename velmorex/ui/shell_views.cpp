/*
 * Shows a folder namespace as a lazily filled tree beside a file list and a path label, and turns
 * a drag from the list onto the tree into a call of the copy/move port. A change of the tree's
 * current item drives the rest: the pane rebuilds that item's subfolders, refills the list from
 * the same record, and sets the label from the path the tree stored on the way. Rebuilding deletes
 * tree items, so no pointer to an item below the rebuilt one may be kept across it. The pane
 * records its controls' rectangles at design size and works out later sizes from them.
 */
#include "velmorex/ui/shell_views.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QMimeData>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "platform/text/ascii.h"

namespace velmorex::ui {
namespace {

namespace fs = std::filesystem;
using platform::text::LowerAscii;

constexpr int kHoverMs = 2000;
constexpr int kIconSpacing = 80;
constexpr char kSeparator = '\\';

// Design rectangles of the three controls in the dialog's client area
// (left, top, right, bottom).
const QRect kTreeDesign(QPoint(7, 72), QPoint(218, 528));
// Both corners are inclusive, so the list is 710 - 224 + 1 = 487 wide and 506 - 72 + 1 = 435 high.
const QRect kListDesign(QPoint(224, 72), QPoint(710, 506));
// Starts 6 below the list's last row and ends on the tree's last row, 528; the layout flags keep
// both relations at other sizes.
const QRect kLabelDesign(QPoint(224, 512), QPoint(710, 528));

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string lowered(const QString& s) { return LowerAscii(s.toStdString()); }

// The length test must come first: for a shorter `s` the unsigned subtraction would wrap and
// compare() would throw.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One shared empty record, so that both DataOf functions can return a reference even when there is
// no item or the item carries no record. Callers test it with `!`.
const ShellItem& nullItem() {
    static const ShellItem none;
    return none;
}

// Keeps the selection in the selection colour while the view has no focus.
void keepSelectionVisible(QAbstractItemView& view) {
    QPalette p = view.palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    view.setPalette(p);
}

}  // namespace

// --- Tree -------------------------------------------------------------------------

CFolderTreeCtrl::CFolderTreeCtrl(ShellNamespace& ns, QWidget* parent) : QTreeWidget(parent), ns_(ns) {
    setObjectName("1013");
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSortingEnabled(false);
    setAcceptDrops(true);
    keepSelectionVisible(*this);
    // The timer repeats until stopped, so a target that stays under the drag is looked at again
    // every two seconds.
    hoverTimer_.setInterval(kHoverMs);
    connect(&hoverTimer_, &QTimer::timeout, this, &CFolderTreeCtrl::HoverTimerFired);
    // Children are loaded by this signal. Expanding an item that is already expanded does not emit
    // it, which SelectDisplayPath has to allow for.
    connect(this, &QTreeWidget::itemExpanded, this, &CFolderTreeCtrl::OnItemExpanding);
}

// Defined here because the header only forward-declares QFileIconProvider, and the unique_ptr
// needs the complete type to delete it.
CFolderTreeCtrl::~CFolderTreeCtrl() = default;

// The cast gives null both for a null item and for a plain QTreeWidgetItem, so either one yields
// the empty record.
const ShellItem& CFolderTreeCtrl::DataOf(const QTreeWidgetItem* item) {
    auto* shell = dynamic_cast<const ShellTreeItem*>(item);
    return shell ? shell->data() : nullItem();
}

// Must run before InitTree: icons are set when an item is created, and IconFor gives an empty one
// without the provider.
void CFolderTreeCtrl::AttachSystemImageList() { icons_ = std::make_unique<QFileIconProvider>(); }

QIcon CFolderTreeCtrl::IconFor(const ShellItemData& item, bool open) const {
    if (!icons_) return {};
    switch (item.icon(open)) {
        case IconKind::Desktop: return icons_->icon(QAbstractFileIconProvider::Desktop);
        case IconKind::Computer: return icons_->icon(QAbstractFileIconProvider::Computer);
        case IconKind::Drive: return icons_->icon(QAbstractFileIconProvider::Drive);
        case IconKind::Home:
        case IconKind::Folder:
        case IconKind::OpenFolder: return icons_->icon(QAbstractFileIconProvider::Folder);
        // A file's icon is looked up by its own path, while the other kinds share one stock icon
        // each; open and closed folders look the same.
        case IconKind::File: return icons_->icon(QFileInfo(QString::fromStdString(item.path.string())));
    }
    return {};
}

// `shellData` must not be empty, as it is dereferenced at once. The new item belongs to `parent`,
// or to the tree when `parent` is null.
QTreeWidgetItem* CFolderTreeCtrl::addFolder(QTreeWidgetItem* parent, const ShellItem& shellData) {
    auto* item = new ShellTreeItem(shellData);
    item->setText(0, qs(shellData->displayName));
    item->setIcon(0, IconFor(*shellData));
    // The expand handle has to appear while the item still has no children, since they are only
    // loaded on expansion; without it the user could not open the folder.
    item->setChildIndicatorPolicy(shellData->hasSubfolder ? QTreeWidgetItem::ShowIndicator
                                                     : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    return item;
}

void CFolderTreeCtrl::InitTree() {
    clear();
    QTreeWidgetItem* root = addFolder(nullptr, ns_.Root());
    // Emits currentItemChanged, so a slot connected beforehand fills the list and the label for
    // the root.
    setCurrentItem(root);
    root->setExpanded(true);
}

void CFolderTreeCtrl::sortChildren(QTreeWidgetItem* parent) {
    // The children are taken out, sorted as pointers and put back. Each needs a record, because
    // the comparison dereferences both; items that compare equal keep their order.
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return ShellNamespace::CompareIDs(*DataOf(a), *DataOf(b)) < 0;
    });
    parent->addChildren(children);
}

// Only appends, so callers empty the level with DeleteChildren first or the folders would show
// twice.
void CFolderTreeCtrl::FillFolderChildren(QTreeWidgetItem* parent) {
    const ShellItem& shellData = DataOf(parent);
    if (!shellData) return;
    for (const ShellItem& child : ns_.Enumerate(shellData))
        if (ShellNamespace::IsTreeFolder(*child)) addFolder(parent, child);
    sortChildren(parent);
}

// Frees the whole subtree below `item` but never `item` itself, so references to its own record
// stay valid. The search starts at the drop target's parent: a target that is `item` keeps its
// highlight, which matters when the hover timer expands it.
void CFolderTreeCtrl::DeleteChildren(QTreeWidgetItem* item) {
    if (!item) return;
    // A drop target among them goes with them.
    for (QTreeWidgetItem* p = dropTarget_ ? dropTarget_->parent() : nullptr; p; p = p->parent())
        if (p == item) {
            // Has to happen before the deletion, because clearing the target still resets the old
            // item's background.
            SetDropTarget(nullptr);
            break;
        }
    qDeleteAll(item->takeChildren());
}

void CFolderTreeCtrl::OnItemExpanding(QTreeWidgetItem* item) {
    if (!item) return;
    // The earlier state is put back rather than plain `true`: inside SelectDisplayPath painting is
    // already off and must stay off until that walk ends.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    DeleteChildren(item);
    FillFolderChildren(item);
    setUpdatesEnabled(updates);
}

// `path` is cleared first, so it is empty whenever the result is false. An item can have a record
// but no path; its children are still rebuilt then.
bool CFolderTreeCtrl::OnSelectionChanged(QTreeWidgetItem* item, fs::path& path) {
    const ShellItem& shellData = DataOf(item);
    path.clear();
    bool found = false;
    if (shellData) {
        if (auto p = shellData->fileSystemPath()) {
            path = *p;
            found = true;
        }
    }
    DeleteChildren(item);
    if (shellData && shellData->hasSubfolder) FillFolderChildren(item);
    return found;
}

// Works on the current item, not on a parameter, and only inserts, so the caller clears the list
// first. Without a record the stored path ends up empty and nothing is added.
void CFolderTreeCtrl::FillFileList(CFileListCtrl& list) {
    QTreeWidgetItem* item = currentItem();
    const ShellItem& shellData = DataOf(item);
    currentPath_.clear();
    if (!shellData) return;
    if (auto p = shellData->fileSystemPath()) currentPath_ = *p;
    for (const ShellItem& child : ns_.Enumerate(shellData)) {
        auto* entry = new ShellListItem(child);
        entry->setText(CFileListCtrl::ItemText(*child));
        entry->setIcon(IconFor(*child));
        list.insertItem(0, entry);
    }
    // The insertion order does not matter, since this sorts through ShellListItem's operator<.
    list.sortItems(Qt::AscendingOrder);
}

// A null `item` means the current one. On failure `path` keeps its old value, unlike in
// OnSelectionChanged.
bool CFolderTreeCtrl::GetItemFileSystemPath(fs::path& path, QTreeWidgetItem* item) const {
    const ShellItem& shellData = DataOf(item ? item : currentItem());
    if (!shellData) return false;
    const auto p = shellData->fileSystemPath();
    if (!p) return false;
    path = *p;
    return true;
}

QString CFolderTreeCtrl::GetItemDisplayPath() const {
    std::vector<std::string> texts;
    // Climbs from the selected item to the root, putting each text in front, so the root comes
    // first; with no current item the list stays empty.
    for (const QTreeWidgetItem* i = currentItem(); i; i = i->parent()) texts.insert(texts.begin(), i->text(0).toStdString());
    return qs(ShellNamespace::JoinDisplayPath(texts));
}

// Compares both texts lower-cased and takes the first match, so "Docs" finds "docs".
// SelectChildByText compares exact bytes and would not.
QTreeWidgetItem* CFolderTreeCtrl::FindChildByText(QTreeWidgetItem* parent, const QString& text) {
    if (!parent) return nullptr;
    const std::string wanted = lowered(text);
    for (int i = 0; i < parent->childCount(); ++i)
        if (lowered(parent->child(i)->text(0)) == wanted) return parent->child(i);
    return nullptr;
}

QTreeWidgetItem* CFolderTreeCtrl::SelectChildByText(QTreeWidgetItem* parent, const QString& text) {
    if (!parent) return nullptr;
    // Loads the children if the parent was collapsed; the loop below sees only loaded items.
    parent->setExpanded(true);
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0).toUtf8() == text.toUtf8()) {
            // Selecting rebuilds the levels below the child, not the parent's own level, so the
            // index still names the same child afterwards.
            setCurrentItem(parent->child(i));
            return parent->child(i);
        }
    return nullptr;
}

bool CFolderTreeCtrl::SelectDisplayPath(const QString& path) {
    const std::vector<std::string> parts = ShellNamespace::SplitDisplayPath(path.toStdString());
    QTreeWidgetItem* item = topLevelItem(0);
    // Only the root's text is lower-cased here, so the first part must already be in lower case to
    // match.
    if (!item || parts.empty() || lowered(item->text(0)) != parts.front()) return false;
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    bool found = true;
    for (size_t i = 1; i < parts.size(); ++i) {
        item->setExpanded(true);
        // Covers an item that was expanded but empty: setExpanded emitted nothing for it, so its
        // level is loaded by hand.
        if (item->isExpanded() && item->childCount() == 0) OnItemExpanding(item);
        QTreeWidgetItem* next = FindChildByText(item, qs(parts[i]));
        if (!next) {
            found = false;
            break;
        }
        item = next;
    }
    if (found) {
        scrollToItem(item);
        // Selection comes last, so a walk that fails half way does not select a folder on the
        // path.
        setCurrentItem(item);
    }
    setUpdatesEnabled(updates);
    return found;
}

void CFolderTreeCtrl::RefreshSelection() {
    // The selection handling again, on the item itself: selecting its
    // parent first would rebuild the parent's children and free the item.
    QTreeWidgetItem* item = currentItem();
    if (!item) return;
    // The current item has not changed, so Qt would emit nothing; sending the signal by hand runs
    // the pane's slot again.
    emit currentItemChanged(item, item);
}

void CFolderTreeCtrl::SetDropTarget(QTreeWidgetItem* item) {
    if (dropTarget_ == item) return;
    if (dropTarget_) dropTarget_->setBackground(0, QBrush());
    dropTarget_ = item;
    if (dropTarget_) {
        dropTarget_->setBackground(0, palette().brush(QPalette::Active, QPalette::Highlight));
        // A running timer is not restarted when the target changes. If item A is entered at 0 ms
        // and item B at 1500 ms, the firing at 2000 ms acts on B after only 500 ms.
        if (!hoverTimer_.isActive()) hoverTimer_.start();
    } else {
        hoverTimer_.stop();
    }
}

void CFolderTreeCtrl::HoverTimerFired() {
    QTreeWidgetItem* item = dropTarget_;
    if (!item || item->isExpanded()) return;
    const ShellItem& shellData = DataOf(item);
    if (shellData && shellData->hasSubfolder) item->setExpanded(true);
}

void CFolderTreeCtrl::DropOnItem(QTreeWidgetItem* item) {
    SetDropTarget(nullptr);
    // SetDropTarget returns early when there is no target, so the timer is stopped here in any
    // case.
    hoverTimer_.stop();
    fs::path destination;
    // The test of `item` is needed because GetItemFileSystemPath takes null as the current item; a
    // drop on empty space would otherwise go to the selected folder.
    if (item && GetItemFileSystemPath(destination, item) && dropPort_) dropPort_(destination);
}

void CFolderTreeCtrl::dragEnterEvent(QDragEnterEvent* event) {
    // source() is null for a drag from another application, so only drags begun in this one are
    // accepted.
    if (event->mimeData()->hasFormat(CFileListCtrl::kDragFormat) && event->source())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CFolderTreeCtrl::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasFormat(CFileListCtrl::kDragFormat)) {
        event->ignore();
        return;
    }
    // Over empty space itemAt gives null, which removes the highlight and stops the timer.
    SetDropTarget(itemAt(event->position().toPoint()));
    event->acceptProposedAction();
}

void CFolderTreeCtrl::dragLeaveEvent(QDragLeaveEvent* event) {
    SetDropTarget(nullptr);
    QTreeWidget::dragLeaveEvent(event);
}

void CFolderTreeCtrl::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(CFileListCtrl::kDragFormat)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    DropOnItem(itemAt(event->position().toPoint()));
}

// --- List -------------------------------------------------------------------------

CFileListCtrl::CFileListCtrl(QWidget* parent) : QListWidget(parent) {
    setObjectName("1077");
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setGridSize(QSize(kIconSpacing, kIconSpacing));
    setWordWrap(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Must follow setMovement, because Static movement switches dragging off again.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    keepSelectionVisible(*this);
}

bool CFileListCtrl::SetupImageLists() {
    // startDrag takes its picture at this size through iconSize().
    setIconSize(QSize(32, 32));
    return true;
}

int CFileListCtrl::CountSelected() const { return int(selectedItems().size()); }

// Walks the rows because selectedItems() need not follow the order on screen.
std::vector<ShellItem> CFileListCtrl::SelectedItemsInOrder() const {
    std::vector<ShellItem> items;
    for (int row = 0; row < count(); ++row)
        if (item(row)->isSelected()) items.push_back(DataOf(item(row)));
    return items;
}

const ShellItem& CFileListCtrl::DataOf(const QListWidgetItem* item) {
    auto* shell = dynamic_cast<const ShellListItem*>(item);
    return shell ? shell->data() : nullItem();
}

// For example "/data/notes.txt" shows as "notes.txt". The ".lnk" test is case-sensitive, so a name
// ending in ".LNK" is cut like any other file.
QString CFileListCtrl::ItemText(const ShellItemData& item) {
    if (item.isFolder) return qs(item.displayName);
    const std::string parsing = item.parsingName();
    const bool classId = parsing.rfind("::{", 0) == 0 && !parsing.empty() && parsing.back() == '}';
    if (classId || endsWith(parsing, ".lnk")) return qs(item.displayName);
    const size_t slash = parsing.find_last_of('/');
    return qs(slash == std::string::npos ? parsing : parsing.substr(slash + 1));
}

// Gives false both ways for equal names, as a sort requires. Files are ordered by display name,
// which can differ from the text ItemText shows.
bool CFileListCtrl::CompareListItems(const ShellItemData& a, const ShellItemData& b) {
    if (a.isFolder != b.isFolder) return a.isFolder;
    if (a.isFolder) return ShellNamespace::CompareIDs(a, b) < 0;
    return LowerAscii(a.displayName) < LowerAscii(b.displayName);
}

bool ShellListItem::operator<(const QListWidgetItem& other) const {
    const ShellItem& theirs = CFileListCtrl::DataOf(&other);
    // Without a record on both sides the order falls back to Qt's comparison of the item data.
    if (!data_ || !theirs) return QListWidgetItem::operator<(other);
    return CFileListCtrl::CompareListItems(*data_, *theirs);
}

void CFileListCtrl::startDrag(Qt::DropActions actions) {
    // exec() can run its own event loop, so a second drag could start before the first has ended.
    if (dragging_) return;
    QListWidgetItem* item = currentItem();
    if (!item) return;
    dragging_ = true;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    // The payload is empty: the format's name alone marks the drag, and the files are those
    // selected in the list.
    mime->setData(kDragFormat, QByteArray());
    drag->setMimeData(mime);
    const QPixmap image = item->icon().pixmap(iconSize());
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    // If neither copy nor move is offered, for example only a link, the drag offers copy instead.
    drag->exec(actions & (Qt::CopyAction | Qt::MoveAction) ? actions : Qt::CopyAction);
    dragging_ = false;
}

// --- Pane -------------------------------------------------------------------------

QRect CShellViewsPane::Place(const QRect& d, int flags, int cx, int cy) {
    const int left = d.left(), top = d.top(), right = d.right(), bottom = d.bottom();
    const int x = (flags & kLeftFixed) ? left : left - kDesignWidth + cx;
    const int y = (flags & kTopFixed) ? top : top - kDesignHeight + cy;
    const int w = (flags & kWidthFixed) ? right - left + 1 : right - left - (kDesignWidth - 1) + cx;
    const int h = (flags & kHeightFixed) ? bottom - top + 1 : bottom - top - (kDesignHeight - 1) + cy;
    return QRect(x, y, std::max(0, w), std::max(0, h));
}

CShellViewsPane::CShellViewsPane(ShellNamespace& ns, QWidget* parent) : QWidget(parent) {
    tree_ = new CFolderTreeCtrl(ns, this);
    list_ = new CFileListCtrl(this);
    label_ = new QLabel(this);
    label_->setObjectName("1122");
    label_->setTextFormat(Qt::PlainText);
    tree_->AttachSystemImageList();
    list_->SetupImageLists();
    resize(kDesignWidth, kDesignHeight);
    tree_->setGeometry(kTreeDesign);
    list_->setGeometry(kListDesign);
    label_->setGeometry(kLabelDesign);
    // Needs the design geometry set just above, as Place subtracts the design size from whatever
    // was captured.
    CaptureLayout();
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnTreeSelectionChanged(current); });
    connect(list_, &QListWidget::itemDoubleClicked, this, &CShellViewsPane::listDoubleClicked);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { emit listRightClicked(list_->viewport()->mapToGlobal(at)); });
    // Comes after the connections, so that selecting the root already fills the list and the
    // label.
    tree_->InitTree();
}

void CShellViewsPane::CaptureLayout() {
    rows_ = {LayoutRow{label_, label_->geometry(), kLeftFixed | kHeightFixed},
             LayoutRow{tree_, tree_->geometry(), kLeftFixed | kTopFixed | kWidthFixed},
             LayoutRow{list_, list_->geometry(), kLeftFixed | kTopFixed}};
    captured_ = true;
}

void CShellViewsPane::applyLayout(int cx, int cy) {
    // A resize before the capture is ignored; the rows hold null controls until then.
    if (!captured_) return;
    for (const LayoutRow& row : rows_) row.control->setGeometry(Place(row.design, row.flags, cx, cy));
}

void CShellViewsPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout(width(), height());
}

void CShellViewsPane::OnTreeSelectionChanged(QTreeWidgetItem* item) {
    if (!item) return;
    tree_->DeleteChildren(item);
    fs::path path;
    tree_->OnSelectionChanged(item, path);
    list_->clear();
    tree_->FillFileList(*list_);
    const fs::path& current = tree_->currentPath();
    // Read after FillFileList, which sets the path. A folder without a file system path shows its
    // tree text instead.
    label_->setText(current.empty() ? item->text(0) : QString::fromStdString(current.string()));
}

void CShellViewsPane::SetCopyMovePort(std::function<void(const fs::path&)> port) {
    tree_->SetDropPort(std::move(port));
}

}  // namespace velmorex::ui
