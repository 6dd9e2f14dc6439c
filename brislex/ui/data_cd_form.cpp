/*
 * Builds the data CD form on Qt: the folder tree and file list of the disc layout, the pane that
 * frames them, and the form that stacks this pane under the Explorer pane. User gestures become
 * calls on the tree and list controllers, which change the widgets back through methods such as
 * InsertItem and SetRows. While a widget is changed from code its quiet_ flag is up, so the
 * resulting Qt signals are not reported as user actions. Drags are tested in a fixed order: the
 * layout's own nodes, then Explorer sources, then local files.
 */
#include "brislex/ui/data_cd_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "brislex/document/app.h"
#include "brislex/document/string_table.h"
#include "brislex/ui/explorer_pane.h"
#include "brislex/ui/layout_drag.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/qt_dialogs.h"
#include "brislex/ui/property_sheets.h"

namespace brislex::ui {

namespace {

// The role under which a tree row keeps its TreeItem id. It leads from a Qt row back to the
// controller's item; items_ leads the other way, so both must be kept in step.
constexpr int kNodeRole = Qt::UserRole + 1;

// One route shared by the popups of both widgets. Being a function-local static, it exists from
// first use and is default-constructed until SetPopupRoute fills it.
CommandRoute& popupRoute() {
    static CommandRoute route;
    return route;
}

// An image outside 0 to 2 falls back to the first picture: 2 gives resource 8031, while -1 or 5
// gives 178.
QIcon treeIcon(int image) {
    static const int kResources[] = {178, 179, 8031};
    return QIcon(PictureOf(kResources[image >= 0 && image < 3 ? image : 0]));
}

// Goes by the extension alone, so the file need not exist or be readable. The theme's exact icon
// is tried first, then the generic one of its type, then the style's plain file icon, because a
// theme may lack either of the first two.
QIcon iconForName(const std::string& name, bool folder) {
    if (folder) return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    static QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

// Accepts a drag of the layout's own nodes: Ctrl copies, else they move.
bool acceptLayoutNodes(QDropEvent* e) {
    // On false the event is left untouched, so the caller can go on to test the next kind of drag.
    if (!HasLayoutNodes(e->mimeData())) return false;
    e->setDropAction((e->modifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction);
    e->accept();
    return true;
}

// Asks the keyboard rather than the event's drop action, because dropEvent sets that action to
// copy even for a move.
bool copyDrop(const QDropEvent* e) {
    return (e->modifiers() & Qt::ControlModifier) != 0;
}

// The cut look: the text dimmed as for a disabled item.
void setCutLookOf(QTreeWidgetItem* w, const QWidget* view, bool cut) {
    const QPalette& p = view->palette();
    // Uncutting sets the active text colour outright instead of clearing the brush.
    const QBrush brush = cut ? p.brush(QPalette::Disabled, QPalette::Text) : p.brush(QPalette::Active, QPalette::Text);
    for (int c = 0; c < w->columnCount(); ++c) w->setForeground(c, brush);
}

// The drop-target look of a row or an item, on or off.
void setDropLook(QTreeWidgetItem* w, const QWidget* view, bool on) {
    // An empty brush takes the highlight off and lets the view paint its normal background again.
    for (int c = 0; c < w->columnCount(); ++c)
        w->setBackground(c, on ? view->palette().brush(QPalette::Highlight).color().lighter(160) : QBrush());
}

// exec blocks until the menu closes, and the popup is destroyed on return. If MakePopup gives
// nothing, no menu appears.
void showPopup(int menu, const QPoint& at) {
    std::unique_ptr<QMenu> popup = MakePopup(menu, popupRoute());
    if (popup) popup->exec(at);
}

}  // namespace

// Null data or data without URLs gives an empty list, and URLs that are not local files are
// skipped: one file URL and one web URL yield a single path.
std::vector<std::filesystem::path> LocalPathsOf(const QMimeData* data) {
    std::vector<std::filesystem::path> out;
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) out.emplace_back(url.toLocalFile().toStdString());
    return out;
}

// The drag enter and move handlers call this just for its effect on the event; the drop handlers
// also use the paths. An empty result means the event was ignored.
std::vector<std::filesystem::path> AcceptLocalFiles(QDropEvent* e) {
    auto paths = LocalPathsOf(e->mimeData());
    if (paths.empty())
        e->ignore();
    else
        e->acceptProposedAction();
    return paths;
}

bool AcceptExplorerSources(QDropEvent* e) {
    if (!e->mimeData()->hasFormat(kExplorerPathsType)) return false;
    // The Explorer's sources are always copied into the layout.
    e->setDropAction(Qt::CopyAction);
    // Plain accept keeps the copy action set above; acceptProposedAction would put the proposed
    // action back.
    e->accept();
    return true;
}

// Gives the readable type description from the MIME database. Files are matched by extension
// without opening them, and folders use the directory type whatever their name.
std::string MimeTypeNames::TypeName(const std::string& name, bool folder) {
    static QMimeDatabase db;
    if (folder) return db.mimeTypeForName("inode/directory").comment().toStdString();
    return db.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension).comment().toStdString();
}

// Replaces the route for the tree and the list alike; popups made afterwards use it.
void SetPopupRoute(CommandRoute route) {
    popupRoute() = std::move(route);
}

// --- The folder tree --------------------------------------------------------------------------------

DirTreeWidget::DirTreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setAcceptDrops(true);
    setDragEnabled(true);
    // Qt's own drop indicator is off because highlightDrop marks the target row instead.
    setDropIndicatorShown(false);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setObjectName("dirTree");
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
        if (quiet_ || !tree_) return;
        // Zero stands for "no item" throughout this widget.
        const TreeItem item = now ? TreeItem(now->data(0, kNodeRole).toULongLong()) : 0;
        // While the left button is down the new folder is only remembered. The release reports it,
        // or a drag takes it over, so dragging a folder does not first open it.
        if (pressing_) {
            pending_ = item;
            return;
        }
        tree_->OnSelChanged(item);
    });
    // Expanding and collapsing both end in OnItemExpanded, which gets the item but not the new
    // state.
    auto toggled = [this](QTreeWidgetItem* item) {
        if (!quiet_ && tree_ && item) tree_->OnItemExpanded(TreeItem(item->data(0, kNodeRole).toULongLong()));
    };
    connect(this, &QTreeWidget::itemExpanded, this, toggled);
    connect(this, &QTreeWidget::itemCollapsed, this, toggled);
}

