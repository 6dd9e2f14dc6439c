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
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setColumnCount(int(kVideoColumns));
    QStringList headings;
    for (uint32_t h : kVideoColumnHeadings) headings << QString::fromStdString(LoadString(h));
    setHeaderLabels(headings);
    for (size_t c = 0; c < kVideoColumns; ++c) setColumnWidth(int(c), kVideoColumnWidths[c]);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (list_) list_->OnColumnClick(column);
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (quiet_ || !list_) return;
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
    const QPoint grab = viewport()->mapFromGlobal(QCursor::pos());
    const QRect row = visualRect(currentIndex());
    if (!list_->OnBeginDrag(currentIndex().row(), grab.x() - row.left(), grab.y() - row.top())) return;
    QTreeWidget::startDrag(actions);
    // Released outside the list: the drag ends without a drop row.
    if (list_->Dragging()) {
        (void)list_->OnDragMove(std::nullopt);
        (void)list_->OnDragDrop();
    }
}

void VideoItemListWidget::dragMoveEvent(QDragMoveEvent* e) {
    if (e->source() == this) {
        QTreeWidget::dragMoveEvent(e);
        if (!list_) return;
        const QPoint at = e->position().toPoint();
        const QModelIndex index = indexAt(at);
        RowUnderPointer over;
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

std::optional<ItemSheetValues> QtVideoItemSheet::ShowVideoItemSheet(CVideoNode& node) {
    ItemSheetValues values = ItemSheetValuesOf(node);
    if (!RunVideoItemSheet(node, values, owner_)) return std::nullopt;
    return values;
}

// --- The form ----------------------------------------------------------------------------------------

VideoCdForm::VideoCdForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent)
    : QWidget(parent),
      app_(app),
      doc_(doc),
      route_(std::move(route)),
      listWidget_(new VideoItemListWidget),
      openFiles_(this),
      itemSheet_(this),
      list_(doc, *listWidget_),
      pane_(doc, list_, *this),
      form_(app, doc, *this, pane_) {
    setObjectName("videoCdForm");
    listWidget_->SetController(&list_);
    listWidget_->route = route_;
    list_.SetOpenFiles(&openFiles_);
    list_.SetItemSheet(&itemSheet_);
    list_.SetInvalidSource(&invalidSource_);

    auto* title = new QLabel(QString::fromUtf8(form_.Kind().caption), this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 1);
    big.setBold(true);
    title->setFont(big);
    // Two lines ("Video CD", "Super VCD") above the step toolbar, left of
    // the recorder chooser.
    title->setGeometry(8, 2, 92, 84);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    steps_ = new StepToolBar(form_.Kind().className, form_.Kind().steps, route_, this);
    steps_->setGeometry(kStepToolBarRect.left + 4, kStepToolBarRect.top, 90,
                        kStepToolBarRect.bottom - kStepToolBarRect.top);
    help_ = new QPushButton(tr("Help"), this);
    help_->setObjectName("formHelp");
    help_->setGeometry(4, kHelpButtonTop, 86, kHelpButtonHeight);
    connect(help_, &QPushButton::clicked, this, [this] { form_.OnHelp(); });

    auto* recorderLabel = new QLabel(tr("CD &Recorder:"), this);
    recorderLabel->setGeometry(101, 40, 90, 24);
    chooser_ = new QComboBox(this);
    chooser_->setObjectName("recorderChooser");
    chooser_->setGeometry(195, 38, 300, 26);
    recorderLabel->setBuddy(chooser_);
    connect(chooser_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_) form_.OnSelchangeRecorder(index);
    });
    eject_ = new QPushButton(tr("&Eject"), this);
    eject_->setObjectName("eject");
    eject_->setIcon(QApplication::style()->standardIcon(QStyle::SP_MediaSeekForward));
    eject_->setGeometry(500, 38, 80, 26);
    connect(eject_, &QPushButton::clicked, this, [this] { form_.OnEject(); });
    status_ = new QLabel(this);
    status_->setObjectName("discStatus");
    status_->setStyleSheet("color: rgb(189, 17, 34);");
    status_->setGeometry(590, 40, 400, 24);

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName("formSplitter");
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
    connect(typeBox_, &QComboBox::activated, this, [this](int index) { pane_.OnTypeChanged(index); });
    heading->addWidget(typeBox_);
    paneLayout->addLayout(heading);
    listWidget_->setParent(paneWidget_);
    paneLayout->addWidget(listWidget_, 1);

    poll_.setInterval(kPollMilliseconds);
    connect(&poll_, &QTimer::timeout, this, [this] { form_.OnTimer(kPollTimer); });
}

