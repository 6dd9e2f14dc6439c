/*
 * Runs a tabbed options dialog that moves settings between a preference tree and its controls.
 * Setup takes the preferences and keeps working copies of the address list and the filter list;
 * LoadControls then fills the pages from them. Edits stay in the widgets and the two copies until
 * OKButtonClick has checked them, saved the values and assigned the copies back to the caller's
 * lists. The DNS server and list options sub-dialogs are different: their results go into prefs_
 * as soon as they are accepted. The flags loading_ and filling_ keep the tick handlers quiet while
 * code, not the user, changes the boxes.
 */
#include "quorvane/ui/options_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/ports/ports.h"
#include "platform/shell/shell.h"
#include "quorvane/core/kivo_signatures.h"
#include "quorvane/core/kivo_calls.h"
#include "quorvane/core/kivo_transport.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/ui/blacklist_forms.h"
#include "quorvane/ui/controller/controller_boxes.h"
#include "quorvane/ui/controller/filter_rtf.h"
#include "quorvane/ui/controller/help_links.h"
#include "quorvane/ui/dns_blacklist_forms.h"
#include "quorvane/ui/f1_help.h"
#include "quorvane/ui/filter_edit_form.h"
#include "quorvane/ui/qt_grid_layout.h"
#include "quorvane/ui/select_mail_client_form.h"

namespace quorvane {

namespace {

// The spin box clamps to this range, so setting 0 shows 1 and setting 1500 shows 999, and Entered
// then reads the clamped number.
constexpr int kMinutesMin = 1;
constexpr int kMinutesMax = 999;
constexpr int kThrottlePageStep = 20;
constexpr int kKivoAccountMaxLength = 10;
constexpr int kSecondsPerDay = 24 * 60 * 60;
constexpr int kListBoxMinWidth = 220;
constexpr int kColumnGridMinHeight = 210;
constexpr int kPortEditWidth = 100;
constexpr int kKivoEditWidth = 240;

QString QOptionsText(const std::string& s) { return QString::fromStdString(s); }
std::string StdOptionsText(const QString& s) { return s.toStdString(); }

// Wraps any number of seconds into one day. The remainder keeps the sign of its left side in C++,
// hence the correction: -3600 stays -3600, then becomes 82800, which is 23:00. 90000 leaves 3600,
// which is 01:00.
QTime TimeOfDay(int32_t seconds) {
    int32_t s = seconds % kSecondsPerDay;
    if (s < 0) s += kSecondsPerDay;
    return QTime(0, 0).addSecs(s);
}

// The way back from TimeOfDay, with milliseconds cut off: 23:00 is 82800000 ms and gives 82800.
int32_t SecondsOfDay(const QTime& t) { return t.msecsSinceStartOfDay() / 1000; }

// Red sits in the lowest byte and blue in the third, the reverse of the usual RRGGBB reading:
// 0x0000FF is pure red and 0xFF0000 is pure blue.
QColor RunColour(int32_t colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

void FocusAndSelectEdit(QLineEdit* edit) {
    edit->setFocus();
    edit->selectAll();
}

// An up-down control: two arrow buttons stacked.
QWidget* UpDown(QWidget* parent, QToolButton*& up, QToolButton*& down) {
    // The buttons are handed back through up and down so the caller can connect them. Both are
    // children of this box, which Qt deletes along with its parent.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up = new QToolButton(box);
    up->setArrowType(Qt::UpArrow);
    down = new QToolButton(box);
    down->setArrowType(Qt::DownArrow);
    layout->addWidget(up);
    layout->addWidget(down);
    return box;
}

// Shift with an arrow moves the selected row: -1 up (Up, Left), +1 down
// (Down, Right), 0 for any other key.
int MoveKeyDelta(const QKeyEvent* key) {
    // Tests the Shift bit alone, so Ctrl+Shift+Up counts as a move too.
    if (!(key->modifiers() & Qt::ShiftModifier)) return 0;
    switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left: return -1;
        case Qt::Key_Down:
        case Qt::Key_Right: return 1;
        default: return 0;
    }
}

// A check list box as the blacklist fills it.
class QtCheckListItems : public TCheckListItems {
  public:
    // Keeps a reference, so the list widget must outlive this adapter.
    explicit QtCheckListItems(QListWidget& list) : list_(list) {}
    // Holds back repainting during a long fill; it does not stop signals, which is why
    // RefillAddressBox sets filling_ as well.
    void BeginUpdate() override { list_.setUpdatesEnabled(false); }
    void EndUpdate() override { list_.setUpdatesEnabled(true); }
    void Clear() override { list_.clear(); }
    void AddItem(const std::string& text, bool checked) override {
        // Giving the list as parent appends the item at once, so the two calls below already fire
        // itemChanged on a live row.
        auto* item = new QListWidgetItem(QOptionsText(text), &list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }

  private:
    QListWidget& list_;
};

// Sets a flag for the lifetime of the guard.
class FlagHold {
  public:
    // Remembers the earlier value instead of assuming false, so an inner hold on a flag that is
    // already set leaves it set for the outer one. The destructor restores it on early returns and
    // exceptions too.
    explicit FlagHold(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~FlagHold() { flag_ = old_; }
    FlagHold(const FlagHold&) = delete;
    FlagHold& operator=(const FlagHold&) = delete;

  private:
    bool& flag_;
    bool old_;
};

}  // namespace

TOptionsForm::TOptionsForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Options");
    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    layout->addWidget(PageControl);
    // The general page must be built before the spam databases page, which connects its own DNS
    // check box to RBLCheckBox. The pages have no parent until addTab takes them over.
    GeneralTabSheet = BuildGeneralPage();
    ListsTabSheet = BuildListsPage();
    FiltersTabSheet = BuildFiltersPage();
    SpamDatabasesTabSheet = BuildSpamDatabasesPage();
    ConnectionsTabSheet = BuildConnectionsPage();
    PageControl->addTab(GeneralTabSheet, "General");
    PageControl->addTab(ListsTabSheet, "Blacklist && friends list");
    PageControl->addTab(FiltersTabSheet, "Filters");
    PageControl->addTab(SpamDatabasesTabSheet, "Spam databases");
    PageControl->addTab(ConnectionsTabSheet, "Connections");

    auto* buttons = new QDialogButtonBox(this);
    // ActionRole keeps the button box from emitting accepted, so a click on OK only runs
    // OKButtonClick, which may refuse and leave the dialog open. Cancel has RejectRole and closes
    // through the rejected signal.
    OKButton = buttons->addButton("OK", QDialogButtonBox::ActionRole);
    CancelButton = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    HelpButton = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    OKButton->setDefault(true);
    layout->addWidget(buttons);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(HelpButton, &QPushButton::clicked, this, [this] { HelpClick(); });
    ClickHelpOnF1(this, HelpButton);
}

// --- Building the pages ---

QWidget* TOptionsForm::BuildGeneralPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);