QTreeWidgetItem* DirTreeWidget::ItemOf(TreeItem item) const {
    auto it = items_.find(item);
    return it == items_.end() ? nullptr : it->second;
}

// A parent that is not in the map makes the item a root. The index among the roots is clamped to
// their count, so index 5 with two roots appends at 2.
void DirTreeWidget::InsertItem(TreeItem parent, TreeItem item, size_t index, const std::string& label, int image,
                               int) {
    auto* w = new QTreeWidgetItem;
    w->setText(0, QString::fromStdString(label));
    w->setIcon(0, treeIcon(image));
    w->setData(0, kNodeRole, qulonglong(item));
    w->setFlags(w->flags() | Qt::ItemIsEditable);
    // The insertion may change the view's current item, which must not reach the controller as a
    // user's choice.
    quiet_ = true;
    if (QTreeWidgetItem* p = ItemOf(parent))
        p->insertChild(int(index), w);
    else
        insertTopLevelItem(int(std::min<size_t>(index, size_t(topLevelItemCount()))), w);
    quiet_ = false;
    items_[item] = w;
}

// Removes a row with its whole subtree; an unknown item is ignored. The ids are read from the
// rows, so the map has to be cleaned before the rows are destroyed.
void DirTreeWidget::DeleteItem(TreeItem item) {
    QTreeWidgetItem* w = ItemOf(item);
    if (!w) return;
    // The highlighted row may lie in the subtree that is about to go.
    dropItem_ = 0;
    // Forget the item and everything below it.
    std::vector<QTreeWidgetItem*> stack{w};
    while (!stack.empty()) {
        QTreeWidgetItem* x = stack.back();
        stack.pop_back();
        items_.erase(TreeItem(x->data(0, kNodeRole).toULongLong()));
        for (int i = 0; i < x->childCount(); ++i) stack.push_back(x->child(i));
    }
    quiet_ = true;
    // Deleting the row also deletes its children and takes it out of the view. Qt may then pick
    // another current item, hence the quiet flag around it.
    delete w;
    quiet_ = false;
}

