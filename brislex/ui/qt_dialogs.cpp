/*
 * Builds the program's dialogs as Qt windows and ties each one to the controller that runs it. A
 * dialog number is looked up among the registered window makers first and in the tables of
 * controls second; what comes out is a ControlDialog that maps control numbers to widgets. Events
 * travel from widget to controller, and the controller answers through the dialog's setters.
 * QtDialogHost drives the cycle: make the window, attach it, let the controller fill it, refresh
 * it, show it and detach it at the end. Controllers are held by reference or address, so they must
 * outlive their windows.
 */
#include "brislex/ui/qt_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "brislex/ui/audio_dialogs.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/paint_canvas.h"
#include "brislex/ui/prompt_windows.h"

namespace brislex::ui {

namespace {

using K = ControlTemplate::Kind;

// Built on the first call and not changed afterwards, so the pointers into it that
// DialogTemplateOf returns stay valid until the program ends.
const std::vector<DialogTemplate>& templates() {
    // Rows stand in display order from top to bottom, except that Button and DefaultButton rows
    // are gathered into one line at the bottom. A control number has to be unique only within its
    // dialog: 1061 and -1 recur in several. A number repeated inside one dialog would leave only
    // the later widget reachable.
    static const std::vector<DialogTemplate> table = {
        {180, "Adding files...", {{1061, K::Text, "Adding file:"}, {1062, K::Text, "File name"}, {2, K::Button, "Cancel"}}},
        {181, "Confirm Folder Delete",
         {{1298, K::Text, "Are you sure you want to delete? "}, {6, K::DefaultButton, "&Yes"},
          {107, K::Button, "Yes To &All"}, {7, K::Button, "&No"}, {2, K::Button, "&Cancel"}}},
        {174, "Confirm File Delete",
         {{1298, K::Text, "Are you sure you want to delete? "}, {6, K::DefaultButton, "&Yes"},
          {107, K::Button, "Yes to &All"}, {7, K::Button, "&No"}, {2, K::Button, "&Cancel"}}},
        {39, "Confirm File Replace",
         {{1169, K::Text, ""}, {-1, K::Fixed, "Would you like to replace the existing file"}, {1171, K::Text, ""},
          {1172, K::Text, ""}, {-2, K::Fixed, "with this one?"}, {1174, K::Text, ""}, {1175, K::Text, ""},
          {6, K::DefaultButton, "&Yes"}, {107, K::Button, "Yes to &All"}, {7, K::Button, "&No"},
          {2, K::Button, "Cancel"}}},
        {109, "ISO File Name Conformation",
         {{1021, K::Text, "Invalid ISO 9660 Level 1 compliant filename:"}, {1019, K::Text, "Bad ISO filename"},
          {1222, K::Fixed, "&Rename To:"}, {1020, K::Edit, "", 31}, {1298, K::Text, ""},
          {1, K::DefaultButton, "&Yes"}, {1151, K::Button, "Yes to &All"}, {2, K::Button, "Cancel"},
          {9, K::Button, "&Help"}}},
        {164, "Recording",
         {{1077, K::Animation, ""}, {1284, K::Picture, ""}, {1140, K::Text, ""}, {1033, K::Text, ""},
          {1034, K::Progress, ""}, {1102, K::Text, ""}, {-3, K::Fixed, "Buffer:"}, {1035, K::Progress, ""},
          {-4, K::Fixed, "Write speed:"}, {1139, K::Text, ""}, {-5, K::Fixed, "Elapsed time:"}, {1285, K::Text, ""},
          {-6, K::Hidden, "Remaining time:"}, {1127, K::Hidden, ""}, {2, K::Button, "Cancel"}}},
        {222, "Insert Disc",
         {{1098, K::Picture, "8031"}, {1097, K::Text, ""}, {1, K::DefaultButton, "OK"}, {2, K::Button, "Cancel"}}},
        {320, "Overburn Writing",
         {{-7, K::Picture, "32515"},
          {-8, K::Fixed,
           "This CD layout contains more data than will normally fit on a CD. It is possible that it will fit through "
           "the overburn option. It is important to remember that not all drives support overburning and it is "
           "possible to damage your recorder."},
          {-9, K::Fixed,
           "It is also possible that SCSI/ATAPI errors will occur at the end of writing this CD. The use of this "
           "option is always at your own risk!"},
          {-10, K::Fixed, "We cannot guarantee its success or that damage will not occur to your recorder!!!"},
          {1, K::Button, "Write Overburn CD"}, {2, K::DefaultButton, "Cancel"}}},
        {234, "Loading session", {{-11, K::Fixed, "Loading the previous session on the target CD.  Please wait..."}}},
        {32567, "Error!",
         {{1098, K::Picture, "282"}, {1097, K::Text, "CD is recorded unsuccessfully!"}, {2, K::DefaultButton, "&Close"},
          {1246, K::Button, "&View Error Log"}}},
        {32561, "Loading sessions...", {{-1, K::Fixed, "Please wait..."}}},
        {32542, "Copying files",
         {{-1, K::Fixed, "Copy file to:"}, {1121, K::Text, ""}, {-2, K::Fixed, "Total bytes:"}, {1061, K::Text, ""},
          {-3, K::Fixed, "Copied:"}, {1060, K::Text, ""}, {1101, K::Progress, ""}, {1102, K::Text, "0 %"},
          {2, K::Button, "Cancel"}}},
        {268, "Copying CD to Image File",
         {{-1, K::Fixed, "Tracks:"}, {1039, K::Text, ""}, {-2, K::Fixed, "Total:"}, {1061, K::Text, ""},
          {-3, K::Fixed, "Copied:"}, {1060, K::Text, ""}, {1099, K::Text, "Initializing, please wait..."},
          {1101, K::Progress, ""}, {1102, K::Text, "0%"}, {2, K::Button, "Cancel"}}},
        {16999, "Verifying file format...",
         {{-1, K::Fixed, "File:"}, {1121, K::Text, ""}, {-2, K::Fixed, "Total:"}, {1061, K::Text, ""},
          {-3, K::Fixed, "Count:"}, {1060, K::Text, ""}, {1101, K::Progress, ""}, {1102, K::Text, "0%"},
          {2, K::Button, "Cancel"}}},
        {275, "Congratulations!",
         {{1170, K::Picture, "274"}, {1097, K::Text, "The CD was recorded successfully!"}, {1, K::DefaultButton, "OK"},
          {1247, K::Button, ""}}},
    };
    return table;
}

// A static inside a function is created on first use, so a window can be registered even while
// other static objects are still being initialised.
std::map<int, WindowMaker>& windowMakers() {
    static std::map<int, WindowMaker> makers;
    return makers;
}

}  // namespace

void RegisterWindow(int dialogId, WindowMaker maker) {
    // Affects only dialogs made from now on; a window already built by an earlier maker stays as
    // it is.
    windowMakers()[dialogId] = std::move(maker);
}

bool HasWindow(int dialogId) {
    return windowMakers().count(dialogId) != 0;
}

// The first match wins: this table, then the audio dialogs, then the prompts. The result is a
// pointer into the table itself, not a copy, so the tables searched here must last as long as the
// dialogs built from them are being made.
const DialogTemplate* DialogTemplateOf(int dialogId) {
    for (const DialogTemplate& s : templates())
        if (s.id == dialogId) return &s;
    for (const DialogTemplate& s : AudioDialogTemplates())
        if (s.id == dialogId) return &s;
    return PromptTemplateOf(dialogId);
}

QIcon DriveListIcon(int image) {
    static const QStyle::StandardPixmap kPictures[] = {QStyle::SP_FileIcon, QStyle::SP_DriveCDIcon,
                                                       QStyle::SP_DriveHDIcon, QStyle::SP_DriveDVDIcon};
    // An image number outside 0 to 3 falls back to entry 1: image 7 or -1 gives the CD drive icon
    // instead of reading past the array.
    return QApplication::style()->standardIcon(kPictures[image >= 0 && image < 4 ? image : 1]);
}

QPixmap PictureOf(int resource) {
    QStyle* style = QApplication::style();
    // Stays in force for a number the switch does not list, so the caller gets the plain file icon
    // at 32 by 32 for it.
    QStyle::StandardPixmap which = QStyle::SP_FileIcon;
    switch (resource) {
        case 178: which = QStyle::SP_DirClosedIcon; break;
        case 179: which = QStyle::SP_DirOpenIcon; break;
        case 8031: which = QStyle::SP_DriveCDIcon; break;
        case 272: which = QStyle::SP_ArrowLeft; break;
        case 273: which = QStyle::SP_MediaPlay; break;
        case 282: which = QStyle::SP_MessageBoxCritical; break;
        case 32515: which = QStyle::SP_MessageBoxWarning; break;
        case 274: which = QStyle::SP_DialogApplyButton; break;
        case 280: which = QStyle::SP_DialogYesButton; break;
        case 292: which = QStyle::SP_DriveCDIcon; break;
        case 293: which = QStyle::SP_MessageBoxInformation; break;
        case 258: which = QStyle::SP_DriveCDIcon; break;
        case 8036: which = QStyle::SP_MediaPause; break;
        case 8037: which = QStyle::SP_MediaPlay; break;
        case 8038: which = QStyle::SP_MediaStop; break;
        default: break;
    }
    return style->standardIcon(which).pixmap(32, 32);
}

// --- The dialog --------------------------------------------------------------------------------

ControlDialog::ControlDialog(const DialogTemplate& form, DialogController& controller, QWidget* parent, bool modal)
    : QDialog(parent), controller_(controller), modal_(modal) {
    setWindowTitle(QString::fromUtf8(form.caption));
    setObjectName(QString("dialog%1").arg(form.id));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    // The stretch comes first, which pushes the buttons added later to the right edge in table
    // order.
    buttons->addStretch();
    // A label with a mnemonic ("&Save to:") names the control after it.
    QLabel* naming = nullptr;
    for (const ControlTemplate& c : form.controls) {
        QWidget* w = nullptr;
        const QString text = QString::fromUtf8(c.text);
        switch (c.kind) {
            case K::Text:
            case K::Fixed:
            case K::Hidden: {
                auto* label = new QLabel(text, this);
                // Plain text keeps Qt from reading a file name or message that contains tags as
                // rich text.
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(true);
                w = label;
                layout->addWidget(w);
                // Hiding the label explicitly keeps it hidden when the dialog is shown, and the
                // entry in hidden_ makes isVisible() agree.
                if (c.kind == K::Hidden) {
                    label->hide();
                    hidden_[c.id] = true;
                }
                break;
            }
            case K::Picture:
            case K::Animation: {
                auto* label = new QLabel(this);
                label->setAlignment(Qt::AlignCenter);
                // The text holds a picture number in digits: "8031" becomes 8031, which PictureOf
                // turns into the CD drive icon. An empty text leaves the label blank until setIcon
                // or setAnimation fills it.
                if (c.text[0]) label->setPixmap(PictureOf(std::atoi(c.text)));
                w = label;
                layout->addWidget(w);
                break;
            }
            case K::Canvas: {
                int width = 0, height = 0;
                // "160x60" gives width 160 and height 60. A text that does not yield both numbers
                // gives a canvas of one pixel, so the control still exists.
                if (std::sscanf(c.text, "%dx%d", &width, &height) != 2) width = height = 1;
                auto* canvas = new PaintCanvas(width, height, this);
                canvas->onPainted = [this] { controller_.onPaint(); };
                w = canvas;
                layout->addWidget(w, 0, Qt::AlignHCenter);
                break;
            }
            case K::SideButton: {
                auto* button = new QPushButton(text, this);
                button->setAutoDefault(false);
                connect(button, &QPushButton::clicked, this, [this, id = c.id] { controller_.onCommand(id, 0); });
                // The row of the control before it.
                auto* row = new QHBoxLayout;
                // Takes the last item out of the column and puts its widget, stretched, into a new
                // row with the button beside it. takeAt() hands over only the layout item, which
                // is deleted here; the widget still belongs to the dialog.
                if (QLayoutItem* last = layout->count() ? layout->takeAt(layout->count() - 1) : nullptr) {
                    if (last->widget()) row->addWidget(last->widget(), 1);
                    delete last;
                }
                row->addWidget(button);
                layout->addLayout(row);
                w = button;
                break;
            }
            case K::Check: {
                auto* box = new QCheckBox(text, this);
                connect(box, &QCheckBox::clicked, this, [this, id = c.id] { controller_.onCommand(id, 0); });
                w = box;
                layout->addWidget(w);
                break;
            }
            case K::Radio: {
                auto* radio = new QRadioButton(text, this);
                connect(radio, &QRadioButton::clicked, this, [this, id = c.id] { controller_.onCommand(id, 0); });
                w = radio;
                layout->addWidget(w);
                break;
            }
            case K::Edit: {
                auto* edit = new QLineEdit(this);
                // A maxLength of 0 leaves Qt's own limit in place. Control 1020 of dialog 109
                // accepts 31 characters.
                if (c.maxLength) edit->setMaxLength(c.maxLength);
                // textChanged also fires when setText() writes the field, so settingText_
                // separates typing from the controller's own writes. Without it each write would
                // come back as a command. Edits arrive with 0x0400 as the second argument, clicks
                // with 0.
                connect(edit, &QLineEdit::textChanged, this, [this, id = c.id] {
                    if (!settingText_) controller_.onCommand(id, 0x0400);
                });
                w = edit;
                layout->addWidget(w);
                break;
            }
            case K::Progress: {
                auto* bar = new QProgressBar(this);
                bar->setTextVisible(false);
                w = bar;
                layout->addWidget(w);
                break;
            }
            case K::Button:
            case K::DefaultButton: {
                auto* button = new QPushButton(text, this);
                // Qt makes buttons in a dialog auto-default, so Enter could press whichever has
                // the focus. With that off, Enter goes to the DefaultButton alone.
                button->setAutoDefault(false);
                if (c.kind == K::DefaultButton) button->setDefault(true);
                // OK and Cancel have their own entry points on the controller; other numbers
                // arrive as commands. The controller is called directly, without forward(),
                // because the controllerChanged() of this class does nothing.
                connect(button, &QPushButton::clicked, this, [this, id = c.id] {
                    if (id == IDOK)
                        controller_.onOk();
                    else if (id == IDCANCEL)
                        controller_.onCancel();
                    else
                        controller_.onCommand(id, 0);
                });
                w = button;
                buttons->addWidget(button);
                break;
            }
        }
        w->setObjectName(QString("c%1").arg(c.id));
        controls_[c.id] = w;
        // A label with '&' is remembered, and the next control that is not a label becomes its
        // buddy. In dialog 109 "&Rename To:" is followed by edit 1020, so Alt+R moves to that
        // edit. A label without '&' in between cancels the link, and a link is used once.
        auto* label = qobject_cast<QLabel*>(w);
        if (naming && !label) naming->setBuddy(w);
        if (label || naming) naming = label && QString::fromUtf8(c.text).contains('&') ? label : nullptr;
    }
    layout->addLayout(buttons);
    setMinimumWidth(380);
    // Set before the window is shown. exec() keeps a modality that is already chosen; otherwise it
    // would pick one itself, which may block the whole application.
    if (modal_) setWindowModality(Qt::WindowModal);
}

// Creates no controls and no layout: the derived window places its widgets and registers them
// through addControl().
ControlDialog::ControlDialog(int dialogId, const char* caption, DialogController& controller, QWidget* parent,
                             bool modal)
    : QDialog(parent), controller_(controller), modal_(modal) {
    setWindowTitle(QString::fromUtf8(caption));
    setObjectName(QString("dialog%1").arg(dialogId));
    if (modal_) setWindowModality(Qt::WindowModal);
}

ControlDialog::~ControlDialog() {
    // The controller must not keep a view that is gone. This also covers a window deleted by its
    // Qt parent and not through the host.
    controller_.attach(nullptr);
}

// Only registers the widget; placing it is left to the caller. Events are connected for buttons
// and line edits, while another kind of widget is mapped but has to be connected by the derived
// window.
QWidget* ControlDialog::addControl(int id, QWidget* w, bool forwardEvents) {
    w->setObjectName(QString("c%1").arg(id));
    controls_[id] = w;
    if (!forwardEvents) return w;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        connect(button, &QAbstractButton::clicked, this, [this, id] {
            if (id == IDOK)
                forward([this] { controller_.onOk(); });
            else if (id == IDCANCEL)
                forward([this] { controller_.onCancel(); });
            else
                forward([this, id] { controller_.onCommand(id, 0); });
        });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        connect(edit, &QLineEdit::textChanged, this, [this, id] {
            if (!settingText_) forward([this, id] { controller_.onCommand(id, 0x0400); });
        });
    }
    return w;
}