    auto* strength = new QGroupBox(" Heuristic Strength ", page);
    auto* strengthLayout = new QVBoxLayout(strength);
    NoneRadioButton = new QRadioButton("&None", strength);
    NoneRadioButton->setToolTip("Will not try to automatically mark messages based on their headers or content.");
    CarefulRadioButton = new QRadioButton("&Careful", strength);
    CarefulRadioButton->setToolTip("Only automatically mark messages which strongly resemble spam for bounce and delete.");
    StrongRadioButton = new QRadioButton("&Strong", strength);
    StrongRadioButton->setToolTip("Automatically mark all messages which resemble spam for bounce and delete.");
    // Radio buttons under one parent exclude each other, so LoadControls only has to check one of
    // the three and never clears the others.
    for (QRadioButton* b : {NoneRadioButton, CarefulRadioButton, StrongRadioButton}) strengthLayout->addWidget(b);
    grid->addWidget(strength, 0, 0);

    auto* rbl = new QWidget(page);
    auto* rblLayout = new QVBoxLayout(rbl);
    rblLayout->setContentsMargins(0, 0, 0, 0);
    RBLCheckBox = new QCheckBox("Check the origin of the email against DNS spam &Blacklist servers", rbl);
    EditRBLButton = new QPushButton("Edit DNS blacklist servers...", rbl);
    rblLayout->addWidget(RBLCheckBox);
    rblLayout->addWidget(EditRBLButton, 0, Qt::AlignLeft);
    grid->addWidget(rbl, 1, 0);

    auto* throttle = new QGroupBox(page);
    auto* throttleLayout = new QGridLayout(throttle);
    ThrottleLabel = new QLabel(throttle);
    ThrottleTrackBar = new QSlider(Qt::Horizontal, throttle);
    // This is the widest range. Later only the minimum moves, in LoadControls and UseKivoToggled,
    // depending on whether Kivo is in use.
    ThrottleTrackBar->setRange(kThrottleStart, kThrottleEnd);
    ThrottleTrackBar->setPageStep(kThrottlePageStep);
    ThrottleTrackBar->setToolTip("The higher you set your spam throttle, the \r\nmore accurate Quorvane is, but the more\r\n"
                                 "slowly it will process your mail.");
    throttleLayout->addWidget(ThrottleLabel, 0, 0, 1, 2);
    throttleLayout->addWidget(ThrottleTrackBar, 1, 0, 1, 2);
    throttleLayout->addWidget(new QLabel("Fast", throttle), 2, 0, Qt::AlignLeft);
    throttleLayout->addWidget(new QLabel("Accurate", throttle), 2, 1, Qt::AlignRight);
    grid->addWidget(throttle, 2, 0);
    grid->setRowStretch(3, 1);

    auto* options = new QGroupBox(" Options ", page);
    auto* o = new QGridLayout(options);
    LaunchCheckBox = new QCheckBox("&Launch email application after processing", options);
    SpecifyButton = new QPushButton("Specify...", options);
    SoundCheckBox = new QCheckBox("&Play sound when new mail arrives", options);
    CheckOnStartupCheckBox = new QCheckBox("Perform default mail check &on startup", options);
    CheckEveryCheckBox = new QCheckBox("Perform default mail check every", options);
    MinutesSpinEdit = new QSpinBox(options);
    MinutesSpinEdit->setRange(kMinutesMin, kMinutesMax);
    MinutesLabel = new QLabel("minutes", options);
    ExcludeTimeCheckBox = new QCheckBox("Do not check mail between these times:", options);
    ExcludeStartPicker = new QTimeEdit(options);
    ExcludeEndPicker = new QTimeEdit(options);
    for (QTimeEdit* t : {ExcludeStartPicker, ExcludeEndPicker}) t->setDisplayFormat("HH:mm");
    ToLabel = new QLabel("to", options);
    o->addWidget(LaunchCheckBox, 0, 0, 1, 3);
    o->addWidget(SpecifyButton, 0, 3);
    o->addWidget(SoundCheckBox, 1, 0, 1, 4);
    o->addWidget(CheckOnStartupCheckBox, 2, 0, 1, 4);
    auto* every = new QHBoxLayout;
    every->addWidget(CheckEveryCheckBox);
    every->addWidget(MinutesSpinEdit);
    every->addWidget(MinutesLabel);
    every->addStretch();
    o->addLayout(every, 3, 0, 1, 4);
    o->addWidget(ExcludeTimeCheckBox, 4, 0, 1, 4);
    auto* times = new QHBoxLayout;
    times->addSpacing(20);
    times->addWidget(ExcludeStartPicker);
    times->addWidget(ToLabel);
    times->addWidget(ExcludeEndPicker);
    times->addStretch();
    o->addLayout(times, 5, 0, 1, 4);

    auto* columns = new QGroupBox("Column Order", options);
    auto* c = new QGridLayout(columns);
    // Each row holds one column name; its check mark says whether the column is visible and its
    // position gives the order. ColumnRows reads it back that way.
    ColumnGrid = new QTableWidget(0, 1, columns);
    ColumnGrid->horizontalHeader()->hide();
    ColumnGrid->verticalHeader()->hide();
    ColumnGrid->horizontalHeader()->setStretchLastSection(true);
    ColumnGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ColumnGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ColumnGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ColumnGrid->setMinimumHeight(kColumnGridMinHeight);
    // Lets eventFilter see key presses before the grid does, so that Shift with an arrow moves a
    // row instead of changing the selection.
    ColumnGrid->installEventFilter(this);
    c->addWidget(ColumnGrid, 0, 0, 2, 1);
    c->addWidget(new QLabel("Adjust column order", columns), 0, 1, Qt::AlignBottom);
    c->addWidget(UpDown(columns, ColumnUpButton, ColumnDownButton), 1, 1, Qt::AlignTop | Qt::AlignLeft);
    o->addWidget(columns, 6, 0, 1, 4);
    o->setRowStretch(6, 1);
    grid->addWidget(options, 0, 1, 4, 1);

    connect(EditRBLButton, &QPushButton::clicked, this, [this] { EditRBLClick(); });
    connect(SpecifyButton, &QPushButton::clicked, this, [this] { SpecifyClick(); });
    // toggled fires for setChecked as well as for clicks, so the enabling follows values loaded by
    // code too.
    connect(CheckEveryCheckBox, &QCheckBox::toggled, this, [this] { UpdateCheckTimer(); });
    connect(ExcludeTimeCheckBox, &QCheckBox::toggled, this, [this] { UpdateCheckTimer(); });
    // Raising the slider's minimum can push its value up, and that also arrives here, so the
    // caption keeps up with UseKivoToggled.
    connect(ThrottleTrackBar, &QSlider::valueChanged, this,
            [this](int value) { ThrottleLabel->setText(QOptionsText(ThrottleCaption(value))); });
    connect(ColumnUpButton, &QToolButton::clicked, this, [this] { MoveColumn(-1); });
    connect(ColumnDownButton, &QToolButton::clicked, this, [this] { MoveColumn(1); });
    return page;
}

