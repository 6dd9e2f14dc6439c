/*
 * Shows the sessions of a disc as a folder tree beside a file list, with a drive box, buttons and
 * a status text, and passes what the user does to form_, which does the loading and copying. The
 * constructor builds the widgets but keeps the panes hidden; CreatePanes() fills them, selects a
 * drive and starts polling. Choosing a folder in the tree refills the list through showFolder().
 * Rows hold bare pointers to the nodes under form_.m_root, so the panes must be rebuilt when those
 * nodes change. filling_ and rebuilding_ silence the widgets' signals while code, not the user,
 * changes them.
 */
#include "brislex/ui/session_explorer_form.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>

#include "brislex/document/app.h"
#include "brislex/document/main_frame.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/project_form.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/qt_dialogs.h"

namespace brislex::ui {

namespace {

// Two separate roles on one item: the address of its CFileNode, read back by NodeOf(), and the
// picture index last set by setImage().
constexpr int kExplorerNodeRole = Qt::UserRole + 1;
constexpr int kExplorerImageRole = Qt::UserRole + 2;
constexpr int kExplorerLoadTimer = CSesExpFormView::kLoadTimer;
constexpr uint32_t kHelpEject = 194300;
constexpr uint32_t kHelpDriveBox = 194200;
constexpr uint32_t kHelpHelpButton = 194990;
constexpr uint32_t kHelpCopyButton = 194910;
constexpr uint32_t kHelpRefreshButton = 194900;
constexpr uint32_t kHelpElsewhere = 194500;
constexpr int kExplorerMenu = 238;
constexpr int kExplorerEditMenu = 239;

QIcon explorerFileIcon(const std::string& name, bool folder) {
    if (folder) return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    static QMimeDatabase db;
    // Matches by extension alone, so Qt does not try to open the name as a local file. For
    // "readme.txt" the type is text/plain, and the theme is asked for its own icon, then for the
    // generic text icon; the style's file icon is the last resort.
    const QMimeType type = db.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

}  // namespace

SessionExplorerForm::SessionExplorerForm(CBrislexApp& app, CommandRoute route, QWidget* parent,
                                         platform::ports::Sleeper* sleeper)
    : QWidget(parent), app_(app), route_(std::move(route)), form_(this, sleeper) {
    setObjectName("sessionExplorerForm");
    app_.EnableDiscPolling(true);

    auto* picture = new QLabel(this);
    picture->setPixmap(PictureOf(8031));
    picture->setGeometry(8, 2, 34, 34);
    auto* title = new QLabel(tr("Session Explorer"), this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    title->setFont(big);
    title->setGeometry(46, 4, 300, 30);

    auto* driveLabel = new QLabel(tr("CD &Drive:"), this);
    driveLabel->setGeometry(101, 40, 90, 24);
    drives_ = new QComboBox(this);
    drives_->setObjectName("driveBox");
    drives_->setGeometry(195, 38, 300, 26);
    driveLabel->setBuddy(drives_);
    // The index is also the position in driveOfItem_, so the box and that vector have to be filled
    // together. filling_ keeps the refill in OnInitialUpdate() from switching drives once for each
    // change of index.
    connect(drives_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (filling_ || index < 0 || size_t(index) >= driveOfItem_.size()) return;
        app_.m_currentReader = driveOfItem_[size_t(index)];
        form_.OnDriveChanged(driveOfItem_[size_t(index)]);
    });
    eject_ = new QPushButton(tr("&Eject"), this);
    eject_->setObjectName("eject");
    eject_->setIcon(QApplication::style()->standardIcon(QStyle::SP_MediaSeekForward));
    eject_->setGeometry(500, 38, 80, 26);
    connect(eject_, &QPushButton::clicked, this, [this] {
        const int i = drives_->currentIndex();
        if (i >= 0 && size_t(i) < driveOfItem_.size()) (void)driveOfItem_[size_t(i)]->OpenTray(1);
    });
    status_ = new QLabel(tr("Contents"), this);
    status_->setObjectName("discStatus");
    status_->setStyleSheet("color: rgb(189, 17, 34); background: transparent;");
    status_->setGeometry(590, 40, 400, 24);

    refresh_ = new QPushButton(tr("Re&fresh"), this);
    refresh_->setObjectName("refresh");
    // The three buttons of the left column are 28 high and start 32 apart (70, 102, 134), which
    // leaves gaps of 4. placeSplitter() takes its left and top edges from this one.
    refresh_->setGeometry(4, 70, 86, 28);
    connect(refresh_, &QPushButton::clicked, this, [this] { form_.OnRefresh(); });
    copy_ = new QPushButton(tr("&Copy..."), this);
    copy_->setObjectName("copy");
    copy_->setGeometry(4, 102, 86, 28);
    connect(copy_, &QPushButton::clicked, this, [this] { RunCommand(ID_SESEXP_COPY); });
    help_ = new QPushButton(tr("Help"), this);
    help_->setObjectName("formHelp");
    help_->setGeometry(4, 134, 86, 28);
    connect(help_, &QPushButton::clicked, this, [this] { Help(); });

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName("sessionPanes");
    tree_ = new QTreeWidget(splitter_);
    tree_->setObjectName("sessionTree");
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_ = new QTreeWidget(splitter_);
    list_->setObjectName("sessionFiles");
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The string numbers and widths follow the column order that fillList() writes: columns 0 to
    // 4. A change of order has to be made in both places.
    static const uint32_t kHeadings[] = {137, 136, 138, 139, 217};
    static const int kWidths[] = {130, 80, 100, 100, 100};
    QStringList headings;
    for (uint32_t h : kHeadings) headings << QString::fromStdString(LoadString(h));
    list_->setColumnCount(5);
    list_->setHeaderLabels(headings);
    for (int c = 0; c < 5; ++c) list_->setColumnWidth(c, kWidths[c]);
    list_->headerItem()->setTextAlignment(1, Qt::AlignRight);
    // A tree's header does not report clicks by default, and sectionClicked drives the sorting.
    // The widget's own sorting stays off, so the rows keep the order SortRows gives them.
    list_->header()->setSectionsClickable(true);
    splitter_->addWidget(tree_);
    splitter_->addWidget(list_);
    splitter_->setSizes({250, 600});
    splitter_->hide();

    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* now, QTreeWidgetItem* before) { onTreeCurrentChanged(now, before); });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = tree_->itemAt(at);
        if (!item) return;
        // The clicked folder becomes the current one before the menu opens, because the commands
        // act on tree_->currentItem() and not on the mouse position.
        tree_->setCurrentItem(item);
        if (!NodeOf(item)) return;
        if (std::unique_ptr<QMenu> popup = MakePopup(kExplorerMenu, route_))
            popup->exec(tree_->viewport()->mapToGlobal(at));
    });
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // The new sort key is derived from the old key and the clicked column, and the list is
        // then refilled, which drops the selection.
        key_ = session_explorer::ColumnClickKey(key_, column);
        fillList();
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!filling_) form_.OnListItemChanged();
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* row, int) { onListDoubleClicked(row); });
    connect(list_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A right click need not change the selection, in which case itemSelectionChanged stays
        // silent; the form is told here that the list was used.
        form_.OnListItemChanged();
        if (std::unique_ptr<QMenu> popup = MakePopup(kExplorerMenu, route_))
            popup->exec(list_->viewport()->mapToGlobal(at));
    });

    load_.setSingleShot(false);
    // Both timers end in OnTimer() and differ only in the number they pass. load_ starts and stops
    // through setTimer() and killTimer(), poll_ through this class itself.
    connect(&load_, &QTimer::timeout, this, [this] { OnTimer(kExplorerLoadTimer); });
    poll_.setInterval(kPollMilliseconds);
    connect(&poll_, &QTimer::timeout, this, [this] { OnTimer(kStatusTimer); });
    // Key presses go to the child that has the focus, so each control is watched for F1 along with
    // the form itself.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(drives_), static_cast<QWidget*>(eject_),
                       static_cast<QWidget*>(refresh_), static_cast<QWidget*>(copy_), static_cast<QWidget*>(help_),
                       static_cast<QWidget*>(tree_), static_cast<QWidget*>(list_)})
        w->installEventFilter(this);
}