void DirTreeWidget::SetItem(TreeItem item, const std::string& label, int image, int) {
    if (QTreeWidgetItem* w = ItemOf(item)) {
        w->setText(0, QString::fromStdString(label));
        w->setIcon(0, treeIcon(image));
    }
}

// Quiet, so an expansion asked for by code does not come back as OnItemExpanded.
void DirTreeWidget::ExpandItem(TreeItem item) {
    quiet_ = true;
    if (QTreeWidgetItem* w = ItemOf(item)) w->setExpanded(true);
    quiet_ = false;
}

// Moves the current row without calling OnSelChanged. An item that is not in the map clears the
// current row.
void DirTreeWidget::SetCaret(TreeItem item) {
    quiet_ = true;
    setCurrentItem(ItemOf(item));
    quiet_ = false;
}

void DirTreeWidget::EditLabel(TreeItem item) {
    if (QTreeWidgetItem* w = ItemOf(item)) editItem(w, 0);
}

bool DirTreeWidget::IsEditingLabel() {
    return state() == QAbstractItemView::EditingState;
}

// The label editor is the focused line edit while a label is being edited. Without a selection,
// del removes the character after the cursor.
void DirTreeWidget::DeleteEditSelection() {
    if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget())) e->del();
}

void DirTreeWidget::ShowContextMenu(int menu) {
    showPopup(menu, QCursor::pos());
}

// closeEditor receives the editor but no index, so the item being edited has to be noted here,
// whichever trigger opened the editor.
bool DirTreeWidget::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    const bool started = QTreeWidget::edit(index, trigger, event);
    if (started) {
        QTreeWidgetItem* w = itemFromIndex(index);
        editing_ = w ? TreeItem(w->data(0, kNodeRole).toULongLong()) : 0;
    }
    return started;
}

// Reports the end of a label edit to the controller. RevertModelCache means the edit was
// cancelled, and the controller then gets no text at all, which differs from an empty text.
void DirTreeWidget::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    std::optional<std::string> text;
    if (auto* e = qobject_cast<QLineEdit*>(editor); e && hint != QAbstractItemDelegate::RevertModelCache)
        text = e->text().toStdString();
    const TreeItem item = editing_;
    editing_ = 0;
    // The view never applies the text itself: the controller decides and
    // sets the label it keeps.
    const std::string before = tree_ ? tree_->ItemLabel(item) : std::string();
    QTreeWidget::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    // Qt may already have committed the typed text to the row. Renaming "Docs" to "Data" therefore
    // shows "Docs" again until the controller sets the new label.
    if (QTreeWidgetItem* w = ItemOf(item)) w->setText(0, QString::fromStdString(before));
    // Comes last, so that a label set by the controller is not overwritten by the old one.
    if (tree_ && item) tree_->OnEndLabelEdit(item, text);
}

void DirTreeWidget::SetCutLook(TreeItem item, bool cut) {
    if (QTreeWidgetItem* w = ItemOf(item)) setCutLookOf(w, this, cut);
}

void DirTreeWidget::mousePressEvent(QMouseEvent* e) {
    // Set before the base handler runs, since that handler changes the current item and the signal
    // must find the flag already up.
    pressing_ = e->button() == Qt::LeftButton;
    pending_.reset();
    QTreeWidget::mousePressEvent(e);
}

// Delivers the selection held back during the press. The pending item is cleared before the call,
// so it is reported once even if the controller comes back into this widget.
void DirTreeWidget::mouseReleaseEvent(QMouseEvent* e) {
    QTreeWidget::mouseReleaseEvent(e);
    pressing_ = false;
    if (pending_ && tree_) {
        const TreeItem item = *pending_;
        pending_.reset();
        tree_->OnSelChanged(item);
    }
}

