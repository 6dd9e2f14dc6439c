/*
 * Builds and runs the main mail window with Qt widgets: a table of messages between a button bar
 * and a status bar, plus menus. Work enters through controller commands, each mirrored by a
 * QAction that buttons and menus look up by name, so the actions are created first. Changes in the
 * message list, columns or marks arrive as flags in UpdateView, which edits the rows, restores
 * selection and focus, and spaces out the painting. The table model holds shared pointers to
 * messages and reads cell texts on demand, while layout and sorting follow the shared column list.
 * Header clicks and border drags write back into that same list, guarded by rebuildingColumns_
 * against answering their own changes.
 */
#include "quorvane/ui/classic_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStringDecoder>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/text/cp1252.h"
#include "quorvane/core/comma_text.h"
#include "quorvane/core/heuristic_list.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/ui/controller/grid_layout.h"
#include "quorvane/ui/controller/main_form.h"
#include "quorvane/ui/controller/message_grid.h"
#include "quorvane/ui/qt_grid_layout.h"
#include "quorvane/ui/qt_tray.h"

namespace quorvane {

namespace {

constexpr const char* kCaption = "Quorvane Standard version 2.0";
constexpr int kMinimumWidth = 380;
constexpr int kMinimumHeight = 200;
// Captions are measured against this width less kButtonTextMargin, which leaves 60 pixels for one
// line of text.
constexpr int kButtonWidth = 70;
constexpr int kLastButtonWidth = 71;
constexpr int kButtonHeight = 40;
constexpr int kStatusPanel0Width = 170;
constexpr int kProgressPanelWidth = 112;
// Tenths of a percent, so the bar can move in finer steps than whole percents; SetProgressPercent
// multiplies by 10 to match.
constexpr int kProgressRange = 1000;
// The hover message is withdrawn by passing the same text that was pushed, so both calls must use
// this constant.
constexpr const char* kHoverMessage = "Double click to preview message, right click for more options";
constexpr const char* kEmptyGridReason = "MailGrid Empty";
constexpr int kStartHeight = 480;
// While changes keep coming (a check adds its messages one by one), the
// grid's rows are painted at most once in this many milliseconds.
constexpr int kGridPaintInterval = 250;

// The width at which the grid shows the header text of every column of the
// default set whole: the widths are shared out in proportion to the stored
// ones, so the column whose text needs most for its share sets the width;
// the grid's frame, its scroll bar and the window's margin come on top.
// Never wider than the screen.
int StartWidth(const QTableView& grid, int fallback) {
    const auto names = CommaTextToList(kDefaultColumnOrder);
    const auto widths = CommaTextToList(kDefaultColumnWidths);
    // The two lists are read in parallel below, so a differing length or an empty list gives up
    // measuring and keeps the caller's width.
    if (names.empty() || names.size() != widths.size()) return fallback;
    std::vector<int> stored;
    int total = 0;
    for (const auto& w : widths) {
        // atoi gives 0 for text that is no number; raising it to 1 keeps the division by stored[i]
        // below from dividing by zero.
        stored.push_back(std::max(1, std::atoi(w.c_str())));
        total += stored.back();
    }
    const QHeaderView& header = *grid.horizontalHeader();
    const QFontMetrics metrics(header.font());
    // A margin on both sides of the text and room for the sort mark, so a caption still fits when
    // its column carries the indicator.
    const int padding = 2 * header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header) +
                        header.style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, &header);
    int viewport = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const int needed = metrics.horizontalAdvance(QString::fromStdString(names[i])) + padding;
        // Solves share = viewport * stored / total for the viewport and rounds up. A caption
        // needing 50 pixels in a column stored as 60 of 410 asks for (50 * 410 + 59) / 60 = 342;
        // rounding down to 341 would leave it slightly short.
        viewport = std::max(viewport, (needed * total + stored[i] - 1) / stored[i]);
    }
    const int frame = 2 * grid.frameWidth() + grid.verticalScrollBar()->sizeHint().width() + 8;
    // The fallback is a lower bound here, but the screen's limit is applied after it and wins on a
    // narrow screen.
    int width = std::max(fallback, viewport + frame);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width());
    return width;
}
// Room a cell's frame takes on each side of its text.
constexpr int kCellTextMargin = 4;

// The message commands enabled exactly while the grid has a data row.
constexpr const char* kMessageCommands[] = {
    "PreviewMessageAction",       "ViewCompleteHeaderAction",   "MarkForBounceAction",
    "MarkForDeleteAction",        "MarkAllForDeleteAction",     "MarkAllForBounceAction",
    "UnMarkAllForDeleteAction",   "UnMarkAllForBounceAction",   "MarkForBlacklistAction",
    "MarkForWhitelistAction",     "AddToBlacklistAction",       "AddToWhitelistAction",
    "AddDomainToBlacklistAction", "AddDomainToWhitelistAction", "ClearMessagesAction"};

// "-" in a menu table is a separator.
constexpr const char* kSeparator = "-";
struct TMenuTable {
    const char* Title;
    std::vector<const char*> Entries;
};

// Red sits in the lowest byte and blue in the third, the reverse of Qt's usual order. 0xFF8000
// therefore gives red 0, green 128, blue 255.
QColor colourOf(uint32_t bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QString qs(const char* text) {
    return QString::fromUtf8(text);
}

// Room a button's frame takes from its caption.
constexpr int kButtonTextMargin = 10;

// The caption as it is when it fits the width, else broken at the blank
// nearest its middle.
QString FittedCaption(const QString& caption, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(caption) <= width) return caption;
    // Picks the blank with the smallest distance to the middle; on a tie the earlier one stays,
    // since the comparison is strict. "Tell a Friend" has 13 characters and middle 6, with blanks
    // at 4 and 6, so it breaks after "Tell a".
    int best = -1;
    for (int i = 0; i < caption.size(); ++i)
        if (caption[i] == ' ' && (best < 0 || std::abs(i - caption.size() / 2) <
                                                   std::abs(best - caption.size() / 2)))
            best = i;
    // A single word cannot be broken and is returned although it is too wide; the broken lines are
    // not measured again either.
    if (best < 0) return caption;
    QString broken = caption;
    broken[best] = '\n';
    return broken;
}

// The status bar as the layout routines see it: panel 0 the text label,
// panel 1 the frame holding the progress fill, whose height is the bar's
// client height. A panel's size is where the next one starts.
class StatusBarLayoutAdapter : public IStatusBarLayout {
  public:
    // Holds plain references, so the adapter must not outlive the widgets; FitStatusBar creates it
    // on the stack for one call.
    StatusBarLayoutAdapter(QStatusBar& bar, QFrame& progressPanel)
        : bar_(bar), progressPanel_(progressPanel) {}
    // The font's height goes out as a negative pixel count, so a font of 13 pixels is reported as
    // -13.
    int FontHeight() const override { return -QFontInfo(bar_.font()).pixelSize(); }
    void SetHeight(int height) override { bar_.setFixedHeight(height); }
    // The height comes from the progress frame, not from the whole bar, because the fill is placed
    // inside that frame.
    int ClientHeight() const override { return progressPanel_.height(); }
    int PanelSize(int panel) const override {
        if (panel == 0) return progressPanel_.x();
        if (panel == 1) return progressPanel_.width();
        return 0;
    }
    // The text panel keeps its width: it shows the first line of the
    // progress text, and the fill is placed over panel 1 beside it.
    void SetPanelSize(int, int) override {}
    // The frame's border width is what the fill has to stay clear of; the panel number makes no
    // difference here.
    int BevelExtent(int) const override { return progressPanel_.frameWidth(); }