// The timers stop first so that no tick arrives during the teardown, and the menu replaced in
// CreatePanes() is put back. The panes are emptied while form_ still exists, since their items
// refer to its nodes; rebuilding_ keeps the tree's clearing from being taken for a change of
// folder.
SessionExplorerForm::~SessionExplorerForm() {
    poll_.stop();
    load_.stop();
    if (MainFramePort* frame = CurrentPorts().frame) frame->restoreEditMenu();
    rebuilding_ = true;
    tree_->clear();
    list_->clear();
}

CFileNode* SessionExplorerForm::NodeOf(const QTreeWidgetItem* item) {
    // An item without the role yields 0 and therefore null. The address is not checked against the
    // node tree, so an item must not outlive its node.
    return item ? reinterpret_cast<CFileNode*>(item->data(0, kExplorerNodeRole).value<quintptr>()) : nullptr;
}

// Shows a root with a loading text first, then chooses the drive. rebuilding_ is lowered before
// OnInitialUpdate(), so tree changes after that point are handled as usual.
void SessionExplorerForm::CreatePanes() {
    rebuilding_ = true;
    tree_->clear();
    auto* root = new QTreeWidgetItem(tree_);
    root->setText(0, QString::fromStdString(LoadString(IDS_LOADING_SESSION_ITEM)));
    root->setData(0, kExplorerNodeRole, quintptr(&form_.m_root));
    setImage(root, 2);
    fillItem(root, &form_.m_root);
    root->setExpanded(true);
    rebuilding_ = false;
    OnInitialUpdate();
    if (MainFramePort* frame = CurrentPorts().frame) {
        // The explorer's menu takes the place of the Track menu; if no menu with that title can be
        // replaced, the Edit menu is used.
        if (!frame->replaceMenuPopup(LoadString(IDS_TRACK_MENU), kExplorerEditMenu))
            (void)frame->replaceMenuPopup(LoadString(IDS_EDIT_MENU), kExplorerEditMenu);
    }
    splitter_->show();
    placeSplitter();
    poll_.start();
}

