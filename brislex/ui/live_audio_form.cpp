/*
 * Lays out the live recording form and wires its widgets to three controllers: form_ for the frame
 * and source chooser, list_ for the track list and pane_ for the pane around it. The constructor
 * builds and connects the widgets, CreatePanes then starts the controllers, and the destructor
 * notifies form_ and pane_ before the members go. Resizing and CreatePanes both place the pane
 * through placePane.
 */
#include "brislex/ui/live_audio_form.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "brislex/document/app.h"
#include "brislex/ui/menus.h"

namespace brislex::ui {

namespace {

// The recorder's row sits below the source's; the pane starts lower than
// in the other forms.
constexpr int kSourceRowTop = 40;
// The source row ends with its description at 40 + 32 + 24 = 96, so 120 leaves a gap of 24 before
// the recorder's row.
constexpr int kRecorderRowTop = 120;

}  // namespace

LiveAudioForm::LiveAudioForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent)
    : FormFrameWidget(std::move(route), parent),
      paneWidget_(new AudioTrackPane(this)),
      addFiles_(this),
      sheet_(doc, this),
      form_(app, doc, *this, *this),
      list_(app, doc, *paneWidget_->List()),
      pane_(*paneWidget_) {
    setObjectName("liveAudioForm");
    BuildFrame(form_);
    AudioListServices services;
    services.addFiles = &addFiles_;
    services.sheet = &sheet_;
    list_.SetServices(services);
    paneWidget_->setObjectName("158");
    paneWidget_->List()->SetController(&list_);
    // The route parameter was moved into the base class, so the inherited route_ is handed on
    // instead.
    paneWidget_->List()->route = route_;

    auto* sourceLabel = new QLabel(tr("Audio &Source:"), this);
    sourceLabel->setGeometry(101, kSourceRowTop + 2, 90, 24);
    source_ = new QComboBox(this);
    source_->setObjectName("1053");
    source_->setGeometry(195, kSourceRowTop, 300, 26);
    sourceLabel->setBuddy(source_);
    connect(source_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_) form_.OnSelchangeSource(index);
    });
    sourceEject_ = new QPushButton(tr("&Eject"), this);
    sourceEject_->setObjectName("1011");
    sourceEject_->setIcon(QApplication::style()->standardIcon(QStyle::SP_MediaSeekForward));
    sourceEject_->setGeometry(500, kSourceRowTop, 80, 26);
    sourceEject_->hide();
    sourceText_ = new QLabel(tr("Microphone, Line-in through a sound card..."), this);
    sourceText_->setObjectName("1013");
    sourceText_->setStyleSheet("color: rgb(0, 0, 255);");
    sourceText_->setGeometry(195, kSourceRowTop + 32, 400, 24);

    // The frame's recorder row moves below the source's.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->buddy() == Chooser()) label->move(label->x(), kRecorderRowTop + 2);
    Chooser()->move(Chooser()->x(), kRecorderRowTop);
    EjectButton()->move(EjectButton()->x(), kRecorderRowTop);
    StatusLine()->setGeometry(195, kRecorderRowTop + 32, 400, 24);
}

LiveAudioForm::~LiveAudioForm() {
    // The child widgets are deleted later, by the QWidget base, so they still exist while the
    // controllers are told.
    form_.OnDestroy();
    pane_.OnDestroy();
}

void LiveAudioForm::CreatePanes() {
    // The pane gets its list, and the form its pane, before the form's own CreatePanes runs.
    pane_.OnCreate(&list_);
    form_.SetTrackPane(&pane_);
    form_.CreatePanes();
    list_.OnInitialUpdate();
    placePane();
    paneWidget_->show();
}

void LiveAudioForm::placePane() {
    // Four pixels stay free at the right and bottom, and a form too small for the pane still gives
    // it one pixel each way.
    const FormRect r = GetPaneRect({0, 0, width(), height()}, true);
    paneWidget_->setGeometry(r.left, r.top, std::max(1, r.right - r.left - 4), std::max(1, r.bottom - r.top - 4));
}

void LiveAudioForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placePane();
}

void LiveAudioForm::ShowPanes(bool visible) {
    paneWidget_->setVisible(visible);
    paneWidget_->setEnabled(visible);
}

void LiveAudioForm::SetSourceItems(const std::vector<AudioSourceItem>& items, int selected) {
    // Clearing, adding the first item and setting the index can each emit currentIndexChanged; the
    // flag keeps these from reaching OnSelchangeSource as if the user had chosen.
    filling_ = true;
    source_->clear();
    for (const AudioSourceItem& item : items)
        source_->addItem(QApplication::style()->standardIcon(QStyle::SP_MediaVolume),
                         QString::fromStdString(item.text), item.data);
    source_->setCurrentIndex(selected);
    filling_ = false;
}

uint32_t LiveAudioForm::HelpContextAt(QWidget* widget) const {
    // A nonzero answer from the frame wins; otherwise the walk goes up the parents, since a click
    // in the pane may land on a widget nested inside it.
    if (const uint32_t frame = FrameHelpAt(widget)) return frame;
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (w == source_) return kSourceChooserHelp;
        if (w == paneWidget_) return form_.HelpContextAt(FormRegion::BottomPane);
    }
    return kHelpContextDefault;
}

}  // namespace brislex::ui
