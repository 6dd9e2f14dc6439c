/*
 * Shows an audio CD layout as a track list under an Explorer pane and connects the Qt widgets to
 * the controllers that hold the logic. The list widget turns selection, clicks and drags into
 * controller calls, and the controller answers with rows, selections and the insertion mark to
 * draw. A flag silences the selection signals while the controller itself changes the widget, so
 * its own updates do not come back to it. The form owns the default services, must have
 * CreatePanes called after construction, and sends pane commands to whichever pane has the
 * keyboard focus.
 */
#include "brislex/ui/audio_cd_form.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>

#include "brislex/document/app.h"
#include "brislex/document/string_table.h"
#include "brislex/ui/data_cd_form.h"
#include "brislex/ui/explorer_pane.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/program.h"
#include "brislex/ui/track_sheets.h"

namespace brislex::ui {

namespace {

QIcon audioTrackIcon(const std::string& name) {
    static QMimeDatabase db;
    // Only the name's extension is matched, so the file is not opened and need not exist. The icon
    // falls back from the exact type to the generic one, then to the style's volume icon.
    const QMimeType type = db.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_MediaVolume);
    return icon;
}

}  // namespace

// --- The track list ----------------------------------------------------------------------------

AudioTrackListWidget::AudioTrackListWidget(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("audioTrackList");
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Qt's own indicator is off because paintEvent draws the controller's insertion mark instead.
    setDropIndicatorShown(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setColumnCount(int(kAudioColumnHeadings.size()));
    QStringList headings;
    for (uint32_t h : kAudioColumnHeadings) headings << QString::fromStdString(LoadString(h));
    setHeaderLabels(headings);
    for (size_t c = 0; c < kAudioColumnWidths.size(); ++c) setColumnWidth(int(c), kAudioColumnWidths[c]);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (list_) list_->OnColumnClick(column);
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (quiet_ || !list_) return;
        // The controller gets one flag per row: with the first and third of three rows selected it
        // receives true, false, true. The focused row follows, or -1 when there is none.
        std::vector<bool> selected(size_t(topLevelItemCount()), false);
        for (int r = 0; r < topLevelItemCount(); ++r) selected[size_t(r)] = topLevelItem(r)->isSelected();
        list_->OnSelectionChanged(selected);
        list_->OnFocusedRow(currentItem() ? indexOfTopLevelItem(currentItem()) : -1);
    });
    // Focus is also reported on its own, because the current row can move without the selection
    // changing.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
        if (!quiet_ && list_) list_->OnFocusedRow(now ? indexOfTopLevelItem(now) : -1);
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (!list_ || !item) return;
        // OnDoubleClick takes no row, so the controller has to be told the row first.
        list_->OnFocusedRow(indexOfTopLevelItem(item));
        list_->OnDoubleClick();
    });
}