  private:
    QStatusBar& bar_;
    QFrame& progressPanel_;
};

// The fill's place, given in the bar's coordinates, inside its frame.
class ProgressFillAdapter : public IProgressFillLayout {
  public:
    ProgressFillAdapter(QProgressBar& fill, QFrame& panel) : fill_(fill), panel_(panel) {}
    void SetBounds(const TLayoutRect& r) override {
        // The fill is a child of the panel, so its left edge is made relative to it: with the
        // panel at x 176, a left edge of 178 becomes 2. The top is passed through, as the vertical
        // measure is already the panel's own height.
        fill_.setGeometry(r.Left - panel_.x(), r.Top, r.Right - r.Left, r.Bottom - r.Top);
    }

  private:
    QProgressBar& fill_;
    QFrame& panel_;
};

// Draws check boxes in the middle of their cells.
class CentredCheckDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant check = index.data(Qt::CheckStateRole);
        // Cells without a check state, which includes rows that have no box in a check box column,
        // take the standard painting.
        if (!check.isValid()) return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem opt = option;
        // Copies the model's check state and the check indicator flag into the option; the
        // indicator's size below is worked out from them.
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // Must be asked while the indicator flag is still set, before it is cleared below. Its
        // size is used, its position is not.
        const QRect indicator =
            style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        // The cell's background and selection without its own check box.
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        // The box is drawn after the item, on top of the cell's background; the other order would
        // cover it.
        QStyleOptionViewItem box = opt;
        box.rect = QRect(QPoint(0, 0), indicator.size());
        box.rect.moveCenter(option.rect.center());
        // Without the focus state the indicator gets no focus look of its own; selection and
        // enabling still come from the cell.
        box.state = option.state & ~QStyle::State_HasFocus;
        box.state |= check.value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On
                                                                   : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    }
};

}  // namespace

QString ShownText(const std::string& bytes) {
    // Bytes are taken as UTF-8 first, and read as code page 1252 when that fails. A byte 0xE9
    // followed by a plain letter is not valid UTF-8, so the whole text is decoded again and the
    // byte shows as é.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // The decoder records errors while converting, so this can be asked only after the text has
    // been produced.
    if (!utf8.hasError()) return text;
    return QString::fromStdString(platform::text::cp1252ToUtf8(bytes));
}

// --- the model ---------------------------------------------------------------------------

int TMessageGridModel::rowCount(const QModelIndex& parent) const {
    // The model is a flat table: a valid parent means a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TMessageGridModel::columnCount(const QModelIndex& parent) const {
    // The count is read live from the form's column list, so the model has no column data of its
    // own to keep in step.
    return parent.isValid() ? 0 : form_.ColumnOrder().Count();
}

uint8_t TMessageGridModel::Kind(int column) const {
    // Out-of-range columns get a neutral kind instead of reaching GetColumn, so event code can
    // pass whatever column the pointer hit.
    if (column < 0 || column >= form_.ColumnOrder().Count()) return kColumnOther;
    return form_.ColumnOrder().GetColumn(column).Kind;
}

QVariant TMessageGridModel::data(const QModelIndex& index, int role) const {
    // An invalid index or a row past the end gives an empty value, which views treat as nothing to
    // show.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    THeuristicEmail& message = *rows_[index.row()];
    const uint8_t kind = Kind(index.column());
    switch (role) {
        case KeyRole: return QString::fromStdString(message.ID);
        case Qt::DisplayRole:
            // The cell text of such a column is its state, compared with "1" below; without this
            // it would be drawn beside the box.
            if (IsCheckBoxColumn(kind)) return {};
            return ShownText(GridCellText(message, kind));
        case Qt::CheckStateRole:
            // A row may lack the box even in a check box column. The empty value makes
            // CentredCheckDelegate fall back to standard painting.
            if (!HasCheckBox(message, kind)) return {};
            return GridCellText(message, kind) == "1" ? Qt::Checked : Qt::Unchecked;
        case Qt::ForegroundRole:
            // Only the status column is coloured; other columns return nothing here and so keep
            // the palette's text colour.
            if (kind == column::Status) return colourOf(message.GetStatusColor());
            return {};
        case Qt::TextAlignmentRole: {
            // The alignment is the one RebuildColumns stored in the column list from the column's
            // kind.
            const uint8_t a = form_.ColumnOrder().GetColumn(index.column()).Alignment;
            const Qt::Alignment h = a == kAlignRight    ? Qt::AlignRight
                                    : a == kAlignCentre ? Qt::AlignHCenter
                                                        : Qt::AlignLeft;
            return QVariant::fromValue(h | Qt::AlignVCenter);
        }
        default: return {};
    }
}