// The mime data is given just the name "tree"; the dragged item itself is handed to the controller
// through BeginDrag. A null result means no drag was begun, so EndLayoutDrag is not due.
QMimeData* DirTreeWidget::BeginLayoutDrag(TreeItem item) {
    if (!tree_ || !tree_->ItemNode(item)) return nullptr;
    tree_->BeginDrag(item);
    return LayoutNodesData("tree");
}

void DirTreeWidget::EndLayoutDrag() {
    if (tree_) tree_->EndDrag();
}

void DirTreeWidget::startDrag(Qt::DropActions) {
    QTreeWidgetItem* w = currentItem();
    // A pending item is the folder just pressed, which the controller has not heard of yet;
    // without one the current row is dragged.
    const TreeItem item = pending_ ? *pending_ : (w ? TreeItem(w->data(0, kNodeRole).toULongLong()) : 0);
    // The pressed item is dragged; the current folder stays the caret.
    pending_.reset();
    // The drag takes over the mouse, so the release that would normally reset these may not arrive
    // here.
    pressing_ = false;
    // The press has already moved Qt's current row, so it is put back on the controller's folder.
    if (tree_) SetCaret(tree_->CaretItem());
    QMimeData* nodes = BeginLayoutDrag(item);
    if (!nodes) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(nodes);
    if (QTreeWidgetItem* dragged = ItemOf(item)) drag->setPixmap(dragged->icon(0).pixmap(16, 16));
    drag->setHotSpot(QPoint(8, 8));
    // Blocks until the drop or the cancel. The result is not needed, because the drop handler does
    // the transfer itself.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    EndLayoutDrag();
}

// Keeps at most one row marked. Passing 0 clears the mark, and an unchanged target returns early,
// as move events arrive in quick succession.
void DirTreeWidget::highlightDrop(TreeItem item) {
    if (item == dropItem_) return;
    if (QTreeWidgetItem* w = ItemOf(dropItem_)) setDropLook(w, this, false);
    dropItem_ = item;
    if (QTreeWidgetItem* w = ItemOf(dropItem_)) setDropLook(w, this, true);
}

void DirTreeWidget::dragLeaveEvent(QDragLeaveEvent* e) {
    highlightDrop(0);
    QTreeWidget::dragLeaveEvent(e);
}

void DirTreeWidget::dragEnterEvent(QDragEnterEvent* e) {
    // The first kind that matches settles the event. Without an explorerDrop handler, an Explorer
    // drag is treated like local files.
    if (acceptLayoutNodes(e)) return;
    if (explorerDrop && AcceptExplorerSources(e)) return;
    (void)AcceptLocalFiles(e);
}

void DirTreeWidget::dragMoveEvent(QDragMoveEvent* e) {
    if (acceptLayoutNodes(e)) {
        QTreeWidgetItem* w = itemAt(e->position().toPoint());
        highlightDrop(w ? TreeItem(w->data(0, kNodeRole).toULongLong()) : 0);
        return;
    }
    if (explorerDrop && AcceptExplorerSources(e)) return;
    (void)AcceptLocalFiles(e);
}

void DirTreeWidget::dropEvent(QDropEvent* e) {
    if (!tree_) return e->ignore();
    if (HasLayoutNodes(e->mimeData())) {
        highlightDrop(0);
        // Read before the action is overwritten below.
        const bool copy = copyDrop(e);
        // The transfer itself is done here; the drag's source removes nothing.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        QTreeWidgetItem* w = itemAt(e->position().toPoint());
        // Empty space gives item 0; the controller decides what that means.
        tree_->DropFromLayout(w ? TreeItem(w->data(0, kNodeRole).toULongLong()) : 0, copy);
        return;
    }
    if (explorerDrop && AcceptExplorerSources(e)) {
        QTreeWidgetItem* w = itemAt(e->position().toPoint());
        explorerDrop(w ? TreeItem(w->data(0, kNodeRole).toULongLong()) : 0, ExplorerPathsOf(e->mimeData()));
        return;
    }
    const auto paths = AcceptLocalFiles(e);
    // Local files are passed without the row under the pointer, unlike the two kinds above.
    if (!paths.empty()) tree_->AddDroppedFiles(paths);
}

