/*
 * Lays out and wires the widgets that frame a project form, and connects them to a CProjectForm
 * controller. BuildFrame has to run before the methods that touch these widgets, since it creates
 * them and sets controller_, which are then used without a check. From then on recorder choices,
 * Eject, Help and poll ticks go to the controller, and its output is shown through port methods
 * such as SetStatusLine. Step buttons differ: they send their command to the route given at
 * construction. Positions are fixed pixels, except for the splitter, which follows the window's
 * size.
 */
#include "brislex/ui/form_frame.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "brislex/document/string_table.h"
#include "brislex/ui/menus.h"

namespace brislex::ui {

namespace {

// The step toolbar's help, on a right click or F1 over a step button.
constexpr uint32_t kStepToolBarHelp = 139000;

}  // namespace

// --- The step toolbar ---------------------------------------------------------------------------------------

std::string StepToolBar::ToolTipFor(const std::string& formClass, uint32_t command) {
    struct Row {
        const char* cls;
        uint32_t strings[3];
    };
    // A 0 marks a step without a string of its own. For ID_STEP3, CMixedCDView loads string 404,
    // while CCDROMView falls back to "Step 3", as does a class that isn't listed.
    static const Row kRows[] = {
        {"CCDROMView", {398, 399, 0}},       {"CCDCopyView", {396, 397, 0}},   {"CAudioCDView", {400, 401, 0}},
        {"CVideoCDView", {408, 409, 0}},     {"CMixedCDView", {402, 403, 404}}, {"CCDExtraView", {405, 406, 407}},
        {"CAdvancedCDView", {410, 411, 0}}, {"CLiveAudioCDView", {412, 413, 0}},
    };
    // Keeps step between 0 and 2, within the three strings of a row.
    if (command < ID_STEP1 || command > ID_STEP3) return {};
    const size_t step = command - ID_STEP1;
    for (const Row& r : kRows)
        if (formClass == r.cls) return r.strings[step] ? LoadString(r.strings[step]) : "Step " + std::to_string(step + 1);
    return "Step " + std::to_string(step + 1);
}

StepToolBar::StepToolBar(const std::string& formClass, int steps, CommandRoute route, QWidget* parent)
    : QWidget(parent) {
    setObjectName("stepToolBar");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // One picture per step, so steps must not exceed 3.
    static const QStyle::StandardPixmap kPictures[] = {QStyle::SP_FileDialogNewFolder, QStyle::SP_DriveCDIcon,
                                                       QStyle::SP_DialogApplyButton};
    for (int i = 0; i < steps; ++i) {
        auto* b = new QToolButton(this);
        b->setFixedSize(86, 40);
        b->setIcon(QApplication::style()->standardIcon(kPictures[i]));
        b->setIconSize(QSize(32, 32));
        // The first two buttons stay down and release one another; the third is a plain push
        // button that holds no state.
        b->setCheckable(i < 2);
        b->setAutoExclusive(i < 2);
        b->setObjectName(QString("step%1").arg(i + 1));
        const uint32_t command = ID_STEP1 + uint32_t(i);
        b->setToolTip(QString::fromStdString(ToolTipFor(formClass, command)));
        // Right click and F1 on a step button: the step toolbar's help.
        b->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(b, &QToolButton::customContextMenuRequested, this, [] {
            if (HelpPort* help = CurrentHelpPort()) help->ShowHelp(HelpPort::Mode::Popup, kStepToolBarHelp);
        });
        connect(b, &QToolButton::clicked, this, [route, command] {
            if (route) route(command);
        });
        layout->addWidget(b);
        buttons_.push_back(b);
    }
    layout->addStretch();
}

void StepToolBar::Check(uint32_t command) {
    // A command below ID_STEP1 wraps round to a huge unsigned number, so the one size test covers
    // both ends. setChecked doesn't emit clicked, so checking a step here doesn't send its
    // command.
    const size_t i = command - ID_STEP1;
    if (i < buttons_.size() && buttons_[i]->isCheckable()) buttons_[i]->setChecked(true);
}

// --- The frame ---------------------------------------------------------------------------------------------

FormFrameWidget::FormFrameWidget(CommandRoute route, QWidget* parent) : QWidget(parent), route_(std::move(route)) {}

void FormFrameWidget::BuildFrame(CProjectForm& controller) {
    // Only the address is kept, and the signal handlers below use it, so the controller must stay
    // alive for as long as they can fire.
    controller_ = &controller;
    const FormKind& kind = controller.Kind();
    title_ = new QLabel(QString::fromUtf8(kind.caption), this);
    QFont big = title_->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    title_->setFont(big);
    title_->setGeometry(8, 4, 200, 30);

    steps_ = new StepToolBar(kind.className, kind.steps, route_, this);
    steps_->setGeometry(kStepToolBarRect.left + 4, kStepToolBarRect.top, 90,
                        kStepToolBarRect.bottom - kStepToolBarRect.top);
    help_ = new QPushButton(tr("Help"), this);
    help_->setObjectName("formHelp");
    help_->setGeometry(4, kHelpButtonTop, 86, kHelpButtonHeight);
    connect(help_, &QPushButton::clicked, this, [this] { controller_->OnHelp(); });

    auto* recorderLabel = new QLabel(tr("CD &Recorder:"), this);
    recorderLabel->setGeometry(101, 40, 90, 24);
    chooser_ = new QComboBox(this);
    chooser_->setObjectName("recorderChooser");
    chooser_->setGeometry(195, 38, 300, 26);
    recorderLabel->setBuddy(chooser_);
    // SetRecorderItems raises filling_, so its refilling of the list isn't reported as a choice of
    // recorder.
    connect(chooser_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_) controller_->OnSelchangeRecorder(index);
    });
    eject_ = new QPushButton(tr("&Eject"), this);
    eject_->setObjectName("eject");
    eject_->setIcon(QApplication::style()->standardIcon(QStyle::SP_MediaSeekForward));
    eject_->setGeometry(500, 38, 80, 26);
    connect(eject_, &QPushButton::clicked, this, [this] { controller_->OnEject(); });
    status_ = new QLabel(this);
    status_->setObjectName("discStatus");
    status_->setStyleSheet("color: rgb(189, 17, 34);");
    status_->setGeometry(590, 40, 400, 24);

    // Only prepares the timer: ticking begins with SetTimer, which brings its own interval.
    poll_.setInterval(kPollMilliseconds);
    connect(&poll_, &QTimer::timeout, this, [this] { controller_->OnTimer(kPollTimer); });
}