void AudioTrackListWidget::SetRows(const std::vector<AudioRow>& rows) {
    // Clearing and refilling the list can change the selection and the current item; without the
    // flag the controller would be called back in the middle of its own update.
    quiet_ = true;
    clear();
    for (const AudioRow& row : rows) {
        auto* w = new QTreeWidgetItem;
        for (size_t c = 0; c < row.texts.size(); ++c) w->setText(int(c), QString::fromStdString(row.texts[c]));
        w->setIcon(0, audioTrackIcon(row.iconName));
        // Rows can be dragged but are not drop targets themselves; the controller decides where a
        // drop goes.
        w->setFlags((w->flags() | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
        addTopLevelItem(w);
    }
    quiet_ = false;
}

void AudioTrackListWidget::SetSelected(const std::vector<bool>& selected) {
    quiet_ = true;
    // The shorter of the two lengths ends the loop, so rows beyond the given flags keep their
    // state.
    for (int r = 0; r < topLevelItemCount() && size_t(r) < selected.size(); ++r)
        topLevelItem(r)->setSelected(selected[size_t(r)]);
    quiet_ = false;
}

void AudioTrackListWidget::ShowContextMenu(int menu) {
    std::unique_ptr<QMenu> popup = MakePopup(menu, route);
    // MakePopup may give no menu, and then nothing is shown. exec blocks until the menu closes, so
    // the popup can be freed on return.
    if (popup) popup->exec(QCursor::pos());
}

void AudioTrackListWidget::contextMenuEvent(QContextMenuEvent*) {
    if (list_) list_->OnContextMenu();
}

std::optional<RowUnderPointer> AudioTrackListWidget::RowAt(const QPoint& pos) const {
    RowUnderPointer over;
    // The pointer height is filled in even when no row lies under the pointer, so the result
    // always has a value. An empty optional is kept for the pointer leaving the list, in
    // dragLeaveEvent.
    over.pointerY = pos.y();
    const QModelIndex index = indexAt(pos);
    if (index.isValid()) {
        const QRect r = visualRect(index);
        over.row = index.row();
        over.selected = topLevelItem(index.row())->isSelected();
        // The box takes its top and height from the cell but spans the whole viewport, so the
        // column under the pointer does not matter.
        over.box = RowBox{0, r.top(), viewport()->width(), r.height()};
    }
    return over;
}

void AudioTrackListWidget::apply(const DragFeedback& feedback) {
    // A new mark wins over an erase in the same feedback, an erase alone removes the mark, and
    // with neither the old mark stays. Repainting the whole viewport wipes the former line.
    if (feedback.draw)
        mark_ = feedback.draw;
    else if (feedback.erase)
        mark_.reset();
    viewport()->update();
}

void AudioTrackListWidget::startDrag(Qt::DropActions) {
    if (!list_ || !currentItem()) return;
    // The grab point is the pointer's offset inside the row: pointer (40, 70) over a row starting
    // at (0, 60) gives (40, 10).
    const QPoint grab = viewport()->mapFromGlobal(QCursor::pos()) - visualItemRect(currentItem()).topLeft();
    if (!list_->OnBeginDrag(indexOfTopLevelItem(currentItem()), grab.x(), grab.y())) return;
    setFocus();
    auto* rows = new QMimeData;
    // Drops here check only for this format and do not read the number; the controller already
    // learned the row in OnBeginDrag. The base startDrag is not called, since it would remove the
    // dragged rows itself after a move.
    rows->setData(kTrackRowsType, QByteArray::number(indexOfTopLevelItem(currentItem())));
    auto* drag = new QDrag(this);
    drag->setMimeData(rows);
    drag->setHotSpot(QPoint(8, 8));
    // exec returns only after the release, and a drop on this list has by then run through
    // dropEvent. If the controller is still dragging, no drop here ended it.
    drag->exec(Qt::MoveAction);
    // Released anywhere else: the drag ends without a move.
    if (list_->Dragging()) (void)list_->OnDragDrop();
    mark_.reset();
    viewport()->update();
}

void AudioTrackListWidget::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasFormat(kTrackRowsType)) {
        // Rows of another list are no drop here.
        if (list_ && list_->Dragging()) e->acceptProposedAction();
        else e->ignore();
        return;
    }
    // Sources from outside need the controller's consent. Explorer rows are tried first, and local
    // files only if those were not accepted.
    if (!list_ || !list_->AcceptsShellDrops()) return e->ignore();
    if (AcceptExplorerSources(e)) return;
    (void)AcceptLocalFiles(e);
}

void AudioTrackListWidget::dragMoveEvent(QDragMoveEvent* e) {
    if (e->mimeData()->hasFormat(kTrackRowsType)) {
        if (!list_ || !list_->Dragging()) return e->ignore();
        apply(list_->OnDragMove(RowAt(e->position().toPoint())));
        // The controller is asked again after the move, and the drop is allowed only while a mark
        // is set, so the pointer's sign agrees with the line on screen.
        if (list_->Dragging() && mark_)
            e->acceptProposedAction();
        else
            e->ignore();
        return;
    }
    if (!list_ || !list_->AcceptsShellDrops()) return e->ignore();
    if (AcceptExplorerSources(e)) return;
    (void)AcceptLocalFiles(e);
}

void AudioTrackListWidget::dragLeaveEvent(QDragLeaveEvent* e) {
    // The empty optional tells the controller that the pointer is outside the list, and its
    // feedback may take the mark away.
    if (list_ && list_->Dragging()) apply(list_->OnDragMove(std::nullopt));
    QTreeWidget::dragLeaveEvent(e);
}

void AudioTrackListWidget::dropEvent(QDropEvent* e) {
    if (!list_) return e->ignore();
    if (e->mimeData()->hasFormat(kTrackRowsType)) {
        if (!list_->Dragging()) return e->ignore();
        e->acceptProposedAction();
        // The controller reports which mark to erase, but the value is not needed: the mark is
        // dropped and the whole viewport repainted.
        std::optional<InsertionMark> erase;
        (void)list_->OnDragDrop(&erase);
        mark_.reset();
        viewport()->update();
        return;
    }
    if (!list_->AcceptsShellDrops()) return e->ignore();
    if (AcceptExplorerSources(e)) {
        list_->DropExplorerRows(ExplorerPathsOf(e->mimeData()));
        return;
    }
    std::vector<std::string> paths;
    for (const auto& p : AcceptLocalFiles(e)) paths.push_back(p.string());
    if (!paths.empty()) list_->AddDroppedFiles(paths);
}