void DirTreeWidget::contextMenuEvent(QContextMenuEvent* e) {
    if (!tree_) return;
    QTreeWidgetItem* w = itemAt(e->pos());
    tree_->OnContextMenu(w ? TreeItem(w->data(0, kNodeRole).toULongLong()) : 0);
}

// --- The file list ---------------------------------------------------------------------------------------

FileListWidget::FileListWidget(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("fileList");
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDragEnabled(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setColumnCount(int(kFileColumns));
    QStringList headings;
    for (uint32_t h : kFileColumnHeadings) headings << QString::fromStdString(LoadString(h));
    setHeaderLabels(headings);
    for (size_t c = 0; c < kFileColumns; ++c) setColumnWidth(int(c), kFileColumnWidths[c]);
    // Right-aligned to match the cells that SetRows puts in this column.
    headerItem()->setTextAlignment(1, Qt::AlignRight);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (list_) list_->OnColumnClick(column);
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (quiet_ || !list_) return;
        // One flag per row, in row order, so the controller can line them up with its own rows.
        std::vector<bool> selected(size_t(topLevelItemCount()), false);
        for (int r = 0; r < topLevelItemCount(); ++r) selected[size_t(r)] = topLevelItem(r)->isSelected();
        list_->OnSelectionChanged(selected);
        // The focused row follows the selection; -1 means there is none.
        list_->OnFocusedRow(currentItem() ? indexOfTopLevelItem(currentItem()) : -1);
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (!list_ || !item) return;
        // OnDoubleClick takes no row, so the focused row must be set first.
        list_->OnFocusedRow(indexOfTopLevelItem(item));
        list_->OnDoubleClick();
    });
}

// Rebuilds the list from scratch. Widget row n stands for the controller's row n, and selection,
// editing and drops all rely on this. Quiet, because clear drops the selection, which the user did
// not do.
void FileListWidget::SetRows(const std::vector<FileRow>& rows) {
    // The old row number would point at a different row after the refill.
    dropRow_ = -1;
    quiet_ = true;
    clear();
    for (const FileRow& row : rows) {
        auto* w = new QTreeWidgetItem;
        for (size_t c = 0; c < kFileColumns; ++c) w->setText(int(c), QString::fromStdString(row.texts[c]));
        w->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        w->setIcon(0, iconForName(row.node ? row.node->GetFileName() : row.texts[0], row.folder));
        w->setFlags(w->flags() | Qt::ItemIsEditable);
        addTopLevelItem(w);
    }
    quiet_ = false;
}

// Rows beyond the end of the vector keep their state, and flags beyond the last row are ignored.
void FileListWidget::SetSelected(const std::vector<bool>& selected) {
    quiet_ = true;
    for (int r = 0; r < topLevelItemCount() && size_t(r) < selected.size(); ++r)
        topLevelItem(r)->setSelected(selected[size_t(r)]);
    quiet_ = false;
}

void FileListWidget::EditLabel(size_t row) {
    if (QTreeWidgetItem* w = topLevelItem(int(row))) {
        // This is not quiet, so a selection change it causes is reported to the controller.
        setCurrentItem(w);
        editItem(w, 0);
    }
}

bool FileListWidget::IsEditingLabel() {
    return state() == QAbstractItemView::EditingState;
}

void FileListWidget::DeleteEditSelection() {
    if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget())) e->del();
}

void FileListWidget::Focus() {
    setFocus();
}

void FileListWidget::ShowContextMenu(int menu) {
    showPopup(menu, QCursor::pos());
}

bool FileListWidget::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // The editable flag covers the whole row, so the other columns are refused here; just the name
    // can be edited.
    if (index.column() != 0) return false;
    const bool started = QTreeWidget::edit(index, trigger, event);
    if (started) editing_ = index.row();
    return started;
}

