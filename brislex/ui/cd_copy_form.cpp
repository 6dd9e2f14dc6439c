/*
 * Lays out the CD Copy form and keeps its widgets in step with two controllers. The outer form has
 * the step buttons and Help, the child form the drive lists, contents lines and image box, and
 * each hands itself to its controller as the port to draw through. User actions travel from Qt
 * signals to the controller, which changes the display through the port's methods. The outer
 * controller also holds a pointer to the child's controller, set in the constructor and cleared
 * before teardown.
 */
#include "brislex/ui/cd_copy_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "brislex/document/app.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/qt_dialogs.h"

namespace brislex::ui {

namespace {

QPushButton* ejectButton(const char* name, QWidget* parent) {
    auto* b = new QPushButton(QObject::tr("&Eject"), parent);
    b->setObjectName(name);
    b->setIcon(QApplication::style()->standardIcon(QStyle::SP_MediaSeekForward));
    return b;
}

QLabel* contentsLine(const char* name, const char* colour, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    // Disc text is shown literally: a label such as <b>Mix</b> keeps its angle brackets instead of
    // turning bold.
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QString("color: %1;").arg(colour));
    // A long description never widens the form.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

}  // namespace

// --- The child form ------------------------------------------------------------------------------

CDCopyMainForm::CDCopyMainForm(CBrislexApp& app, QWidget* parent) : QWidget(parent), view_(app, *this) {
    // The controller received this form as its port before any widget existed. The pointers the
    // port methods use are null until the body below has set them.
    setObjectName("cdCopyMainView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(14);

    auto* sourceGroup = new QGroupBox(tr("Source"), this);
    auto* sourceGrid = new QGridLayout(sourceGroup);
    auto* sourceLabel = new QLabel(tr("&Source CD drive:"), sourceGroup);
    source_ = new QComboBox(sourceGroup);
    source_->setObjectName("c1010");
    // The list's width comes from the 24 characters set next, not from its longest entry, so a
    // long drive name can't stretch the form.
    source_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    source_->setMinimumContentsLength(24);
    sourceLabel->setBuddy(source_);
    sourceEject_ = ejectButton("c1011", sourceGroup);
    sourceContents_ = contentsLine("c1013", "rgb(0, 0, 255)", sourceGroup);
    sourceGrid->addWidget(sourceLabel, 0, 0);
    sourceGrid->addWidget(source_, 0, 1);
    sourceGrid->addWidget(sourceEject_, 0, 2);
    // The contents line starts under the list and spans two columns, so it also uses the space
    // below the Eject button.
    sourceGrid->addWidget(sourceContents_, 1, 1, 1, 2);
    sourceGrid->setColumnStretch(1, 1);
    layout->addWidget(sourceGroup);

    auto* targetGroup = new QGroupBox(tr("Target"), this);
    auto* targetGrid = new QGridLayout(targetGroup);
    auto* targetLabel = new QLabel(tr("CD &Recorder:"), targetGroup);
    target_ = new QComboBox(targetGroup);
    target_->setObjectName("c1008");
    target_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    target_->setMinimumContentsLength(24);
    targetLabel->setBuddy(target_);
    targetEject_ = ejectButton("c1009", targetGroup);
    targetContents_ = contentsLine("c1012", "rgb(189, 17, 34)", targetGroup);
    targetGrid->addWidget(targetLabel, 0, 0);
    targetGrid->addWidget(target_, 0, 1);
    targetGrid->addWidget(targetEject_, 0, 2);
    targetGrid->addWidget(targetContents_, 1, 1, 1, 2);
    targetGrid->setColumnStretch(1, 1);
    // Both labels take the wider one's width, so the lists line up.
    const int labels = std::max(sourceLabel->sizeHint().width(), targetLabel->sizeHint().width());
    sourceGrid->setColumnMinimumWidth(0, labels);
    targetGrid->setColumnMinimumWidth(0, labels);
    layout->addWidget(targetGroup);

    // The box's long text wraps in a label beside it; a click on the
    // label is a click on the box.
    box_ = new QCheckBox(this);
    box_->setObjectName("c1073");
    boxText_ = new QLabel(
        tr("T&emporarily copy to an image file on the hard disk first, and then copy to CD Recorder from there."),
        this);
    boxText_->setObjectName("c1073text");
    boxText_->setWordWrap(true);
    // The box itself has no text, so the label carries the Alt+E mnemonic and passes the focus to
    // the box as its buddy.
    boxText_->setBuddy(box_);
    boxText_->installEventFilter(this);
    auto* boxRow = new QHBoxLayout;
    boxRow->addWidget(box_, 0, Qt::AlignTop);
    boxRow->addWidget(boxText_, 1);
    layout->addLayout(boxRow);
    layout->addStretch();

    // This signal fires for changes made by code as well as by the user, hence the test of
    // filling_.
    connect(source_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_) view_.OnSourceChanged(index);
    });
    connect(target_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_) view_.OnTargetChanged(index);
    });
    connect(sourceEject_, &QPushButton::clicked, this, [this] { view_.OnEjectSource(); });
    connect(targetEject_, &QPushButton::clicked, this, [this] { view_.OnEjectTarget(); });
    // The clicked signal is used because setChecked doesn't emit it. With toggled, SetTempImageBox
    // would report the controller's own change back to it as a user action.
    connect(box_, &QCheckBox::clicked, this, [this](bool checked) { view_.OnTempImageCheck(checked); });
    connect(&poll_, &QTimer::timeout, this, [this] { view_.OnTimer(kPollTimer); });
}