QVariant TMessageGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= form_.ColumnOrder().Count())
        return {};
    const TColumnDetails& c = form_.ColumnOrder().GetColumn(section);
    if (role == Qt::DisplayRole) return QString::fromStdString(c.Name);
    // Captions stay left-aligned whatever the alignment of the cells under them.
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// Replacing the rows is a model reset, which drops the view's current index and selection.
// RefreshAllRows therefore remembers both by key beforehand and puts them back afterwards.
void TMessageGridModel::SetRows(std::vector<TEmailPtr> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// `position` may run from 0 to the row count, the latter appending. The begin and end calls must
// enclose the change so that the view's selection and current index shift with the rows.
void TMessageGridModel::InsertRow(int position, TEmailPtr message) {
    beginInsertRows({}, position, position);
    rows_.insert(rows_.begin() + position, std::move(message));
    endInsertRows();
}

// `row` must be an existing row. Announcing the removal lets the selection model drop that row and
// keep the rest.
void TMessageGridModel::RemoveRow(int row) {
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void TMessageGridModel::RefreshCells() {
    // With no rows or columns the last index would be at -1, so there is no valid range to report.
    if (rows_.empty() || columnCount() == 0) return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Nothing stored here changes. The reset makes the views ask again for column count, captions and
// alignments after the form's column list was altered.
void TMessageGridModel::ResetColumns() {
    beginResetModel();
    endResetModel();
}

// --- the window -----------------------------------------------------------------------------

TQuorvaneClassicForm::TQuorvaneClassicForm(TMainFormHost& host, TMainForm& controller)
    : TAbstractQuorvaneUIForm(host), controller_(controller), model_(*this) {
    setObjectName("TQuorvaneClassicForm");
    setWindowTitle(qs(kCaption));
    setWindowIcon(ProgramIcon());
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // A first size is set because StartWidth below takes the current width, 640, as its lower
    // bound.
    resize(640, kStartHeight);
    // Comes before the button bar and the menus: both look their actions up by name and leave out
    // or leave idle what they do not find.
    CreateActions();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);
    // Before CreateGrid, since both append to the same vertical layout and the bar belongs on top.
    CreateButtonBar();
    CreateGrid();
    gridPaintGate_ = new QTimer(this);
    // Single shot, so a quiet spell lets the timer run out; OpenGridPaintGate restarts it while
    // changes are still being held back.
    gridPaintGate_->setSingleShot(true);
    gridPaintGate_->setInterval(kGridPaintInterval);
    connect(gridPaintGate_, &QTimer::timeout, this, [this] { OpenGridPaintGate(); });
    CreateMenus();
    CreateStatusBar();
    // Needs the finished grid, whose header font, frame and scroll bar enter the measurement.
    resize(StartWidth(*grid_, width()), kStartHeight);
    Created = true;
}

TQuorvaneClassicForm::~TQuorvaneClassicForm() {
    // First, because UpdateView, ApplyColumnWidths, eventFilter and changeEvent test Destroying()
    // before they touch the widgets.
    BeginDestroy();
    // The controller's commands no longer reach this window's controls.
    for (const TActionInfo& info : kControllerActions) {
        // These callbacks hold raw pointers to QActions owned by this window. Left in place, a
        // later change of a command would call into deleted actions.
        if (TControllerAction* a = ControllerAction(info.Name)) {
            a->OnEnabledChanged = nullptr;
            a->OnCheckedChanged = nullptr;
            a->OnVisibleChanged = nullptr;
        }
    }
    // The pushed hint must be withdrawn here if the pointer was over a row, as no leave event will
    // do it any more.
    if (overDataRows_) controller_.StatusBarManager().RemoveMessage(kHoverMessage);
}

TControllerAction* TQuorvaneClassicForm::ControllerAction(const std::string& name) const {
    // May be null for an unknown name, and the callers check for that.
    return controller_.FindAction(name);
}

// Finds the QAction made by CreateActions; null means that the controller had no command of that
// name.
QAction* TQuorvaneClassicForm::Action(const std::string& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

void TQuorvaneClassicForm::RunAction(const char* name) {
    // An unknown name does nothing, and the command's result is dropped.
    if (TControllerAction* a = ControllerAction(name)) (void)a->Execute();
}

void TQuorvaneClassicForm::CreateActions() {
    for (const TActionInfo& info : kControllerActions) {
        TControllerAction* command = ControllerAction(info.Name);
        // A command the controller lacks gets no QAction, so menus skip its entry later.
        if (!command) continue;
        auto* action = new QAction(qs(info.Caption), this);
        action->setObjectName(info.Name);
        // With an empty hint Qt derives the tool tip from the caption, so nothing is set in that
        // case.
        if (*info.Hint) {
            action->setToolTip(qs(info.Hint));
            action->setStatusTip(qs(info.Hint));
        }
        // Ctrl+E runs the digest; its options keep the key as text only.
        const std::string name = info.Name;
        // Two enabled actions with one shortcut in the same window are ambiguous to Qt, which then
        // triggers neither of them.
        if (*info.ShortCut && name != "ErrorsDigestOptionsAction")
            action->setShortcut(QKeySequence(qs(info.ShortCut)));
        const bool checkable = name == "ExtendedLoggingAction" || name == "ToggleAllVisibleAction";
        action->setCheckable(checkable);
        action->setChecked(command->Checked());
        action->setEnabled(command->Enabled());
        action->setVisible(command->Visible());
        // Qt has already flipped a checkable action when this runs. The flip is undone, the
        // command decides, and the result is copied back. With the command off, a click shows on,
        // is put back to off, and ends on only if the command turned itself on.
        connect(action, &QAction::triggered, this, [command, action, checkable] {
            // The command sets its own check mark.
            if (checkable) action->setChecked(command->Checked());
            (void)command->Execute();
            if (checkable) action->setChecked(command->Checked());
        });
        // The command's later changes flow to the action through these slots. They are assigned,
        // not added to, so a second window on the same commands would displace this one.
        command->OnEnabledChanged = [action](bool on) { action->setEnabled(on); };
        command->OnCheckedChanged = [action](bool on) { action->setChecked(on); };
        command->OnVisibleChanged = [action](bool on) { action->setVisible(on); };
        // Attaching the action to the window makes its shortcut work even when no menu contains
        // it.
        addAction(action);
        actions_[name] = action;
    }
}

// An action with no controller command behind it. Nothing updates its enabling, so a caller that
// needs this must wire it up, as the "Check For New Messages" entry does.
QAction* TQuorvaneClassicForm::OwnAction(const char* caption, std::function<void()> run) {
    auto* action = new QAction(qs(caption), this);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return action;
}

void TQuorvaneClassicForm::CreateButtonBar() {
    auto* bar = new QWidget(centralWidget());
    bar->setObjectName("TopPanel");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(2);
    struct Button {
        const char* Name;
        const char* Caption;
        const char* Action;
    };
    const Button buttons[] = {
        {"CheckMailButton", "Check Mail", "CheckDefaultAccountsAction"},
        {"StopButton", "Stop", "StopAction"},
        {"ProcessMailNow", "Process Mail", "ProcessMailAction"},
        {"LaunchEmailClientButton", "Mail Program", "LanchEmailClientAction"},
        {"TellAFriendButton", "Tell a Friend", "TellAFriend"},
    };
    for (size_t i = 0; i < std::size(buttons); ++i) {
        const Button& b = buttons[i];
        // The stretch before the last button pushes it to the right edge, away from the others.
        if (i + 1 == std::size(buttons)) row->addStretch(1);
        auto* button = new QToolButton(bar);
        button->setObjectName(b.Name);
        QAction* action = Action(b.Action);
        // Takes over the action's text, tool tip, enabling and trigger; the button's own caption
        // must therefore be set after this. Without an action the button stays but does nothing.
        if (action) button->setDefaultAction(action);
        // The button keeps its own caption, on two lines where one is too
        // narrow; the action gives enabling and run.
        const QString caption = FittedCaption(qs(b.Caption), button->fontMetrics(),
                                              (i + 1 == std::size(buttons) ? kLastButtonWidth
                                                                           : kButtonWidth) -
                                                  kButtonTextMargin);
        button->setText(caption);
        button->setToolTip(qs(b.Caption));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        const int width = i + 1 == std::size(buttons) ? kLastButtonWidth : kButtonWidth;
        button->setFixedSize(width, kButtonHeight);
        // A tool button copies the action's text again whenever the action changes, for example
        // when it is enabled or disabled. This handler puts the button's own caption back.
        if (action)
            connect(action, &QAction::changed, button, [button, caption] {
                button->setText(caption);
            });
        row->addWidget(button);
    }
    centralWidget()->layout()->addWidget(bar);

    // The DNS blacklist lookups: hidden; no part of the program shows it.
    rblPanel_ = new QWidget(centralWidget());
    rblPanel_->setObjectName("PanelRBLStats");
    auto* rbl = new QHBoxLayout(rblPanel_);
    rbl->setContentsMargins(4, 0, 4, 0);
    auto* rblProgress = new QProgressBar(rblPanel_);
    rblProgress->setObjectName("RBLProgressBar");
    auto* cancel = new QPushButton(rblPanel_);
    cancel->setObjectName("RBLCancelButton");
    // Without the command the button keeps no text and no click handler.
    if (QAction* a = Action("CancelAllRBLLookupsAction")) {
        cancel->setText(a->text());
        connect(cancel, &QPushButton::clicked, a, &QAction::trigger);
    }
    rbl->addWidget(rblProgress, 1);
    rbl->addWidget(cancel);
    rblPanel_->hide();
    centralWidget()->layout()->addWidget(rblPanel_);
}

void TQuorvaneClassicForm::CreateMenus() {
    // Adds the named actions in order and silently skips names that have no QAction; separators
    // are added regardless of what surrounds them.
    const auto fill = [this](QMenu* menu, const std::vector<const char*>& entries) {
        for (const char* entry : entries) {
            if (std::string(entry) == kSeparator) {
                menu->addSeparator();
            } else if (QAction* a = Action(entry)) {
                menu->addAction(a);
            }
        }
    };
    QMenu* file = menuBar()->addMenu(qs("&File"));
    fill(file, {"ProcessMailAction", "LanchEmailClientAction", kSeparator, "ExitAction"});
    QMenu* email = menuBar()->addMenu(qs("&Email"));
    fill(email, {"AddToBlacklistAction", "AddToWhitelistAction", "AddDomainToBlacklistAction",
                 "AddDomainToWhitelistAction", kSeparator, "MarkForDeleteAction",
                 "MarkForBounceAction", kSeparator, "PreviewMessageAction",
                 "ViewCompleteHeaderAction", kSeparator, "MarkAllForDeleteAction",
                 "MarkAllForBounceAction", kSeparator, "ClearMessagesAction"});
    QMenu* tools = menuBar()->addMenu(qs("&Tools"));
    // Runs the default accounts' check under its own caption.
    QAction* checkNew = OwnAction("Check For &New Messages",
                                  [this] { RunAction("CheckDefaultAccountsAction"); });
    checkNew->setObjectName("CheckForNewMessages");
    // This entry has its own QAction, so its enabling has to be copied once and again on each
    // change of the action it stands for.
    if (QAction* check = Action("CheckDefaultAccountsAction")) {
        checkNew->setEnabled(check->isEnabled());
        connect(check, &QAction::changed, checkNew,
                [checkNew, check] { checkNew->setEnabled(check->isEnabled()); });
    }
    tools->addAction(checkNew);
    fill(tools, {"AccountsEditAction", kSeparator, "OptionsAction", "OptionsBlacklistAction",
                 "OptionsFiltersAction", kSeparator, "ShowErrorDigestAction"});
    QMenu* help = menuBar()->addMenu(qs("&Help"));
    fill(help, {"ProgramHelpAction", "TellAFriend", kSeparator, "AboutAction"});
    // The debug menu: the debug action with its two entries.
    if (QAction* debug = Action("DebugAction")) {
        auto* debugMenu = new QMenu(this);
        fill(debugMenu, {"ShowDebugInfoAction", "ImportMessageAction"});
        debug->setMenu(debugMenu);
        menuBar()->addAction(debug);
    }

    // Created after the grid, although the grid's context menu handler uses it: the handler reads
    // the member when the menu is requested, not when it is connected.
    gridPopup_ = new QMenu(this);
    gridPopup_->setObjectName("MailGridPopupMenu");
    fill(gridPopup_, {"AddToBlacklistAction", "AddToWhitelistAction", "AddDomainToBlacklistAction",
                      "AddDomainToWhitelistAction", kSeparator});
    // These two go through MarkMessage, which repaints the marks, instead of through the
    // controller commands of the Email menu.
    QAction* ownDelete = OwnAction(kMarkMessageCaptions[maDelete], [this] { MarkMessage(maDelete); });
    QAction* ownBounce = OwnAction(kMarkMessageCaptions[maBounce], [this] { MarkMessage(maBounce); });
    gridPopup_->addAction(ownDelete);
    gridPopup_->addAction(ownBounce);
    gridPopup_->addSeparator();
    fill(gridPopup_, {"PreviewMessageAction", "ViewCompleteHeaderAction"});

    // Shown when the click lands outside the data rows, so its entries concern the whole list.
    gridAltPopup_ = new QMenu(this);
    gridAltPopup_->setObjectName("MailGridAltPopupMenu");
    fill(gridAltPopup_, {"ClearMessagesAction", kSeparator});
    // `which` is captured by value, as the action outlives this helper's parameter.
    const auto markAll = [this](TMarkAll which) {
        return OwnAction(kMarkAllCaptions[static_cast<int>(which)], [this, which] { MarkAll(which); });
    };
    gridAltPopup_->addAction(markAll(TMarkAll::MarkAllForDeletion));
    gridAltPopup_->addAction(markAll(TMarkAll::UnmarkDeletion));
    gridAltPopup_->addSeparator();
    gridAltPopup_->addAction(markAll(TMarkAll::MarkAllForBouncing));
    gridAltPopup_->addAction(markAll(TMarkAll::UnmarkBouncing));
}

void TQuorvaneClassicForm::CreateGrid() {
    grid_ = new QTableView(centralWidget());
    grid_->setObjectName("MailGrid");
    grid_->setModel(&model_);
    // A view does not take ownership of its delegate; the parent given here is what deletes it.
    grid_->setItemDelegate(new CentredCheckDelegate(grid_));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The column widths are fitted to the viewport, so there is nothing to scroll sideways.
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->setWordWrap(false);
    grid_->setTextElideMode(Qt::ElideRight);
    grid_->setStyleSheet("QTableView { gridline-color: silver; }");
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(18);
    QHeaderView* header = grid_->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    // Otherwise Qt would widen the last column by itself and upset the shares that
    // ApplyColumnWidths sets.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(5);
    // Without tracking, moves arrive only while a button is held, and the hover message would not
    // follow the pointer.
    grid_->setMouseTracking(true);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Three filters are needed because Qt delivers keys to the table itself, mouse events over the
    // rows to its viewport, and those over the header to the header's viewport. eventFilter tells
    // them apart by `watched`.
    grid_->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);
    header->viewport()->installEventFilter(this);
    header->viewport()->setMouseTracking(true);
    connect(header, &QHeaderView::sectionClicked, this, [this](int c) { HeaderClicked(c); });
    // The signal also comes for widths set by code. With the flag down it is taken as a user's
    // drag, and the mouse release in eventFilter then settles the widths.
    connect(header, &QHeaderView::sectionResized, this, [this](int, int, int) {
        if (!rebuildingColumns_) columnResized_ = true;
    });
    // For a scroll area the point is in viewport coordinates, which is why it is mapped from the
    // viewport and not from the grid.
    connect(grid_, &QTableView::customContextMenuRequested, this, [this](const QPoint& p) {
        const bool overRow = grid_->indexAt(p).isValid();
        QMenu* menu = overRow ? gridPopup_ : gridAltPopup_;
        menu->popup(grid_->viewport()->mapToGlobal(p));
    });
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || IsCheckBoxColumn(model_.Kind(index.column()))) return;
        // The command is given no row, so it runs only if the double-clicked row is also the
        // current one.
        if (index.row() == grid_->currentIndex().row()) RunAction("PreviewMessageAction");
    });
    centralWidget()->layout()->addWidget(grid_);
    QtGridLayout adapter(*grid_);
    FitGridRowsToFont(adapter);
}

