#include "quorvane/ui/about_forms.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "quorvane/core/log.h"
#include "quorvane/core/product_site.h"
#include "quorvane/ui/controller/controller_action.h"
#include "quorvane/ui/controller/help_links.h"
#include "quorvane/ui/link_label.h"

// The program's pictures, compiled into the window library.
static void initQuorvaneResources() {
    Q_INIT_RESOURCE(quorvane);
}

namespace quorvane {

namespace {

constexpr int kImagePanelWidth = 132;
constexpr int kImageInnerOffset = 4;
constexpr int kImageBevelWidth = 2;
constexpr int kDataFolderWidth = 360;

QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A label that looks like a link: blue, underlined, the hand cursor.
TEllipsisLabel* linkLookingLabel(const QString& caption) {
    auto* label = new TEllipsisLabel;
    QFont f = label->font();
    f.setUnderline(true);
    label->setFont(f);
    label->SetFontColor(Qt::blue);
    label->setCursor(Qt::PointingHandCursor);
    label->SetCaption(caption);
    return label;
}

}  // namespace

void SyncExtendedLogging(QCheckBox& box, TControllerAction& action) {
    if (box.isChecked() != action.Checked()) (void)action.Execute();  // runs while enabled
}

TAboutForm::TAboutForm(TControllerAction& extendedLogging, QWidget* parent)
    : QDialog(parent), extendedLogging_(extendedLogging) {
    initQuorvaneResources();
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    NameLabel = new QLabel;
    QFont bold = NameLabel->font();
    bold.setBold(true);
    NameLabel->setFont(bold);
    WebsiteLabel = linkLookingLabel(QString::fromUtf8(kProductSiteName));
    EmailLabel = linkLookingLabel(QString::fromUtf8(kFeedbackAddress));
    TellmarkLabel = linkLookingLabel(QString::fromUtf8(kFormerMakerSiteName));
    DataLocationLabel = new QLabel;
    DataLocationLabel->setWordWrap(true);
    DatafileLabel = linkLookingLabel(QString());
    DatafileLabel->SetEllipsis(TEllipsisType::etPathEllipsis);
    DatafileLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    DatafileLabel->setMinimumWidth(kDataFolderWidth);
    ImagePanel = new QFrame;
    ImagePanel->setFixedWidth(kImagePanelWidth);
    ImageInnerPanel = new QFrame(ImagePanel);
    ImageInnerPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ImageInnerPanel->setLineWidth(kImageBevelWidth);
    ImageInnerPanel->move(kImageInnerOffset, kImageInnerOffset);
    ImageBox = new QLabel(ImageInnerPanel);
    ImageBox->setScaledContents(true);
    ImageBox->setPixmap(QPixmap(QStringLiteral(":/quorvane/about.jpg")));
    ExtendedLoggingCheckBox = new QCheckBox(QStringLiteral("Enable extended error logging"));
    OKButton = new QPushButton(QStringLiteral("OK"));
    OKButton->setDefault(true);

    WebsiteLabel->OnClick = [this] { WebsiteLabelClick(WebsiteLabel); };
    TellmarkLabel->OnClick = [this] { WebsiteLabelClick(TellmarkLabel); };
    EmailLabel->OnClick = [this] { EmailLabelClick(); };
    DatafileLabel->OnClick = [this] { DatafileLabelClick(); };
    // Double clicks on the three links do nothing.
    connect(ExtendedLoggingCheckBox, &QCheckBox::clicked, this,
            [this] { ExtendedLoggingCheckBoxClick(); });
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(NameLabel);
    text->addSpacing(8);
    auto* links = new QGridLayout;
    links->addWidget(new QLabel(QStringLiteral("Web:")), 0, 0);
    links->addWidget(WebsiteLabel, 0, 1);
    links->addWidget(new QLabel(QStringLiteral("Feedback:")), 1, 0);
    links->addWidget(EmailLabel, 1, 1);
    links->addWidget(new QLabel(QStringLiteral("Formerly:")), 2, 0);
    links->addWidget(TellmarkLabel, 2, 1);
    links->setColumnStretch(1, 1);
    text->addLayout(links);
    text->addSpacing(8);
    text->addWidget(DataLocationLabel);
    text->addWidget(DatafileLabel);
    text->addSpacing(8);
    text->addWidget(ExtendedLoggingCheckBox);
    text->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(ImagePanel);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
    PlacePicture();
}

void TAboutForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlacePicture();
}