// After a modal dialog has ended through endDialog(), the object still exists until runModal()
// returns, so controllerChanged() runs once more on the hidden window.
void ControlDialog::forward(const std::function<void()>& event) {
    // The event may end the window (a modeless one is deleted by its
    // owner meanwhile): only a window that still exists shows the result.
    QPointer<ControlDialog> self(this);
    event();
    if (self) controllerChanged();
}

void ControlDialog::keyPressEvent(QKeyEvent* event) {
    // With a help context set, F1 is consumed even when there is no help port. With context 0 the
    // key takes QDialog's normal path.
    if (event->key() == Qt::Key_F1 && helpContext_) {
        if (HelpPort* help = CurrentHelpPort()) help->ShowHelp(HelpPort::Mode::Context, helpContext_);
        return;
    }
    QDialog::keyPressEvent(event);
}

QWidget* ControlDialog::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// A number without a widget is ignored, since qobject_cast of null gives null. The text is
// converted by its length, so a zero byte inside does not cut it short.
void ControlDialog::setText(int id, const std::string& text) {
    QWidget* w = control(id);
    const QString t = QString::fromUtf8(text.c_str(), int(text.size()));
    // The edit emits textChanged during setText() itself, so the flag needs to be up only for the
    // duration of this call.
    settingText_ = true;
    if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(t);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
    settingText_ = false;
}