// One loop builds both groups, the blacklist first and so on the left. The conditional expressions
// below pick which member receives each widget, so a change made here applies to both lists.
QWidget* TOptionsForm::BuildListsPage() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    for (bool friends : {false, true}) {
        auto* group = new QGroupBox(friends ? " Friends list" : " Blacklist ", page);
        auto* g = new QGridLayout(group);
        auto* note = new QLabel(friends ? "Any message received from a ticked email address in this list will be "
                                          "automatically marked as legitimate."
                                        : "Any message received from a ticked email address in this list will be "
                                          "automatically marked for deletion.",
                                group);
        note->setWordWrap(true);
        auto* box = new QListWidget(group);
        box->setMinimumWidth(kListBoxMinWidth);
        auto* add = new QPushButton("Add...", group);
        auto* edit = new QPushButton("Edit...", group);
        auto* del = new QPushButton("Delete", group);
        auto* options = new QPushButton("Options...", group);
        g->addWidget(note, 0, 0, 1, 4);
        g->addWidget(box, 1, 0, 1, 4);
        g->addWidget(add, 2, 0);
        g->addWidget(edit, 2, 1);
        g->addWidget(del, 2, 2);
        g->addWidget(options, 2, 3);
        layout->addWidget(group);
        (friends ? FriendsListBox : BlacklistListBox) = box;
        (friends ? FriendsAddButton : BlacklistAddButton) = add;
        (friends ? FriendsEditButton : BlacklistEditButton) = edit;
        (friends ? FriendsDeleteButton : BlacklistDeleteButton) = del;
        (friends ? FriendsOptionsButton : BlacklistOptionsButton) = options;
        // friends is captured by value because the loop variable is gone by the time a button is
        // clicked.
        connect(add, &QPushButton::clicked, this, [this, friends] { AddEntryClick(friends); });
        connect(edit, &QPushButton::clicked, this, [this, friends] { EditEntryClick(friends); });
        connect(del, &QPushButton::clicked, this, [this, friends] { DeleteEntryClick(friends); });
        connect(options, &QPushButton::clicked, this, [this, friends] { ListOptionsClick(friends); });
        // Qt reports every change to an item here, including those made while the box is being
        // filled; AddressTicked sorts those out by the flags.
        connect(box, &QListWidget::itemChanged, this,
                [this, friends, box](QListWidgetItem* item) { AddressTicked(friends, box->row(item)); });
    }
    return page;
}

QWidget* TOptionsForm::BuildFiltersPage() {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    g->addWidget(new QLabel("Filters", page), 0, 0);
    FiltersListBox = new QListWidget(page);
    // Same key handling as the column grid: eventFilter tells the two apart by the watched object.
    FiltersListBox->installEventFilter(this);
    g->addWidget(FiltersListBox, 1, 0, 5, 1);
    AddFilterButton = new QPushButton("&Add...", page);
    ModifyFilterButton = new QPushButton("&Modify...", page);
    DeleteFilterButton = new QPushButton("&Delete", page);
    g->addWidget(AddFilterButton, 1, 1);
    g->addWidget(ModifyFilterButton, 2, 1);
    g->addWidget(DeleteFilterButton, 3, 1);
    FilterPriorityLabel = new QLabel("Adjust filter priority", page);
    g->addWidget(FilterPriorityLabel, 4, 1, Qt::AlignBottom);
    g->addWidget(UpDown(page, FilterUpButton, FilterDownButton), 5, 1, Qt::AlignTop | Qt::AlignLeft);
    g->addWidget(new QLabel("Filter description", page), 6, 0);
    FilterDescriptionMemo = new QTextEdit(page);
    FilterDescriptionMemo->setReadOnly(true);
    g->addWidget(FilterDescriptionMemo, 7, 0, 1, 2);
    g->setRowStretch(5, 1);
    g->setRowStretch(7, 1);
    connect(AddFilterButton, &QPushButton::clicked, this, [this] { AddFilterClick(); });
    connect(ModifyFilterButton, &QPushButton::clicked, this, [this] { ModifyFilterClick(); });
    connect(DeleteFilterButton, &QPushButton::clicked, this, [this] { DeleteFilterClick(); });
    connect(FilterUpButton, &QToolButton::clicked, this, [this] { MoveFilter(-1); });
    connect(FilterDownButton, &QToolButton::clicked, this, [this] { MoveFilter(1); });
    // These two calls are not held back by filling_, so they also run in the middle of a refill.
    // Both cope with a row of -1.
    connect(FiltersListBox, &QListWidget::currentRowChanged, this, [this] {
        ShowFilterDescription();
        UpdateFilterButtons();
    });
    connect(FiltersListBox, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { FilterTicked(FiltersListBox->row(item)); });
    // ModifyFilterClick works on the current row, so the item that was double-clicked is made
    // current first.
    connect(FiltersListBox, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        FiltersListBox->setCurrentItem(item);
        ModifyFilterClick();
    });
    return page;
}