void FormFrameWidget::SetRecorderItems(const std::vector<RecorderItem>& items, int selected) {
    // Clearing and refilling moves the current index, and the flag hides that from the handler. A
    // selected value of -1 leaves the chooser with no current entry.
    filling_ = true;
    chooser_->clear();
    for (const RecorderItem& item : items)
        chooser_->addItem(QIcon(QApplication::style()->standardIcon(item.image == 2 ? QStyle::SP_DriveHDIcon
                                                                                      : QStyle::SP_DriveCDIcon)),
                          QString::fromStdString(item.text));
    chooser_->setCurrentIndex(selected);
    filling_ = false;
}

void FormFrameWidget::SetStatusLine(const std::string& text) {
    status_->setText(QString::fromStdString(text));
}

void FormFrameWidget::ShowDriveControls(bool visible) {
    status_->setVisible(visible);
    eject_->setVisible(visible);
}

// The frame has a single timer, so the id is ignored here and in KillTimer, and each tick reports
// kPollTimer. A further call restarts it with the new interval.
void FormFrameWidget::SetTimer(int, int milliseconds) {
    poll_.start(milliseconds);
}

void FormFrameWidget::KillTimer(int) {
    poll_.stop();
}

void FormFrameWidget::CheckStep(uint32_t command) {
    steps_->Check(command);
}

void FormFrameWidget::ShowHelp(uint32_t context) {
    if (HelpPort* help = CurrentHelpPort()) help->ShowHelp(HelpPort::Mode::Context, context);
}

uint32_t FormFrameWidget::FrameHelpAt(const QWidget* widget) const {
    // Climbs from the widget towards the frame, so that a child inside a control counts as that
    // control. Button(i) can be null, but w can't, so a missing button doesn't match.
    for (const QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (w == eject_) return controller_->HelpContextAt(FormRegion::Eject);
        if (w == chooser_) return controller_->HelpContextAt(FormRegion::Chooser);
        if (w == help_) return controller_->HelpContextAt(FormRegion::HelpButton);
        for (int i = 0; i < controller_->Kind().steps; ++i)
            if (w == steps_->Button(i)) return controller_->HelpContextAt(FormRegion::StepButton, i);
    }
    return 0;
}

void FormFrameWidget::PlacePanes(QSplitter* splitter, bool resetShares, uint32_t topWindowSize) {
    const FormRect r = GetPaneRect({0, 0, width(), height()});
    // Read before setGeometry, which can redistribute the panes' sizes.
    const QList<int> sizes = splitter->sizes();
    splitter->setGeometry(r.left, r.top, r.right - r.left - 4, r.bottom - r.top - 4);
    // Without resetShares, a splitter whose sizes still add up to 0 has not been laid out and
    // keeps its shares untouched.
    if (resetShares || (sizes.size() == 2 && sizes[0] + sizes[1] > 0)) {
        const int top = TopPaneHeight(r.Height(), topWindowSize);
        // The rectangle is 4 pixels higher than the splitter, so these sizes can exceed the room
        // there is; QSplitter then fits them by proportion. The lower pane is given at least 1.
        splitter->setSizes({top, std::max(1, r.Height() - top)});
    }
}

std::optional<int> FormFrameWidget::TopShareOf(QSplitter* splitter) {
    const QList<int> sizes = splitter->sizes();
    if (sizes.size() != 2 || sizes[0] + sizes[1] <= 0) return std::nullopt;
    // Rounds down: panes of 100 and 200 give 33. The test above rules out a division by zero.
    return int(100.0 * sizes[0] / (sizes[0] + sizes[1]));
}

}  // namespace brislex::ui