void SessionExplorerForm::OnInitialUpdate() {
    const std::vector<ExplorerDriveItem> items = ExplorerDriveItems(app_.m_readers);
    filling_ = true;
    drives_->clear();
    driveOfItem_.clear();
    int selected = 0;
    for (const ExplorerDriveItem& item : items) {
        // The count before the item is added is the index it will get: if the current reader is
        // the third drive, selected becomes 2. Without a match it stays 0, the first drive.
        if (item.drive == app_.m_currentReader) selected = drives_->count();
        drives_->addItem(DriveListIcon(item.image), QString::fromStdString(item.text));
        driveOfItem_.push_back(item.drive);
    }
    drives_->setCurrentIndex(items.empty() ? -1 : selected);
    filling_ = false;
    // Without drives the box is empty and the current reader is left as it was. Otherwise the
    // drive change is reported once by hand, as filling_ held back the signal.
    if (items.empty()) return;
    app_.m_currentReader = driveOfItem_[size_t(selected)];
    form_.OnDriveChanged(driveOfItem_[size_t(selected)]);
}

void SessionExplorerForm::Help() {
    if (HelpPort* help = CurrentHelpPort()) help->ShowHelp(HelpPort::Mode::Context, kSessionExplorerHelp);
}

// --- The tree ------------------------------------------------------------------------------------------------

void SessionExplorerForm::setImage(QTreeWidgetItem* item, int image) {
    if (!item) return;
    // Whatever index is asked for, an item without a parent gets the disc picture. For the others
    // 0 is a closed folder and 1 an open one; the index goes straight into the array, so it has to
    // be 0 to 2.
    if (!item->parent()) image = 2;  // the root keeps its picture
    static const int kPictures[] = {178, 179, 8031};
    item->setIcon(0, QIcon(PictureOf(kPictures[image])));
    item->setData(0, kExplorerImageRole, image);
}