std::string ControlDialog::text(int id) const {
    QWidget* w = control(id);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
    return {};
}

void ControlDialog::setCheck(int id, int state) {
    if (auto* r = qobject_cast<QRadioButton*>(control(id))) {
        // A radio of a group is unchecked only outside the group's rule.
        r->setAutoExclusive(false);
        r->setChecked(state == 1);
        r->setAutoExclusive(true);
        return;
    }
    auto* b = qobject_cast<QAbstractButton*>(control(id));
    // Only state 1 checks the box; another value, such as 0 or 2, unchecks it. setChecked() does
    // not emit clicked, so the controller gets no command back.
    if (b && b->isCheckable()) b->setChecked(state == 1);
}

int ControlDialog::check(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(control(id));
    return b && b->isCheckable() && b->isChecked() ? 1 : 0;
}

void ControlDialog::setEnabled(int id, bool enabled) {
    if (id == 0xF060) {  // the close box
        setWindowFlag(Qt::WindowCloseButtonHint, enabled);
        return;
    }
    if (QWidget* w = control(id)) w->setEnabled(enabled);
}

bool ControlDialog::isEnabled(int id) const {
    QWidget* w = control(id);
    return w && w->isEnabled();
}

void ControlDialog::setVisible(int id, bool visible) {
    hidden_[id] = !visible;
    if (QWidget* w = control(id)) w->setVisible(visible);
}

