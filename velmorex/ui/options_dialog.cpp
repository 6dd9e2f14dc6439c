/*
 * Lets the user edit the program's options on tabbed pages and hands them back in one go.
 * COptionsDlg holds a reference to the caller's OptionsValues, fills the pages from it while being
 * built, and writes to it only in accept(), so Cancel leaves out that copying. On the pages
 * defined here values move in two steps: OnInitDialog turns settings into plain members, and
 * UpdateData carries those members to the widgets (false) or back from them (true). Anything that
 * reads the members must therefore call UpdateData(true) first.
 */
#include "velmorex/ui/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "velmorex/ui/controls/page_tab_ctrl.h"
#include "velmorex/ui/controls/resources.h"
#include "velmorex/ui/ui_text.h"
#include "velmorex/ui/wipe_options_page.h"

namespace velmorex::ui {
namespace {

constexpr QSize kDialogSize{440, 340};
constexpr QRect kTabsPlace{8, 8, 424, 286};
// A page fills the pane below the tab row.
constexpr QSize kPageSize{kTabsPlace.width() - 8, kTabsPlace.height() - 28 - 4};
constexpr int kMinutesWidth = 48;

QCheckBox* NumberedCheck(QWidget* parent, int id, const char* text) {
    return Numbered(new QCheckBox(QString::fromUtf8(text), parent), id);
}

void ShowWarning(platform::ports::MessageBoxPort& boxes, const std::string& text) {
    platform::ports::MessageBoxRequest box;
    box.text = text;
    box.caption = "Velmora";
    box.icon = platform::ports::MsgIcon::Warning;
    (void)boxes.show(box);
}

}  // namespace

// --- Files ---------------------------------------------------------------------

CFilesOptionsPage::CFilesOptionsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QString::number(kTemplate));
    savePath_ = NumberedCheck(this, kSavePath, "Go to last used folder on start-up");
    exploreDrive_ = NumberedCheck(this, kExploreDrive, "Explore drive after mounting (file manager)");
    flatButtons_ = NumberedCheck(this, kFlatButtons, "Flat buttons (Needs restart Velmora)");
    auto* column = new QVBoxLayout(this);
    for (QCheckBox* c : {savePath_, exploreDrive_, flatButtons_}) column->addWidget(c);
    column->addStretch(1);
}

// The explore switch sits in OptionsValues itself, while the other two belong to its
// ManagerSettings; accept() writes them back by the same split. The stored numbers become bools
// here, so any value other than 0 ticks the box.
void CFilesOptionsPage::OnInitDialog(const OptionsValues& values) {
    savePath = values.settings.bSavePath != 0;
    exploreDrive = values.bExploreDrive != 0;
    flatButtons = values.settings.bFlatButtons != 0;
    UpdateData(false);
}

void CFilesOptionsPage::UpdateData(bool save) {
    if (save) {
        savePath = savePath_->isChecked();
        exploreDrive = exploreDrive_->isChecked();
        flatButtons = flatButtons_->isChecked();
        return;
    }
    savePath_->setChecked(savePath);
    exploreDrive_->setChecked(exploreDrive);
    flatButtons_->setChecked(flatButtons);
}

// --- Hot Keys ------------------------------------------------------------------

CHotKeyOptionsPage::CHotKeyOptionsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QString::number(kTemplate));
    enable_ = NumberedCheck(this, kEnable, "Hot Key Enable");
    shift_ = NumberedCheck(this, kShift, "Shift");
    control_ = NumberedCheck(this, kControl, "Control");
    alt_ = NumberedCheck(this, kAlt, "Alt");
    win_ = NumberedCheck(this, kWin, "Win");
    key_ = Numbered(new QComboBox(this), kKey);
    // The list order carries meaning: index 0 is F1, and Key() adds the index to kFirstKey. Index
    // 4 is F5 and gives 112 + 4 = 116, so inserting or reordering entries would change which key
    // is stored.
    for (int i = 1; i <= 12; ++i) key_->addItem(QStringLiteral("F%1").arg(i));
    // clicked comes from the user's action and not from setChecked, so filling the page does not
    // run this handler. That is why OnInitDialog calls enableKeyControls itself.
    connect(enable_, &QCheckBox::clicked, this, [this] {
        UpdateData(true);
        enableKeyControls();
    });

    auto* column = new QVBoxLayout(this);
    auto* text = new QLabel("All virtual drives will be dismounted by pressing Hot Key", this);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addWidget(enable_);
    auto* keys = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{shift_, control_, alt_, win_}) keys->addWidget(w);
    keys->addWidget(key_);
    keys->addStretch(1);
    column->addLayout(keys);
    column->addStretch(1);
}

