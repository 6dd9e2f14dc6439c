/*
 * Builds the Video CD project form from Qt widgets and passes what the user does to the
 * controllers, which decide and answer through the port interfaces. Selections, header clicks,
 * drags and drops in the item list go to the attached CVideoItemView, and new contents come back
 * through SetRows. The constructor stacks an Explorer pane and the track pane in one splitter and
 * ties list_, pane_ and form_ together. CreatePanes comes after construction: it lets the
 * controller set up the panes and then divides the splitter by the stored share.
 */
#include "brislex/ui/video_cd_form.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "brislex/document/app.h"
#include "brislex/document/string_table.h"
#include "brislex/ui/explorer_pane.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/program.h"
#include "brislex/ui/qt_dialogs.h"
#include "brislex/ui/track_sheets.h"

namespace brislex::ui {

namespace {

constexpr int kVideoHeadingPicture = 260;

}  // namespace

// --- The item list ---------------------------------------------------------------------------------

VideoItemListWidget::VideoItemListWidget(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("videoItemList");
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Drags within the list are offered as moves, but dropEvent turns the action to ignore, so Qt
    // does not delete the dragged rows on its own.
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setColumnCount(int(kVideoColumns));
    QStringList headings;
    for (uint32_t h : kVideoColumnHeadings) headings << QString::fromStdString(LoadString(h));
    setHeaderLabels(headings);
    for (size_t c = 0; c < kVideoColumns; ++c) setColumnWidth(int(c), kVideoColumnWidths[c]);
    header()->setSectionsClickable(true);
    // Qt's own sorting is not switched on, so a click on a heading leaves the rows alone until the
    // controller acts on it.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (list_) list_->OnColumnClick(column);
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        // While SetRows rebuilds the list, quiet_ keeps clear() from reporting an empty selection
        // to the controller. Before SetController there is nobody to tell.
        if (quiet_ || !list_) return;
        // The selection goes out whole, one flag per row: with four rows and rows 1 and 3 selected
        // it is false, true, false, true. The focused row follows, as -1 when there is no current
        // item.
        std::vector<bool> selected(size_t(topLevelItemCount()), false);
        for (int r = 0; r < topLevelItemCount(); ++r) selected[size_t(r)] = topLevelItem(r)->isSelected();
        list_->OnSelectionChanged(selected);
        list_->OnFocusedRow(currentItem() ? indexOfTopLevelItem(currentItem()) : -1);
    });
}

void VideoItemListWidget::SetRows(const std::vector<VideoRow>& rows) {
    quiet_ = true;
    clear();
    for (const VideoRow& row : rows) {
        auto* w = new QTreeWidgetItem;
        for (size_t c = 0; c < kVideoColumns; ++c) w->setText(int(c), QString::fromStdString(row.texts[c]));
        w->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_MediaPlay));
        // Without the drop flag on the items, Qt's indicator offers places between rows and not a
        // drop onto a row.
        w->setFlags((w->flags() | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
        addTopLevelItem(w);
    }
    quiet_ = false;
}

void VideoItemListWidget::ShowContextMenu(int menu) {
    std::unique_ptr<QMenu> popup = MakePopup(menu, route);
    if (!popup) return;
    // Commands the list does not handle (Convert) stay disabled.
    for (QAction* a : popup->actions()) {
        const uint32_t command = a->data().toUInt();
        // The action's data is its command number. Entries with 0, such as separators, and Add are
        // left as MakePopup made them; the others follow the list's answer and are disabled
        // without a controller.
        if (command && command != ID_ADD_ITEMS) a->setEnabled(list_ && list_->IsCommandEnabled(command));
    }
    popup->exec(QCursor::pos());
}

// The Explorer pane's sources show the drop cursor here but add nothing.
void VideoItemListWidget::dragEnterEvent(QDragEnterEvent* e) {
    if (e->source() == this) return QTreeWidget::dragEnterEvent(e);
    if (AcceptExplorerSources(e)) return;
    (void)AcceptLocalFiles(e);
}

void VideoItemListWidget::startDrag(Qt::DropActions actions) {
    if (!list_) return;
    // The controller gets the grab point relative to the row's top left corner: with the row's top
    // at 40 and the pointer at 47 the vertical offset is 7. If it answers false, no drag begins.
    const QPoint grab = viewport()->mapFromGlobal(QCursor::pos());
    const QRect row = visualRect(currentIndex());
    if (!list_->OnBeginDrag(currentIndex().row(), grab.x() - row.left(), grab.y() - row.top())) return;
    // This call returns when the drag is over; dragMoveEvent and dropEvent run inside it. If the
    // controller still reports a drag afterwards, no drop has reached this list.
    QTreeWidget::startDrag(actions);
    // Released outside the list: the drag ends without a drop row.
    if (list_->Dragging()) {
        (void)list_->OnDragMove(std::nullopt);
        (void)list_->OnDragDrop();
    }
}