// Answers from hidden_ and not from the widget, because Qt reports a child as invisible until its
// window is shown, and onInitDialog runs before that. An unknown control counts as not visible.
bool ControlDialog::isVisible(int id) const {
    auto it = hidden_.find(id);
    return control(id) && (it == hidden_.end() || !it->second);
}

void ControlDialog::setProgressRange(int id, int lower, int upper) {
    if (auto* b = qobject_cast<QProgressBar*>(control(id))) b->setRange(lower, upper);
}

void ControlDialog::setProgressPos(int id, int position) {
    if (auto* b = qobject_cast<QProgressBar*>(control(id))) b->setValue(position);
}

void ControlDialog::setCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

std::string ControlDialog::caption() const {
    return windowTitle().toStdString();
}

void ControlDialog::setIcon(int id, int resource) {
    if (auto* l = qobject_cast<QLabel*>(control(id)))
        l->setPixmap(PictureOf(resource));
    else if (auto* b = qobject_cast<QAbstractButton*>(control(id)))
        b->setIcon(QIcon(PictureOf(resource)));
}

// Null when the number is unknown or belongs to a widget that is not a canvas, so callers have to
// test the result.
DrawSurface* ControlDialog::surface(int id) {
    return dynamic_cast<PaintCanvas*>(control(id));
}