void TQuorvaneClassicForm::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(true);
    panels_[0] = new QLabel(bar);
    panels_[0]->setFixedWidth(kStatusPanel0Width);
    // Panel 1 is a sunken frame; the fill is placed inside its bevel.
    progressPanel_ = new QFrame(bar);
    progressPanel_->setObjectName("ProgressPanel");
    progressPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    progressPanel_->setFixedWidth(kProgressPanelWidth);
    // A move or resize of the frame has to place the fill anew; eventFilter calls FitStatusBar for
    // that.
    progressPanel_->installEventFilter(this);
    progress_ = new QProgressBar(progressPanel_);
    progress_->setObjectName("ProgressBar");
    progress_->setRange(0, kProgressRange);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    // Panel 1 is a frame and not a label, so StatusPanel(1) returns null like an unknown panel
    // number.
    panels_[1] = nullptr;
    panels_[2] = new QLabel(bar);
    panels_[2]->setMinimumWidth(1);
    // Ignoring the label's size hint keeps a long progress text from forcing the window wider; the
    // stretch given below hands it the remaining room.
    panels_[2]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(panels_[0]);
    bar->addWidget(progressPanel_);
    bar->addWidget(panels_[2], 1);
    FitStatusBar();
}

// Runs once at creation and again whenever the progress frame moves or changes size. Both adapters
// are temporary views of the real widgets.
void TQuorvaneClassicForm::FitStatusBar() {
    StatusBarLayoutAdapter bar(*statusBar(), *progressPanel_);
    ProgressFillAdapter fill(*progress_, *progressPanel_);
    FitStatusBarToFont(bar, &fill);
}

