/*
 * Shows folders and files in a tree and a list whose contents are decided by two controllers. The
 * widgets implement the controllers' ports: user events go to the controller, which answers by
 * calling methods such as InsertItem or SetRows. While a widget carries out such a call, its
 * quiet_ flag stops the resulting Qt signals from being reported as new user events. Drags carry
 * plain paths under an internal type, written by ExplorerPathsData and read by ExplorerPathsOf.
 * ExplorerPane owns both sides and connects them before it fills the tree.
 */
#include "brislex/ui/explorer_pane.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "brislex/document/string_table.h"
#include "brislex/ui/data_cd_form.h"
#include "brislex/ui/layout_drag.h"
#include "brislex/ui/qt_dialogs.h"
#include "disclibs/ferrow/drive_list.h"

namespace brislex::ui {

namespace {

// The data role under which a tree row keeps its TreeItem number, so that a Qt signal can be
// turned back into the controller's item.
constexpr int kExplorerItemRole = Qt::UserRole + 2;

TypeNamePort* explorerTypeNamePort() {
    // Static, so the pointer given to the list controller stays valid until the program ends.
    static MimeTypeNames names;
    return &names;
}

// Picks a style icon by kind; for folders, files and tracks a link gets the link variant. A kind
// outside the switch gives an empty icon.
QIcon explorerIconOf(const ShellItem& item) {
    QStyle* style = QApplication::style();
    switch (item.kind) {
        case ShellKind::Desktop: return style->standardIcon(QStyle::SP_DesktopIcon);
        case ShellKind::Home: return style->standardIcon(QStyle::SP_DirHomeIcon);
        case ShellKind::MyComputer: return style->standardIcon(QStyle::SP_ComputerIcon);
        case ShellKind::Drive: return style->standardIcon(QStyle::SP_DriveCDIcon);
        case ShellKind::Volume: return style->standardIcon(QStyle::SP_DriveHDIcon);
        case ShellKind::Folder:
            return style->standardIcon(item.link ? QStyle::SP_DirLinkIcon : QStyle::SP_DirIcon);
        case ShellKind::File:
        case ShellKind::CdaTrack:
            return style->standardIcon(item.link ? QStyle::SP_FileLinkIcon : QStyle::SP_FileIcon);
    }
    return {};
}

}  // namespace

// Ends each path with a newline, so "/a" and "/b" become "/a\n/b\n". The caller owns the result
// until it passes it to something like QDrag::setMimeData.
QMimeData* ExplorerPathsData(const std::vector<std::string>& paths) {
    QByteArray bytes;
    for (const std::string& path : paths) bytes.append(QByteArray::fromStdString(path)).append('\n');
    auto* data = new QMimeData;
    data->setData(kExplorerPathsType, bytes);
    return data;
}

// Null data or another format gives an empty list. Splitting "/a\n/b\n" yields "/a", "/b" and an
// empty piece after the last newline, which is why empty pieces are dropped.
std::vector<std::string> ExplorerPathsOf(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasFormat(kExplorerPathsType)) return paths;
    for (const QByteArray& line : data->data(kExplorerPathsType).split('\n'))
        if (!line.isEmpty()) paths.push_back(line.toStdString());
    return paths;
}

// --- The namespace --------------------------------------------------------------------------

std::filesystem::path LocalNamespace::HomeFolder() { return QDir::homePath().toStdString(); }

std::filesystem::path LocalNamespace::DesktopFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
}

std::vector<ExplorerDrive> LocalNamespace::Drives() {
    std::vector<ExplorerDrive> drives;
    ferrow::DriveList& list = ferrow::DriveList::instance();
    for (int i = 0; i < list.ReaderCount(); ++i) {
        CDrive* drive = list.Reader(i);
        // A reader without a drive object is left out, so the result can be shorter than
        // ReaderCount.
        if (!drive) continue;
        ExplorerDrive d;
        d.letter = drive->DriveLetter();
        d.folder = drive->Folder();
        d.volumeName = drive->GetVolumeName();
        drives.push_back(d);
    }
    std::sort(drives.begin(), drives.end(),
              [](const ExplorerDrive& a, const ExplorerDrive& b) { return a.letter < b.letter; });
    return drives;
}