void ControlDialog::setBitmap(int id, int resource) {
    setIcon(id, resource);
}

// Shows a single still picture for the resource; 0 empties the label.
void ControlDialog::setAnimation(int id, int resource) {
    auto* l = qobject_cast<QLabel*>(control(id));
    if (!l) return;
    if (resource == 0)
        l->clear();
    else
        l->setPixmap(PictureOf(resource));
}

void ControlDialog::setTimer(int timer, int milliseconds) {
    // The map yields null for a new timer number, and the QTimer is created and connected just
    // once. Calling again with the same number restarts it with the new interval. It repeats until
    // killTimer() or endDialog().
    QTimer*& t = timers_[timer];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, timer] { controller_.onTimer(timer); });
    }
    t->start(milliseconds);
}

void ControlDialog::killTimer(int timer) {
    if (auto it = timers_.find(timer); it != timers_.end()) it->second->stop();
}

// The timers stop first, so no tick reaches the controller after the end. A modal dialog leaves
// exec() with the result; a modeless one is only hidden, its result is dropped, and it lives until
// destroy().
void ControlDialog::endDialog(int result) {
    for (auto& [id, t] : timers_) t->stop();
    if (modal_)
        done(result);
    else
        hide();
}

// Escape and the close box both arrive here. The base class is not called, so the window stays
// open unless the controller calls endDialog(), whose done() does not come back through reject().
void ControlDialog::reject() {
    forward([this] { controller_.onCancel(); });
}