VideoCdForm::~VideoCdForm() {
    form_.OnDestroy();
}

void VideoCdForm::CreatePanes() {
    form_.CreatePanes();
    const FormRect pane = GetPaneRect({0, 0, width(), height()});
    const int top = TopPaneHeight(pane.Height(), app_.m_settings.TopWindowSize);
    splitter_->setSizes({top, std::max(1, pane.Height() - top)});
}

void VideoCdForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const FormRect r = GetPaneRect({0, 0, width(), height()});
    const QList<int> sizes = splitter_->sizes();
    splitter_->setGeometry(r.left, r.top, r.right - r.left - 4, r.bottom - r.top - 4);
    if (sizes.size() == 2 && sizes[0] + sizes[1] > 0) {
        const int top = TopPaneHeight(r.Height(), app_.m_settings.TopWindowSize);
        splitter_->setSizes({top, std::max(1, r.Height() - top)});
    }
}

void VideoCdForm::SetRecorderItems(const std::vector<RecorderItem>& items, int selected) {
    filling_ = true;
    chooser_->clear();
    for (const RecorderItem& item : items)
        chooser_->addItem(QApplication::style()->standardIcon(item.image == 2 ? QStyle::SP_DriveHDIcon
                                                                                 : QStyle::SP_DriveCDIcon),
                          QString::fromStdString(item.text));
    chooser_->setCurrentIndex(selected);
    filling_ = false;
}

void VideoCdForm::SetStatusLine(const std::string& text) {
    status_->setText(QString::fromStdString(text));
}

void VideoCdForm::ShowDriveControls(bool visible) {
    status_->setVisible(visible);
    eject_->setVisible(visible);
}

void VideoCdForm::SetTimer(int, int milliseconds) {
    poll_.start(milliseconds);
}

void VideoCdForm::KillTimer(int) {
    poll_.stop();
}

void VideoCdForm::CheckStep(uint32_t command) {
    steps_->Check(command);
}

void VideoCdForm::ShowPanes(bool visible) {
    splitter_->setVisible(visible);
    splitter_->setEnabled(visible);
}

std::optional<int> VideoCdForm::TopPanePercent() {
    const QList<int> sizes = splitter_->sizes();
    if (sizes.size() != 2 || sizes[0] + sizes[1] <= 0) return std::nullopt;
    return int(100.0 * sizes[0] / (sizes[0] + sizes[1]));
}

void VideoCdForm::ShowHelp(uint32_t context) {
    if (HelpPort* help = CurrentHelpPort()) help->ShowHelp(HelpPort::Mode::Context, context);
}

void VideoCdForm::SetSummary(const std::string& text) {
    summary_->setText(QString::fromStdString(text));
}

void VideoCdForm::SelectType(int index) {
    typeBox_->setCurrentIndex(index);
}

bool VideoCdForm::IsPaneCommand(uint32_t command) {
    return command == ID_DELETE || command == ID_PLAY || command == ID_PROPERTIES || command == ID_CONVERT_AUDIO;
}

bool VideoCdForm::PaneCommandEnabled(uint32_t command) const {
    return list_.IsCommandEnabled(command);
}

void VideoCdForm::RunPaneCommand(uint32_t command) {
    (void)list_.OnCommand(command);
}

uint32_t VideoCdForm::HelpContextAt(QWidget* widget) const {
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (w == typeBox_) return CVideoTrackView::HelpContextAt(true);
        if (w == paneWidget_) return CVideoTrackView::HelpContextAt(false);
        if (w == eject_) return form_.HelpContextAt(FormRegion::Eject);
        if (w == chooser_) return form_.HelpContextAt(FormRegion::Chooser);
        if (w == help_) return form_.HelpContextAt(FormRegion::HelpButton);
        if (w == explorer_) return form_.HelpContextAt(FormRegion::TopPane);
        for (int i = 0; i < form_.Kind().steps; ++i)
            if (w == steps_->Button(i)) return form_.HelpContextAt(FormRegion::StepButton, i);
    }
    return kHelpContextDefault;
}

}  // namespace brislex::ui