QLabel* TQuorvaneClassicForm::StatusPanel(int panel) const {
    return panel >= 0 && panel < 3 ? panels_[panel] : nullptr;
}

// --- the contract ------------------------------------------------------------------------

std::shared_ptr<THeuristicEmail> TQuorvaneClassicForm::GetCurrentEmail() {
    const QModelIndex current = grid_->currentIndex();
    // An empty pointer stands for no current row. Otherwise the caller shares ownership, and the
    // message survives a later removal from the grid.
    if (!current.isValid() || current.row() >= static_cast<int>(model_.Rows().size())) return {};
    return model_.Rows()[current.row()];
}

// Refills one shared list and returns a reference to it, so a result obtained earlier changes with
// the next call. The order is that of the rows on screen, as SelectedRows sorts them.
THeuristicEmailList& TQuorvaneClassicForm::GetSelectedEmails() {
    THeuristicEmailList& selection = Selection();
    THeuristicEmailList::ChangeBatch batch(selection);
    selection.Clear();
    for (int row : SelectedRows()) (void)selection.Add(model_.Rows()[row]);
    return selection;
}

void TQuorvaneClassicForm::UpdateAccountMenu() {
    // Destroys the previous QActions, which also takes them out of any menu they were placed in.
    // Pointers to them must not be kept across this call.
    accountActions_.clear();
    for (int i = 0; i < Accounts().Count(); ++i) {
        const TNameAndMoniker& item = Accounts().GetItem(i);
        auto action = std::make_unique<QAction>(ShownText(item.Name));
        action->setData(i);
        // The moniker is copied into the handler, so a triggered action still names its own
        // account after the account list has changed.
        connect(action.get(), &QAction::triggered, this,
                [this, moniker = item.Moniker] { FireCheckIndividualAccount(moniker); });
        accountActions_.push_back(std::move(action));
    }
}

// The flags are bits and several may be set at once. Rows are handled before columns; a column
// change then loads the rows again anyway.
void TQuorvaneClassicForm::UpdateView(uint8_t flags) {
    if (Destroying()) return;
    if (flags & change::MessageList) {
        THeuristicEmailList& list = MessageList();
        switch (list.LastChangeKind()) {
            case THeuristicEmailList::pcSingleAdd: InsertMessageRow(list.LastChangeIndex()); break;
            case THeuristicEmailList::pcSingleRemove:
                // Removing a single row needs the removed message for its key. Without it the case
                // falls through to a full reload.
                if (list.LastChangeEmail()) {
                    RemoveMessageRow(*list.LastChangeEmail(), list.LastChangeIndex());
                    break;
                }
                [[fallthrough]];
            default: RefreshAllRows();
        }
    }
    if (flags & change::ColumnOrder) RebuildColumns();
    if (flags & change::Marks) RefreshMarks();
    // Runs whatever the flags were, after the model is up to date; it decides merely whether the
    // viewport paints now or later.
    PaceGridPaint();
}

void TQuorvaneClassicForm::PaceGridPaint() {
    // The first change after a quiet spell is painted at once; the ones
    // that follow it within the interval are painted together when the
    // interval ends. The rows, the selection and the focus are always up
    // to date: only the painting waits.
    if (!gridPaintGate_) return;
    // A change at 0 ms paints and starts the timer. Changes at 40 and 90 ms switch painting off
    // until 250 ms, when one repaint shows both. A change at 300 ms then waits until 500 ms.
    if (!gridPaintGate_->isActive()) {
        gridPaintGate_->start();
        return;
    }
    QWidget* rows = grid_->viewport();
    if (rows->updatesEnabled()) rows->setUpdatesEnabled(false);
}

void TQuorvaneClassicForm::OpenGridPaintGate() {
    QWidget* rows = grid_->viewport();
    // Nothing was held back during the interval. The timer is left stopped, so the next change
    // counts as the first after a quiet spell.
    if (rows->updatesEnabled()) return;
    // Enabling repaints the whole viewport; the next changes wait again.
    rows->setUpdatesEnabled(true);
    // The repaint just made opens a new interval, which keeps a steady stream of changes at one
    // repaint per interval.
    gridPaintGate_->start();
}

void TQuorvaneClassicForm::SetProgressPercent(float percent) {
    TAbstractQuorvaneUIForm::SetProgressPercent(percent);
    // 12.34 percent becomes 123 of 1000. Values outside 0 to 100 are clamped for the bar, while
    // the base class receives the percentage as given.
    progress_->setValue(std::clamp(static_cast<int>(std::lround(percent * 10)), 0, kProgressRange));
}

void TQuorvaneClassicForm::SetProgressDescription(const std::string& text) {
    TAbstractQuorvaneUIForm::SetProgressDescription(text);
    // The first line goes to the left panel and the rest to the right one: "Checking\r\n3 of 10"
    // shows "Checking" and "3 of 10". Further line breaks stay in the second part, and a text
    // without one clears the right panel.
    const size_t crlf = text.find("\r\n");
    const std::string first = crlf == std::string::npos ? text : text.substr(0, crlf);
    const std::string rest = crlf == std::string::npos ? "" : text.substr(crlf + 2);
    panels_[0]->setText(ShownText(first));
    panels_[2]->setText(ShownText(rest));
    // The panels may cut a long text short, so the tool tips repeat it whole.
    panels_[0]->setToolTip(panels_[0]->text());
    panels_[2]->setToolTip(panels_[2]->text());
}

void TQuorvaneClassicForm::SetPlacement(const std::optional<TWindowBounds>& bounds,
                                        TWindowState state) {
    TAbstractQuorvaneUIForm::SetPlacement(bounds, state);
    // Set before the state, so that these bounds become the normal geometry a maximised window
    // returns to. Without bounds the present geometry stays.
    if (bounds) setGeometry(bounds->Left, bounds->Top, bounds->Width, bounds->Height);
    // Clears just these two flags, so that the requested state replaces them and other state bits
    // survive.
    Qt::WindowStates states = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == TWindowState::Maximized) states |= Qt::WindowMaximized;
    if (state == TWindowState::Minimized) states |= Qt::WindowMinimized;
    setWindowState(states);
}

TWindowState TQuorvaneClassicForm::CurrentState() const {
    // Tested first because a window minimised from the maximised state carries both flags in Qt.
    if (isMinimized()) return TWindowState::Minimized;
    if (isMaximized()) return TWindowState::Maximized;
    return TWindowState::Normal;
}

TWindowBounds TQuorvaneClassicForm::NormalBounds() const {
    // While maximised or minimised this is the geometry to return to; when Qt has none to offer,
    // the current one serves instead.
    QRect r = normalGeometry();
    if (!r.isValid()) r = geometry();
    return TWindowBounds{r.x(), r.y(), r.width(), r.height()};
}

// --- the grid -----------------------------------------------------------------------------