// Takes the modifier mask apart into one bool per check box and turns the key code into a list
// index: 112 becomes 0, 123 becomes 11. The members must be set before the last two calls, since
// both work from them.
void CHotKeyOptionsPage::OnInitDialog(const ManagerSettings& s) {
    alt = (s.nDismountHotModifiers & kModAlt) != 0;
    control = (s.nDismountHotModifiers & kModControl) != 0;
    shift = (s.nDismountHotModifiers & kModShift) != 0;
    win = (s.nDismountHotModifiers & kModWin) != 0;
    keyIndex = static_cast<int>(s.nDismountHotKey) - kFirstKey;
    enabled = s.bEnableDismountHotKey != 0;
    UpdateData(false);
    enableKeyControls();
}

void CHotKeyOptionsPage::UpdateData(bool save) {
    if (save) {
        shift = shift_->isChecked();
        control = control_->isChecked();
        alt = alt_->isChecked();
        win = win_->isChecked();
        keyIndex = key_->currentIndex();
        enabled = enable_->isChecked();
        return;
    }
    shift_->setChecked(shift);
    control_->setChecked(control);
    alt_->setChecked(alt);
    win_->setChecked(win);
    // A key outside the list selects nothing.
    key_->setCurrentIndex(keyIndex >= 0 && keyIndex < key_->count() ? keyIndex : -1);
    enable_->setChecked(enabled);
}

// Follows the member `enabled`, not the check box, so the member has to be current before the
// call. The switch itself is left out of the list; otherwise it could not be ticked again once it
// was off.
void CHotKeyOptionsPage::enableKeyControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{shift_, control_, alt_, win_, key_}) w->setEnabled(enabled);
}

// Inverse of the unpacking in OnInitDialog: Control and Shift ticked give 2 | 4 = 6, and no tick
// gives 0. Works on the members as last read by UpdateData(true).
uint32_t CHotKeyOptionsPage::Modifiers() const {
    return (alt ? kModAlt : 0) | (control ? kModControl : 0) | (shift ? kModShift : 0) | (win ? kModWin : 0);
}

// --- AutoDismount --------------------------------------------------------------

CAutoDismountOptionsPage::CAutoDismountOptionsPage(platform::ports::MessageBoxPort& boxes, QWidget* parent)
    : QWidget(parent), boxes_(boxes) {
    setObjectName(QString::number(kTemplate));
    enable_ = NumberedCheck(this, kEnable, "Dismount containers after");
    minutes_ = Numbered(new QLineEdit(this), kMinutes);
    minutes_->setFixedWidth(kMinutesWidth);
    // Routes the edit's key presses through eventFilter below, which turns the up and down keys
    // into spin steps.
    minutes_->installEventFilter(this);
    // The spin control at the edit's right: up and down arrows.
    auto* spin = Numbered(new QWidget(this), kSpin);
    auto* arrows = new QVBoxLayout(spin);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    up_ = new QToolButton(spin);
    down_ = new QToolButton(spin);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    // Each arrow takes half the edit's height, so the pair lines up with it. Auto-repeat keeps
    // stepping while an arrow is held down, and without a focus policy a click leaves the keyboard
    // focus where it was.
    for (QToolButton* b : {up_, down_}) {
        b->setFixedSize(16, minutes_->sizeHint().height() / 2);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        arrows->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
    // UpdateData sets autoDismount before it looks at the minutes, so the enabling below is right
    // even when the text is refused and the result is dropped. Disabling the arrows' parent widget
    // disables both of them at once.
    connect(enable_, &QCheckBox::clicked, this, [this] {
        (void)UpdateData(true);
        minutes_->setEnabled(autoDismount);
        up_->parentWidget()->setEnabled(autoDismount);
    });

    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(enable_);
    auto* edit = new QHBoxLayout;
    edit->setSpacing(0);
    edit->addWidget(minutes_);
    edit->addWidget(spin);
    row->addLayout(edit);
    row->addWidget(new QLabel("minutes of", this));
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(new QLabel("not using the computer", this));
    column->addStretch(1);
}

void CAutoDismountOptionsPage::OnInitDialog(const ManagerSettings& s) {
    autoDismount = s.bAutoDismount != 0;
    minutes = static_cast<int>(s.iAutoDismountTime);
    UpdateData(false);
    minutes_->setEnabled(autoDismount);
    up_->parentWidget()->setEnabled(autoDismount);
}

// Writing shows the minutes unclamped but starts the spin position within its range: 250 appears
// as 250 while the position becomes 100. Reading updates the check box member first, so a false
// result means that only `minutes` is left as it was. An empty text fails toInt and is refused
// like letters are.
bool CAutoDismountOptionsPage::UpdateData(bool save) {
    if (!save) {
        enable_->setChecked(autoDismount);
        minutes_->setText(QString::number(minutes));
        spinPosition_ = std::clamp(minutes, kSpinLow, kSpinHigh);
        return true;
    }
    autoDismount = enable_->isChecked();
    bool ok = false;
    const int value = minutes_->text().trimmed().toInt(&ok);
    // The minutes are kept unsigned: a negative number would come back as
    // some eight thousand years.
    if (!ok || value < 0) {
        ShowWarning(boxes_, "Please enter an integer.");
        return false;
    }
    minutes = value;
    return true;
}

// A typed number takes precedence over the remembered position, and text that does not parse falls
// back to it. With 7 typed, a step down gives 6; with 250 typed, a step up clamps to 100 and stays
// there; with letters typed after a last position of 15, a step up writes 16. The limits bind only
// the stepping: a larger number typed by hand is still accepted by UpdateData.
void CAutoDismountOptionsPage::step(int delta) {
    bool ok = false;
    const int typed = minutes_->text().trimmed().toInt(&ok);
    if (ok) spinPosition_ = std::clamp(typed, kSpinLow, kSpinHigh);
    spinPosition_ = std::clamp(spinPosition_ + delta, kSpinLow, kSpinHigh);
    minutes_->setText(QString::number(spinPosition_));
}

// Returning true consumes the key, so the line edit does not handle it as well. Other keys and
// events go on to the base class, which lets normal typing through.
bool CAutoDismountOptionsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == minutes_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- COptionsDlg ---------------------------------------------------------------

COptionsDlg::COptionsDlg(platform::ports::MessageBoxPort& boxes, OptionsValues& values, QWidget* parent)
    : QDialog(parent), boxes_(boxes), values_(values) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle("Options...");
    setModal(true);
    setFixedSize(kDialogSize);
    tabs_ = Numbered(new controls::CPageTabCtrl(this), kTabs);
    tabs_->setGeometry(kTabsPlace);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    // QRect::bottom() is top + height - 1, here 8 + 286 - 1 = 293, so the buttons start at 303 and
    // end at 332, inside the dialog's height of 340. A taller tab area needs a taller dialog too.
    buttons->setGeometry(kTabsPlace.left(), kTabsPlace.bottom() + 10, kTabsPlace.width(), 30);
    connect(buttons, &QDialogButtonBox::accepted, this, &COptionsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COptionsDlg::reject);
    // Has to come after tabs_ is created, because the pages are built as its children.
    OnInitDialog();
}