QWidget* TOptionsForm::BuildSpamDatabasesPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* origins = new QGroupBox(" Block known origins of spam ", page);
    auto* o = new QVBoxLayout(origins);
    SpamRBLCheckBox = new QCheckBox("Check the origin of the email against DNS spam &Blacklist servers", origins);
    SpamEditRBLButton = new QPushButton("Edit DNS blacklist servers...", origins);
    o->addWidget(SpamRBLCheckBox);
    o->addWidget(SpamEditRBLButton, 0, Qt::AlignLeft);
    layout->addWidget(origins);

    KnownSpamGroupBox = new QGroupBox(" Block known spam ", page);
    auto* k = new QGridLayout(KnownSpamGroupBox);
    UseKivoCheckBox = new QCheckBox("Check the content of emails with Kivo", KnownSpamGroupBox);
    KivoAccountEdit = new QLineEdit(KnownSpamGroupBox);
    // The star lets the empty text pass as well as digits. The edit owns the validator and deletes
    // it.
    KivoAccountEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), KivoAccountEdit));
    KivoAccountEdit->setMaxLength(kKivoAccountMaxLength);
    KivoPasswordEdit = new QLineEdit(KnownSpamGroupBox);
    KivoPasswordEdit->setEchoMode(QLineEdit::Password);
    DisplayKnownSpamCheckBox =
        new QCheckBox("Display emails that are in the database of known spam", KnownSpamGroupBox);
    ProxyConfigButton = new QPushButton("Proxy configuration  >>", KnownSpamGroupBox);
    KivoTestButton = new QPushButton("Test", KnownSpamGroupBox);
    k->addWidget(UseKivoCheckBox, 0, 0, 1, 4);
    k->addWidget(new QLabel("Kivo account number", KnownSpamGroupBox), 1, 0);
    k->addWidget(KivoAccountEdit, 1, 1);
    k->addWidget(new QLabel("Password", KnownSpamGroupBox), 2, 0);
    k->addWidget(KivoPasswordEdit, 2, 1);
    k->addWidget(KivoTestButton, 2, 2);
    k->addWidget(DisplayKnownSpamCheckBox, 3, 0, 1, 4);
    k->addWidget(ProxyConfigButton, 4, 0, 1, 4, Qt::AlignLeft);
    KivoAccountEdit->setMaximumWidth(kKivoEditWidth);
    KivoPasswordEdit->setMaximumWidth(kKivoEditWidth);
    k->setColumnStretch(3, 1);
    layout->addWidget(KnownSpamGroupBox);
    KivoMissingLabel = new QLabel(page);
    KivoMissingLabel->setWordWrap(true);
    KivoMissingLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    KivoMissingLabel->hide();
    layout->addWidget(KivoMissingLabel);
    layout->addStretch();

    // Both DNS blacklist boxes show the one item.
    connect(RBLCheckBox, &QCheckBox::toggled, SpamRBLCheckBox, &QCheckBox::setChecked);
    // The pair cannot loop for ever, because setChecked emits toggled only when the state really
    // changes. Thanks to the mirroring, LoadControls and Entered deal with RBLCheckBox alone.
    connect(SpamRBLCheckBox, &QCheckBox::toggled, RBLCheckBox, &QCheckBox::setChecked);
    connect(SpamEditRBLButton, &QPushButton::clicked, this, [this] { EditRBLClick(); });
    // ConnectionsTabSheet is read when the button is clicked, so it does not matter that its page
    // is built after this one.
    connect(ProxyConfigButton, &QPushButton::clicked, this,
            [this] { PageControl->setCurrentWidget(ConnectionsTabSheet); });
    connect(UseKivoCheckBox, &QCheckBox::toggled, this, [this](bool on) { UseKivoToggled(on); });
    connect(KivoTestButton, &QPushButton::clicked, this, [this] { KivoTestClick(); });
    return page;
}

QWidget* TOptionsForm::BuildConnectionsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* proxy = new QGroupBox(" Proxy server ", page);
    auto* p = new QFormLayout(proxy);
    UseProxyCheckBox = new QCheckBox("Use a proxy server", proxy);
    ProxyServerEdit = new QLineEdit(proxy);
    ProxyPortEdit = new QLineEdit(proxy);
    ProxyPortEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), ProxyPortEdit));
    ProxyDefaultButton = new QPushButton("Use Default", proxy);
    ProxyDefaultButton->setToolTip("Use the Internet connection options from Windows");
    p->addRow(UseProxyCheckBox);
    p->addRow("Address:", ProxyServerEdit);
    p->addRow("Port:", ProxyPortEdit);
    ProxyPortEdit->setMaximumWidth(kPortEditWidth);
    p->addRow(ProxyDefaultButton);
    p->setAlignment(ProxyDefaultButton, Qt::AlignLeft);
    layout->addWidget(proxy);
    auto* internet = new QGroupBox(" Internet Connection ", page);
    auto* i = new QVBoxLayout(internet);
    DialUpCheckBox = new QCheckBox("&Dial up to the Internet when user checks mail", internet);
    ForceConnectionCheckBox = new QCheckBox("&Force mail check even if no connection is detected.", internet);
    i->addWidget(DialUpCheckBox);
    i->addWidget(ForceConnectionCheckBox);
    layout->addWidget(internet);
    layout->addStretch();
    connect(UseProxyCheckBox, &QCheckBox::toggled, this, [this] { UpdateProxy(); });
    connect(ProxyServerEdit, &QLineEdit::textChanged, this, [this] { UpdateProxy(); });
    connect(ProxyPortEdit, &QLineEdit::textChanged, this, [this] { UpdateProxy(); });
    // The system values go only into the controls; prefs_ gets them when OK saves. The entry
    // starts fresh on each click, so nothing typed earlier is carried over.
    connect(ProxyDefaultButton, &QPushButton::clicked, this, [this] {
        TAdvancedEntry e;
        SetSystemProxyValues(e);
        UseProxyCheckBox->setChecked(e.UseProxy);
        ProxyServerEdit->setText(QOptionsText(e.ProxyServer));
        ProxyPortEdit->setText(QOptionsText(e.ProxyPort));
        UpdateProxy();
    });
    return page;
}

// --- Set-up and loading ---

void TOptionsForm::Setup(const std::string& legalColumnNames, TPrefs* prefs, bool kivoAvailable,
                         TMessageFilterList* filters, TSharedBlacklist* blacklist) {
    // Shown only in debug mode, and loading goes on all the same with an empty list of names.
    if (legalColumnNames.empty() && DebugMode)
        ShowWarningMessage(
            "TOptionsForm.Prefs were written to before TOptionsForm.legalColumnNameList was assigned");
    legalNames_ = ParseLegalColumnNames(legalColumnNames);
    prefs_ = prefs;
    kivoAvailable_ = kivoAvailable;
    filters_ = filters;
    blacklist_ = blacklist;
    // The pages edit these copies, and the form writes the caller's lists only in OKButtonClick. A
    // null list leaves its copy as it was, and OK then skips it.
    if (blacklist) blacklistCopy_.Assign(*blacklist);
    if (filters) filtersCopy_.Assign(*filters);
    KivoTestButton->setVisible(DebugMode);
    // Must come last: LoadColumnGrid reads legalNames_, the refills read the two copies, and the
    // Kivo part reads kivoAvailable_. Without preferences nothing is loaded, and OK does nothing.
    if (prefs_) LoadControls();
}