int TQuorvaneClassicForm::CompareForSort(THeuristicEmail& a, THeuristicEmail& b) const {
    // The cast is needed because ColumnOrder() is not const; the list is only read here.
    const TColumnList& columns = const_cast<TQuorvaneClassicForm*>(this)->ColumnOrder();
    // Without columns the keys alone give the order. The test must precede the clamp, whose upper
    // bound would otherwise be -1, below its lower bound.
    if (columns.Count() == 0) return CompareMessageKeys(a.ID, b.ID);
    // A stored sort column past the end falls back to the last one: 7 with five columns becomes 4.
    const int sortColumn = std::clamp(columns.SortColumn(), 0, columns.Count() - 1);
    const int c = CompareGridRows(columns.GetColumn(sortColumn).Kind, a, b);
    // Negating keeps 0 at 0, so rows that compare equal stay in list order under the stable sort
    // in both directions.
    return columns.SortAscending() ? c : -c;
}

// A strict less-than, as std::stable_sort requires; equal rows give false both ways.
bool TQuorvaneClassicForm::RowLess(const THeuristicEmail& a, const THeuristicEmail& b) const {
    return CompareForSort(const_cast<THeuristicEmail&>(a), const_cast<THeuristicEmail&>(b)) < 0;
}

std::vector<int> TQuorvaneClassicForm::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : grid_->selectionModel()->selectedRows()) rows.push_back(index.row());
    // Qt promises no order for the selected rows, while the callers expect them from top to
    // bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool TQuorvaneClassicForm::HasMultipleSelection() const {
    return grid_->selectionModel()->selectedRows().size() > 1;
}