void COptionsDlg::OnInitDialog() {
    tabs_->SetImageList(controls::CImageList(controls::ResourcePixmap(kTabImages), kTabImageWidth, QColor(0, 255, 0)));
    files_ = new CFilesOptionsPage(tabs_);
    wipe_ = new CWipeOptionsPage(boxes_, tabs_);
    hotKeys_ = new CHotKeyOptionsPage(tabs_);
    autoDismount_ = new CAutoDismountOptionsPage(boxes_, tabs_);
    files_->OnInitDialog(values_);
    wipe_->OnInitDialog(values_.settings);
    hotKeys_->OnInitDialog(values_.settings);
    autoDismount_->OnInitDialog(values_.settings);
    // The array's order is the order of the tabs. Each page has already been filled by its
    // OnInitDialog at this point, and each tab uses image 0 of the list.
    const std::pair<QWidget*, const char*> pages[] = {
        {files_, "Files"}, {wipe_, "Wipe"}, {hotKeys_, "Hot Keys"}, {autoDismount_, "AutoDismount"}};
    for (const auto& [page, title] : pages) {
        page->resize(kPageSize);
        tabs_->AddTab(page, QString::fromUtf8(title), 0);
    }
    tabs_->SetSelectedColor(QColor(0, 0, 100));
    tabs_->SetHoverColor(QColor(255, 0, 0));
}

// All pages are read, and their warnings shown, before the first setting is written, so values_
// still holds the old state while a message is open. Neither warning returns early: the copying
// below and the closing happen in either case.
void COptionsDlg::accept() {
    files_->UpdateData(true);
    if (const auto message = wipe_->CheckRanges()) ShowWarning(boxes_, *message);
    hotKeys_->UpdateData(true);
    (void)autoDismount_->UpdateData(true);

    ManagerSettings& s = values_.settings;
    s.bSavePath = files_->savePath;
    values_.bExploreDrive = files_->exploreDrive;
    s.bFlatButtons = files_->flatButtons;
    wipe_->Apply(s);
    s.nDismountHotModifiers = hotKeys_->Modifiers();
    s.nDismountHotKey = hotKeys_->Key();
    s.bEnableDismountHotKey = hotKeys_->enabled;
    s.bAutoDismount = autoDismount_->autoDismount;
    // After a refused text this is the last number the page accepted. If the page was filled with
    // 20 and the edit now holds letters, 20 is stored again.
    s.iAutoDismountTime = static_cast<uint32_t>(autoDismount_->minutes);
    QDialog::accept();
}

}  // namespace velmorex::ui