void TOptionsForm::LoadControls() {
    // Stops AddressTicked and FilterTicked from writing to the copies during loading. The other
    // handlers still run, so enabling and captions follow the loaded values.
    FlagHold loading(loading_);
    const TOptionsValues v = LoadOptionsValues(*prefs_);
    (v.Strength == TStrength::None     ? NoneRadioButton
     : v.Strength == TStrength::Strong ? StrongRadioButton
                                       : CarefulRadioButton)
        ->setChecked(true);
    RBLCheckBox->setChecked(v.UseMapsRbl);
    LaunchCheckBox->setChecked(v.LaunchMailReader);
    CheckOnStartupCheckBox->setChecked(v.CheckOnStartup);
    SoundCheckBox->setChecked(v.EnableSound);
    MinutesSpinEdit->setValue(v.Minutes);
    CheckEveryCheckBox->setChecked(v.CheckOften);
    ExcludeTimeCheckBox->setChecked(v.ExcludeTime);
    ExcludeStartPicker->setTime(TimeOfDay(v.ExclusionStart));
    ExcludeEndPicker->setTime(TimeOfDay(v.ExclusionEnd));
    // The minimum goes first because setValue clamps to the range in force. After an earlier load
    // with a higher start, a low value would otherwise be pushed up and stay there.
    ThrottleTrackBar->setMinimum(ThrottleRangeStart(v.UseKivo));
    ThrottleTrackBar->setValue(v.LinesToDownload);
    // Set by hand because valueChanged does not fire when the loaded value equals the slider's
    // present one, which would leave the caption empty.
    ThrottleLabel->setText(QOptionsText(ThrottleCaption(ThrottleTrackBar->value())));
    UpdateCheckTimer();
    LoadColumnGrid();
    RefillAddressBoxes();
    // Nothing is added or removed here, so the old count and the present count are the same.
    RefillFilters(filtersCopy_.Count());
    // "Spam databases"
    UseKivoCheckBox->setChecked(v.UseKivo);
    KivoAccountEdit->setText(QOptionsText(v.KivoAccountText));
    KivoPasswordEdit->setText(QOptionsText(v.KivoPassword));
    DisplayKnownSpamCheckBox->setChecked(v.DisplayKnownSpam);
    if (!kivoAvailable_) {
        // If the box was checked, this fires UseKivoToggled(false), which gives the throttle the
        // minimum it has without Kivo.
        UseKivoCheckBox->setChecked(false);
        DisplayKnownSpamCheckBox->setChecked(false);
        KivoAccountEdit->clear();
        KivoPasswordEdit->clear();
        // Disabling the group disables everything inside it, the test and proxy buttons included.
        KnownSpamGroupBox->setEnabled(false);
        const QString hint = QOptionsText(KivoDisabledHint());
        SpamDatabasesTabSheet->setToolTip(hint);
        PageControl->setTabToolTip(PageControl->indexOf(SpamDatabasesTabSheet), hint);
        // Said on the page too: a hint alone is easily missed.
        const std::string configured = prefs_->GetPrefString(kKivoSignatureLibraryPref, "");
        // Only an absolute configured path is shown as it stands. An empty or relative one, such
        // as "lib/x", is replaced by the default path under the program directory.
        const std::string path = std::filesystem::path(configured).is_absolute()
                                     ? configured
                                     : TSignatureLibrary::DefaultPath(platform::shell::programDir()).string();
        KivoMissingLabel->setText(hint + "\n" + QOptionsText(KivoLibraryPlacesText(path)));
        KivoMissingLabel->show();
    }
    // "Connections"
    UseProxyCheckBox->setChecked(v.Proxy.UseProxy);
    ProxyServerEdit->setText(QOptionsText(v.Proxy.ProxyServer));
    ProxyPortEdit->setText(QOptionsText(v.Proxy.ProxyPort));
    DialUpCheckBox->setChecked(v.DialUp);
    ForceConnectionCheckBox->setChecked(v.ForceConnection);
    // Needed even though the controls above are connected to it: loading an unchecked box and
    // empty texts into fresh controls changes nothing, so no signal fires and the edits would stay
    // enabled.
    UpdateProxy();
}

void TOptionsForm::LoadColumnGrid() {
    const std::vector<TColumnOrderRow> rows = ColumnOrderRows(legalNames_, *prefs_);
    ColumnGrid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        auto* item = new QTableWidgetItem(QOptionsText(rows[static_cast<size_t>(r)].Name));
        // Leaves out the editable flag, so a name can be ticked and selected but not retyped.
        // ColumnRows relies on the texts being the names that were loaded.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(rows[static_cast<size_t>(r)].Visible ? Qt::Checked : Qt::Unchecked);
        // The grid takes ownership and deletes the item that was in the cell before, so loading
        // again does not leak.
        ColumnGrid->setItem(r, 0, item);
    }
    // Gives the move buttons a row to work on from the start. With no rows the current row stays
    // -1 and MoveColumn returns at once.
    if (!rows.empty()) ColumnGrid->setCurrentCell(0, 0);
}

// Fits the rows when the dialog is shown, since a widget's font can still change through styles
// and parents up to that point.
void TOptionsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QtGridLayout adapter(*ColumnGrid);
    FitGridRowsToFont(adapter);
}

// Every page value other than the two named here opens the general page.
void TOptionsForm::SetActivePage(TOptionsPage page) {
    PageControl->setCurrentWidget(page == TOptionsPage::BlacklistAndFriends ? ListsTabSheet
                                  : page == TOptionsPage::Filters          ? FiltersTabSheet
                                                                           : GeneralTabSheet);
}

// The flag is kept because OKButtonClick hands it to both CheckOptions and SaveOptionsValues.
// Hiding a tab does not remove it, so indexOf still finds the page and Entered can still read its
// controls.
void TOptionsForm::SetConnectionsShown(bool shown) {
    connectionsShown_ = shown;
    PageControl->setTabVisible(PageControl->indexOf(ConnectionsTabSheet), shown);
}

// Compares page pointers instead of tab indexes, so reordering the tabs does not affect the
// result.
TOptionsFormPage TOptionsForm::CurrentPage() const {
    QWidget* page = PageControl->currentWidget();
    if (page == ListsTabSheet) return TOptionsFormPage::Lists;
    if (page == FiltersTabSheet) return TOptionsFormPage::Filters;
    if (page == SpamDatabasesTabSheet) return TOptionsFormPage::SpamDatabases;
    if (page == ConnectionsTabSheet) return TOptionsFormPage::Connections;
    return TOptionsFormPage::General;
}

// Reads top to bottom, so the order of the result is the order on screen. Items are used without a
// null check: LoadColumnGrid fills every row and MoveColumn puts both items back.
std::vector<TColumnOrderRow> TOptionsForm::ColumnRows() const {
    std::vector<TColumnOrderRow> rows;
    for (int r = 0; r < ColumnGrid->rowCount(); ++r) {
        const QTableWidgetItem* item = ColumnGrid->item(r, 0);
        rows.push_back({StdOptionsText(item->text()), item->checkState() == Qt::Checked});
    }
    return rows;
}

// The start in force now, which changes with UseKivoCheckBox, not the constant kThrottleStart.
int TOptionsForm::ThrottleStart() const { return ThrottleTrackBar->minimum(); }