void FileListWidget::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    std::optional<std::string> text;
    if (auto* e = qobject_cast<QLineEdit*>(editor); e && hint != QAbstractItemDelegate::RevertModelCache)
        text = e->text().toStdString();
    const int row = editing_;
    editing_ = -1;
    QTreeWidget::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    // The list may have been refilled while the editor was open, so the remembered row is checked
    // against the controller's present rows. A cancelled edit is still reported, without text.
    if (list_ && row >= 0 && size_t(row) < list_->Rows().size()) {
        // The row shows the stored name until the controller refills.
        if (QTreeWidgetItem* w = topLevelItem(row))
            w->setText(0, QString::fromStdString(list_->Rows()[size_t(row)].texts[0]));
        list_->OnEndLabelEdit(size_t(row), text);
    }
}

// Rows beyond the end of the vector are drawn as not cut.
void FileListWidget::SetCutRows(const std::vector<bool>& cut) {
    for (int r = 0; r < topLevelItemCount(); ++r)
        setCutLookOf(topLevelItem(r), this, size_t(r) < cut.size() && cut[size_t(r)]);
}

QMimeData* FileListWidget::BeginLayoutDrag() {
    if (!list_) return nullptr;
    list_->BeginDrag();
    // With nothing to transfer the drag is closed right here, because startDrag returns on null
    // without calling EndLayoutDrag.
    if (list_->TransferList.empty()) {
        list_->EndDrag();
        return nullptr;
    }
    return LayoutNodesData("list");
}

void FileListWidget::EndLayoutDrag() {
    if (list_) list_->EndDrag();
}

void FileListWidget::startDrag(Qt::DropActions) {
    QMimeData* nodes = BeginLayoutDrag();
    if (!nodes) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(nodes);
    // Two or more nodes get a combined picture with its own hot spot; a single one shows its
    // 16-pixel icon held at the centre.
    if (list_->TransferList.size() >= 2) {
        QPoint hot;
        drag->setPixmap(CreateMultiDragImage(*this, viewport()->mapFromGlobal(QCursor::pos()), &hot));
        drag->setHotSpot(hot);
    } else if (QTreeWidgetItem* w = currentItem()) {
        drag->setPixmap(w->icon(0).pixmap(16, 16));
        drag->setHotSpot(QPoint(8, 8));
    }
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    EndLayoutDrag();
}

// Works as in the tree, with -1 for no row; topLevelItem returns null for it.
void FileListWidget::highlightDrop(int row) {
    if (row == dropRow_) return;
    if (QTreeWidgetItem* w = topLevelItem(dropRow_)) setDropLook(w, this, false);
    dropRow_ = row;
    if (QTreeWidgetItem* w = topLevelItem(dropRow_)) setDropLook(w, this, true);
}

void FileListWidget::dragLeaveEvent(QDragLeaveEvent* e) {
    highlightDrop(-1);
    QTreeWidget::dragLeaveEvent(e);
}

void FileListWidget::dragEnterEvent(QDragEnterEvent* e) {
    if (acceptLayoutNodes(e)) return;
    if (explorerDrop && AcceptExplorerSources(e)) return;
    (void)AcceptLocalFiles(e);
}

void FileListWidget::dragMoveEvent(QDragMoveEvent* e) {
    if (acceptLayoutNodes(e)) {
        const QModelIndex index = indexAt(e->position().toPoint());
        // Just folder rows light up. Over a file or empty space the mark is cleared, though the
        // drag stays accepted. The row is checked against the controller's rows before its folder
        // flag is read.
        const bool folder = index.isValid() && list_ && size_t(index.row()) < list_->Rows().size() &&
                            list_->Rows()[size_t(index.row())].folder;
        highlightDrop(folder ? index.row() : -1);
        return;
    }
    if (explorerDrop && AcceptExplorerSources(e)) return;
    (void)AcceptLocalFiles(e);
}