// Adds a node's children below item and descends into folders. A folder marked for selection gets
// its open picture and its list here, because both callers have rebuilding_ set and
// onTreeCurrentChanged() returns at once. Children are finished first, so if a folder and one
// inside it are both marked, the outer one is selected last.
void SessionExplorerForm::fillItem(QTreeWidgetItem* item, CFileNode* node) {
    const session_explorer::TreeLevel level = session_explorer::FillLevel(node);
    for (CFileNode* child : level.items) {
        auto* w = new QTreeWidgetItem(item);
        w->setText(0, QString::fromStdString(child->GetFileName()));
        w->setData(0, kExplorerNodeRole, quintptr(child));
        setImage(w, 0);
        if (child->IsDirNode()) fillItem(w, child);
    }
    if (level.expand) item->setExpanded(true);
    if (level.select) {
        tree_->setCurrentItem(item);
        setImage(item, 1);
        showFolder(node);
    }
}

void SessionExplorerForm::refreshPanes() {
    rebuilding_ = true;
    tree_->clear();
    auto* root = new QTreeWidgetItem(tree_);
    root->setText(0, QString::fromStdString(form_.m_root.GetFileName()));
    root->setData(0, kExplorerNodeRole, quintptr(&form_.m_root));
    setImage(root, 2);
    // The list shows the root unless fillItem() finds a folder to select. Doing this first also
    // replaces shown_, which may still point to a node of the previous contents.
    showFolder(&form_.m_root);
    fillItem(root, &form_.m_root);
    root->setExpanded(true);
    rebuilding_ = false;
}

void SessionExplorerForm::onTreeCurrentChanged(QTreeWidgetItem* now, QTreeWidgetItem* before) {
    // Clearing and refilling the tree also changes the current item; such changes must not reach
    // the form as choices of the user.
    if (rebuilding_) return;
    setImage(before, 0);
    setImage(now, 1);
    form_.OnTreeSelChanged(NodeOf(before), NodeOf(now));
    showFolder(NodeOf(now));
}

// --- The list ------------------------------------------------------------------------------------------------

void SessionExplorerForm::showFolder(CFileNode* folder) {
    shown_ = folder;
    fillList();
}

void SessionExplorerForm::fillList() {
    // Holds the wait cursor until the function returns, as sorting and finding an icon for each
    // row can take time on a large folder.
    WaitCursor wait(CurrentPorts().ui);
    std::vector<CFileNode*> rows = session_explorer::ListRows(shown_);
    session_explorer::SortRows(rows, key_);
    // Clearing the list can end a selection, and the flag keeps that from being reported as a use
    // of the list.
    filling_ = true;
    list_->clear();
    for (CFileNode* node : rows) {
        auto* w = new QTreeWidgetItem;
        const bool folder = node->IsDirNode();
        w->setText(0, QString::fromStdString(node->GetFileName()));
        w->setText(1, QString::fromStdString(session_explorer::ColumnText(node, 1)));
        w->setText(2, QString::fromStdString(types_.TypeName(node->GetFileName(), folder)));
        w->setText(3, QString::fromStdString(session_explorer::ColumnText(node, 3)));
        w->setText(4, QString::fromStdString(session_explorer::ColumnText(node, 4)));
        w->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        w->setIcon(0, explorerFileIcon(node->GetFileName(), folder));
        w->setData(0, kExplorerNodeRole, quintptr(node));
        list_->addTopLevelItem(w);
    }
    filling_ = false;
}

// Opens a folder by selecting the same node among the children of the current tree item; files are
// ignored. The selection refills the list and deletes row, so nothing may use row after that.
void SessionExplorerForm::onListDoubleClicked(QTreeWidgetItem* row) {
    CFileNode* node = NodeOf(row);
    QTreeWidgetItem* current = tree_->currentItem();
    if (!node || !node->IsDirNode() || !current) return;
    for (int i = 0; i < current->childCount(); ++i)
        if (NodeOf(current->child(i)) == node) {
            tree_->setCurrentItem(current->child(i));
            return;
        }
}