// --- The tree -------------------------------------------------------------------------------

ExplorerTreeWidget::ExplorerTreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("explorerTree");
    setHeaderHidden(true);
    setColumnCount(1);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    // Children are fetched when a folder is opened: the controller inserts them during
    // OnItemExpanding, with quiet_ set so that the insertions are not reported back. If there are
    // still none afterwards, the folder is empty and loses its expander.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* w) {
        if (!tree_ || quiet_) return;
        const TreeItem item = TreeItem(w->data(0, kExplorerItemRole).toULongLong());
        quiet_ = true;
        tree_->OnItemExpanding(item);
        quiet_ = false;
        if (w->childCount() == 0) w->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* w, QTreeWidgetItem*) {
        // The current row can become null, for instance when the tree is emptied; that change is
        // not reported.
        if (tree_ && w && !quiet_) tree_->OnSelChanged(TreeItem(w->data(0, kExplorerItemRole).toULongLong()));
    });
}

// Gives null for a number without a row. InsertItem relies on this to place an item with an
// unknown parent at the top level.
QTreeWidgetItem* ExplorerTreeWidget::ItemOf(TreeItem item) const {
    auto it = items_.find(item);
    return it == items_.end() ? nullptr : it->second;
}

void ExplorerTreeWidget::InsertItem(TreeItem parent, TreeItem item, size_t index, const std::string& label, int,
                                    int) {
    auto* w = new QTreeWidgetItem(QStringList{QString::fromStdString(label)});
    w->setData(0, kExplorerItemRole, QVariant::fromValue<qulonglong>(item));
    // The icon comes from the controller's item and the image numbers are ignored, so the
    // controller must be set before rows are inserted or they stay without icons.
    if (tree_)
        if (const ShellItem* shell = tree_->Item(item)) w->setIcon(0, explorerIconOf(*shell));
    // The expander is shown before the children are known. Without it Qt would offer none on a
    // childless row, and the user could not trigger the filling in itemExpanded.
    w->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    w->setFlags(w->flags() | Qt::ItemIsDragEnabled);
    if (QTreeWidgetItem* p = ItemOf(parent))
        p->insertChild(int(index), w);
    else
        insertTopLevelItem(int(index), w);
    items_[item] = w;
}

// Deleting a row also deletes its Qt children, so the whole branch has to leave items_ first or
// the map would keep dangling pointers. A row belongs to the branch if w is on its chain of
// parents: with A over B over C, deleting B removes B and C, while A's chain does not meet B.
void ExplorerTreeWidget::DeleteItem(TreeItem item) {
    QTreeWidgetItem* w = ItemOf(item);
    if (!w) return;
    std::vector<TreeItem> gone;
    for (auto& [id, widget] : items_) {
        for (QTreeWidgetItem* p = widget; p; p = p->parent())
            if (p == w) gone.push_back(id);
    }
    for (TreeItem id : gone) items_.erase(id);
    // If the current row goes, Qt moves the current row elsewhere and signals it; quiet_ keeps
    // that from being taken for a selection by the user.
    quiet_ = true;
    delete w;
    quiet_ = false;
}

void ExplorerTreeWidget::SetItem(TreeItem item, const std::string& label, int, int) {
    // Changes the label only; the icon stays as it was set at insertion.
    if (QTreeWidgetItem* w = ItemOf(item)) w->setText(0, QString::fromStdString(label));
}

void ExplorerTreeWidget::ExpandItem(TreeItem item) {
    if (QTreeWidgetItem* w = ItemOf(item)) {
        // With quiet_ set the itemExpanded handler returns at once, so an expansion ordered by the
        // controller does not ask it for the children again.
        quiet_ = true;
        w->setExpanded(true);
        quiet_ = false;
    }
}