void AudioTrackListWidget::paintEvent(QPaintEvent* e) {
    // The rows are painted first so that the line lies on top. The painter works on the viewport,
    // where a scroll area's contents are drawn.
    QTreeWidget::paintEvent(e);
    if (!mark_) return;
    QPainter p(viewport());
    p.setPen(QPen(palette().color(QPalette::Text), 1));
    p.drawLine(mark_->left, mark_->y, mark_->right, mark_->y);
}

std::vector<std::string> QtAddAudioFiles::ChooseAudioFiles(const std::string& filter) {
    QFileDialog dialog(owner_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QtFilterOf(filter));
    dialog.setWindowModality(Qt::WindowModal);
    std::vector<std::string> out;
    // Cancelling gives an empty list, the same as choosing nothing.
    if (dialog.exec() != QDialog::Accepted) return out;
    for (const QString& f : dialog.selectedFiles()) out.push_back(f.toStdString());
    return out;
}

std::optional<AudioTrackSheet> QtAudioTrackSheet::RunAudioTrackSheet(const AudioTrackSheet& sheet) {
    if (!sheet.node) return std::nullopt;
    AudioTrackSheetValues values;
    values.name = sheet.name;
    values.number = uint32_t(sheet.number);
    values.cdText = sheet.cdText;
    // The ui:: prefix is needed because this method has the same name as the free function and
    // would hide it. A dialog that is not confirmed gives no value, so the caller's sheet stays as
    // it was.
    if (!ui::RunAudioTrackSheet(*sheet.node, doc_, values, owner_)) return std::nullopt;
    // Starting from a copy keeps the fields that the dialog does not edit.
    AudioTrackSheet out = sheet;
    out.name = values.name;
    out.number = int(values.number);
    out.cdText = values.cdText;
    return out;
}

// --- The pane ------------------------------------------------------------------------------------

AudioTrackPane::AudioTrackPane(QWidget* parent) : QWidget(parent) {
    setObjectName("audioTrackPane");
    picture_ = new QLabel(this);
    picture_->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MediaVolume).pixmap(16, 16));
    picture_->setGeometry(8, 5, 16, 16);
    heading_ = new QLabel(tr("Audio Track Layout:"), this);
    heading_->setObjectName("audioHeading");
    heading_->move(30, 5);
    heading_->adjustSize();
    summary_ = new QLabel(tr("Total track(s) and length"), this);
    summary_->setObjectName("trackSummary");
    // The heading must have its final size by now, since the summary starts 24 pixels after it: a
    // heading 120 wide puts it at 30 + 120 + 24 = 174.
    summary_->move(heading_->x() + heading_->width() + 24, 5);
    list_ = new AudioTrackListWidget(this);
}

void AudioTrackPane::SetSummary(const std::string& text) {
    summary_->setText(QString::fromStdString(text));
    summary_->adjustSize();
}

void AudioTrackPane::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Under the heading with the margin above it repeated, a little larger
    // than the pane so that its border does not show at the edges.
    const int top = 2 * heading_->y() + heading_->height() + 2;
    // With the heading at y 5 and 15 high, top is 27 and the list starts at 25. In a pane of 400
    // by 300 it becomes 404 wide and 277 high, ending at 302, two pixels past the edge on each
    // side. The max keeps a very low pane from giving a negative height.
    list_->setGeometry(-2, top - 2, width() + 4, std::max(0, height() - top) + 4);
    // The summary takes the rest of the line less a margin of 4, but is never narrower than its
    // text.
    summary_->resize(std::max(summary_->sizeHint().width(), width() - summary_->x() - 4),
                     summary_->sizeHint().height());
}

// --- The form ------------------------------------------------------------------------------------