void VideoItemListWidget::dragMoveEvent(QDragMoveEvent* e) {
    if (e->source() == this) {
        // The base class goes first for the drop indicator and scrolling at the edge. Its verdict
        // on the event is then replaced by the controller's, where cursor 0 refuses the place.
        QTreeWidget::dragMoveEvent(e);
        if (!list_) return;
        const QPoint at = e->position().toPoint();
        const QModelIndex index = indexAt(at);
        RowUnderPointer over;
        // Beside or below the rows the index is invalid, and `over` goes to the controller with
        // its default values.
        if (index.isValid()) {
            const QRect r = visualRect(index);
            over = {index.row(), selectionModel()->isRowSelected(index.row(), QModelIndex()),
                    {r.left(), r.top(), r.width(), r.height()}, at.y()};
        }
        if (list_->OnDragMove(over).cursor == 0)
            e->ignore();
        else
            e->accept();
        return;
    }
    if (AcceptExplorerSources(e)) return;
    (void)AcceptLocalFiles(e);
}

void VideoItemListWidget::dropEvent(QDropEvent* e) {
    if (!list_) return e->ignore();
    if (AcceptExplorerSources(e)) return;
    if (e->source() == this) {
        // The rows are never moved by the view: the controller reorders
        // the layout and refills.
        e->setDropAction(Qt::IgnoreAction);
        // QTreeWidget::dropEvent is not called, and the drag ends with the ignore action instead
        // of a move. Either of the two would otherwise let Qt rearrange rows behind the
        // controller's back.
        e->accept();
        (void)list_->OnDragDrop();
        return;
    }
    const auto paths = AcceptLocalFiles(e);
    if (!paths.empty()) list_->AddDroppedFiles(paths);
}

void VideoItemListWidget::contextMenuEvent(QContextMenuEvent*) {
    if (list_) list_->OnContextMenu();
}

// Runs Qt's own dialog, modal to the owner's window, and returns the chosen paths. An empty result
// means that the user cancelled.
std::vector<std::filesystem::path> QtOpenFiles::ChooseFiles(uint32_t filterString) {
    QFileDialog dialog(owner_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QtFilterOf(LoadString(filterString)));
    dialog.setWindowModality(Qt::WindowModal);
    std::vector<std::filesystem::path> out;
    if (dialog.exec() != QDialog::Accepted) return out;
    for (const QString& f : dialog.selectedFiles()) out.emplace_back(f.toStdString());
    return out;
}

// The sheet starts from the node's present values and works on that copy. A false result becomes
// nullopt, so the caller can tell it from a sheet confirmed without changes.
std::optional<ItemSheetValues> QtVideoItemSheet::ShowVideoItemSheet(CVideoNode& node) {
    ItemSheetValues values = ItemSheetValuesOf(node);
    if (!RunVideoItemSheet(node, values, owner_)) return std::nullopt;
    return values;
}

// --- The form ----------------------------------------------------------------------------------------

