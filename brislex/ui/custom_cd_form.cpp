/*
 * Builds the Custom CD form, an Explorer pane above a track list, and turns Qt events into calls
 * on the controllers. The list widget keeps no track data of its own: selections, clicks and drags
 * go to its controller, and SetRows rebuilds the whole display from the rows it is given. The form
 * also serves that controller by opening the track sheet and the file dialog. Menu commands go to
 * the pane that has the focus, with the track list as the fallback.
 */
#include "brislex/ui/custom_cd_form.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include "brislex/document/string_table.h"
#include "brislex/ui/data_cd_form.h"
#include "brislex/ui/explorer_pane.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/program.h"
#include "brislex/ui/track_sheets.h"

namespace brislex::ui {

// --- The track list ----------------------------------------------------------------------------------------

CustomTrackListWidget::CustomTrackListWidget(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("customTrackList");
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    QStringList headings;
    for (uint32_t id : kCustomColumnHeadings) headings << QString::fromStdString(LoadString(id));
    setHeaderLabels(headings);
    for (size_t i = 0; i < kCustomColumns; ++i) setColumnWidth(int(i), kCustomColumnWidths[i]);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    // The view's own sorting is not switched on; a click on a heading is only reported, and any
    // new order has to come back through SetRows.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (list_) list_->OnColumnClick(column);
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        // The controller gets a full snapshot, one flag per row: with three rows and the second
        // selected it is false, true, false. Changes during a refill are held back by quiet_.
        if (quiet_ || !list_) return;
        std::vector<bool> selected(size_t(topLevelItemCount()), false);
        for (int i = 0; i < topLevelItemCount(); ++i) selected[size_t(i)] = topLevelItem(i)->isSelected();
        list_->OnSelectionChanged(selected);
    });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!quiet_ && list_) list_->OnFocusedRow(item ? indexOfTopLevelItem(item) : -1);
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!list_ || !item) return;
        // The focused row is set first because OnDoubleClick takes no row.
        list_->OnFocusedRow(indexOfTopLevelItem(item));
        list_->OnDoubleClick();
    });
}

void CustomTrackListWidget::SetRows(const std::vector<CustomTrackRow>& rows) {
    // Clearing and refilling can change the current item and the selection, and without this flag
    // the controller would receive those as user actions. The new items start unselected.
    quiet_ = true;
    clear();
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon);
    for (const CustomTrackRow& row : rows) {
        auto* item = new QTreeWidgetItem(this);
        // Each row must supply at least kCustomColumns texts, as the index isn't checked.
        for (size_t c = 0; c < kCustomColumns; ++c) item->setText(int(c), QString::fromStdString(row.texts[c]));
        item->setIcon(0, icon);
        // A row can be dragged but takes no drop onto itself, so no track can become the child of
        // another and the list stays flat.
        item->setFlags((item->flags() | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    quiet_ = false;
}

void CustomTrackListWidget::ShowContextMenu(int menu) {
    if (auto popup = MakePopup(menu, route)) popup->exec(QCursor::pos());
}

std::optional<RowUnderPointer> CustomTrackListWidget::rowUnder(const QPoint& position) const {
    // Over empty space only pointerY is filled in and the row fields keep their defaults. Over a
    // row, the box has the same viewport coordinates as pointerY, and its height is raised to at
    // least 1.
    RowUnderPointer under;
    under.pointerY = position.y();
    if (QTreeWidgetItem* item = itemAt(position)) {
        const QRect r = visualItemRect(item);
        under.row = indexOfTopLevelItem(item);
        under.selected = item->isSelected();
        under.box = {r.left(), r.top(), r.width(), std::max(1, r.height())};
    }
    return under;
}

void CustomTrackListWidget::startDrag(Qt::DropActions actions) {
    QTreeWidgetItem* item = currentItem();
    if (!list_ || !item) return;
    const QRect r = visualItemRect(item);
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    // The controller may refuse the drag. It gets the pointer's position relative to the row: a
    // pointer at (40, 57) over a row whose corner is (0, 50) gives (40, 7).
    if (!list_->OnBeginDrag(indexOfTopLevelItem(item), at.x() - r.left(), at.y() - r.top())) return;
    // This call returns only when the drag is over. A drop on this list has by then run dropEvent,
    // which calls OnDragDrop itself.
    QTreeWidget::startDrag(actions);
    // Released outside the list: the drag ends without a move.
    if (list_->Dragging()) (void)list_->OnDragDrop();
}

void CustomTrackListWidget::dragEnterEvent(QDragEnterEvent* e) {
    // The list's own rows are tested first, then Explorer items, then files from the desktop;
    // dragMoveEvent and dropEvent keep the same order.
    if (e->source() == this) return QTreeWidget::dragEnterEvent(e);
    if (AcceptExplorerSources(e)) return;
    (void)AcceptLocalFiles(e);
}

void CustomTrackListWidget::dragMoveEvent(QDragMoveEvent* e) {
    if (e->source() == this) {
        // The base class runs first for its scrolling and drop indicator. It also accepts or
        // ignores the event, so the controller's verdict has to come after it to prevail.
        QTreeWidget::dragMoveEvent(e);
        const DragFeedback feedback = list_ ? list_->OnDragMove(rowUnder(e->position().toPoint())) : DragFeedback{};
        if (feedback.cursor) e->acceptProposedAction();
        else e->ignore();
        return;
    }
    if (AcceptExplorerSources(e)) return;
    (void)AcceptLocalFiles(e);
}

void CustomTrackListWidget::dropEvent(QDropEvent* e) {
    if (!list_) return e->ignore();
    if (e->source() == this) {
        // The view never moves rows itself: the controller reorders the
        // layout and refills.
        e->setDropAction(Qt::IgnoreAction);
        // The base startDrag removes the dragged rows if the drag ends as a move; reporting
        // IgnoreAction prevents that. OnDragDrop takes no position, so the release point is first
        // passed through OnDragMove.
        e->accept();
        (void)list_->OnDragMove(rowUnder(e->position().toPoint()));
        (void)list_->OnDragDrop();
        return;
    }
    std::vector<std::filesystem::path> paths;
    if (AcceptExplorerSources(e)) {
        for (const std::string& p : ExplorerPathsOf(e->mimeData())) paths.emplace_back(p);
    } else {
        paths = AcceptLocalFiles(e);
    }
    // A drop that yields no paths leaves the layout alone.
    if (!paths.empty()) list_->AddDroppedFiles(paths);
}

void CustomTrackListWidget::contextMenuEvent(QContextMenuEvent*) {
    if (list_) list_->OnContextMenu();
}

// --- The form ----------------------------------------------------------------------------------------------

CustomCdForm::CustomCdForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent)
    : FormFrameWidget(std::move(route), parent),
      app_(app),
      doc_(doc),
      listWidget_(new CustomTrackListWidget),
      form_(app, doc, *this),
      list_(doc, *listWidget_) {
    setObjectName("customCdForm");
    BuildFrame(form_);
    // The form itself provides both services, through RunCustomTrackSheet and ChooseTrackFiles
    // below.
    list_.SetSheets(this);
    list_.SetFilesDialog(this);
    // Until this call the widget's handlers have no controller and drop what the user does.
    listWidget_->SetController(&list_);
    listWidget_->route = route_;

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName("formSplitter");
    explorer_ = new ExplorerPane(splitter_);
    explorer_->Tree().AttachDocument(doc_);
    trackPane_ = new QWidget(splitter_);
    trackPane_->setObjectName("customTrackPane");
    auto* layout = new QVBoxLayout(trackPane_);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(trackPane_);
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(16, 16));
    heading->addWidget(icon);
    auto* label = new QLabel(tr("Custom CD Track Layout:"), trackPane_);
    label->setObjectName("1022");
    heading->addWidget(label);
    heading->addStretch();
    layout->addLayout(heading);
    // The list was created without a parent because its controller needed it before the pane
    // existed. From here on the pane owns and deletes it.
    listWidget_->setParent(trackPane_);
    layout->addWidget(listWidget_, 1);
    // The pane's own menu in place of "&Edit" while it exists.
    if (MainFramePort* frame = CurrentPorts().frame) (void)frame->replaceMenuPopup("&Edit", IDR_CUSTOM_TRACK_MENU);
}