void FileListWidget::dropEvent(QDropEvent* e) {
    if (!list_) return e->ignore();
    if (HasLayoutNodes(e->mimeData())) {
        highlightDrop(-1);
        const bool copy = copyDrop(e);
        e->setDropAction(Qt::CopyAction);
        e->accept();
        const QModelIndex index = indexAt(e->position().toPoint());
        // Passes on the row under the pointer even when it is a file, or -1 for empty space.
        list_->DropFromLayout(index.isValid() ? index.row() : -1, copy);
        return;
    }
    if (explorerDrop && AcceptExplorerSources(e)) {
        const QModelIndex index = indexAt(e->position().toPoint());
        explorerDrop(index.isValid() ? index.row() : -1, ExplorerPathsOf(e->mimeData()));
        return;
    }
    const auto paths = AcceptLocalFiles(e);
    if (!paths.empty()) list_->AddDroppedFiles(paths);
}

void FileListWidget::contextMenuEvent(QContextMenuEvent*) {
    if (list_) list_->OnContextMenu();
}

// --- The data track pane ------------------------------------------------------------------------------------

QWidget* BuildDataTrackPane(QWidget* parent, DirTreeWidget* tree, FileListWidget* list, QCheckBox*& bootable) {
    // Lays out the heading line with the Bootable CD box above the folder tree and file list side
    // by side. The new check box is handed back through the reference parameter.
    auto* track = new QWidget(parent);
    track->setObjectName("dataTrackPane");
    auto* trackLayout = new QVBoxLayout(track);
    trackLayout->setContentsMargins(2, 2, 2, 2);
    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(track);
    icon->setPixmap(PictureOf(258).scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    heading->addWidget(icon);
    heading->addWidget(new QLabel(QObject::tr("Data Track Layout"), track));
    heading->addStretch();
    bootable = new QCheckBox(QObject::tr("Bootable CD"), track);
    bootable->setObjectName("bootable");
    heading->addWidget(bootable);
    trackLayout->addLayout(heading);
    auto* panes = new QSplitter(Qt::Horizontal, track);
    panes->setObjectName("dataPanes");
    // The two widgets were created without a parent. From here on Qt's parent chain owns them, so
    // they must not be deleted by hand.
    tree->setParent(panes);
    list->setParent(panes);
    panes->addWidget(tree);
    panes->addWidget(list);
    panes->setSizes({250, 600});
    trackLayout->addWidget(panes, 1);
    return track;
}

// --- The form ------------------------------------------------------------------------------------------------

DataCdForm::DataCdForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent)
    : FormFrameWidget(std::move(route), parent),
      app_(app),
      doc_(doc),
      treeWidget_(new DirTreeWidget),
      listWidget_(new FileListWidget),
      form_(app, doc, *this),
      tree_(doc, *treeWidget_),
      list_(doc, *listWidget_, &types_),
      pane_(doc, *this) {
    setObjectName("dataCdForm");
    // The tree and list controllers each need the other, so they are linked once both exist and
    // before the widgets can send them anything.
    tree_.SetFileView(&list_);
    list_.SetDirView(&tree_);
    itemSheets_ = std::make_unique<QtItemSheets>(this);
    tree_.SetItemSheets(itemSheets_.get());
    list_.SetItemSheets(itemSheets_.get());
    tree_.SetAddFileDialog(&addFiles_);
    treeWidget_->SetController(&tree_);
    listWidget_->SetController(&list_);
    // Setting these handlers is what turns on Explorer drops in the two widgets.
    treeWidget_->explorerDrop = [this](TreeItem item, const std::vector<std::string>& paths) {
        DropOnDataTree(doc_, tree_, item, paths);
    };
    listWidget_->explorerDrop = [this](int row, const std::vector<std::string>& paths) {
        DropOnDataList(doc_, list_, tree_, row, paths);
    };

    BuildFrame(form_);

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName("formSplitter");
    explorer_ = new ExplorerPane(splitter_);
    explorer_->Tree().AttachDocument(doc_);
    // Passed as a function so that the WMA flag and buffer are read from the application whenever
    // they are asked for, not frozen at construction.
    explorer_->List().SetConversion([this] {
        return ExplorerConversion{app_.m_wmaSupported != 0, ApplicationBuffer(app_)};
    });
    (void)BuildDataTrackPane(splitter_, treeWidget_, listWidget_, bootable_);
    // Uses clicked rather than toggled, so setChecked in ShowBootable does not come back as a
    // user's click.
    connect(bootable_, &QCheckBox::clicked, this, [this](bool checked) { pane_.OnBootableClicked(checked); });
}