// The counterpart of LoadControls: a new setting needs a line in both. Disabled controls are read
// too, so the minutes and times survive while their check box is off.
TOptionsValues TOptionsForm::Entered() const {
    TOptionsValues v;
    // No button checked counts as Careful, the same fallback LoadControls uses for a strength that
    // is neither None nor Strong.
    v.Strength = NoneRadioButton->isChecked()     ? TStrength::None
                 : StrongRadioButton->isChecked() ? TStrength::Strong
                                                  : TStrength::Careful;
    v.UseMapsRbl = RBLCheckBox->isChecked();
    v.LaunchMailReader = LaunchCheckBox->isChecked();
    v.EnableSound = SoundCheckBox->isChecked();
    v.CheckOnStartup = CheckOnStartupCheckBox->isChecked();
    v.CheckOften = CheckEveryCheckBox->isChecked();
    v.Minutes = MinutesSpinEdit->value();
    v.ExcludeTime = ExcludeTimeCheckBox->isChecked();
    v.ExclusionStart = SecondsOfDay(ExcludeStartPicker->time());
    v.ExclusionEnd = SecondsOfDay(ExcludeEndPicker->time());
    v.LinesToDownload = ThrottleTrackBar->value();
    v.UseKivo = UseKivoCheckBox->isChecked();
    v.KivoAccountText = StdOptionsText(KivoAccountEdit->text());
    v.KivoPassword = StdOptionsText(KivoPasswordEdit->text());
    v.DisplayKnownSpam = DisplayKnownSpamCheckBox->isChecked();
    v.Proxy.UseProxy = UseProxyCheckBox->isChecked();
    v.Proxy.ProxyServer = StdOptionsText(ProxyServerEdit->text());
    v.Proxy.ProxyPort = StdOptionsText(ProxyPortEdit->text());
    v.DialUp = DialUpCheckBox->isChecked();
    v.ForceConnection = ForceConnectionCheckBox->isChecked();
    return v;
}

// --- "General" ---

void TOptionsForm::UpdateCheckTimer() {
    const TCheckTimerEnabling e = CheckTimerEnabling(CheckEveryCheckBox->isChecked(), ExcludeTimeCheckBox->isChecked());
    // ExcludeTimeCheckBox goes with the minutes, so the excluded times can only be switched when
    // regular checking allows it. The list type is spelled out because the widgets have different
    // classes and a plain braced list could not deduce one.
    for (QWidget* w : std::initializer_list<QWidget*>{MinutesSpinEdit, MinutesLabel, ExcludeTimeCheckBox})
        w->setEnabled(e.Minutes);
    for (QWidget* w : std::initializer_list<QWidget*>{ExcludeStartPicker, ToLabel, ExcludeEndPicker})
        w->setEnabled(e.Times);
}

void TOptionsForm::MoveColumn(int delta) {
    const int from = ColumnGrid->currentRow();
    const int to = from + delta;
    // from needs its own test: with no current row and delta 1, -1 + 1 gives 0, which looks like a
    // valid target. With five rows, moving row 4 down gives 5 and stops here.
    if (from < 0 || to < 0 || to >= ColumnGrid->rowCount()) return;
    // Both items are taken out before either is put back, because a table refuses an item it
    // already owns and deletes the one it replaces. With row 2 and delta -1, rows 2 and 1 change
    // places.
    QTableWidgetItem* moving = ColumnGrid->takeItem(from, 0);
    QTableWidgetItem* other = ColumnGrid->takeItem(to, 0);
    ColumnGrid->setItem(from, 0, other);
    ColumnGrid->setItem(to, 0, moving);
    // The selection travels with the moved name, so repeated clicks keep moving the same one.
    ColumnGrid->setCurrentCell(to, 0);
}