VideoCdForm::VideoCdForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent)
    : FormFrameWidget(std::move(route), parent),
      app_(app),
      doc_(doc),
      listWidget_(new VideoItemListWidget),
      openFiles_(this),
      itemSheet_(this),
      list_(doc, *listWidget_),
      pane_(doc, list_, *this),
      form_(app, doc, *this, pane_) {
    // Members are built in the header's order, and each controller takes references to ones before
    // it (list_ needs the widget, pane_ needs list_, form_ needs pane_), so the declarations must
    // keep that order.
    setObjectName("videoCdForm");
    // The widget had to exist before its controller, so the pointer back is set afterwards; until
    // then the widget's handlers do nothing.
    listWidget_->SetController(&list_);
    // The constructor's `route` has been moved into the base class, so the copy has to come from
    // route_.
    listWidget_->route = route_;
    list_.SetOpenFiles(&openFiles_);
    list_.SetItemSheet(&itemSheet_);
    list_.SetInvalidSource(&invalidSource_);

    BuildFrame(form_);
    // Two lines ("Video CD", "Super VCD") above the step toolbar, left of
    // the recorder chooser.
    QFont captionFont = font();
    captionFont.setPointSize(captionFont.pointSize() + 1);
    captionFont.setBold(true);
    Caption()->setFont(captionFont);
    Caption()->setGeometry(8, 2, 92, 84);
    Caption()->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName("formSplitter");
    // QSplitter places children in the order they are created, so the Explorer must come before
    // the track pane to be the upper one.
    explorer_ = new ExplorerPane(splitter_);
    explorer_->Tree().AttachDocument(doc_);

    // The pane (dialog 161): heading, summary, the type box, the list.
    paneWidget_ = new QWidget(splitter_);
    paneWidget_->setObjectName("videoTrackPane");
    auto* paneLayout = new QVBoxLayout(paneWidget_);
    paneLayout->setContentsMargins(2, 2, 2, 2);
    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(paneWidget_);
    icon->setPixmap(PictureOf(kVideoHeadingPicture).scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    heading->addWidget(icon);
    heading->addWidget(new QLabel(tr("Video Track Layout:"), paneWidget_));
    summary_ = new QLabel(tr("Video CD Layout"), paneWidget_);
    summary_->setObjectName("videoSummary");
    summary_->setMinimumWidth(220);
    heading->addWidget(summary_, 1);
    auto* typeLabel = new QLabel(tr("Type:"), paneWidget_);
    heading->addWidget(typeLabel);
    typeBox_ = new QComboBox(paneWidget_);
    typeBox_->setObjectName("videoType");
    typeBox_->addItems({tr("Video CD"), tr("Super Video CD")});
    typeLabel->setBuddy(typeBox_);
    // activated is sent for the user's choice and not for setCurrentIndex, so SelectType does not
    // come back to the controller as a change.
    connect(typeBox_, &QComboBox::activated, this, [this](int index) { pane_.OnTypeChanged(index); });
    heading->addWidget(typeBox_);
    paneLayout->addLayout(heading);
    // The list was created without a parent because list_ needed it in the initializer list. From
    // here on the pane owns and deletes it.
    listWidget_->setParent(paneWidget_);
    paneLayout->addWidget(listWidget_, 1);
}

VideoCdForm::~VideoCdForm() {
    // The controller takes its leave in the destructor's body, while the splitter and the other
    // controllers still exist. The members go next, and the child widgets last, in QWidget's
    // destructor.
    form_.OnDestroy();
}

void VideoCdForm::CreatePanes() {
    form_.CreatePanes();
    // The panes must be created before they are placed. The flag is true for this first placing;
    // resizeEvent repeats it with false.
    PlacePanes(splitter_, true, app_.m_settings.TopWindowSize);
}

void VideoCdForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlacePanes(splitter_, false, app_.m_settings.TopWindowSize);
}

void VideoCdForm::ShowPanes(bool visible) {
    splitter_->setVisible(visible);
    splitter_->setEnabled(visible);
}

std::optional<int> VideoCdForm::TopPanePercent() {
    return TopShareOf(splitter_);
}

void VideoCdForm::SetSummary(const std::string& text) {
    summary_->setText(QString::fromStdString(text));
}

void VideoCdForm::SelectType(int index) {
    typeBox_->setCurrentIndex(index);
}

bool VideoCdForm::IsPaneCommand(uint32_t command) {
    // Convert belongs here although the list does not handle it, so that PaneCommandEnabled is
    // asked about it too.
    return command == ID_DELETE || command == ID_PLAY || command == ID_PROPERTIES || command == ID_CONVERT_AUDIO;
}

bool VideoCdForm::PaneCommandEnabled(uint32_t command) const {
    return list_.IsCommandEnabled(command);
}

void VideoCdForm::RunPaneCommand(uint32_t command) {
    (void)list_.OnCommand(command);
}

uint32_t VideoCdForm::HelpContextAt(QWidget* widget) const {
    if (const uint32_t frame = FrameHelpAt(widget)) return frame;
    // The walk goes from the widget up through its parents, so the innermost region wins. The type
    // box lies inside the pane and has its own context, while the summary label climbs to
    // paneWidget_. Reaching the form itself gives the default.
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (w == typeBox_) return CVideoTrackView::HelpContextAt(true);
        if (w == paneWidget_) return CVideoTrackView::HelpContextAt(false);
        if (w == explorer_) return form_.HelpContextAt(FormRegion::TopPane);
    }
    return kHelpContextDefault;
}

}  // namespace brislex::ui