void ExplorerTreeWidget::CollapseItem(TreeItem item) {
    if (QTreeWidgetItem* w = ItemOf(item)) {
        quiet_ = true;
        w->setExpanded(false);
        // Brings back an expander that was removed when the folder turned out empty, so it can be
        // opened and read again.
        w->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        quiet_ = false;
    }
}

void ExplorerTreeWidget::SetCaret(TreeItem item) {
    // The controller already knows about a caret it moves itself, so OnSelChanged is not called
    // for it.
    quiet_ = true;
    setCurrentItem(ItemOf(item));
    quiet_ = false;
}

void ExplorerTreeWidget::mousePressEvent(QMouseEvent* e) {
    // A right click only moves the caret.
    if (e->button() == Qt::RightButton) {
        // quiet_ is not set here, so the controller hears of the new caret as it would after a
        // left click. The base class is skipped, and a press beside the rows does nothing.
        if (QTreeWidgetItem* w = itemAt(e->position().toPoint())) setCurrentItem(w);
        return;
    }
    QTreeWidget::mousePressEvent(e);
}

QMimeData* ExplorerTreeWidget::DragData() const {
    // An unset canDrag allows the drag; one that returns false refuses it.
    if (!tree_ || (canDrag && !canDrag())) return nullptr;
    QTreeWidgetItem* w = currentItem();
    if (!w) return nullptr;
    const std::string path = tree_->GetItemPath(TreeItem(w->data(0, kExplorerItemRole).toULongLong()));
    return ExplorerPathsData({path});
}

// Replaces Qt's own drag so that the data holds the folder's path and not the model's rows. The
// QDrag takes over the data, and copying is the one action offered.
void ExplorerTreeWidget::startDrag(Qt::DropActions) {
    QMimeData* sources = DragData();
    if (!sources) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(sources);
    if (QTreeWidgetItem* w = currentItem()) drag->setPixmap(w->icon(0).pixmap(16, 16));
    drag->setHotSpot(QPoint(8, 8));
    drag->exec(Qt::CopyAction);
}

// --- The list -------------------------------------------------------------------------------

ExplorerListWidget::ExplorerListWidget(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("explorerList");
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    // Rows stay in the controller's order, because selection flags and double clicks are passed as
    // row positions. Sorting in the widget would make them point at other files.
    setSortingEnabled(false);
    QStringList headings;
    for (uint32_t id : kExplorerColumnHeadings) headings << QString::fromStdString(LoadString(id));
    setHeaderLabels(headings);
    for (int i = 0; i < 4; ++i) setColumnWidth(i, kExplorerColumnWidths[size_t(i)]);
    headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    // Must come after setSortingEnabled(false), which also makes the header unclickable; without
    // this line sectionClicked would not arrive and a click on a heading would do nothing.
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (list_) list_->OnColumnClick(column);
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!list_ || quiet_) return;
        // Sends one flag per row and not just the change: with the first and third of three rows
        // selected, the controller gets true, false, true.
        std::vector<bool> selected(size_t(topLevelItemCount()), false);
        for (int i = 0; i < topLevelItemCount(); ++i) selected[size_t(i)] = topLevelItem(i)->isSelected();
        list_->OnSelectionChanged(selected);
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* w, int) {
        if (list_) list_->OnDoubleClick(indexOfTopLevelItem(w));
    });
}

// Replaces all rows. clear drops the selection, which must not reach the controller as a
// deselection by the user, hence quiet_. The selection is not restored here; SetSelected does
// that.
void ExplorerListWidget::SetRows(const std::vector<ExplorerRow>& rows) {
    quiet_ = true;
    clear();
    for (const ExplorerRow& row : rows) {
        QStringList texts;
        for (const std::string& t : row.texts) texts << QString::fromStdString(t);
        auto* w = new QTreeWidgetItem(texts);
        w->setIcon(0, explorerIconOf(row.item));
        w->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        w->setFlags(w->flags() | Qt::ItemIsDragEnabled);
        addTopLevelItem(w);
    }
    quiet_ = false;
}