CDCopyMainForm::~CDCopyMainForm() {
    // Called from the body because the timer and the child widgets still exist here, so the
    // controller can still use the port, for example to stop the timer. Members and the base
    // class, which deletes the children, go afterwards.
    view_.OnDestroy();
}

// Maps the controller's control numbers to widgets. An unknown number gives null, which the
// callers test for.
QWidget* CDCopyMainForm::control(int id) const {
    switch (id) {
        case IDC_COPY_SOURCE: return source_;
        case IDC_COPY_SOURCE_EJECT: return sourceEject_;
        case IDC_COPY_SOURCE_CONTENTS: return sourceContents_;
        case IDC_COPY_TARGET: return target_;
        case IDC_COPY_TARGET_EJECT: return targetEject_;
        case IDC_COPY_TARGET_CONTENTS: return targetContents_;
        case IDC_COPY_TEMP_IMAGE: return box_;
        default: return nullptr;
    }
}

bool CDCopyMainForm::eventFilter(QObject* watched, QEvent* e) {
    // Acts on the release of the left button only, and only while the box is enabled. Calling
    // click() both toggles the box and emits clicked, so the controller hears of it by the same
    // path as a direct click. Returning true ends the event here.
    if (watched == boxText_ && e->type() == QEvent::MouseButtonRelease && box_->isEnabled() &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        box_->click();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void CDCopyMainForm::SetSourceItems(const std::vector<SourceItem>& items, int selected) {
    // Refilling raises several index changes: clear() gives -1, the first addItem gives 0, and
    // setCurrentIndex(2) gives 2. None of them is a user's choice, so the flag stays up until the
    // final selection is made.
    filling_ = true;
    source_->clear();
    for (const SourceItem& item : items) source_->addItem(DriveListIcon(item.image), QString::fromStdString(item.text));
    source_->setCurrentIndex(selected);
    filling_ = false;
}

// Works like SetSourceItems and shares its flag, so a refill of either list silences both change
// handlers.
void CDCopyMainForm::SetTargetItems(const std::vector<RecorderItem>& items, int selected) {
    filling_ = true;
    target_->clear();
    for (const RecorderItem& item : items) target_->addItem(DriveListIcon(item.image), QString::fromStdString(item.text));
    target_->setCurrentIndex(selected);
    filling_ = false;
}

void CDCopyMainForm::SetContents(int id, const std::string& text) {
    // The cast limits this to the contents labels; a number that names another kind of control, or
    // none, is ignored.
    if (auto* l = qobject_cast<QLabel*>(control(id))) l->setText(QString::fromStdString(text));
}

void CDCopyMainForm::ShowControl(int id, bool visible) {
    if (QWidget* w = control(id)) w->setVisible(visible);
    // The wrapped text is a separate widget and would stay behind if only the box were hidden.
    if (id == IDC_COPY_TEMP_IMAGE) boxText_->setVisible(visible);
}

void CDCopyMainForm::SetTempImageBox(bool checked, bool enabled) {
    box_->setChecked(checked);
    box_->setEnabled(enabled);
    boxText_->setEnabled(enabled);
}

// Both timer methods ignore the number because there is a single timer, which always reports
// kPollTimer. Starting it while it runs restarts it with the new interval.
void CDCopyMainForm::SetTimer(int, int milliseconds) {
    poll_.start(milliseconds);
}

void CDCopyMainForm::KillTimer(int) {
    poll_.stop();
}

// Climbs from the widget to its parents, since the pointer may be over an inner part of a combo
// box. Captions and group boxes match nothing on the way and end at the form itself as Other. A
// widget outside the form runs out of parents and gives 0.
uint32_t CDCopyMainForm::HelpContextAt(QWidget* widget) const {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == source_) return view_.HelpContextAt(CopyFormRegion::SourceList);
        if (w == sourceEject_) return view_.HelpContextAt(CopyFormRegion::SourceEject);
        if (w == targetEject_) return view_.HelpContextAt(CopyFormRegion::TargetEject);
        if (w == target_) return view_.HelpContextAt(CopyFormRegion::TargetList);
        if (w == box_ || w == boxText_) return view_.HelpContextAt(CopyFormRegion::TempImageBox);
        if (w == this) return view_.HelpContextAt(CopyFormRegion::Other);
    }
    return 0;
}