void TQuorvaneClassicForm::SelectSingleRow(int row) {
    // Out-of-range rows are ignored, so callers may pass a row without checking whether the grid
    // still has it.
    if (row < 0 || row >= model_.rowCount()) return;
    const QModelIndex index = model_.index(row, 0);
    // Moves the focus and replaces the whole selection in one step.
    grid_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TQuorvaneClassicForm::RefreshAllRows() {
    // 1-2. The top row, the focused key and the selected keys.
    const int top = grid_->rowAt(0);
    const QModelIndex current = grid_->currentIndex();
    // Keys are copied now because the reset in SetRows invalidates the indexes and may move every
    // row. An empty string stands for no focus.
    const std::string focusedKey = current.isValid() ? model_.Rows()[current.row()]->ID : "";
    // A multiset, because keys may repeat: if two rows share a key and one was selected, one is
    // selected again afterwards, not both.
    std::multiset<std::string> selectedKeys;
    for (int row : SelectedRows()) selectedKeys.insert(model_.Rows()[row]->ID);
    // 3-5. The rows in list order, then sorted.
    std::vector<TMessageGridModel::TEmailPtr> rows;
    // Entries that yield no message are skipped, so a row number need not equal a list index.
    for (int i = 0; i < MessageList().Count(); ++i)
        if (auto m = MessageList().GetEmail(i)) rows.push_back(std::move(m));
    std::stable_sort(rows.begin(), rows.end(),
                     [this](const auto& a, const auto& b) { return RowLess(*a, *b); });
    model_.SetRows(std::move(rows));
    // 7. Selection and focus by key, each remembered key once.
    QItemSelection selection;
    int focusRow = -1;
    for (int r = 0; r < model_.rowCount(); ++r) {
        const std::string& key = model_.Rows()[r]->ID;
        if (auto it = selectedKeys.find(key); it != selectedKeys.end()) {
            // Uses up one remembered occurrence, which stops further rows with the same key from
            // being selected beyond the earlier number.
            selectedKeys.erase(it);
            selection.select(model_.index(r, 0), model_.index(r, model_.columnCount() - 1));
        }
        // The first row with the key takes the focus. If the message is gone, focusRow stays -1
        // and no focus is restored here.
        if (focusRow < 0 && !focusedKey.empty() && key == focusedKey) focusRow = r;
    }
    // NoUpdate moves the focus without touching the selection, which is then set as a whole from
    // the collected rows.
    if (focusRow >= 0)
        grid_->selectionModel()->setCurrentIndex(model_.index(focusRow, 0),
                                                 QItemSelectionModel::NoUpdate);
    grid_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // 8. A data row is always selected.
    if (model_.rowCount() > 0 && !grid_->selectionModel()->hasSelection()) SelectSingleRow(0);
    // 9. The top row kept.
    if (model_.rowCount() > 0)
        grid_->scrollTo(model_.index(std::clamp(top, 0, model_.rowCount() - 1), 0),
                        QAbstractItemView::PositionAtTop);
    // Last, since it depends on the new row count.
    UpdateEnabling();
}

void TQuorvaneClassicForm::UpdateEnabling() {
    const bool hasRows = model_.rowCount() > 0;
    TControlEnable& enable = controller_.ControlEnable();
    // Processing stays possible with an empty grid while HiddenCount is above zero; the message
    // commands below need a row.
    enable.SetComponentEnabled(controller_.ProcessMailAction, hasRows || HiddenCount > 0,
                               kEmptyGridReason);
    for (const char* name : kMessageCommands)
        if (TControllerAction* a = ControllerAction(name))
            enable.SetComponentEnabled(*a, hasRows, kEmptyGridReason);
}

void TQuorvaneClassicForm::InsertMessageRow(int listIndex) {
    auto message = MessageList().GetEmail(listIndex);
    // If the list no longer gives a message at that index, a full reload brings the grid back in
    // step with it.
    if (!message) return RefreshAllRows();
    const auto& rows = model_.Rows();
    // Finds the place by comparing the new message with existing rows, which works because they
    // are already sorted by CompareForSort. Whatever changes the sort column or direction must
    // therefore reload the rows, as HeaderClicked does.
    const int position = GridInsertPosition(static_cast<int>(rows.size()), [&](int row) {
        return CompareForSort(*message, *rows[row]);
    });
    // The selection and focus below the position move down with the row.
    model_.InsertRow(position, std::move(message));
    // The first row in an empty grid is selected at once, keeping the rule that a grid with rows
    // has a selection.
    if (model_.rowCount() == 1) SelectSingleRow(0);
    UpdateEnabling();
}

void TQuorvaneClassicForm::RemoveMessageRow(const THeuristicEmail& message, int formerIndex) {
    (void)formerIndex;  // rows are bound to their messages
    const auto& rows = model_.Rows();
    // The row is found by key, since the sorted grid's row numbers differ from list positions.
    // With repeated keys the first such row goes.
    auto it = std::find_if(rows.begin(), rows.end(),
                           [&](const auto& m) { return m->ID == message.ID; });
    // A message the grid does not hold means the two are out of step, and a full reload settles
    // it.
    if (it == rows.end()) return RefreshAllRows();
    model_.RemoveRow(static_cast<int>(it - rows.begin()));
    // Taking away the last selected row can leave nothing selected; the first row then takes over.
    if (model_.rowCount() > 0 && !grid_->selectionModel()->hasSelection()) SelectSingleRow(0);
    UpdateEnabling();
}

// Repaints the cells in place without sorting, so this call does not move a row even when the grid
// is sorted by a mark column.
void TQuorvaneClassicForm::RefreshMarks() {
    model_.RefreshCells();
}

void TQuorvaneClassicForm::RebuildColumns() {
    // Writing to the column list can announce a change that leads back here through UpdateView.
    // The nested call then skips the rebuild and just fits the widths.
    if (!rebuildingColumns_) {
        rebuildingColumns_ = true;
        TColumnList& columns = ColumnOrder();
        columns.BeginUpdate();
        for (int i = 0; i < columns.Count(); ++i) {
            TColumnDetails details = columns.GetColumn(i);
            details.Resizable = true;
            details.Alignment = ColumnAlignment(details.Kind);
            // The comparison keeps its own copy of the kind, because `details` is gone after this
            // pass of the loop.
            const uint8_t kind = details.Kind;
            details.Compare = [kind](const std::string& a, const std::string& b) {
                return CompareCellTexts(kind, a, b);
            };
            columns.SetColumn(i, details);
        }
        columns.EndUpdate(true);
        // Has to follow the column list's update and precede the width and resize-mode calls,
        // which address the view's sections by index.
        model_.ResetColumns();
        QHeaderView* header = grid_->horizontalHeader();
        for (int i = 0; i < columns.Count(); ++i) {
            grid_->setColumnWidth(i, columns.GetColumn(i).Width);
            // The last column's border cannot be dragged.
            header->setSectionResizeMode(
                i, i + 1 == columns.Count() ? QHeaderView::Fixed : QHeaderView::Interactive);
        }
        if (columns.Count() > 0)
            header->setSortIndicator(std::clamp(columns.SortColumn(), 0, columns.Count() - 1),
                                     columns.SortAscending() ? Qt::AscendingOrder
                                                             : Qt::DescendingOrder);
        // Lowered before the rows are loaded again, so that the rebuild is over and later resize
        // signals count as the user's again.
        rebuildingColumns_ = false;
        // The rows are written again for the new columns.
        RefreshAllRows();
    }
    ApplyColumnWidths();
}

void TQuorvaneClassicForm::ApplyColumnWidths() {
    if (Destroying() || model_.columnCount() == 0) return;
    // The earlier value is put back at the end instead of false, as this also runs nested inside a
    // rebuild that still needs the guard.
    const bool was = rebuildingColumns_;
    rebuildingColumns_ = true;
    QtGridLayout adapter(*grid_);
    // Works from the widths stored in the column list and not from those on screen, so repeated
    // window resizing does not pile up rounding errors.
    ProportionalColumnWidths(adapter, ColumnWidthArray(ColumnOrder()), nullptr);
    rebuildingColumns_ = was;
    columnResized_ = false;
}

void TQuorvaneClassicForm::EndColumnResize(int column) {
    TColumnList& columns = ColumnOrder();
    // The last column has no border to drag and is ignored. With five columns, 0 to 3 are
    // accepted.
    if (column < 0 || column + 1 >= columns.Count()) return;
    std::vector<int> widths;
    for (int i = 0; i < columns.Count(); ++i) widths.push_back(grid_->columnWidth(i));
    // Takes all widths as they stand after the drag, with the moved border and the room available,
    // and returns those to keep.
    widths = SettleColumnResize(widths, column, grid_->viewport()->width());
    rebuildingColumns_ = true;
    columns.BeginUpdate();
    for (int i = 0; i < columns.Count(); ++i) {
        grid_->setColumnWidth(i, widths[i]);
        TColumnDetails details = columns.GetColumn(i);
        // Stored as the new proportions; the next ApplyColumnWidths shares the viewport out
        // according to them.
        details.Width = widths[i];
        columns.SetColumn(i, details);
    }
    columns.EndUpdate(false);
    rebuildingColumns_ = false;
    columnResized_ = false;
    // Announced once, after the guard is lowered and all widths are stored.
    FireColumnOrderChange();
}

void TQuorvaneClassicForm::HeaderClicked(int column) {
    TColumnList& columns = ColumnOrder();
    if (column < 0 || column >= columns.Count()) return;
    // The same column again turns the direction round.
    const bool ascending = column == columns.SortColumn() ? !columns.SortAscending() : true;
    // The new sort must be in the column list before the rows are loaded again, because
    // CompareForSort reads it from there.
    columns.BeginUpdate();
    columns.SetSortColumn(column);
    columns.SetSortAscending(ascending);
    columns.EndUpdate(true);
    grid_->horizontalHeader()->setSortIndicator(
        column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    RefreshAllRows();
    FireColumnOrderChange();
}

void TQuorvaneClassicForm::CheckBoxClick(int row, int column) {
    const uint8_t kind = model_.Kind(column);
    if (row < 0 || row >= model_.rowCount() || !IsCheckBoxColumn(kind)) return;
    // A copied shared pointer keeps the message alive while the selection and the marking handlers
    // run, even if they change the rows.
    auto clicked = model_.Rows()[row];
    if (!HasCheckBox(*clicked, kind)) return;
    // The clicked box decides the new state for all affected rows; they are not toggled one by
    // one. Clicking an unmarked box with three rows selected, one of them marked, leaves all three
    // marked.
    const bool state = GridCellText(*clicked, kind) != "1";
    const TMessageAction action = CheckBoxAction(kind);
    const std::vector<int> selected = SelectedRows();
    if (selected.size() < 2) {
        SelectSingleRow(row);
        FireUserMarkedEmail(*clicked, action, grid_, true, state);
    } else {
        // Every selected row is marked and stays selected.
        std::vector<TMessageGridModel::TEmailPtr> messages;
        // Messages are collected before the first is marked, since a handler may reorder the rows
        // and make the numbers in `selected` point elsewhere.
        for (int r : selected) messages.push_back(model_.Rows()[r]);
        for (const auto& m : messages) FireUserMarkedEmail(*m, action, grid_, false, state);
    }
    RefreshMarks();
}

void TQuorvaneClassicForm::MarkMessage(TMessageAction action) {
    // The shared marking code acts first; the repaint then shows the new marks in the cells.
    MarkMessageActionExecute(action);
    RefreshMarks();
}

void TQuorvaneClassicForm::MarkAll(TMarkAll which) {
    MarkAllActionExecute(which);
    RefreshMarks();
}

// --- events ----------------------------------------------------------------------------------

bool TQuorvaneClassicForm::GridKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool space = key == Qt::Key_Space;
    // Keys with Ctrl or Alt are left to shortcuts and to the table's own handling. Shift is not
    // tested, so a key works with or without it.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
        // Keypad and main-row plus and minus give the same keys.
        const char* command = nullptr;
        switch (key) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space: command = "PreviewMessageAction"; break;
            case Qt::Key_Delete:
            case Qt::Key_D: command = "MarkForDeleteAction"; break;
            case Qt::Key_B: command = "MarkForBounceAction"; break;
            case Qt::Key_C: command = "ClearMessagesAction"; break;
            case Qt::Key_Plus:
            case Qt::Key_Equal: command = "AddToWhitelistAction"; break;
            case Qt::Key_Minus:
            case Qt::Key_Underscore: command = "AddToBlacklistAction"; break;
            default: break;
        }
        // True tells eventFilter to swallow the key, which keeps letters from starting the table's
        // own search by typing.
        if (command) {
            RunAction(command);
            return true;
        }
    }
    // Space never reaches the grid.
    return space;
}

bool TQuorvaneClassicForm::GridMousePress(QMouseEvent* event) {
    const QModelIndex index = grid_->indexAt(event->position().toPoint());
    if (event->button() == Qt::RightButton) {
        // A right click selects the row under it so that the popup acts on that row, but a
        // selection of several rows is kept. False lets Qt carry on and open the menu.
        if (index.isValid() && !HasMultipleSelection()) SelectSingleRow(index.row());
        return false;
    }
    // The press is consumed, so the table does not collapse a selection of several rows before
    // CheckBoxClick has marked them.
    if (event->button() == Qt::LeftButton && index.isValid() &&
        IsCheckBoxColumn(model_.Kind(index.column()))) {
        CheckBoxClick(index.row(), index.column());
        return true;
    }
    return false;
}

