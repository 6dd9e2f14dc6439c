/*
 * Shows the Write CD dialog as a Qt window and leaves the decisions to the CDlgWriteCD it is
 * given. Clicks, Enter and Escape call that dialog's OnCommand, OnOK or OnCancel; the dialog
 * answers through the view methods, which find a widget by its number in controls_ or go straight
 * to the speed and copies boxes. The constructor builds and measures the controls, Run then starts
 * the dialog and shows the window, and endDialog brings the result back to Run's caller.
 */
#include "brislex/ui/write_cd_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "brislex/ui/qt_dialogs.h"

namespace brislex::ui {

WriteCdWindow::WriteCdWindow(CDlgWriteCD& dialog, QWidget* parent, HelpPort* help)
    : QDialog(parent), dialog_(dialog), help_(help) {
    setWindowTitle("Write CD");
    setObjectName("dialog163");
    setWindowModality(Qt::WindowModal);
    // No layout ties content_ to the window and its size is fixed below, so a lower window crops
    // the controls instead of squeezing them.
    content_ = new QWidget(this);
    auto* outer = new QVBoxLayout(content_);

    // The basic part: the test mode, the speed and copies, the CD-Text box
    // on the left, Start, Cancel and Advanced on the right.
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto makeRadio = [this](int id, const char* text) {
        auto* r = new QRadioButton(QString::fromUtf8(text));
        // Qt would otherwise let one radio button per parent be checked and refuse to uncheck it
        // from code. Track-At-Once and its indented choices share a parent, so the dialog sets the
        // marks itself through setCheck.
        r->setAutoExclusive(false);
        // clicked comes from the user and not from setChecked, so marks set by the dialog do not
        // return to it as commands.
        connect(r, &QRadioButton::clicked, this, [this, id] { dialog_.OnCommand(id); });
        add(id, r);
        return r;
    };
    left->addWidget(makeRadio(IDC_WCD_TEST, "&Test  (No actual writing)"));
    // The doubled ampersand shows as one; a single one marks the shortcut letter.
    left->addWidget(makeRadio(IDC_WCD_TEST_WRITE, "T&est && Write"));
    left->addWidget(makeRadio(IDC_WCD_WRITE, "&Write"));
    auto* grid = new QGridLayout;
    speed_ = new QComboBox;
    add(IDC_WCD_SPEED, speed_);
    auto* speedLabel = new QLabel("&Speed:");
    speedLabel->setBuddy(speed_);
    grid->addWidget(speedLabel, 0, 0);
    grid->addWidget(speed_, 0, 1);
    copies_ = new QSpinBox;
    add(IDC_WCD_COPIES, copies_);
    // The edit field and its arrows have two numbers but are one QSpinBox here, so disabling or
    // hiding either number affects both. The entry is made directly because add() would rename the
    // widget.
    controls_[IDC_WCD_COPIES_SPIN] = copies_;
    auto* copiesLabel = new QLabel("&Copies:");
    copiesLabel->setBuddy(copies_);
    grid->addWidget(copiesLabel, 1, 0);
    grid->addWidget(copies_, 1, 1);
    left->addLayout(grid);
    auto* cdText = new QCheckBox("Write CD Te&xt");
    connect(cdText, &QCheckBox::clicked, this, [this] { dialog_.OnCommand(IDC_WCD_CDTEXT); });
    add(IDC_WCD_CDTEXT, cdText);
    left->addWidget(cdText);
    top->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    auto* start = new QPushButton("Start");
    start->setDefault(true);
    connect(start, &QPushButton::clicked, this, [this] { dialog_.OnOK(); });
    add(IDOK, start);
    auto* cancel = new QPushButton("Cancel");
    connect(cancel, &QPushButton::clicked, this, [this] { dialog_.OnCancel(); });
    add(IDCANCEL, cancel);
    auto* advanced = new QPushButton("&Advanced >>");
    connect(advanced, &QPushButton::clicked, this, [this] { dialog_.OnCommand(IDC_WCD_ADVANCED); });
    add(IDC_WCD_ADVANCED, advanced);
    right->addWidget(start);
    right->addWidget(cancel);
    right->addStretch();
    right->addWidget(advanced);
    top->addLayout(right);
    outer->addLayout(top);
    outer->addSpacing(48);

    // The Write Method group with the markers beside the choices.
    auto* group = new QGroupBox("Write Method");
    auto* methods = new QGridLayout(group);
    auto marker = [this](int id) {
        auto* l = new QLabel;
        l->setFixedSize(20, 20);
        l->setScaledContents(true);
        add(id, l);
        l->hide();
        return l;
    };
    methods->addWidget(makeRadio(IDC_WCD_SMART, "S&mart decision (Let the program decide)"), 0, 0, 1, 2);
    methods->addWidget(makeRadio(IDC_WCD_TAO, "T&rack-At-Once"), 1, 0, 1, 2);
    const struct {
        int id, mark;
        const char* text;
        bool indented;
    } rows[] = {
        {IDC_WCD_CLOSE_SESSION, IDC_WCD_MARK_CLOSE_SESSION, "C&lose session, leave disc open", true},
        {IDC_WCD_LEAVE_OPEN, IDC_WCD_MARK_LEAVE_OPEN, "Lea&ve session and disc open", true},
        {IDC_WCD_CLOSE_DISC, IDC_WCD_MARK_CLOSE_DISC, "Cl&ose session and disc", true},
        {IDC_WCD_SAO, IDC_WCD_MARK_SAO, "Sess&ion-At-Once", false},
        {IDC_WCD_DAO, IDC_WCD_MARK_DAO, "&Disc-At-Once", false},
    };
    // Smart decision and Track-At-Once fill rows 0 and 1, so the five table entries take rows 2 to
    // 6.
    int row = 2;
    for (const auto& r : rows) {
        auto* box = new QHBoxLayout;
        if (r.indented) box->addSpacing(24);
        box->addWidget(makeRadio(r.id, r.text));
        box->addStretch();
        methods->addLayout(box, row, 0);
        methods->addWidget(marker(r.mark), row, 1);
        ++row;
    }
    outer->addWidget(group);
    content_->adjustSize();
    // The content is at least 420 wide and keeps the height it asks for: a hint of 380 by 460
    // becomes 420 by 460.
    content_->setFixedSize(content_->sizeHint().expandedTo(QSize(420, 0)));
    outer->setGeometry(content_->rect());  // the controls' places, before the window first shows
    setFixedSize(content_->size());
}

// Registers a widget under its number and names it after it, so number 7 becomes "c7". Ownership
// stays with Qt's parents.
QWidget* WriteCdWindow::add(int id, QWidget* w) {
    w->setObjectName(QString("c%1").arg(id));
    controls_[id] = w;
    return w;
}

// Gives null for an unknown number. The view methods rely on this: setters then do nothing, and
// getters return empty text, 0 or false.
QWidget* WriteCdWindow::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

int WriteCdWindow::Run() {
    ended_ = false;
    dialog_.OnInitDialog(*this, *this);
    // The dialog may end itself while it initialises, before there is a window to close. Its
    // result is then returned without showing the window.
    if (ended_) return endResult_;
    return exec();
}

void WriteCdWindow::setText(int id, const std::string& text) {
    const QString t = QString::fromStdString(text);
    QWidget* w = control(id);
    if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
}

std::string WriteCdWindow::text(int id) const {
    QWidget* w = control(id);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
    if (w == speed_) return speed_->currentText().toStdString();
    if (w == copies_) return copies_->text().toStdString();
    return {};
}

void WriteCdWindow::setCheck(int id, int state) {
    // State 1 checks the button; other values uncheck it.
    if (auto* b = qobject_cast<QAbstractButton*>(control(id))) b->setChecked(state == 1);
}

int WriteCdWindow::check(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(control(id));
    return b && b->isChecked() ? 1 : 0;
}

void WriteCdWindow::setEnabled(int id, bool enabled) {
    if (QWidget* w = control(id)) w->setEnabled(enabled);
}

bool WriteCdWindow::isEnabled(int id) const {
    QWidget* w = control(id);
    return w && w->isEnabled();
}

void WriteCdWindow::setVisible(int id, bool visible) {
    // The wish is kept in hidden_ because Qt reports children of a window not yet shown as
    // invisible, and the dialog already sets up its controls before exec().
    hidden_[id] = !visible;
    if (QWidget* w = control(id)) w->setVisible(visible);
}

bool WriteCdWindow::isVisible(int id) const {
    // A control that was not mentioned in setVisible counts as visible.
    auto it = hidden_.find(id);
    return control(id) && (it == hidden_.end() || !it->second);
}

void WriteCdWindow::setCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

std::string WriteCdWindow::caption() const {
    return windowTitle().toStdString();
}

void WriteCdWindow::setIcon(int id, int resource) {
    if (auto* l = qobject_cast<QLabel*>(control(id))) l->setPixmap(PictureOf(resource));
}

void WriteCdWindow::endDialog(int result) {
    ended_ = true;
    endResult_ = result;
    // The qualified call is needed because isVisible(int) hides Qt's own function. Before the
    // window is up the result is just stored for Run; afterwards done() ends exec() with it.
    if (QWidget::isVisible()) done(result);
}

void WriteCdWindow::clearSpeeds() {
    speed_->clear();
}

void WriteCdWindow::addSpeed(const std::string& text, uint32_t speed) {
    // The number travels as item data, so speedAt need not parse the text. An index outside the
    // list gives 0 there.
    speed_->addItem(QString::fromStdString(text), QVariant::fromValue(speed));
}

int WriteCdWindow::speedCount() const {
    return speed_->count();
}

uint32_t WriteCdWindow::speedAt(int index) const {
    return speed_->itemData(index).toUInt();
}

void WriteCdWindow::selectSpeed(int index) {
    speed_->setCurrentIndex(index);
}

int WriteCdWindow::selectedSpeed() const {
    return speed_->currentIndex();
}

void WriteCdWindow::setCopiesRange(int lower, int upper) {
    copies_->setRange(lower, upper);
}

void WriteCdWindow::setCopies(int copies) {
    // The spin box clamps to its range, so setCopiesRange has to come first: with 1 to 10 set, a
    // value of 20 becomes 10.
    copies_->setValue(copies);
}

int WriteCdWindow::copies() const {
    return copies_->value();
}

int WriteCdWindow::windowHeight() const {
    return height();
}

void WriteCdWindow::setWindowHeight(int height) {
    setFixedSize(width(), height);
}

int WriteCdWindow::controlBottom(int id) const {
    QWidget* w = control(id);
    if (!w) return 0;
    // The bottom edge is in window coordinates and so compares directly with windowHeight: a
    // control 24 high whose top is at 150 gives 174.
    return w->mapTo(this, QPoint(0, w->height())).y();
}

void WriteCdWindow::reject() {
    // Escape and the title bar's close button arrive here. The base class is not called, so the
    // window stays open until the dialog calls endDialog.
    dialog_.OnCancel();
}

void WriteCdWindow::accept() {
    dialog_.OnOK();
}

void WriteCdWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && help_) {
        // From the focused widget outward, the first control whose number has a help context gets
        // the popup.
        for (QWidget* w = focusWidget(); w && w != this; w = w->parentWidget())
            for (const auto& [id, c] : controls_)
                if (c == w)
                    if (const uint32_t context = CDlgWriteCD::HelpContextOf(id)) {
                        help_->ShowHelp(HelpPort::Mode::Popup, context);
                        return;
                    }
        // F1 ends here even when no context was found; without a help port it goes on to QDialog.
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace brislex::ui