// --- The form ----------------------------------------------------------------------------------------

CDCopyForm::CDCopyForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent)
    : QWidget(parent), route_(std::move(route)), form_(app, doc, *this) {
    setObjectName("cdCopyForm");
    auto* title = new QLabel(QString::fromUtf8(form_.Kind().caption), this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    title->setFont(big);
    title->setGeometry(8, 4, 90, 60);
    title->setWordWrap(true);

    // The constructor's parameter was moved into route_ and may now be empty, so the member must
    // be used here.
    steps_ = new StepToolBar(form_.Kind().className, form_.Kind().steps, route_, this);
    steps_->setGeometry(kStepToolBarRect.left + 4, kStepToolBarRect.top, 90,
                        kStepToolBarRect.bottom - kStepToolBarRect.top);
    help_ = new QPushButton(tr("Help"), this);
    help_->setObjectName("formHelp");
    help_->setGeometry(4, kHelpButtonTop, 86, kHelpButtonHeight);
    connect(help_, &QPushButton::clicked, this, [this] { form_.OnHelp(); });

    child_ = new CDCopyMainForm(app, this);
    // An explicit hide keeps the child from appearing together with its parent; it stays hidden
    // until ShowPanes(true).
    child_->hide();
    form_.SetChild(&child_->Controller());
}

CDCopyForm::~CDCopyForm() {
    // The link is cut first, so the outer controller shuts down without reaching into the child.
    // The child widget is deleted later by the QWidget base, and its own destructor then ends its
    // controller.
    form_.SetChild(nullptr);
    form_.OnDestroy();
}

void CDCopyForm::CreatePanes() {
    // The child's controller is initialised first, so the outer one finds it ready when it creates
    // the panes.
    child_->Controller().OnInitialUpdate();
    form_.CreatePanes();
    // The rectangle holds edges while setGeometry takes a size: left 100 and right 600 give a
    // width of 500.
    const FormRect r = GetCopyPaneRect({0, 0, width(), height()});
    child_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CDCopyForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const FormRect r = GetCopyPaneRect({0, 0, width(), height()});
    child_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CDCopyForm::CheckStep(uint32_t command) {
    steps_->Check(command);
}

void CDCopyForm::ShowPanes(bool visible) {
    child_->setVisible(visible);
    child_->setEnabled(visible);
}

void CDCopyForm::ShowHelp(uint32_t context) {
    if (HelpPort* help = CurrentHelpPort()) help->ShowHelp(HelpPort::Mode::Context, context);
}

uint32_t CDCopyForm::HelpContextAt(QWidget* widget) const {
    // The child answers for itself and anything inside it. Its 0 means the widget lies elsewhere,
    // and the search goes on through Help and the step buttons; the title and the bare background
    // end at the default context.
    if (const uint32_t inChild = child_->HelpContextAt(widget)) return inChild;
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (w == help_) return form_.HelpContextAt(FormRegion::HelpButton);
        for (int i = 0; i < form_.Kind().steps; ++i)
            if (w == steps_->Button(i)) return form_.HelpContextAt(FormRegion::StepButton, i);
    }
    return kHelpContextDefault;
}

}  // namespace brislex::ui