CustomCdForm::~CustomCdForm() {
    // Runs while the splitter, the panes and the list controller still exist; they are destroyed
    // after this body.
    form_.OnDestroy();
}

void CustomCdForm::CreatePanes() {
    form_.CreatePanes();
    list_.OnInitialUpdate();
    // The panes are placed once the list has been initialised. The flag is true here and false in
    // resizeEvent, which sets the first placement apart from later ones.
    PlacePanes(splitter_, true, app_.m_settings.TopWindowSize);
}

void CustomCdForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlacePanes(splitter_, false, app_.m_settings.TopWindowSize);
}

void CustomCdForm::ShowPanes(bool visible) {
    splitter_->setVisible(visible);
    splitter_->setEnabled(visible);
}

bool CustomCdForm::RunCustomTrackSheet(CTrackNode& node, ItemSheetValues& values) {
    // The namespace must be written out, since inside the class the plain name finds this member
    // and hides the free function.
    return ui::RunCustomTrackSheet(node, values, this);
}

std::vector<std::filesystem::path> CustomCdForm::ChooseTrackFiles(uint32_t filterString) {
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QtFilterOf(LoadString(filterString)));
    std::vector<std::filesystem::path> paths;
    // Cancelling gives an empty vector, the same result as choosing nothing.
    if (dialog.exec() != QDialog::Accepted) return paths;
    for (const QString& file : dialog.selectedFiles()) paths.emplace_back(file.toStdString());
    return paths;
}

bool CustomCdForm::IsPaneCommand(uint32_t command) {
    return command == ID_DELETE || command == ID_PROPERTIES;
}

bool CustomCdForm::PaneCommandEnabled(uint32_t command) const {
    // RunPaneCommand must test the focus in this same order, or a command could be enabled for one
    // pane and run in another. With the focus anywhere else, such as on a frame button, the track
    // list answers.
    if (explorer_->TreeWidget()->hasFocus()) return explorer_->Tree().IsCommandEnabled(command);
    if (explorer_->ListWidget()->hasFocus()) return explorer_->List().IsCommandEnabled(command);
    return list_.IsCommandEnabled(command);
}

void CustomCdForm::RunPaneCommand(uint32_t command) {
    if (explorer_->TreeWidget()->hasFocus())
        (void)explorer_->Tree().OnCommand(command);
    else if (explorer_->ListWidget()->hasFocus())
        (void)explorer_->List().OnCommand(command);
    else
        (void)list_.OnCommand(command);
}

uint32_t CustomCdForm::HelpContextAt(QWidget* widget) const {
    // The frame's controls come first, and 0 from them means the widget is not theirs. A widget
    // inside the track list climbs to trackPane_ and gives BottomPane; one that belongs to neither
    // pane, such as the splitter's handle, gives the default.
    if (const uint32_t frame = FrameHelpAt(widget)) return frame;
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (w == explorer_) return form_.HelpContextAt(FormRegion::TopPane);
        if (w == trackPane_) return form_.HelpContextAt(FormRegion::BottomPane);
    }
    return kHelpContextDefault;
}

}  // namespace brislex::ui