DataCdForm::~DataCdForm() {
    // Runs in the destructor body, while the splitter and the other members still exist and can be
    // reached through the form's port.
    form_.OnDestroy();
}

// The tree is filled before its root is selected, since the selection needs an item to land on.
// The saved top pane size is applied at the end, with true for the first placement where
// resizeEvent passes false.
void DataCdForm::CreatePanes() {
    form_.CreatePanes();
    pane_.OnInitialUpdate();
    tree_.FillTree();
    tree_.SelectRoot();
    PlacePanes(splitter_, true, app_.m_settings.TopWindowSize);
}

void DataCdForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlacePanes(splitter_, false, app_.m_settings.TopWindowSize);
}

void DataCdForm::ShowPanes(bool visible) {
    splitter_->setVisible(visible);
    splitter_->setEnabled(visible);
}

std::optional<int> DataCdForm::TopPanePercent() {
    return TopShareOf(splitter_);
}

void DataCdForm::ShowBootable(bool visible, bool checked) {
    bootable_->setVisible(visible);
    bootable_->setChecked(checked);
}

// Tells whether a command belongs to the panes at all; whether it can run now is up to
// PaneCommandEnabled.
bool DataCdForm::IsPaneCommand(uint32_t command) {
    switch (command) {
        case ID_NEW_FOLDER:
        case ID_RENAME:
        case ID_DELETE:
        case ID_SELECT_ALL:
        case ID_INVERT_SELECTION:
        case ID_PROPERTIES:
        case ID_UP_ONE_LEVEL:
        case ID_REFRESH:
        case ID_EDIT_CUT:
        case ID_EDIT_COPY:
        case ID_EDIT_PASTE: return true;
        default: return false;
    }
}

// The pane with the keyboard focus answers. If none of the first three has it, the folder tree
// does, even when the focus is on something like the Bootable CD box.
bool DataCdForm::PaneCommandEnabled(uint32_t command) const {
    if (explorer_->TreeWidget()->hasFocus()) return explorer_->Tree().IsCommandEnabled(command);
    if (explorer_->ListWidget()->hasFocus()) return explorer_->List().IsCommandEnabled(command);
    return listWidget_->hasFocus() ? list_.IsCommandEnabled(command) : tree_.IsCommandEnabled(command);
}

// Picks the pane by the same order as PaneCommandEnabled. The two must stay alike, or a command
// would be enabled for one pane and run in another.
void DataCdForm::RunPaneCommand(uint32_t command) {
    if (explorer_->TreeWidget()->hasFocus())
        (void)explorer_->Tree().OnCommand(command);
    else if (explorer_->ListWidget()->hasFocus())
        (void)explorer_->List().OnCommand(command);
    else if (listWidget_->hasFocus())
        (void)list_.OnCommand(command);
    else
        (void)tree_.OnCommand(command);
}

// The frame's own help comes first. Otherwise the parents are climbed, because the widget under
// the pointer is often a child of a pane: the file list's viewport leads to the list and so to
// BottomPane. The track pane's heading matches neither region and gives the default.
uint32_t DataCdForm::HelpContextAt(QWidget* widget) const {
    if (const uint32_t frame = FrameHelpAt(widget)) return frame;
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (w == explorer_) return form_.HelpContextAt(FormRegion::TopPane);
        if (w == treeWidget_ || w == listWidget_) return form_.HelpContextAt(FormRegion::BottomPane);
    }
    return kHelpContextDefault;
}

}  // namespace brislex::ui