void TOptionsForm::ToggleColumn() {
    QTableWidgetItem* item = ColumnGrid->item(ColumnGrid->currentRow(), 0);
    // With no current row the lookup gives null and nothing happens. The grid has no change
    // handler; its check marks are read only on OK.
    if (item) item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TOptionsForm::EditRBLClick() {
    std::string zones = prefs_->GetPrefString(pref::BlackholeLists.Name, kDefaultBlackholeLists);
    // Written as soon as the sub-dialog is accepted, without waiting for this form's OK. If it is
    // cancelled, the stored zones stay as they are.
    if (EditDNSBlacklistZones(this, zones)) prefs_->SetPref(pref::BlackholeLists.Name, zones);
}

void TOptionsForm::SpecifyClick() {
    TSelectMailClientForm form(this);
    form.LoadFromPrefs(prefs_);
    form.exec();
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == ColumnGrid || watched == FiltersListBox)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Zero means the key is no move and falls through to the Space test.
        if (const int delta = MoveKeyDelta(key)) {
            if (watched == ColumnGrid)
                MoveColumn(delta);
            else
                MoveFilter(delta);
            // The key is swallowed even when the row is already at the end and nothing moved;
            // otherwise the view would use it to change its selection.
            return true;
        }
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            if (watched == ColumnGrid) {
                ToggleColumn();
            } else if (QListWidgetItem* item = FiltersListBox->currentItem()) {
                // This fires itemChanged, so FilterTicked carries the new state into filtersCopy_.
                item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            }
            // The views flip the check mark on Space themselves, so passing the key on would undo
            // the toggle just made.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --- "Blacklist && friends list" ---

int TOptionsForm::SelectedEntry(bool friends) const {
    // Returns an index into blacklistCopy_, not a row, or -1 when nothing fitting is selected.
    // Callers must test for -1, since the Edit and Delete buttons are enabled by the number of
    // rows and not by the selection.
    const QListWidgetItem* item = AddressBox(friends)->currentItem();
    if (!item) return -1;
    // One store holds both lists, so a row number in a box says nothing about the index and the
    // text is looked up. An entry found on the other list is turned down.
    const int index = blacklistCopy_.IndexOfAddress(StdOptionsText(item->text()));
    if (index < 0 || blacklistCopy_.IsWhitelistEntry(index) != friends) return -1;
    return index;
}

void TOptionsForm::RefillAddressBox(bool friends) {
    QListWidget* box = AddressBox(friends);
    // Read before the fill clears the box, as the row is lost after that.
    const int before = box->currentRow();
    {
        // Without this hold, setFlags in AddItem would fire itemChanged while the new item is
        // still unticked, and AddressTicked would switch the entry off in blacklistCopy_ in the
        // middle of the fill.
        FlagHold filling(filling_);
        QtCheckListItems items(*box);
        blacklistCopy_.FillCheckListBox(items, friends);
        box->setCurrentRow(AddressSelectionAfterRefill(before, box->count()));
    }
    const bool any = box->count() > 0;
    (friends ? FriendsEditButton : BlacklistEditButton)->setEnabled(any);
    (friends ? FriendsDeleteButton : BlacklistDeleteButton)->setEnabled(any);
}

// Both boxes are drawn from the one blacklistCopy_, so a change made for either list refreshes
// both.
void TOptionsForm::RefillAddressBoxes() {
    RefillAddressBox(false);
    RefillAddressBox(true);
}

// Turns a blacklistCopy_ index back into a row by looking up each row's text. If no row matches,
// the selection left by the refill stays.
void TOptionsForm::SelectEntry(bool friends, int index) {
    QListWidget* box = AddressBox(friends);
    for (int r = 0; r < box->count(); ++r)
        if (blacklistCopy_.IndexOfAddress(StdOptionsText(box->item(r)->text())) == index) {
            box->setCurrentRow(r);
            return;
        }
}

void TOptionsForm::AddressTicked(bool friends, int row) {
    // Only ticks made by the user or by the Space key may pass; those made while filling or
    // loading came from the copy in the first place.
    if (filling_ || loading_ || row < 0) return;
    const QListWidgetItem* item = AddressBox(friends)->item(row);
    const int index = blacklistCopy_.IndexOfAddress(StdOptionsText(item->text()));
    if (index < 0 || blacklistCopy_.IsWhitelistEntry(index) != friends) return;
    blacklistCopy_.SetEnabled(index, item->checkState() == Qt::Checked);
}

void TOptionsForm::AddEntryClick(bool friends) {
    std::string value;
    if (!AskBlacklistEntry(this, friends, value)) return;
    // The result is an index in blacklistCopy_ and the new entry starts out ticked. Its row is
    // known only after the refill, so SelectEntry comes last.
    const int index = blacklistCopy_.AddEntry(value, true, friends);
    RefillAddressBoxes();
    SelectEntry(friends, index);
}

void TOptionsForm::EditEntryClick(bool friends) {
    const int index = SelectedEntry(friends);
    if (index < 0) return;
    // Taken as a string of its own, because the entry it comes from is deleted further down.
    const std::string old = blacklistCopy_.GetBlacklistInfo(index)->Text;
    std::string value = old;
    // Unchanged text ends here, so pressing OK without an edit keeps the entry and its tick.
    if (!AskBlacklistEntry(this, friends, value) || value == old) return;
    // An edit is a delete followed by an add. index must not be used after this line; the new
    // entry has its own, in added, and goes in enabled.
    blacklistCopy_.DeleteEntry(index);
    const int added = blacklistCopy_.AddEntry(value, true, friends);
    RefillAddressBoxes();
    SelectEntry(friends, added);
}

void TOptionsForm::DeleteEntryClick(bool friends) {
    const int index = SelectedEntry(friends);
    if (index < 0) return;
    // There is no question first, unlike for filters. The caller's list follows only on OK.
    blacklistCopy_.DeleteEntry(index);
    RefillAddressBoxes();
}

void TOptionsForm::ListOptionsClick(bool friends) {
    // The sub-dialog works on a copy of the preferences, so cancelling it leaves prefs_ alone.
    // Accepting it changes prefs_ at once.
    TPrefs copy;
    copy.Import(*prefs_);
    if (!EditBlacklistOptions(this, friends, copy)) return;
    prefs_->Assign(copy);
    const bool sort = prefs_->GetPrefBoolean(pref::SortBlacklistByDomain.Name, false);
    // A refill is needed only when the sort order really changed; otherwise both boxes keep their
    // contents and selection.
    if (sort != blacklistCopy_.SortByDomain()) {
        blacklistCopy_.SetSortByDomain(sort);
        RefillAddressBoxes();
    }
}

// --- "Filters" ---

void TOptionsForm::RefillFilters(int oldCount, int movedTo) {
    const int before = FiltersListBox->currentRow();
    {
        // FilterTicked must stay quiet here: setFlags below fires itemChanged while the new item
        // is still unticked, so each filter would be switched off just before its Enabled is read,
        // and the whole list would end up disabled.
        FlagHold filling(filling_);
        FiltersListBox->clear();
        for (int i = 0; i < filtersCopy_.Count(); ++i) {
            const TMessageFilter* f = filtersCopy_.GetFilter(i);
            // A null filter still gets a row, with an empty name, so that row numbers and
            // filtersCopy_ indexes stay equal. The other filter methods use the row as the index.
            auto* item = new QListWidgetItem(QOptionsText(f ? f->Name : std::string()), FiltersListBox);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(f && f->Enabled ? Qt::Checked : Qt::Unchecked);
        }
        // The new selection is worked out from the old row and both counts: after adding to three
        // filters, oldCount is 3 and the present count 4. That is why callers read the count
        // before they change the list.
        FiltersListBox->setCurrentRow(FilterSelectionAfterRefill(before, oldCount, filtersCopy_.Count(), movedTo));
    }
    ShowFilterDescription();
    // Called directly because an empty list on first load keeps row -1 and fires no signal, which
    // would leave Modify and Delete enabled.
    UpdateFilterButtons();
}

void TOptionsForm::ShowFilterDescription() {
    FilterDescriptionMemo->clear();
    const int row = FiltersListBox->currentRow();
    if (row < 0 || row >= filtersCopy_.Count()) return;
    const TMessageFilter* filter = filtersCopy_.GetFilter(row);
    if (!filter) return;
    // A cursor writes to the document itself, so the memo's read-only setting does not get in the
    // way.
    QTextCursor cursor(FilterDescriptionMemo->document());
    for (const TRichTextRun& run : ReadFilterRTF(filter->GetRTFDescription())) {
        // A new format for each run keeps bold or colour from carrying over into the next one.
        QTextCharFormat format;
        // The default colour is left unset, so that text follows the colours of the current theme.
        if (run.Colour != kRunDefaultColour) format.setForeground(RunColour(run.Colour));
        if (run.Bold) format.setFontWeight(QFont::Bold);
        format.setFontItalic(run.Italic);
        cursor.insertText(QOptionsText(run.Text), format);
    }
}

void TOptionsForm::UpdateFilterButtons() {
    const bool selected = FiltersListBox->currentRow() >= 0;
    ModifyFilterButton->setEnabled(selected);
    DeleteFilterButton->setEnabled(selected);
    // Changing priority needs at least two filters. The buttons stay enabled on the first and last
    // row, where MoveFilter does nothing.
    const bool several = filtersCopy_.Count() > 1;
    for (QWidget* w : std::initializer_list<QWidget*>{FilterPriorityLabel, FilterUpButton, FilterDownButton})
        w->setEnabled(several);
}

void TOptionsForm::FilterTicked(int row) {
    if (filling_ || loading_ || row < 0 || row >= filtersCopy_.Count()) return;
    if (TMessageFilter* f = filtersCopy_.GetFilter(row)) {
        f->Enabled = FiltersListBox->item(row)->checkState() == Qt::Checked;
        // Redraws the description of the current row, which need not be the row whose box was
        // ticked.
        ShowFilterDescription();
    }
}

void TOptionsForm::AddFilterClick() {
    // The editor fills in a filter that belongs to no list yet. If it is cancelled the object is
    // simply dropped; if not, ownership moves to filtersCopy_ in Add.
    auto filter = std::make_unique<TMessageFilter>();
    std::vector<std::string> taken;
    for (int i = 0; i < filtersCopy_.Count(); ++i)
        if (const TMessageFilter* f = filtersCopy_.GetFilter(i)) taken.push_back(f->Name);
    if (!EditFilter(this, *filter, taken)) return;
    const int oldCount = filtersCopy_.Count();
    filtersCopy_.Add(std::move(filter));
    RefillFilters(oldCount);
}

void TOptionsForm::ModifyFilterClick() {
    const int row = FiltersListBox->currentRow();
    if (row < 0 || row >= filtersCopy_.Count()) return;
    TMessageFilter* selected = filtersCopy_.GetFilter(row);
    if (!selected) return;
    std::vector<std::string> taken;
    for (int i = 0; i < filtersCopy_.Count(); ++i)
        if (const TMessageFilter* f = filtersCopy_.GetFilter(i)) taken.push_back(f->Name);
    // The filter's own name is taken out of the names in use, so that keeping it does not count as
    // a clash. Only one occurrence goes: with A, B, B and a B selected, A and B remain.
    const auto own = std::find(taken.begin(), taken.end(), selected->Name);
    if (own == taken.end())
        ShowInternalError("G345");
    else
        taken.erase(own);
    // EditFilter works on this copy, so cancelling leaves the selected filter unchanged. Assigning
    // back into the same object keeps its place in the priority order.
    TMessageFilter copy;
    copy.Assign(*selected);
    if (!EditFilter(this, copy, taken)) return;
    selected->Assign(copy);
    RefillFilters(filtersCopy_.Count());
}

void TOptionsForm::DeleteFilterClick() {
    const int row = FiltersListBox->currentRow();
    if (row < 0 || row >= filtersCopy_.Count()) return;
    const TMessageFilter* f = filtersCopy_.GetFilter(row);
    // The name is kept as a string for the question; a null filter gives an empty one and can
    // still be deleted.
    const std::string name = f ? f->Name : std::string();
    if (!AskYesNo("Are you sure you want to remove " + name + " from your filters?", "Confirm deletion",
                  platform::ports::MsgIcon::Question))
        return;
    // Must be read before the delete, since RefillFilters compares it with the new count.
    const int oldCount = filtersCopy_.Count();
    filtersCopy_.Delete(row);
    RefillFilters(oldCount);
}

void TOptionsForm::MoveFilter(int delta) {
    const int from = FiltersListBox->currentRow();
    const int to = from + delta;
    if (from < 0 || to < 0 || to >= filtersCopy_.Count()) return;
    // The target row is also passed to RefillFilters, so the selection can follow the filter. With
    // four filters and row 0, delta 1 calls Move(0, 1) and passes 1 on.
    filtersCopy_.Move(from, to);
    RefillFilters(filtersCopy_.Count(), to);
}

// --- "Spam databases" ---

void TOptionsForm::UseKivoToggled(bool checked) {
    // A raised start raises the position with it.
    ThrottleTrackBar->setMinimum(ThrottleRangeStart(checked));
}

void TOptionsForm::KivoTestClick() {
    const std::string account = StdOptionsText(KivoAccountEdit->text());
    const std::string password = TrimBlanks(StdOptionsText(KivoPasswordEdit->text()));
    // The typed values are checked before any connection is made. A text that is not empty means a
    // problem, and Focus tells which edit to go to.
    const TKivoTestCheck check = CheckKivoTest(account, password);
    if (!check.Text.empty()) {
        ShowPlainMessage(check.Text);
        FocusAndSelectEdit(check.Focus == TKivoTestFocus::AccountNumber ? KivoAccountEdit : KivoPasswordEdit);
        return;
    }
    // A transport of its own, on the service and the proxy the program uses.
    TKivoSOAPVer1Transport transport(platform::ports::SystemRandom::instance());
    // The address and the proxy come from prefs_, not from the controls, so proxy changes not yet
    // confirmed with OK have no part in the test. Only the account and the password are taken as
    // typed.
    transport.SetServiceURL(ReadStringPref(*prefs_, pref::KivoServiceURL));
    transport.SetGatewayNamespace(prefs_->GetPrefString(kKivoGatewayNamespacePref, kDefaultKivoGatewayNamespace));
    const TProxySettings proxy = ReadProxySettings(*prefs_, SystemProxyDefaults());
    transport.SetProxy(proxy.Use, proxy.Server, proxy.Port, "", "");
    transport.SetCredentials(KivoAccountFromText(account), password);
    // GetTime is called directly, so the dialog does not respond until it returns. Override
    // cursors stack, so each set needs its restore, done here before the result box opens so that
    // the box has a normal pointer.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int code = transport.GetTime();
    QApplication::restoreOverrideCursor();
    ShowPlainMessage(KivoTestResultText(code));
}

// --- "Connections" ---

void TOptionsForm::UpdateProxy() {
    const bool use = UseProxyCheckBox->isChecked();
    ProxyServerEdit->setEnabled(use);
    ProxyPortEdit->setEnabled(use);
    // The button is useful only while the entries differ from the system's, so this depends on all
    // three controls and is worked out again whenever one of them changes.
    ProxyDefaultButton->setEnabled(ProxyDiffersFromSystem(StdOptionsText(ProxyServerEdit->text()),
                                                          StdOptionsText(ProxyPortEdit->text()), use));
}

// --- OK and Help ---

void TOptionsForm::OKButtonClick() {
    // Without preferences from Setup there is nowhere to save to, and the dialog stays open.
    if (!prefs_) return;
    const TOptionsValues values = Entered();
    const std::vector<TColumnOrderRow> rows = ColumnRows();
    // The check comes before anything is written, so a failure leaves prefs_ and the caller's
    // lists as they were and the dialog open for a correction.
    if (const auto failure = CheckOptions(values, rows, connectionsShown_)) {
        ShowWarningMessage(failure->Text);
        if (failure->Page == TOptionsFormPage::General) {
            PageControl->setCurrentWidget(GeneralTabSheet);
            ColumnGrid->setFocus();
        } else {
            // Any failure that is not on the general page is treated as one of the proxy entries,
            // and any control other than the port means the server edit.
            PageControl->setCurrentWidget(ConnectionsTabSheet);
            FocusAndSelectEdit(failure->Control == "ProxyPortEdit" ? ProxyPortEdit : ProxyServerEdit);
        }
        return;
    }
    // From here on everything is written: first the preferences, then the two lists. accept comes
    // last, since it ends exec with the result that RunOptions turns into true.
    SaveOptionsValues(*prefs_, values, rows, connectionsShown_, kivoAvailable_);
    if (blacklist_) blacklist_->Assign(blacklistCopy_);
    if (filters_) filters_->Assign(filtersCopy_);
    accept();
}

void TOptionsForm::HelpClick() {
    // Section 0 means the page has no help, and the click does nothing.
    if (const uint8_t section = OptionsHelpSection(CurrentPage())) ShowHelpSection(section);
}

// Blocks until the dialog closes, so the referenced arguments only need to live for this call. On
// false the two lists have not been assigned to, but workingTree may already hold what an accepted
// sub-dialog wrote.
bool TQtOptionsDialog::RunOptions(const std::string& columnNames, TPrefs& workingTree, bool kivoAvailable,
                                  TMessageFilterList& filters, TSharedBlacklist& blacklist,
                                  TOptionsPage firstPage) {
    TOptionsForm form(QApplication::activeWindow());
    form.Setup(columnNames, &workingTree, kivoAvailable, &filters, &blacklist);
    form.SetActivePage(firstPage);
    return form.exec() == QDialog::Accepted;
}

}  // namespace quorvane