AudioCdForm::AudioCdForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent)
    : FormFrameWidget(std::move(route), parent),
      app_(app),
      doc_(doc),
      paneWidget_(new AudioTrackPane),
      addFiles_(this),
      sheet_(doc, this),
      player_(app),
      cdTracks_(app),
      form_(app, doc, *this),
      list_(app, doc, *paneWidget_->List()),
      pane_(*paneWidget_) {
    setObjectName("audioCdForm");
    // The services point at the form's own members, so the list works before SetListServices is
    // called.
    services_.addFiles = &addFiles_;
    services_.sheet = &sheet_;
    services_.player = &player_;
    services_.cdTracks = &cdTracks_;
    list_.SetServices(services_);
    paneWidget_->List()->SetController(&list_);
    paneWidget_->List()->route = route_;

    BuildFrame(form_);

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName("formSplitter");
    // The order of adding sets the places: the Explorer pane is on top and the track pane below,
    // which HelpContextAt relies on.
    explorer_ = new ExplorerPane(splitter_);
    explorer_->Tree().AttachDocument(doc_);
    // No folders are dragged from the Explorer tree into audio tracks.
    explorer_->TreeWidget()->canDrag = [] { return false; };
    // The pane was made without a parent because list_ and pane_ need it before the splitter
    // exists. From here on the splitter owns it.
    paneWidget_->setParent(splitter_);
    splitter_->addWidget(paneWidget_);
}

AudioCdForm::~AudioCdForm() {
    // Both controllers are told while the widgets still exist; Qt deletes the child widgets only
    // after this body and the form's members are done.
    form_.OnDestroy();
    pane_.OnDestroy();
}

void AudioCdForm::SetListServices(const AudioListServices& services) {
    services_ = services;
    // Each service left null falls back to the form's own. Given services are kept as pointers and
    // must outlive their use by the list.
    if (!services_.addFiles) services_.addFiles = &addFiles_;
    if (!services_.sheet) services_.sheet = &sheet_;
    if (!services_.player) services_.player = &player_;
    if (!services_.cdTracks) services_.cdTracks = &cdTracks_;
    list_.SetServices(services_);
}

void AudioCdForm::CreatePanes() {
    // The track pane needs its list before the form receives the pane, and the form needs the pane
    // before it creates its panes. The rows are loaded after that, and the splitter is placed
    // last.
    pane_.OnCreate(&list_);
    form_.SetTrackPane(&pane_);
    form_.CreatePanes();
    list_.OnInitialUpdate();
    PlacePanes(splitter_, true, app_.m_settings.TopWindowSize);
}

void AudioCdForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Passes false where CreatePanes passes true, which tells a later resize from the first
    // placing.
    PlacePanes(splitter_, false, app_.m_settings.TopWindowSize);
}

void AudioCdForm::ShowPanes(bool visible) {
    splitter_->setVisible(visible);
    splitter_->setEnabled(visible);
}

std::optional<int> AudioCdForm::TopPanePercent() {
    return TopShareOf(splitter_);
}

bool AudioCdForm::IsPaneCommand(uint32_t command) {
    switch (command) {
        case ID_DELETE:
        case ID_TRACK_PLAY:
        case ID_CONVERT_AUDIO:
        case ID_PROPERTIES:
        case ID_TRACK_FILTER:
        case ID_REFRESH:
        case ID_UP_ONE_LEVEL:
        case ID_SELECT_ALL:
        case ID_INVERT_SELECTION: return true;
        default: return false;
    }
}

bool AudioCdForm::PaneCommandEnabled(uint32_t command) const {
    // RunPaneCommand tests the focus in this same order, so a command is enabled by the pane that
    // will run it. With the focus in neither Explorer widget, the track list answers.
    if (explorer_->TreeWidget()->hasFocus()) return explorer_->Tree().IsCommandEnabled(command);
    if (explorer_->ListWidget()->hasFocus()) return explorer_->List().IsCommandEnabled(command);
    return list_.IsCommandEnabled(command);
}

void AudioCdForm::RunPaneCommand(uint32_t command) {
    if (explorer_->TreeWidget()->hasFocus())
        (void)explorer_->Tree().OnCommand(command);
    else if (explorer_->ListWidget()->hasFocus())
        (void)explorer_->List().OnCommand(command);
    else
        (void)list_.OnCommand(command);
}

uint32_t AudioCdForm::HelpContextAt(QWidget* widget) const {
    // The frame's own help wins when it is not 0. Otherwise the parents are climbed until a pane
    // is met, so a widget deep inside the track list gets the bottom pane's help. A null widget,
    // or one outside both panes, ends at the default.
    if (const uint32_t frame = FrameHelpAt(widget)) return frame;
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (w == explorer_) return form_.HelpContextAt(FormRegion::TopPane);
        if (w == paneWidget_) return form_.HelpContextAt(FormRegion::BottomPane);
    }
    return kHelpContextDefault;
}

}  // namespace brislex::ui