void ExplorerListWidget::SetSelected(const std::vector<bool>& selected) {
    quiet_ = true;
    // Stops at the shorter of the two lengths: with five rows and three flags, the last two rows
    // keep their state.
    for (int i = 0; i < topLevelItemCount() && size_t(i) < selected.size(); ++i)
        topLevelItem(i)->setSelected(selected[size_t(i)]);
    quiet_ = false;
}

QMimeData* ExplorerListWidget::DragData() const {
    if (!list_) return nullptr;
    const std::vector<std::string> paths = list_->SelectedPaths();
    // An empty selection gives null, and startDrag then starts nothing.
    return paths.empty() ? nullptr : ExplorerPathsData(paths);
}

void ExplorerListWidget::startDrag(Qt::DropActions) {
    QMimeData* sources = DragData();
    if (!sources) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(sources);
    // Several rows get a combined picture, with the hot spot worked out from the cursor's place in
    // the viewport; a single row is dragged with its icon.
    if (selectedItems().size() >= 2) {
        QPoint hot;
        drag->setPixmap(CreateMultiDragImage(*this, viewport()->mapFromGlobal(QCursor::pos()), &hot));
        drag->setHotSpot(hot);
    } else {
        if (QTreeWidgetItem* w = currentItem()) drag->setPixmap(w->icon(0).pixmap(16, 16));
        drag->setHotSpot(QPoint(8, 8));
    }
    drag->exec(Qt::CopyAction);
}

void ExplorerListWidget::contextMenuEvent(QContextMenuEvent* e) {
    if (!list_) return;
    QMenu menu(this);
    QAction* play = menu.addAction(tr("&Play"));
    play->setEnabled(list_->IsCommandEnabled(ID_PLAY));
    QAction* convert = menu.addAction(tr("&Convert Audio Format..."));
    convert->setEnabled(list_->IsCommandEnabled(ID_CONVERT_AUDIO));
    QAction* chosen = menu.exec(e->globalPos());
    // A menu closed without a choice returns null, which matches neither action.
    if (chosen == play)
        list_->OnPlay();
    else if (chosen == convert)
        list_->OnConvert();
}

// --- The pane -------------------------------------------------------------------------------

ExplorerPane::ExplorerPane(QWidget* parent)
    : QWidget(parent),
      treeWidget_(new ExplorerTreeWidget),
      listWidget_(new ExplorerListWidget),
      splitter_(new QSplitter(Qt::Horizontal)),
      tree_(ns_, *treeWidget_),
      list_(ns_, *listWidget_, explorerTypeNamePort()) {
    // The members are set up in the order of their declaration, so the namespace and both widgets
    // exist before the controllers that take references to them.
    setObjectName("explorerPane");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(PictureOf(154).scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    heading->addWidget(icon);
    heading->addWidget(new QLabel(tr("Explorer"), this));
    heading->addStretch();
    layout->addLayout(heading);
    // The widgets were made without a parent; the splitter becomes their owner here.
    splitter_->addWidget(treeWidget_);
    splitter_->addWidget(listWidget_);
    splitter_->setSizes({250, 500});
    layout->addWidget(splitter_, 1);
    // Both controllers and both widgets are linked before FillRoot, since rows inserted without a
    // controller would get no icons and their events would be dropped.
    tree_.SetFileView(&list_);
    list_.SetDirView(&tree_);
    treeWidget_->SetController(&tree_);
    listWidget_->SetController(&list_);
    tree_.FillRoot();
    tree_.ExpandMyComputer();
}

bool ExplorerPane::RunCommand(uint32_t command) {
    // A disabled command gives false just as an unknown one does, so the caller cannot tell them
    // apart.
    if (!tree_.IsCommandEnabled(command)) return false;
    return tree_.OnCommand(command);
}

}  // namespace brislex::ui