void TAboutForm::FormShow() {
    setWindowTitle(QStringLiteral("About Quorvane"));
    NameLabel->setText(QStringLiteral("Quorvane Standard version 2.0"));
    DataLocationLabel->setText(
        QStringLiteral("Quorvane's data and log files for the current user are located in:"));
    DatafileLabel->SetCaption(fromUtf8(GetDataFolder().string()));
    if (PreReleaseBuild) EmailLabel->SetCaption(QString::fromUtf8(kBetaFeedbackAddress));
    const QSignalBlocker block(ExtendedLoggingCheckBox);
    ExtendedLoggingCheckBox->setChecked(extendedLogging_.Checked());
}

void TAboutForm::PlacePicture() {
    // The inner panel fills the outer one less twice its offsets; the
    // picture fills the inner panel less twice its bevel.
    const QPoint at = ImageInnerPanel->pos();
    ImageInnerPanel->resize(ImagePanel->width() - 2 * at.x(), ImagePanel->height() - 2 * at.y());
    const int bevel = ImageInnerPanel->lineWidth();
    ImageBox->setGeometry(bevel, bevel, ImageInnerPanel->width() - 2 * bevel,
                          ImageInnerPanel->height() - 2 * bevel);
}

void TAboutForm::WebsiteLabelClick(TEllipsisLabel* sender) {
    TEllipsisLabel* label = sender ? sender : WebsiteLabel;
    (void)OpenUrl("http://" + label->Caption().toStdString());  // a failure is logged
}

void TAboutForm::EmailLabelClick() {
    (void)OpenUrl("mailto:" + EmailLabel->Caption().toStdString() + "?subject=feedback");
}

void TAboutForm::DatafileLabelClick() {
    (void)OpenUrl(DatafileLabel->Caption().toStdString());
}

void TAboutForm::ExtendedLoggingCheckBoxClick() {
    SyncExtendedLogging(*ExtendedLoggingCheckBox, extendedLogging_);
}

TAboutProForm::TAboutProForm(TControllerAction& extendedLogging, QWidget* parent)
    : QDialog(parent), extendedLogging_(extendedLogging) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    WendlowWebsiteLabel = new QLabel(QStringLiteral("Wendlow Website:"));
    WebsiteLinkLabel = new TLinkLabel;
    WebsiteLinkLabel->URL = kMakerSite;
    WebsiteLinkLabel->SetCaption(QString::fromUtf8(kMakerSite));
    SupportInformationLabel = new QLabel(QStringLiteral("Support Information:"));
    SupportLinkLabel = new TLinkLabel;
    SupportLinkLabel->URL = kMakerSupportPage;
    SupportLinkLabel->SetCaption(QString::fromUtf8(kMakerSupportPage));
    ExtendedLoggingCheckBox =
        new QCheckBox(QStringLiteral("Enable extended error logging to data directory:"));
    DataFilesLinkLabel = new TLinkLabel;
    DataFilesLinkLabel->SetEllipsis(TEllipsisType::etPathEllipsis);
    DataFilesLinkLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    DataFilesLinkLabel->setMinimumWidth(kDataFolderWidth);
    DataFilesLinkLabel->OnClick = [this] { DataFilesLinkLabelClick(); };
    OKButton = new QPushButton(QStringLiteral("OK"));
    OKButton->setDefault(true);
    connect(ExtendedLoggingCheckBox, &QCheckBox::clicked, this,
            [this] { ExtendedLoggingCheckBoxClick(); });
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout;
    grid->addWidget(WendlowWebsiteLabel, 0, 0);
    grid->addWidget(WebsiteLinkLabel, 0, 1);
    grid->addWidget(SupportInformationLabel, 1, 0);
    grid->addWidget(SupportLinkLabel, 1, 1);
    grid->addWidget(ExtendedLoggingCheckBox, 2, 0, 1, 2);
    grid->addWidget(DataFilesLinkLabel, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutProForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TAboutProForm::FormShow() {
    setWindowTitle(QStringLiteral("About Quorvane version 2.0.12"));
    DataFilesLinkLabel->SetCaption(fromUtf8(GetDataFolder().string()));
    const QSignalBlocker block(ExtendedLoggingCheckBox);
    ExtendedLoggingCheckBox->setChecked(extendedLogging_.Checked());
}

void TAboutProForm::DataFilesLinkLabelClick() {
    (void)OpenUrl(DataFilesLinkLabel->Caption().toStdString());
}

void TAboutProForm::ExtendedLoggingCheckBoxClick() {
    SyncExtendedLogging(*ExtendedLoggingCheckBox, extendedLogging_);
}

void TQtAboutBox::ShowAbout(TPrefs& prefs) {
    if (!extendedLogging_) return;
    TAboutForm form(*extendedLogging_, QApplication::activeWindow());
    form.Prefs = &prefs;
    form.exec();
}

}  // namespace quorvane
