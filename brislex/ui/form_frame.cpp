#include "brislex/ui/form_frame.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>

#include "brislex/ui/menus.h"

namespace brislex::ui {

FormFrameWidget::FormFrameWidget(CommandRoute route, QWidget* parent) : QWidget(parent), route_(std::move(route)) {}

void FormFrameWidget::BuildFrame(CProjectForm& controller) {
    controller_ = &controller;
    const FormKind& kind = controller.Kind();
    auto* title = new QLabel(QString::fromUtf8(kind.caption), this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    title->setFont(big);
    title->setGeometry(8, 4, 200, 30);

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

    poll_.setInterval(kPollMilliseconds);
    connect(&poll_, &QTimer::timeout, this, [this] { controller_->OnTimer(kPollTimer); });
}

void FormFrameWidget::SetRecorderItems(const std::vector<RecorderItem>& items, int selected) {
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
    const QList<int> sizes = splitter->sizes();
    splitter->setGeometry(r.left, r.top, r.right - r.left - 4, r.bottom - r.top - 4);
    if (resetShares || (sizes.size() == 2 && sizes[0] + sizes[1] > 0)) {
        const int top = TopPaneHeight(r.Height(), topWindowSize);
        splitter->setSizes({top, std::max(1, r.Height() - top)});
    }
}

std::optional<int> FormFrameWidget::TopShareOf(QSplitter* splitter) {
    const QList<int> sizes = splitter->sizes();
    if (sizes.size() != 2 || sizes[0] + sizes[1] <= 0) return std::nullopt;
    return int(100.0 * sizes[0] / (sizes[0] + sizes[1]));
}

}  // namespace brislex::ui