// Goes through the rows from top to bottom, so the nodes come in the order shown and not in the
// order they were clicked.
std::vector<CFileNode*> SessionExplorerForm::listSelection() const {
    std::vector<CFileNode*> out;
    for (int r = 0; r < list_->topLevelItemCount(); ++r)
        if (list_->topLevelItem(r)->isSelected()) out.push_back(NodeOf(list_->topLevelItem(r)));
    return out;
}

// --- Timers, commands, help ---------------------------------------------------------------------------------

void SessionExplorerForm::setTimer(int timer, int milliseconds) {
    if (timer == kExplorerLoadTimer) load_.start(milliseconds);
}

void SessionExplorerForm::killTimer(int timer) {
    if (timer == kExplorerLoadTimer) load_.stop();
}

void SessionExplorerForm::OnTimer(int timer) {
    // Runs on ticks of both timers, so the status text also follows the disc while a load is
    // pending. A status tick ends after this; only the load tick goes on to the form.
    PollDisc(app_, form_.CurrentDrive(), form_.DiscIdRef(), app_.m_readerDiscInfo,
             [this](const std::string& text) { status_->setText(QString::fromStdString(text)); });
    if (timer != kExplorerLoadTimer) return;
    // The loading runs events: no second tick meanwhile.
    const bool polling = poll_.isActive();
    poll_.stop();
    form_.OnTimer(timer);
    if (polling) poll_.start();
}

bool SessionExplorerForm::IsFormCommand(uint32_t command) {
    return command == ID_SESEXP_COPY || command == ID_SELECT_ALL || command == ID_INVERT_SELECTION;
}

bool SessionExplorerForm::CommandEnabled(uint32_t command) const {
    // Copy depends on the pane used last: the tree needs a folder that can be copied, the list at
    // least one selected row. The two selection commands need only a list that is not empty.
    if (command == ID_SESEXP_COPY)
        return form_.m_treeTouchedLast ? CSesExpFormView::CanTreeCopy(NodeOf(tree_->currentItem()))
                                       : !listSelection().empty();
    return list_->topLevelItemCount() > 0;
}

// A command other than the two selection commands is run as Copy, so callers should ask
// IsFormCommand() first.
void SessionExplorerForm::RunCommand(uint32_t command) {
    if (command == ID_SELECT_ALL) {
        list_->selectAll();
        return;
    }
    if (command == ID_INVERT_SELECTION) {
        // Each row is flipped by itself: with the first of three rows selected, the second and
        // third end up selected. Each flip also reports a selection change to the form.
        for (int r = 0; r < list_->topLevelItemCount(); ++r)
            list_->topLevelItem(r)->setSelected(!list_->topLevelItem(r)->isSelected());
        return;
    }
    // The Copy button and the panes' Copy: no polling while copying.
    const bool polling = poll_.isActive();
    // The earlier state is restored afterwards, so a form that was not polling does not start to
    // poll because of a copy.
    poll_.stop();
    form_.OnCopy(NodeOf(tree_->currentItem()), listSelection());
    if (polling) poll_.start();
}

uint32_t SessionExplorerForm::HelpContextAt(QWidget* widget) const {
    // Climbs from the widget to its parents until one is known. A click in the file list passes
    // the splitter, reaches the form and gives 194500; a widget outside the form, or null, gets
    // the default context.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == eject_) return kHelpEject;
        if (w == drives_) return kHelpDriveBox;
        if (w == help_) return kHelpHelpButton;
        if (w == copy_) return kHelpCopyButton;
        if (w == refresh_) return kHelpRefreshButton;
        if (w == this) return kHelpElsewhere;
    }
    return kHelpContextDefault;
}

bool SessionExplorerForm::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
        Help();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void SessionExplorerForm::placeSplitter() {
    // Right of Refresh and level with it, grown by two pixels on every side.
    const int left = refresh_->geometry().right() + 1 + 10 - 2;
    const int top = refresh_->geometry().top() + 2 - 2;
    splitter_->setGeometry(left, top, std::max(1, width() - left + 2), std::max(1, height() - top + 2));
}

void SessionExplorerForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeSplitter();
}

}  // namespace brislex::ui