void TQuorvaneClassicForm::GridMouseMove(const QPoint& position) {
    // Removes a column hint that was left behind by moving over the header.
    if (!grid_->toolTip().isEmpty()) grid_->setToolTip({});
    if (grid_->indexAt(position).isValid()) {
        // Pushed once on entering the rows and not on every move, so that one removal in
        // LeaveDataRows balances it.
        if (!overDataRows_) {
            overDataRows_ = true;
            controller_.StatusBarManager().PushMessage(kHoverMessage);
        }
    } else {
        LeaveDataRows();
    }
}

QString TQuorvaneClassicForm::LongCellText(const QPoint& position) const {
    const QModelIndex index = grid_->indexAt(position);
    if (!index.isValid()) return {};
    const QString text = index.data(Qt::DisplayRole).toString();
    const QFontMetrics metrics(grid_->font());
    // A cell 100 pixels wide has 92 for its text. A text of 95 pixels is cut off and returned for
    // the tool tip; one of 92 fits and gives an empty string.
    const int room = grid_->visualRect(index).width() - 2 * kCellTextMargin;
    return metrics.horizontalAdvance(text) > room ? text : QString();
}

void TQuorvaneClassicForm::LeaveDataRows() {
    // Makes repeated calls harmless: leaving the grid and entering the header may both lead here
    // for one departure.
    if (!overDataRows_) return;
    overDataRows_ = false;
    controller_.StatusBarManager().RemoveMessage(kHoverMessage);
}

bool TQuorvaneClassicForm::eventFilter(QObject* watched, QEvent* event) {
    // The branches below use grid_ without testing it, so events that arrive before it exists or
    // during destruction go straight to the base class.
    if (Destroying() || !grid_) return QMainWindow::eventFilter(watched, event);
    // The fill follows its panel.
    if (watched == progressPanel_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        FitStatusBar();
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (GridKey(key->key(), key->modifiers())) return true;
    }
    if (watched == grid_->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                if (GridMousePress(static_cast<QMouseEvent*>(event))) return true;
                break;
            // Qt sends this in place of the second press, so without handling it a quick second
            // click on a box would be lost. It toggles the box again and is consumed, which also
            // keeps the preview from opening.
            case QEvent::MouseButtonDblClick: {
                const QModelIndex index =
                    grid_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
                if (index.isValid() && IsCheckBoxColumn(model_.Kind(index.column()))) {
                    CheckBoxClick(index.row(), index.column());
                    return true;
                }
                break;
            }
            case QEvent::MouseMove:
                GridMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
                break;
            case QEvent::Leave: LeaveDataRows(); break;
            case QEvent::ToolTip: {
                auto* help = static_cast<QHelpEvent*>(event);
                const QString text = LongCellText(help->pos());
                if (text.isEmpty()) {
                    QToolTip::hideText();
                } else {
                    QToolTip::showText(help->globalPos(), text, grid_->viewport(),
                                       grid_->visualRect(grid_->indexAt(help->pos())));
                }
                // Consumed in both cases, so the table does not put its own tool tip in place of
                // this one.
                return true;
            }
            case QEvent::Wheel: {
                // With several rows selected, or none to move to, the wheel scrolls normally;
                // moving the focus would discard the selection.
                if (HasMultipleSelection() || model_.rowCount() == 0) break;
                const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
                // Without a current row this is -1, raised to 0. One wheel event moves one row
                // whatever its distance, stopping at the first and last row.
                const int row = std::max(0, grid_->currentIndex().row());
                if (dy < 0) SelectSingleRow(std::min(row + 1, model_.rowCount() - 1));
                if (dy > 0) SelectSingleRow(std::max(row - 1, 0));
                grid_->scrollTo(grid_->currentIndex());
                return true;
            }
            default: break;
        }
    }
    if (watched == grid_->horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease && columnResized_) {
            // The end of a drag: the border left of the pointer was moved.
            QHeaderView* header = grid_->horizontalHeader();
            const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
            // The pointer may rest just right of the border, so stepping 4 pixels left finds the
            // column that was dragged. With the border at 200 and the pointer at 202, position 198
            // lies in the left column.
            int column = header->logicalIndexAt(x - 4);
            // Beyond the last column the last one is taken, which EndColumnResize then ignores.
            if (column < 0) column = header->count() - 1;
            EndColumnResize(column);
        }
        if (event->type() == QEvent::Enter) LeaveDataRows();
        if (event->type() == QEvent::MouseMove) {
            // Over the header the grid's hint is the column's.
            QHeaderView* header = grid_->horizontalHeader();
            const int column =
                header->logicalIndexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // Positions beyond the columns give an empty hint, which clears the one shown before.
            const QString hint = column >= 0 && column < ColumnOrder().Count()
                                     ? QString::fromStdString(ColumnOrder().GetColumn(column).Hint)
                                     : QString();
            if (grid_->toolTip() != hint) grid_->setToolTip(hint);
        }
    }
    // Everything not consumed above goes on to the base class and from there to the watched
    // widget.
    return QMainWindow::eventFilter(watched, event);
}

void TQuorvaneClassicForm::closeEvent(QCloseEvent* event) {
    // The event is refused so that Qt does not close the window itself; the controller is told,
    // and the window is merely hidden.
    event->ignore();
    (void)controller_.Close();
    hide();
}

void TQuorvaneClassicForm::TrayWindow::HideWindow() {
    w_.hide();
}

void TQuorvaneClassicForm::TrayWindow::ShowAndActivate() {
    // Showing ends the minimised state, raising puts the window on top of the others, and
    // activating asks for the keyboard focus; none of these does the work of the others.
    w_.showNormal();
    w_.raise();
    w_.activateWindow();
}

// Until this has run, minimize_ is empty and changeEvent leaves minimising to the window system.
// The tray's icon is kept by address and the tray calls back into this window, so each must stay
// alive while the other uses it.
void TQuorvaneClassicForm::SetTray(TQtTrayNotice& tray) {
    minimize_ = std::make_unique<TMinimizeToTray>(trayWindow_, tray.Backend());
    minimize_->TrayIcon = &tray.MinimizedTrayIcon();
    tray.InTray = [this] { return InTray(); };
}

void TQuorvaneClassicForm::RestoreFromTray() {
    // A window that is not in the tray has nothing to restore there and is just brought to the
    // front.
    if (InTray()) {
        minimize_->Restored();
    } else {
        trayWindow_.ShowAndActivate();
    }
}

void TQuorvaneClassicForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Other change events, such as those for fonts or the palette, do not concern the tray.
    if (event->type() != QEvent::WindowStateChange || Destroying() || !minimize_) return;
    // Minimised: into the tray where one exists (after the state change).
    if (isMinimized())
        QMetaObject::invokeMethod(
            this, [this] { if (isMinimized() && minimize_) minimize_->Minimized(); },
            Qt::QueuedConnection);
}

void TQuorvaneClassicForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Follows the base class, so the central widget's layout is handled first; the stored
    // proportions are then applied to the new width.
    ApplyColumnWidths();
}

void TQuorvaneClassicForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Happens once, on the first showing; later showings leave the title alone.
    if (!shownOnce_) {
        shownOnce_ = true;
        setWindowTitle(qs(kCaption));
    }
    // The viewport may have had no final width before the window was shown, so the columns are
    // fitted again here.
    ApplyColumnWidths();
}

}  // namespace quorvane