void ControlDialog::accept() {
    forward([this] { controller_.onOk(); });
}

// --- The host ---------------------------------------------------------------------------------------

QtDialogHost::QtDialogHost(std::function<QWidget*()> owner) : owner_(std::move(owner)) {}

QtDialogHost::~QtDialogHost() {
    // The pointer is already null for a window its Qt parent has deleted, and deleting null does
    // nothing.
    for (auto& [c, d] : modeless_) delete d.data();
}

ControlDialog* QtDialogHost::make(DialogController& controller, bool modal) {
    // A dialog opened from a modal one stacks over it.
    QWidget* parent = modal_ ? modal_ : owner_ ? owner_() : nullptr;
    auto maker = windowMakers().find(controller.dialogId());
    // A registered maker has the last word: when it returns null, no table is tried and the dialog
    // counts as unavailable.
    if (maker != windowMakers().end()) return maker->second(controller, parent, modal);
    const DialogTemplate* form = DialogTemplateOf(controller.dialogId());
    return form ? new ControlDialog(*form, controller, parent, modal) : nullptr;
}

// Blocks until the dialog ends. A dialog number without a window returns IDCANCEL, and the
// controller is then neither attached nor initialised.
int QtDialogHost::runModal(DialogController& controller) {
    std::unique_ptr<ControlDialog> made(make(controller, true));
    if (!made) return IDCANCEL;
    ControlDialog& dialog = *made;
    controller.attach(&dialog);
    controller.onInitDialog(dialog);
    dialog.initialised();
    // Keeps the outer dialog for nested runs. If A opens B, modal_ goes from A to B and back to A
    // when B ends, so the next dialog A opens gets A as its parent again.
    ControlDialog* previous = modal_;
    modal_ = &dialog;
    if (onModalShown) {
        // A delay of 0 runs the callback from the event loop that exec() starts, when the dialog
        // is on screen. With the dialog as context, the call is dropped if the dialog is destroyed
        // first.
        QTimer::singleShot(0, &dialog, [this, &dialog] {
            if (onModalShown) onModalShown(dialog);
        });
    }
    const int result = dialog.exec();
    modal_ = previous;
    controller.attach(nullptr);
    return result;
}

bool QtDialogHost::createModeless(DialogController& controller) {
    ControlDialog* dialog = make(controller, false);
    if (!dialog) return false;
    // The adding batches and the progress windows keep the main window
    // disabled meanwhile.
    if (BlocksMainWindow(controller.dialogId())) dialog->setWindowModality(Qt::WindowModal);
    controller.attach(dialog);
    controller.onInitDialog(*dialog);
    dialog->initialised();
    dialog->show();
    // Entered only after onInitDialog has run, so until then modeless() returns null for this
    // controller.
    modeless_[&controller] = dialog;
    return true;
}

// Does nothing for a controller without an entry. Deleting the window runs its destructor, which
// detaches the controller, so the controller must still exist here.
void QtDialogHost::destroy(DialogController& controller) {
    auto it = modeless_.find(&controller);
    if (it == modeless_.end()) return;
    delete it->second.data();
    modeless_.erase(it);
    controller.attach(nullptr);
}

ControlDialog* QtDialogHost::modeless(const DialogController& controller) const {
    auto it = modeless_.find(&controller);
    return it == modeless_.end() ? nullptr : it->second.data();
}

}  // namespace brislex::ui
